#!/bin/bash
# The include check of the layers' folders (cmake/MMIncludeCheck.cmake): a folder whose
# include lines name folders as "folder/file" passes; a ".." component or a path from the
# layer's name stops it, in its sub-folders too, each offending line named, and only those.
# Usage: include_check.sh <cmake> <MMIncludeCheck.cmake>
set -u
CMAKE=$1
SCRIPT=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
FAILS=0
fail() {
  echo "FAIL: $*"
  FAILS=$((FAILS + 1))
}
check() {
  "$CMAKE" -DFOLDER="$DIR/folder" -DLAYER=app -DSTAMP="$DIR/stamp" -P "$SCRIPT" >"$DIR/out" 2>&1
}

mkdir "$DIR/folder"
cat >"$DIR/folder/Good.cpp" <<'CPP'
#include "Good.h"
#include "titles/Settings.h"
#include <vector>
#include "win/..Odd.h"
#include "apps/Other.h"
CPP
printf '#pragma once\n#include "core/MMObj.h"\n' >"$DIR/folder/Good.h"
check || fail "a folder of plain includes was refused: $(cat "$DIR/out")"
[ -f "$DIR/stamp" ] || fail "no stamp after a passing check"

rm -f "$DIR/stamp"
printf '#include "../main/Main.h"\n' >"$DIR/folder/Up.h"
printf '#  include "app/main/MainUnit.h"\n#include <dialogs/../main/X.h>\n' >"$DIR/folder/Root.cpp"
printf '#include "../x.h"\n' >"$DIR/folder/Notes.txt"
mkdir "$DIR/folder/lib"
printf '#include "../../win/Deep.h"\n' >"$DIR/folder/lib/Module.cpp"
if check; then
  fail "wrong includes passed"
else
  for bad in '"../main/Main.h"' '"app/main/MainUnit.h"' '"dialogs/../main/X.h"' '"../../win/Deep.h"'; do
    grep -qF "$bad" "$DIR/out" || fail "not named: $bad"
  done
  grep -q 'Good\|Notes.txt\|titles/Settings' "$DIR/out" && fail "a good line or another file was named: $(cat "$DIR/out")"
fi
[ -f "$DIR/stamp" ] && fail "a stamp after a failing check"

if [ "$FAILS" -eq 0 ]; then echo "include check: 1 passed, 0 failed"; else echo "include check: 0 passed, 1 failed"; fi
exit "$FAILS"
