#!/bin/bash
# Builds the unit and integration tests twice, with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan) and with ThreadSanitizer
# (build-tsan), and runs them with CTest (end-to-end tests excluded). Any
# sanitizer report ends its test binary with a failure, so it fails the run.
#
#   tools/sanitize.sh            both builds, side by side
#   tools/sanitize.sh asan|tsan  one of them
#   arguments after that go to CTest (e.g. -R interpreter)
#
# Build directories: $ASAN_BUILD_DIR and $TSAN_BUILD_DIR, by default
# build-asan and build-tsan in the repository (ignored by git).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/tools/sanitize.sh
cd "$root"

which=${1:-both}
if [[ $# -gt 0 ]]; then shift; fi

if [[ "$which" == both ]]; then
  # Each build gets half the machine.
  export SANITIZE_JOBS=${SANITIZE_JOBS:-$(( ($(nproc) + 1) / 2 ))}
  log_dir=$(mktemp -d)
  "$self" asan "$@" >"$log_dir/asan" 2>&1 &
  asan_pid=$!
  "$self" tsan "$@" >"$log_dir/tsan" 2>&1 &
  tsan_pid=$!
  asan_rc=0; tsan_rc=0
  wait "$asan_pid" || asan_rc=$?
  wait "$tsan_pid" || tsan_rc=$?
  echo "===== address,undefined: exit $asan_rc ====="; cat "$log_dir/asan"
  echo "===== thread: exit $tsan_rc ====="; cat "$log_dir/tsan"
  rm -rf "$log_dir"
  if ((asan_rc != 0 || tsan_rc != 0)); then echo "sanitize: FAILED" >&2; exit 1; fi
  echo "sanitize: no reports"
  exit 0
fi

case "$which" in
  asan) dir=${ASAN_BUILD_DIR:-$root/build-asan}; sanitizers=address,undefined ;;
  tsan) dir=${TSAN_BUILD_DIR:-$root/build-tsan}; sanitizers=thread ;;
  *) echo "usage: $0 [asan|tsan|both] [ctest arguments...]" >&2; exit 2 ;;
esac

# ThreadSanitizer needs a layout of the address space that high-entropy
# randomisation may deny ("unexpected memory mapping"): run without it.
if [[ "$which" == tsan && -z "${SANITIZE_NO_ASLR:-}" ]] &&
   setarch "$(uname -m)" -R true 2>/dev/null; then
  export SANITIZE_NO_ASLR=1
  exec setarch "$(uname -m)" -R "$self" tsan "$@"
fi

jobs=${SANITIZE_JOBS:-$(nproc)}
supp=$root/tools/sanitize
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$supp/tsan.supp:print_suppressions=0"

# Only the test binaries: the program and the tools are not needed here.
targets=()
while IFS= read -r source; do targets+=("$(basename "$source" .cpp)"); done < <(find tests -name "*_test.cpp" | sort)

echo "sanitize[$which]: configuring $dir ($sanitizers)"
# Warnings are the normal build's business; here only runtime reports count.
# -O1 -g1 keeps the reports' stacks useful and halves the compile time.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
  -DMORVEX_SANITIZE="$sanitizers" -DMORVEX_WERROR=OFF -DMORVEX_FUZZ=OFF >/dev/null
echo "sanitize[$which]: building ${#targets[@]} test binaries"
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
echo "sanitize[$which]: running the tests"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -LE "e2e|install" -j "$jobs" "$@"
