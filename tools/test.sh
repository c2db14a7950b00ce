#!/bin/bash
# Installs what is missing, builds everything and runs every test: the unit,
# integration and end-to-end tests, then the same unit and integration tests
# under the address, undefined-behaviour and thread sanitizers, then a short
# fuzz run of the interpreter. MORVEX_QUICK=1 stops after the first stage.
# Arguments go to the first CTest run. The exit code is non-zero when any
# stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

# End-to-end tests start their own Xvfb on displays of their own, so they
# run in parallel with the rest.
set +e
ctest --test-dir build --output-on-failure -j "$jobs" "$@"
rc=$?
set -e

if [[ -z "${MORVEX_QUICK:-}" ]]; then
  tools/sanitize.sh both || rc=1
  tools/fuzz.sh "${MORVEX_FUZZ_SECONDS:-30}" || rc=1
fi
exit "$rc"
