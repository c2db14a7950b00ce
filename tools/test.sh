#!/bin/bash
# Installs what is missing, builds everything and runs every test.
# The exit code is CTest's.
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
exit "$rc"
