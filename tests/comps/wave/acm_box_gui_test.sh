#!/usr/bin/env bash
# The format chooser's information box as a real message box: under xvfb-run Qt shows it,
# a window lister finds it by its caption, a key press chooses OK, and the program goes
# on and ends well.
set -uo pipefail
probe=$1
result=$(bash "$(dirname "$0")/../../platform/present/answer_window.sh" "$probe" "^Error$" "key Return")
status=$?
[ $status -eq 77 ] && { echo "$result"; exit 77; }
echo "box found, exit code, output: $result"
[ "$result" = "yes 0 closed" ] || { echo "FAIL"; exit 1; }
