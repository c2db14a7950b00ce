#!/bin/bash
# Lists each public name of the layer's headers (platform/base.h, dos.h,
# pm.h) with the number of files that use it: in the program, in the layer
# outside the headers, in tests, benchmarks and tools. A name the program
# does not use (first column 0) must be needed by the layer for what the
# program does use; --unused lists only those.
cd "$(dirname "$0")/.." || exit 1
headers="platform/base.h platform/dos.h platform/pm.h"
program="core serial window input session resources transfer morvex.h"
names=$(for h in $headers; do
    grep -oE '^#define [A-Za-z_][A-Za-z0-9_]*' "$h" | awk '{print $2}'
    grep -oE '^[A-Z][A-Za-z0-9 *]+ (Dos|Win|Gpi|Prf)[A-Za-z]+\(' "$h" | grep -oE '(Dos|Win|Gpi|Prf)[A-Za-z]+'
    grep -oE '^typedef [^;(]*' "$h" | awk '{print $NF}' | tr -d '*'
    grep -oE '} [A-Za-z_][A-Za-z0-9_, *]*;' "$h" | tr -d '};,*' | tr ' ' '\n'
done | grep -v '^$' | sort -u)
echo "program layer tests name"
for n in $names; do
    p=$(grep -rlw -- "$n" $program 2>/dev/null | wc -l)
    [ "$1" = --unused ] && [ "$p" -gt 0 ] && continue
    l=$(grep -rlw --include='*.cpp' --include='*.h' -e "$n" platform | grep -vxE 'platform/(base|dos|pm)\.h' | wc -l)
    t=$(grep -rlw -- "$n" tests bench tools 2>/dev/null | wc -l)
    echo "$p $l $t $n"
done
