#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and ends the display with it; the
# command's exit code is returned. The X server picks a free display number itself, so
# tests started at the same moment never race for one (as "xvfb-run -a" does).
# Usage: xvfb_run.sh [-a] [-s "server arguments"] command [arguments...]
set -uo pipefail
server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
  case $1 in
    -a) shift ;;
    -s) server_args=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-s \"server arguments\"] command [arguments...]" >&2; exit 2; }
dir=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# The server writes its display number to descriptor 3 once it accepts clients. When many
# servers start and end at once, a new one rarely takes no client all the same: the display
# is tried once, and the server started again if it refuses.
# The server does not reset itself when its last client leaves (-noreset): the display's check
# below is such a client, and a server that resets refuses connections until it is done, so
# a program started just then would find no display.
start_server() {
  : > "$dir/display"
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" 2>"$dir/server.log" &
  server=$!
  for _ in $(seq 1 600); do
    [ -s "$dir/display" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
      echo "xvfb_run.sh: the X server did not start:" >&2
      cat "$dir/server.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  if ! [ -s "$dir/display" ]; then
    echo "xvfb_run.sh: the X server gave no display number within 30 s" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -dc 0-9 < "$dir/display")"
}
unset XAUTHORITY
for try in 1 2 3; do
  start_server
  xdpyinfo >/dev/null 2>&1 && break
  [ "$try" -lt 3 ] || { echo "xvfb_run.sh: the X server on $DISPLAY takes no client" >&2; exit 1; }
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
done
"$@"
