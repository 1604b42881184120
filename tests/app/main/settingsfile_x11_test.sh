#!/usr/bin/env bash
# The settings database as a person meets it at start, on a virtual X display with a window
# manager. Checked through the program's window, its log and the files themselves:
#   held     another process holds the database (a transaction of its own, open): the program
#            says at once that the settings are in use and asks whether to start all the
#            same; Yes starts it on the settings as they were (no first-start question comes),
#            and it ends at SIGTERM; No ends it without a window. The database is the same
#            byte for byte after both.
#   damaged  a file that is no database: the program says where the old file went, before
#            the first-start questions; the file kept there is the old one, byte for byte.
#   foreign  another program's database: the same, and that database is kept unaltered.
set -uo pipefail
program=$1 probe=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo openbox python3 sha256sum
db=$MM_REGISTRY_DIR/hkcu.db
general='Software\Drennic\TOLLIMAR\General'
fail=0

# Runs the program on a virtual display with a window manager and answers what it shows:
# each answer is a key for the program's box that has the keyboard (which must be its newest
# box, in front). After the answers it waits for the main window when "window" is asked
# (none: "-"), and ends the program with SIGTERM.
# Prints "answered <n> window <yes|no> end <exit code>".
run() {
  "$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash -c '
    . "$0"
    start_window_manager || exit 1
    program=$1 log=$2 want_window=$3; shift 3
    "$program" >"$log" 2>&1 &
    pid=$!
    answered=0 seen=" "
    for key in "$@"; do
      box=
      for i in $(seq 1 100); do
        for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
          case "$seen" in *" $w "*) continue ;; esac
          case "$(xdotool getwindowname "$w" 2>/dev/null)" in Korvana | tollimar) box=$w ;; esac
        done
        [ -n "$box" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
      done
      [ -n "$box" ] || break
      seen="$seen$box "
      sleep 0.5
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] || { echo "box $box has no keyboard" >&2; break; }
      xdotool key "$key"
      answered=$((answered + 1))
      for i in $(seq 1 50); do xwininfo -id "$box" 2>/dev/null | grep -q IsViewable || break; sleep 0.1; done
    done
    window=no
    if [ "$want_window" = window ]; then
      for i in $(seq 1 150); do
        xdotool search --onlyvisible --name "^Korvana 4.8$" >/dev/null 2>&1 && { window=yes; break; }
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
      done
      # The first slow tick, where the first-start questions would come.
      sleep 2
      for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
        case "$(xdotool getwindowname "$w" 2>/dev/null)" in Korvana | tollimar) window=asked ;; esac
      done
      kill -TERM $pid 2>/dev/null
    fi
    # A guard against a hang only: an end that does not come is a fault.
    for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -KILL $pid; echo "the program did not end" >&2; }
    wait $pid
    echo "answered $answered window $window end $?"
  ' "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/x11_desktop.sh" "$@"
}

sums() { sha256sum "$@" 2>/dev/null | cut -d' ' -f1 | tr '\n' ' '; }
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got \"$2\", wanted \"$3\""
    fail=1
  fi
}

# --- held: the settings of an earlier run, then another process opens a transaction on them.
"$probe" setint "$general" CheckDefaultPlayer 0
"$probe" setint "$general" FirstRun 0
"$probe" setint "$general" MasterVolume 1234
python3 - "$db" <<'EOF' >"$work/holder.out" &
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
c.execute("SELECT count(*) FROM keys").fetchall()
print("held", flush=True)
time.sleep(600)
EOF
holder=$!
trap 'kill $holder 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 1 100); do grep -q held "$work/holder.out" && break; sleep 0.1; done
before=$(sums "$db" "$db-wal")
result=$(run "$program" "$work/held-yes.log" window Return)
echo "held, Yes: $result"
check "held, Yes" "$result" "answered 1 window yes end 0"
grep -q "MessageBox: Korvana: The settings are in use by another process (a second copy of Korvana, or another program):" \
  "$work/held-yes.log" || { echo "FAIL: no word that the settings are in use"; fail=1; }
check "held, Yes: the database" "$(sums "$db" "$db-wal")" "$before"
result=$(run "$program" "$work/held-no.log" - Escape)
echo "held, No: $result"
check "held, No" "$result" "answered 1 window no end 1"
check "held, No: the database" "$(sums "$db" "$db-wal")" "$before"
kill $holder
wait $holder 2>/dev/null
# Free again, the settings are those of the earlier run.
check "the settings of the earlier run" "$("$probe" get "$general" MasterVolume)" 1234
[ $fail = 0 ] || { tail -n 20 "$work/held-yes.log"; }

# --- damaged and foreign: the old file goes aside, the user is told where, then the
# first-start questions come (Escape: No, each).
for kind in damaged foreign; do
  rm -rf "$MM_REGISTRY_DIR"
  mkdir -p "$MM_REGISTRY_DIR"
  if [ $kind = damaged ]; then
    head -c 8192 /dev/urandom >"$db"
  else
    python3 -c '
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("CREATE TABLE songs(title TEXT, artist TEXT)")
c.execute("INSERT INTO songs VALUES (?, ?)", ("Night Drive", "Someone Else"))
c.commit()' "$db"
  fi
  old=$(sums "$db")
  result=$(run "$program" "$work/$kind.log" window Return Escape Escape)
  echo "$kind: $result"
  check "$kind" "$result" "answered 3 window yes end 0"
  kept=$(ls "$db".damaged-* 2>/dev/null | head -1)
  [ -n "$kept" ] || { echo "FAIL: $kind: no file kept aside"; fail=1; continue; }
  check "$kind: the file kept" "$(sums "$kept")" "$old"
  # The notice names the kept file.
  grep -A1 "It was kept, unchanged, as" "$work/$kind.log" | grep -qxF "$kept" ||
    { echo "FAIL: $kind: the notice does not name $kept"; fail=1; }
  # It came before the default player's question: Escape, not Return, answered that one.
  check "$kind: the file types" "$("$probe" get 'HKCR\.mp3' '' 2>/dev/null || echo none)" none
  # The run went on with new settings, ended the first run and saved them.
  check "$kind: new settings" "$("$probe" get "$general" FirstRun)" 0
  [ $fail = 0 ] || tail -n 20 "$work/$kind.log"
done
exit $fail
