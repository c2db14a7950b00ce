#!/bin/sh
# Every environment variable that the program or its platform layer reads is
# named in the README's "What Morvex reads", and the program reads its
# configuration from nowhere the README does not tell.
root="${1:-.}"
sources=$(find "$root"/morvex.h "$root"/core "$root"/serial "$root"/window "$root"/input \
  "$root"/session "$root"/resources "$root"/platform -name '*.cpp' -o -name '*.h' 2>/dev/null)
# Calls that read one variable by name, and those that read all of them.
reads=$(grep -ohE '(secure_getenv|getenv|qgetenv|qEnvironmentVariable[A-Za-z]*)\s*\(\s*"[A-Za-z0-9_]+"' \
  $sources | sed -E 's/.*"([A-Za-z0-9_]+)"/\1/' | sort -u)
whole=$(grep -nE '\benviron\b|QProcessEnvironment|getenv\s*\(\s*[^" ]' $sources)
section=$(sed -n '/^## What Morvex reads/,/^## /p' "$root/README.md")
rc=0
if [ -n "$whole" ]; then
  echo "reads the environment beyond named variables:"; echo "$whole"; rc=1
fi
for name in $reads; do
  if ! printf '%s\n' "$section" | grep -q "\`$name\`"; then
    echo "$name is read but not named in the README's \"What Morvex reads\""; rc=1
  fi
done
[ "$rc" -eq 0 ] && echo "environment rule holds: $(echo $reads)"
exit "$rc"
