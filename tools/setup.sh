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
  libx11-dev libxext-dev libxcb1-dev  # pictures straight to X windows through shared memory
  libwayland-dev qt6-base-private-dev  # a closing window's surface on Wayland
  libvterm-dev               # the ANSI terminal's screen
  less procps                # end-to-end cases: full-screen programs on a pty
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
  lintian                    # the package checked as Debian checks its own
  libvterm-dev               # the ANSI terminal mode's screen
  lrzsz                      # X/Y/ZMODEM transfers, and their peer in the tests
  libgensio-dev ser2net      # network ports (RFC 2217, TCP), and their server in the tests
  busybox bash strace        # a board's shell in the tests; driver calls seen from outside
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

# Another apt (an update running in the background, a second terminal) holds
# its locks for minutes at a time: wait for it rather than give up. apt fails
# at once on a held lock, before it changes anything, so it is tried again.
lock_wait=${MORVEX_APT_LOCK_WAIT:-900}
apt_get() {
  local deadline=$((SECONDS + lock_wait)) said="" err rc
  err=$(mktemp)
  while :; do
    rc=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$err" || rc=$?
    if ((rc == 0)) || ! grep -qE "Could not get lock|Unable to lock" "$err" ||
       ((SECONDS >= deadline)); then
      cat "$err" >&2
      rm -f "$err"
      return "$rc"
    fi
    if [[ -z "$said" ]]; then
      echo "setup: waiting for another apt to finish: $(grep -m1 -o 'Could not get lock.*' "$err")" >&2
      said=1
    fi
    sleep 2
  done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
