#!/bin/sh
# Every C++ file of the tree is in the style of .clang-format, as clang-format
# 14 (Debian's, which tools/setup.sh installs) lays it out. Another major
# version breaks lines otherwise, so the rule is not checked with one: a
# missing or other clang-format fails the rule instead of passing it.
root="${1:-.}"
cd "$root" || exit 1
if ! command -v clang-format >/dev/null; then
  echo "format rule not checked: no clang-format (tools/setup.sh installs it)"; exit 1
fi
if ! clang-format --version | grep -q 'version 14\.'; then
  echo "format rule not checked: $(clang-format --version) is not clang-format 14"; exit 1
fi
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null)
[ -n "$files" ] || files=$(find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
out=$(mktemp) || exit 1
if echo "$files" | xargs clang-format --dry-run -Werror 2>"$out"; then
  rm -f "$out"; echo "format rule holds"; exit 0
fi
head -20 "$out"; rm -f "$out"
echo "format rule broken: run clang-format -i on the files above"; exit 1
