#!/bin/bash
# Installs what is missing, builds Morvex and starts it on a simulated
# serial device (a pseudo-terminal served by tools/morvex-sim).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target morvex morvex-sim

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: no display (DISPLAY is not set); run it from a desktop session" >&2
  exit 1
fi
exec build/tools/morvex-sim --run build/morvex
