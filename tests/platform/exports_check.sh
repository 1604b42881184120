#!/usr/bin/env bash
# Checks the build outputs in the folder given: the platform library exports no C++
# library template instance, no internal-namespace symbol and nothing of Qt; no binary
# but the Qt presentation module needs Qt (benchmarks aside: they measure against
# QPainter); every binary finds its libraries through $ORIGIN alone. Prints the figures
# it checked.
set -uo pipefail
bin=${1:?usage: exports_check.sh <output folder>}
fail=0

platform="$bin/libmmplatform.so"
mapfile -t exported < <(nm -D --defined-only "$platform" | awk 'NF == 3 {print $3}')
# Entities of std, __gnu_cxx and the internal namespaces, with the special prefixes
# (type information, virtual tables, guards, thunks, local statics) in front.
bad_ns='^_Z(T[ISVTC]|GV|Th[^_]*_|Tv[^_]*_[^_]*_)?Z?(N[rVKRO]*(S[tabdios]|9__gnu_cxx|8mmkernel|3gdi|9mm_detail|9mmwindows8internal)|S[tabdios])'
leaked=$(printf '%s\n' "${exported[@]}" | grep -E "$bad_ns")
qt=$(printf '%s\n' "${exported[@]}" | c++filt | grep -E '^((typeinfo|typeinfo name|vtable) for )?Q[A-Z]|^qt_')
if [ -n "$leaked$qt" ]; then
  echo "libmmplatform.so exports what it should keep:"
  printf '%s\n' "$leaked" "$qt" | grep . | c++filt | head -20
  fail=1
fi

qt_users=0 checked=0 runpaths=0
for f in "$bin"/*; do
  [ -f "$f" ] && [ -x "$f" -o "${f##*.}" = so ] || continue
  head -c 4 "$f" | grep -q 'ELF' || continue
  checked=$((checked + 1))
  name=$(basename "$f")
  if [ "$name" != libmmpresentqt.so ] && [ "${name%_bench}" = "$name" ] && ldd "$f" 2>/dev/null | grep -q 'libQt'; then
    echo "$name loads Qt"
    qt_users=$((qt_users + 1))
    fail=1
  fi
  path=$(readelf -d "$f" | sed -nE 's/.*\((RPATH|RUNPATH)\).*\[(.*)\]/\1 \2/p')
  if [ -n "$path" ] && [ "$path" != 'RUNPATH $ORIGIN' ]; then
    echo "$name: $path"
    runpaths=$((runpaths + 1))
    fail=1
  fi
done

echo "libmmplatform.so: ${#exported[@]} exported symbols, $(printf '%s\n' "$leaked" | grep -c .) of std or internal namespaces, $(printf '%s\n' "$qt" | grep -c .) of Qt"
echo "$checked binaries: $qt_users load Qt (the Qt module aside), $runpaths with a search path other than \$ORIGIN"
exit $fail
