#!/bin/bash
# Installs what is missing, builds Morvex and starts it on a simulated
# serial device (a pseudo-terminal served by tools/morvex-sim).
#
#   MORVEX_BUILD_DIR=DIR tools/demo.sh   builds in DIR (default: build)
#   MORVEX_JOBS=N tools/demo.sh          N jobs at a time (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORVEX_BUILD_DIR:-build}

tools/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Everything cmake --install takes, so that installing can follow the demo.
cmake --build "$build" -j "${MORVEX_JOBS:-$(nproc)}" --target morvex-dist morvex-sim

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it from a desktop session" >&2
  exit 1
fi
# Qt wants a private runtime directory; outside a desktop session there is
# none, so the demo brings its own.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d -t morvex-demo-run-XXXXXX)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
"$build"/tools/morvex-sim --run "$build"/morvex
