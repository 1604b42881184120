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
bad_ns='^_Z(T[ISVTC]|GV|Th[^_]*_|Tv[^_]*_[^_]*_)?Z?(N[rVKRO]*(S[tabdios]|9__gnu_cxx|8mmkernel|3gdi|9mm_detail|9mmwindows8internal|8mmserial3tty)|S[tabdios])'
leaked=$(printf '%s\n' "${exported[@]}" | grep -E "$bad_ns")
# (QT_Thunk is the 9x family's thunk, not Qt.)
qt=$(printf '%s\n' "${exported[@]}" | c++filt | grep -E '^((typeinfo|typeinfo name|vtable) for )?Q[A-Z]|^qt_' |
  grep -vx 'QT_Thunk')
if [ -n "$leaked$qt" ]; then
  echo "libmmplatform.so exports what it should keep:"
  printf '%s\n' "$leaked" "$qt" | grep . | c++filt | head -20
  fail=1
fi

# Each binary's dynamic section is read once (bash does the parsing: starting processes is
# what takes the time). A library loads Qt when it is Qt or needs a library that loads Qt,
# found beside the binaries first, else where the dynamic linker's cache puts it.
declare -A system_path needed runpath loads_qt
while read -r lib _ arch _ path; do
  [[ $arch == *x86-64* && -z ${system_path[$lib]:-} ]] && system_path[$lib]=$path
done < <(ldconfig -p)
read_dynamic() {  # read_dynamic <file>: fills needed[file] and runpath[file]; 1 when no ELF
  local file=$1 line list="" path="" out
  out=$(readelf -d "$file" 2>/dev/null) || return 1
  [[ $out == *"Dynamic section"* ]] || return 1
  while IFS= read -r line; do
    if [[ $line =~ \(NEEDED\).*\[(.*)\] ]]; then list+="${BASH_REMATCH[1]} "
    elif [[ $line =~ \((RPATH|RUNPATH)\).*\[(.*)\] ]]; then path="${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    fi
  done <<< "$out"
  needed[$file]=$list
  runpath[$file]=$path
}
needs_qt() {  # needs_qt <file>: 0 when it loads Qt
  local file=$1 lib dep
  [ -n "${loads_qt[$file]:-}" ] && return "${loads_qt[$file]}"
  loads_qt[$file]=1
  [ -n "${needed[$file]+set}" ] || read_dynamic "$file" || return 1
  for lib in ${needed[$file]}; do
    if [[ $lib == libQt* ]]; then loads_qt[$file]=0; break; fi
    if [ -f "$bin/$lib" ]; then dep="$bin/$lib"; else dep=${system_path[$lib]:-}; fi
    if [ -n "$dep" ] && needs_qt "$dep"; then loads_qt[$file]=0; break; fi
  done
  return "${loads_qt[$file]}"
}

qt_users=0 checked=0 runpaths=0
for f in "$bin"/*; do
  [ -f "$f" ] && [ -x "$f" -o "${f##*.}" = so ] || continue
  read_dynamic "$f" || continue
  checked=$((checked + 1))
  name=${f##*/}
  if [ "$name" != libmmpresentqt.so ] && [ "${name%_bench}" = "$name" ] && needs_qt "$f"; then
    echo "$name loads Qt"
    qt_users=$((qt_users + 1))
    fail=1
  fi
  path=${runpath[$f]}
  if [ -n "$path" ] && [ "$path" != 'RUNPATH $ORIGIN' ]; then
    echo "$name: $path"
    runpaths=$((runpaths + 1))
    fail=1
  fi
done

echo "libmmplatform.so: ${#exported[@]} exported symbols, $(printf '%s\n' "$leaked" | grep -c .) of std or internal namespaces, $(printf '%s\n' "$qt" | grep -c .) of Qt"
echo "$checked binaries: $qt_users load Qt (the Qt module aside), $runpaths with a search path other than \$ORIGIN"
exit $fail
