#!/usr/bin/env bash
# Start Fade on the real window: deck 1 plays a low tone, deck 2 holds a high one; a click
# on the cross-fade panel's Start Fade button fades deck 1 out and deck 2 in, and the
# automatic-play switch then shows off again. The file device's sound must be the low tone
# alone, then both, then the high tone alone (x11/session_probe.py sound).
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool xwininfo import sox; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/setup installs it)"
    exit 1
  fi
done
unset QT_QPA_PLATFORM MM_PRESENTATION
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MM_REGISTRY_DIR=$work/registry MM_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -p "$MM_REGISTRY_DIR" "$MM_RUNTIME_DIR" "$XDG_DATA_HOME/tollimar/DATA" "$work/out" "$work/grabs"
sox -n -r 44100 -c 2 -b 16 "$work/alpha.wav" synth 60 sine 440 vol 0.5 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/bravo.wav" synth 60 sine 1000 vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
printf '%s\r\n' "$work/alpha.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"
printf '%s\r\n' "$work/bravo.wav" >"$XDG_DATA_HOME/tollimar/DATA/PLAYERB.LST"

checks_playing=("framed $("$probe" rect btnPlay1)" "plain $("$probe" rect btnPlay2)")
checks_faded=("framed $("$probe" rect btnPlay2)" "plain $("$probe" rect btnAutoFade)")

result=$(xvfb-run -a -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  grab() { import -depth 8 -window "$window" "$work/grabs/$1.ppm"; }
  for i in $(seq 1 300); do
    grep -q "alpha.wav" "$work/program.log" && grep -q "bravo.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  click btnPlay1
  sleep 2
  grab playing
  click btnStartFade
  sleep 6
  grab faded
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
check() {  # grab, checks...
  local grab=$work/grabs/$1.ppm
  shift
  if [ ! -s "$grab" ]; then echo "FAIL: no grab $grab"; fail=1; return; fi
  /usr/bin/python3 "$here/x11/session_probe.py" picture "$grab" "$@" || fail=1
}
check playing "${checks_playing[@]}"
check faded "${checks_faded[@]}"
/usr/bin/python3 "$here/x11/session_probe.py" sound "$work/out" 440 1000 || fail=1
[ $fail = 0 ] || { cat "$work/program.log"; exit 1; }
