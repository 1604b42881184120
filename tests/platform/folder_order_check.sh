#!/usr/bin/env bash
# Checks the order of the platform's folders (platform/README.md) in the build as it stands:
#   - a folder's files compile with no include folder that leads to a folder it does not use;
#   - a folder's objects need no symbol that only a folder it does not use defines, so that
#     a declaration written in a lower folder for a function of a higher one (which no include
#     rule sees) fails too.
# Reads the description the build writes (build/platform/folders.txt: folder, uses, include
# folders, objects, separated by "|", one folder a line). Prints the figures it checked.
#   folder_order_check.sh <folders.txt> <platform source folder>
set -uo pipefail
list=${1:?usage: folder_order_check.sh <folders.txt> <platform folder>}
platform=$(realpath "${2:?usage: folder_order_check.sh <folders.txt> <platform folder>}")
fail=0

declare -A uses includes objects
folders=()
while IFS='|' read -r folder used dirs objs; do
  folders+=("$folder")
  uses[$folder]=" $folder ${used//;/ } "
  includes[$folder]=${dirs//;/ }
  objects[$folder]=${objs//;/ }
done <"$list"
if [ ${#folders[@]} -eq 0 ]; then
  echo "no folders in $list"
  exit 1
fi

# Include folders: one that holds a link to a folder's files (uses/<folder>/<folder>) or the
# platform's own folder shows those files to whatever compiles with it.
seen=0
for f in "${folders[@]}"; do
  for dir in ${includes[$f]}; do
    seen=$((seen + 1))
    for g in "${folders[@]}"; do
      [[ ${uses[$f]} == *" $g "* ]] && continue
      if [ -e "$dir/$g" ] && [ "$(realpath "$dir/$g")" = "$platform/$g" ]; then
        echo "platform/$f compiles with $dir, which shows platform/$g: $f does not use $g"
        fail=1
      fi
    done
  done
done

# Symbols: who defines what (global, weak and unique symbols), then what each folder needs
# that another defines. nm names the object of each symbol (-A, "object:address" for those
# defined), and two calls read them all.
all=()
for f in "${folders[@]}"; do
  for o in ${objects[$f]}; do
    [ -f "$o" ] || { echo "$o is missing: build first"; exit 1; }
    all+=("$o")
  done
done
report=$({
  for f in "${folders[@]}"; do
    for o in ${objects[$f]}; do echo "object $o $f"; done
    echo "uses $f ${uses[$f]}"
  done
  nm -A --defined-only -g "${all[@]}" | awk 'NF == 3 && $2 ~ /^[TDBRVWu]$/ {print "def", $1, $3}'
  nm -A -u "${all[@]}" | awk 'NF == 3 && $2 == "U" {print "need", $1, $3}'
} | awk '
  $1 == "object" { folder[$2 ":"] = $3; next }
  $1 == "uses" { for (i = 3; i <= NF; i++) used[$2 " " $i] = 1; next }
  { file = $2; sub(/:.*/, ":", file); f = folder[file] }
  $1 == "def" { if (index(" " owners[$3] " ", " " f " ") == 0) owners[$3] = owners[$3] " " f; next }
  { need[f " " $3] = 1 }
  END {
    for (k in need) {
      split(k, p, " ")
      if (!(p[2] in owners)) continue
      n = split(owners[p[2]], by, " ")
      ok = 0
      for (i = 1; i <= n; i++) if ((p[1] " " by[i]) in used) ok = 1
      links++
      if (!ok) print "bad", p[1], p[2], owners[p[2]]
    }
    print "links", links + 0
  }')
links=$(awk '$1 == "links" {print $2}' <<<"$report")
while read -r _ f sym by; do
  echo "platform/$f needs $(c++filt "$sym"), defined in $by, a folder it does not use"
  fail=1
done < <(grep '^bad ' <<<"$report" | sort)

echo "folder order: ${#folders[@]} folders, $seen include folders and $links symbols across folders checked"
exit "$fail"
