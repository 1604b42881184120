#!/usr/bin/env bash
# The options dialog on a real X server: Qt shows it under xvfb-run, a window lister
# finds it by its caption, a digit typed into the HTTP port field and Enter (OK) store
# the changed port.
set -uo pipefail
show=$1
MM_REGISTRY_DIR=$(mktemp -d)
XDG_DATA_HOME=$(mktemp -d)
export MM_REGISTRY_DIR XDG_DATA_HOME
trap 'rm -rf "$MM_REGISTRY_DIR" "$XDG_DATA_HOME"' EXIT
result=$(bash "$(dirname "$0")/../../../platform/present/answer_window.sh" "$show" "Options$" "type --delay 50 1" \
         "key Return")
status=$?
[ $status -eq 77 ] && { echo "$result"; exit 77; }
echo "dialog found, exit code, output: $result"
case "$result" in
  "yes 0 ok 801" | "yes 0 ok 180") exit 0 ;;
  *) echo "FAIL"; exit 1 ;;
esac
