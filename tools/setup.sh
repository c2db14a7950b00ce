#!/bin/bash
# Installs what building, running and testing Morvex needs on Debian.
# Fast when everything is already there: it asks dpkg first and only then
# goes to apt.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev googletest
  qt6-base-dev libgl-dev
  libxkbcommon-dev           # Qt's CMake package looks for XKB
  libx11-dev libxext-dev     # pictures straight to X windows through shared memory
  libwayland-dev qt6-base-private-dev  # a closing window's surface on Wayland
  fonts-dejavu-core          # the monospaced face behind "System VIO"
  fonts-noto-mono            # a second fixed face for the font dialog
  xvfb xdotool x11-utils imagemagick
  xclip                      # end-to-end cases read and fill the clipboard
  openbox                    # end-to-end cases under a real window manager
  weston qt6-wayland libweston-10-dev  # end-to-end cases on Wayland (headless weston)
  python3 python3-pil
  clang libclang-rt-14-dev   # the fuzz target and its libFuzzer runtime
  clang-format               # the tree's one style (format_rule)
  desktop-file-utils man-db  # checking the installed desktop entry and man page
  dpkg-dev file              # the Debian package: dpkg-shlibdeps, dpkg-deb
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: everything is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
