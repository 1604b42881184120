#!/usr/bin/env bash
# The streaming window as a DJ opens it, on a virtual X display: "Streaming" chosen in the
# record panel's menu ("Recording Format", its third entry) shows the window at the place
# it kept, drawn with its controls (grabbed: not one flat colour). A click on its Connect
# button logs in to a source server on loopback (a Python listener that answers as a
# Shoutcast server does), which receives the password and the stream's headers; a click
# on its Auto connect box is kept in the settings the window writes when the program closes.
# The server holds its answer a while: a close asked then (as the desktop asks it for the
# close box) leaves the window on the screen, and the same close once connected hides it.
# Started again, the program keeps the format, and REC shows the window at once.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo import convert python3
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' MixerVisible 1
"$probe" set 'Software\Drennic\Sound' Output null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
stream='Software\Drennic\TOLLIMAR\Streaming'
"$probe" setint "$stream" Left 60
"$probe" setint "$stream" Top 40
"$probe" set "$stream\\Default" RemoteHost 127.0.0.1
"$probe" set "$stream\\Default" RemotePort "$port"
"$probe" set "$stream\\Default" Password s3cret
# A Shoutcast server listens on the port + 1: it takes the password, answers OK once
# the "answer" file exists (at most 8 s later) and keeps what the source sends.
python3 - "$((port + 1))" "$work/login.txt" "$work/asked" "$work/answer" <<'PY' &
import os, socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
s.settimeout(90)
c, _ = s.accept()
c.settimeout(2)
got = c.recv(1000)
open(sys.argv[3], "w").close()
end = time.time() + 8
while time.time() < end and not os.path.exists(sys.argv[4]):
    time.sleep(0.05)
c.sendall(b"OK2\r\n")
end = time.time() + 3
while time.time() < end:
    try:
        more = c.recv(4096)
    except socket.timeout:
        break
    if not more:
        break
    got += more
open(sys.argv[2], "wb").write(got)
PY
server=$!
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  close_request='"$here/../cd/x11/close_request.py"'
  sleep 2
  click btnSwitchToRecord
  sleep 0.5
  click RecordPanel 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no record panel menu"
  for k in Down Down Down Down Right Down Down; do xdotool key $k; sleep 0.2; done
  xdotool key Return
  cast=$(await_named_window "^MP3 streaming - Default$")
  if [ -z "$cast" ]; then
    echo "no streaming window"
  else
    sleep 1
    eval "$(xwininfo -id "$cast" | awk "/Absolute upper-left X:/ {print \"cx=\" \$4} /Absolute upper-left Y:/ {print \"cy=\" \$4} /Width:/ {print \"cw=\" \$2} /Height:/ {print \"ch=\" \$2}")"
    echo "cast window $cw x $ch"
    echo "cast at $cx,$cy"
    import -window "$cast" "$work/cast.png"
    echo "colours $(convert "$work/cast.png" -format %k info:)"
    # The client area: 360 x 224 at the bottom of the frame, centred across it.
    bx=$(( (cw - 360) / 2 )) by=$(( ch - 224 - (cw - 360) / 2 ))
    xdotool mousemove --window "$cast" $((bx + 16)) $((by + 178)) click 1
    sleep 0.3
    xdotool mousemove --window "$cast" $((bx + 304)) $((by + 178)) click 1
    for i in $(seq 1 50); do [ -e "$work/asked" ] && break; sleep 0.1; done
    python3 "$close_request" "$cast"
    sleep 1
    echo "while connecting: $(map_state "$cast")"
    touch "$work/answer"
    sleep 1
    import -window "$cast" "$work/cast-connected.png"
    # Asked again until it closes, as a person would on a busy machine where the login
    # ends later.
    for i in $(seq 1 20); do
      python3 "$close_request" "$cast"
      sleep 0.25
      [ "$(map_state "$cast")" = IsViewable ] || break
    done
    echo "once connected: $(map_state "$cast")"
    for i in $(seq 1 50); do [ -s "$work/login.txt" ] && break; sleep 0.1; done
  fi
')
echo "$result"
kill $server 2>/dev/null
wait $server 2>/dev/null
# The next start keeps the streaming format: REC alone shows the streaming window.
again=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  sleep 2
  click btnSwitchToRecord
  sleep 0.5
  click btnRecord
  [ -n "$(await_named_window "^MP3 streaming - Default$")" ] && echo "streaming window after REC"
  click btnRecordStop
  sleep 0.5
')
echo "$again"
fail=0
grep -q "^streaming window after REC" <<<"$again" ||
  { echo "FAIL: REC in the kept streaming format showed no streaming window"; fail=1; }
expect() {  # what, got, wanted
  if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else echo "FAIL: $1: $2, wanted $3"; fail=1; fi
}
grep -q "^cast window " <<<"$result" || { echo "FAIL: the streaming window did not show"; fail=1; }
colours=$(sed -n "s/^colours //p" <<<"$result")
[ "${colours:-0}" -gt 2 ] || { echo "FAIL: the streaming window is drawn in ${colours:-0} colours"; fail=1; }
login=$(cat "$work/login.txt" 2>/dev/null)
expect "the password, first" "$(head -1 <<<"$login")" s3cret
expect "the stream's name" "$(grep "^icy-name:" <<<"$login")" "icy-name:Unnamed"
expect "the window after a close asked while connecting" "$(sed -n "s/^while connecting: //p" <<<"$result")" IsViewable
once=$(sed -n "s/^once connected: //p" <<<"$result")
[ -n "$once" ] && [ "$once" != IsViewable ] && echo "ok: the window after a close once connected: $once" ||
  { echo "FAIL: the window after a close once connected: ${once:-not asked}"; fail=1; }
expect "Auto connect kept" "$("$probe" get "$stream" AutoConnect)" 1
# Its client area, inside the frame that the kept place puts at 60,40.
at=$(sed -n "s/^cast at //p" <<<"$result")
awk -F, -v p="$at" 'BEGIN {split(p, a, ","); exit !(a[1] >= 60 && a[1] <= 70 && a[2] >= 40 && a[2] <= 70)}' &&
  echo "ok: the window at its kept place: $at" || { echo "FAIL: the window at $at, not at its kept place 60,40"; fail=1; }
expect "the window's place kept" "$("$probe" get "$stream" Left),$("$probe" get "$stream" Top)" "60,40"
expect "closed by its close button" "$(tail -1 <<<"$result")" "end 0"
exit $fail
