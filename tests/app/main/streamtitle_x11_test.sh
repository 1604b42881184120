#!/usr/bin/env bash
# The titles on air reach the stream's listeners, on a virtual X display against a real
# icecast2 on loopback. The streaming format, its server and "Title: Auto" are kept from an
# earlier run, and the wait list is shown; it holds two short titles whose names give artist
# and title (the lists show them in capitals). REC shows the streaming window, which connects
# by itself; then deck 1's play and Auto Play Mode. The server's status must name the first
# title, and the second once Auto Play has gone on to it.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo sox curl icecast2 python3
mkdir -p "$XDG_DATA_HOME/tollimar/DATA"
general='Software\Drennic\TOLLIMAR\General'
"$probe" setint "$general" CheckDefaultPlayer 0
"$probe" setint "$general" FirstRun 0
"$probe" setint "$general" RecordFormat 2
"$probe" setint "$general" MixerVisible 1
"$probe" setint "$general" ShowWaitList 1
"$probe" set 'Software\Drennic\Sound' Output null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
stream='Software\Drennic\TOLLIMAR\Streaming'
# The streaming window stands above the main window, which the screen centres.
"$probe" setint "$stream" Left 0
"$probe" setint "$stream" Top 0
"$probe" setint "$stream" AutoConnect 1
"$probe" setint "$stream" AutoTitle 1
"$probe" set "$stream\\Default" RemoteHost 127.0.0.1
"$probe" set "$stream\\Default" RemotePort "$port"
"$probe" set "$stream\\Default" Password s3cret
list=$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST
: >"$list"
for name in "Alpha Band - First Song" "Beta Band - Second Song"; do
  sox -n -r 44100 -c 2 -b 16 "$work/$name.wav" synth 8 sine 440 vol 0.5 2>/dev/null
  printf '%s\r\n' "$work/$name.wav" >>"$list"
done

# The server: a Shoutcast source on the port + 1, its status on the port. As root it runs
# as nobody, in a folder of its own.
server_dir=$work/icecast
mkdir -p "$server_dir"
chmod 777 "$server_dir"
chmod o+x "$work"
owner=
[ "$(id -u)" = 0 ] && owner='<changeowner><user>nobody</user><group>nogroup</group></changeowner>'
cat >"$server_dir/icecast.xml" <<XML
<icecast><limits><sources>2</sources><source-timeout>60</source-timeout></limits>
<authentication><source-password>s3cret</source-password><admin-user>admin</admin-user>
<admin-password>adminpw</admin-password></authentication><hostname>127.0.0.1</hostname>
<listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address>
<shoutcast-mount>/stream</shoutcast-mount></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>$server_dir</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
<pidfile>$server_dir/icecast.pid</pidfile></paths>
<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
<security><chroot>0</chroot>$owner</security></icecast>
XML
icecast2 -c "$server_dir/icecast.xml" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
export STATUS_URL="http://127.0.0.1:$port/status-json.xsl"
for i in $(seq 1 100); do curl -s --max-time 3 "$STATUS_URL" >/dev/null && break; sleep 0.2; done

result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x900x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  # The title the server gives its listeners, once it has a source.
  on_air() {
    local status
    status=$(curl -s --max-time 3 "$STATUS_URL")
    case "$status" in
      *\"source\"*) sed -n "s/.*\"title\":\"\([^\"]*\)\".*/\1/p" <<<"$status" ;;
      *) echo "no source" ;;
    esac
  }
  # Waits up to the seconds given for the title on air to be the one given.
  await_title() {
    local now=
    for i in $(seq 1 $((2 * $1))); do
      now=$(on_air)
      [ "$now" = "$2" ] && break
      sleep 0.5
    done
    echo "on air: $now"
  }
  for i in $(seq 1 300); do grep -q "First Song" "$work/program.log" && break; sleep 0.1; done
  sleep 1
  click btnSwitchToRecord
  sleep 0.5
  click btnRecord
  for i in $(seq 1 60); do [ "$(on_air)" != "no source" ] && break; sleep 0.5; done
  echo "before playing: $(on_air)"
  click btnPlay1
  sleep 2
  click btnAutoFade
  await_title 10 "ALPHA BAND - FIRST SONG"
  await_title 20 "BETA BAND - SECOND SONG"
  click btnAutoFade
  click btnRecordStop
  sleep 0.5
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
grep -q "^before playing: $" <<<"$result" || { echo "FAIL: the stream did not start without a title"; fail=1; }
for title in "ALPHA BAND - FIRST SONG" "BETA BAND - SECOND SONG"; do
  grep -qx "on air: $title" <<<"$result" && echo "ok: on air: $title" || { echo "FAIL: never on air: $title"; fail=1; }
done
[ $fail = 0 ] || tail -n 5 "$server_dir/error.log"
exit $fail
