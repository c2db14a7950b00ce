#!/bin/sh
# The built program holds none of the layer's test seams: no symbol of a
# testing namespace and nothing named Fake.
bin="$1"
[ -x "$bin" ] || { echo "no program at '$bin'"; exit 1; }
command -v nm >/dev/null || { echo "no nm (binutils) to look with"; exit 1; }
found=$(nm -C "$bin" | grep -E 'testing::|Fake')
if [ -n "$found" ]; then
  echo "test doubles in $bin:"; echo "$found" | head -20; exit 1
fi
echo "no test doubles in $bin"
