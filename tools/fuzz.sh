#!/bin/bash
# Fuzzes the control-sequence interpreter for a while.
#
#   tools/fuzz.sh [seconds]     default 60
#   FUZZ_TARGET=ansi_fuzz tools/fuzz.sh [seconds]   the ANSI terminal's screen
#
# Configures a clang build with the fuzz target (build-fuzz in the
# repository, or $FUZZ_BUILD_DIR), builds it, copies the seed corpus from
# tests/fuzz/corpus into the build directory and runs the fuzzer on that copy
# for the given time. New inputs and crash files stay in the build directory;
# the repository's corpus is never written. Exit code: 0 when nothing was
# found, the fuzzer's own code otherwise.
# Needs clang++ and its libFuzzer runtime (Debian: clang, libclang-rt-14-dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [seconds]" >&2
  exit 2
fi
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
cxx=${CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

# Warnings are the normal build's business; clang sees a few more than g++.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DMORVEX_FUZZ=ON -DMORVEX_SANITIZE=address,undefined \
  -DMORVEX_WERROR=OFF >/dev/null
target=${FUZZ_TARGET:-interpreter_fuzz}
case "$target" in
  interpreter_fuzz) corpus=$dir/fuzz-corpus; crashes=$dir/fuzz-crashes ;;
  ansi_fuzz) corpus=$dir/fuzz-corpus-ansi; crashes=$dir/fuzz-crashes-ansi ;;
  *) echo "fuzz: no target $target (interpreter_fuzz, ansi_fuzz)" >&2; exit 2 ;;
esac
cmake --build "$dir" -j "${MORVEX_JOBS:-$(nproc)}" --target "$target"

mkdir -p "$corpus" "$crashes"
cp -n "$root"/tests/fuzz/corpus/* "$corpus"/
[[ "$target" == ansi_fuzz ]] && cp -n "$root"/tests/fuzz/corpus-ansi/* "$corpus"/

log=$dir/fuzz.log
echo "fuzz: running for ${seconds}s on $corpus (log: $log)"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
set +e
"$dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1
rc=$?
set -e

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
if [[ -z "$executions" ]]; then
  executions=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
fi
echo "fuzz: ${executions:-0} executions in ${seconds}s, corpus now $(ls "$corpus" | wc -l) inputs"
if ((rc != 0)); then
  tail -n 60 "$log"
  echo "fuzz: the fuzzer failed (exit $rc); inputs that failed are in $crashes" >&2
fi
exit "$rc"
