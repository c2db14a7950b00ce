#!/bin/sh
# The program's folders include only the platform API, the program's own
# headers and the C/C++ standard library: no Qt, no POSIX, no termios.
root="${1:-.}"
bad=$(grep -nE '^\s*#\s*include\s*[<"]' "$root"/core/* "$root"/serial/* "$root"/window/* \
        "$root"/input/* "$root"/session/* "$root"/monitor/* "$root"/lineends/* "$root"/ansi/* "$root"/transfer/* "$root"/resources/* "$root"/morvex.h 2>/dev/null |
  grep -vE '#\s*include\s*"(platform/platform\.h|morvex\.h|resources/ids\.h|(core|serial|window|input|session|resources|monitor|lineends|ansi|transfer)/[A-Za-z0-9_]+\.h)"' |
  grep -vE '#\s*include\s*<(algorithm|array|atomic|cassert|cctype|cerrno|chrono|climits|cstdarg|cstddef|cstdint|cstdio|cstdlib|cstring|ctime|functional|iterator|limits|memory|mutex|new|string|string_view|thread|utility|vector)>')
if [ -n "$bad" ]; then
  echo "include rule broken:"; echo "$bad"; exit 1
fi
# The core announces changed cells and scrolls through its one hook: it names
# no window or input feature.
bad=$(grep -nE '^\s*#\s*include\s*"(window|input)/' "$root"/core/* 2>/dev/null)
if [ -n "$bad" ]; then
  echo "include rule broken (the core names a window or input feature):"; echo "$bad"; exit 1
fi
echo "include rule holds"
