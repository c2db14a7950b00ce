#!/bin/sh
# Every C++ file of the tree is in the style of .clang-format. A clang-format
# other than the one the style was set with may break lines otherwise, so a
# different major version only warns.
root="${1:-.}"
cd "$root" || exit 1
if ! command -v clang-format >/dev/null; then
  echo "format rule not checked: no clang-format (run tools/setup.sh)"; exit 0
fi
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null)
[ -n "$files" ] || files=$(find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
if echo "$files" | xargs clang-format --dry-run -Werror 2>/tmp/morvex-format.$$; then
  rm -f /tmp/morvex-format.$$; echo "format rule holds"; exit 0
fi
head -20 /tmp/morvex-format.$$; rm -f /tmp/morvex-format.$$
if clang-format --version | grep -q 'version 14\.'; then
  echo "format rule broken: run clang-format -i on the files above"; exit 1
fi
echo "format differs, but this clang-format is not the one the style was set with"; exit 0
