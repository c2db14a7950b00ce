#!/bin/bash
# Installs what is missing, builds everything and runs every test, in
# stages: the unit and integration tests, the end-to-end tests (label e2e),
# the installed tree and the Debian package (label install), the unit and
# integration tests again under the address, undefined-behaviour and thread
# sanitizers, and a short fuzz run of the interpreter. It ends with one line
# per stage and a verdict; the exit code is non-zero when any stage failed.
#
#   MORVEX_QUICK=1 tools/test.sh     without the sanitizers and the fuzz run
#   tools/test.sh -R NAME            arguments go to the CTest runs
#   MORVEX_JOBS=N tools/test.sh      N jobs at a time (default: every core)
#   MORVEX_BUILD_DIR=DIR tools/test.sh   builds in DIR (default: build)
#
# A stage with no test among those the arguments choose says "no test"; it
# fails only when nothing narrowed the choice, since then tests are missing.
# CTest's own output stays in view; the build, the sanitizer and the fuzz
# runs write logs to <build>/logs/ and show them only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
jobs=${MORVEX_JOBS:-$(nproc)}
export MORVEX_JOBS=$jobs SANITIZE_JOBS=${SANITIZE_JOBS:-$(( (jobs + 1) / 2 ))}
build=${MORVEX_BUILD_DIR:-build}
logs=$build/logs
narrowed=$#
mkdir -p "$logs"

stages=()
verdicts=()
failed=0
empty=()
record() {  # stage name, exit code
  stages+=("$1")
  if (($2 == 0)); then verdicts+=(passed); else verdicts+=(FAILED); failed=1; fi
}
record_no_test() {  # stage name
  stages+=("$1")
  empty+=("$1")
  if ((narrowed)); then verdicts+=("no test"); else verdicts+=("no test, FAILED"); failed=1; fi
}

# The log's end, where a build or a sanitizer report says what went wrong.
show_failure() {
  echo "---- last lines of $1 ----"
  tail -n "${2:-60}" "$1"
  echo "----"
}

if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$logs/configure.log" 2>&1; then
  show_failure "$logs/configure.log"
  echo "test.sh: configure: FAILED"
  exit 1
fi
# Warnings stay in view; the rest of CMake's chatter stays in the log.
grep -iE "warning|could not find" "$logs/configure.log" || true
if ! cmake --build "$build" -j "$jobs" >"$logs/build.log" 2>&1; then
  grep -E "error|FAILED" "$logs/build.log" | head -n 40 || true
  show_failure "$logs/build.log"
  echo "test.sh: build: FAILED"
  exit 1
fi
grep -i "warning" "$logs/build.log" || true
echo "test.sh: built (log: $logs/build.log)"

run_ctest() {  # stage name, ctest arguments...
  local name=$1; shift
  echo "==== $name ===="
  local listed
  listed=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p')
  if [[ "${listed:-0}" == 0 ]]; then
    echo "no test in this stage"
    record_no_test "$name"
    return
  fi
  local rc=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || rc=$?
  record "$name" "$rc"
}

# End-to-end tests start their own Xvfb on displays of their own.
run_ctest "unit and integration" -LE "e2e|install" "$@"
run_ctest "end-to-end" -L e2e "$@"
run_ctest "install and package" -L install "$@"

if [[ -z "${MORVEX_QUICK:-}" ]]; then
  echo "==== sanitizers ===="
  rc=0
  tools/sanitize.sh both >"$logs/sanitize.log" 2>&1 || rc=$?
  # CTest's summary of each sanitizer build, and what failed.
  grep -E "^=====|tests passed|tests failed|^The following tests|^\s+[0-9]+ - |^sanitize:" \
    "$logs/sanitize.log" || true
  if ((rc != 0)); then show_failure "$logs/sanitize.log" 120; fi
  record sanitizers "$rc"

  echo "==== fuzz ===="
  rc=0
  tools/fuzz.sh "${MORVEX_FUZZ_SECONDS:-30}" >"$logs/fuzz.log" 2>&1 || rc=$?
  grep "^fuzz:" "$logs/fuzz.log" || true
  if ((rc != 0)); then show_failure "$logs/fuzz.log" 80; fi
  record fuzz "$rc"
fi

echo
for i in "${!stages[@]}"; do
  echo "test.sh: ${stages[$i]}: ${verdicts[$i]}"
done
if [[ -n "${MORVEX_QUICK:-}" ]]; then
  echo "test.sh: sanitizers, fuzz: skipped (MORVEX_QUICK)"
fi
if ((failed)); then
  echo "test.sh: FAILED"
  exit 1
fi
if ((${#empty[@]} == ${#stages[@]})); then
  echo "test.sh: no test ran"
elif ((${#empty[@]})); then
  list=$(printf '%s, ' "${empty[@]}")
  echo "test.sh: every test that ran passed (no test in: ${list%, })"
else
  echo "test.sh: all stages passed"
fi
