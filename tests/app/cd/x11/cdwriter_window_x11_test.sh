#!/usr/bin/env bash
# The mixing program's CD writer as a person works it, on a virtual X display with a window
# manager (which turns Alt+F4 into a close request, as on a desktop) and the Qt
# presentation, driven with xdotool. The recorder is a simulated one that takes the time of
# its write speed: double speed while the progress window is watched, quadruple while a run
# is cancelled, eight times for a data disc. In writer mode the person clicks the CD list,
# presses Insert and types the files into the open dialog, then clicks the panel's write
# button and answers the run's dialogs.
#   altf4   an audio disc of two WAVE files: the CD-Text typed, the statistics continued;
#           Alt+F4 on the recording progress window, and then the close request a window
#           manager sends for it (close_request.py), leave it on the screen and the run
#           going; the run ends with its closing box. The disc holds both tracks, sample
#           for sample (bchunk), with the typed CD-Text.
#   cancel  the same run, cancelled on the progress window: the recorder stops writing
#           (its command log has no write after the abort and is read again), the closing
#           box comes, and the window works again (its close button ends the program).
#   data    Alt+C on the CD list asks the disc's format; the person picks "Data - CD",
#           chooses three titles (two WAVE files and an MP3), continues past the directory
#           statistics and types the volume label. The recorded image read back (bchunk, isoinfo, xorriso) holds
#           the label and each file byte for byte.
# Every scene: the cue sheet is gone from the data folder, the chosen files are unchanged,
# and the program ends by its close button with exit code 0.
#   cdwriter_window_x11_test.sh <program> <window_probe> altf4|cancel|data
set -uo pipefail
program=$1 probe=$2 scene=$3
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" program Xvfb xdotool xwininfo xev openbox sox lame bchunk \
  isoinfo xorriso cd-info
export XDG_DATA_HOME=$work/xdg HOME=$work/home
mkdir -p "$XDG_DATA_HOME" "$HOME" "$work/music" "$work/out"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
data=$XDG_DATA_HOME/tollimar/DATA
image=$XDG_DATA_HOME/tollimar/cdsim/W
"$probe" set 'Software\Drennic\Sound' Output null
"$probe" setint 'Software\Drennic\CDDrives' RealDrives 0
sim='Software\Drennic\CDDrives\Simulated\W'
case $scene in altf4) speed=352 ;; cancel) speed=706 ;; *) speed=1411 ;; esac
for pair in Kind=recorder Vendor=DRENNIC Product=CRD-BP1900P Letter=F Pace=1 WriteSpeeds=$speed; do
  "$probe" set "$sim" "${pair%%=*}" "${pair#*=}"
done
"$probe" set 'Software\Drennic\TOLLIMAR\Ripper' CDAMode 1
# The user left the CD panel shown in the lower place.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' RipperVisible 1
writer='Software\Drennic\TOLLIMAR\Writer'
"$probe" set "$writer" CDWDiscMode 1
"$probe" set "$writer" CDWEject 0
"$probe" set "$writer" CDWJoliet 1
"$probe" set "$writer" CDWGapSize 0
if [ "$scene" = data ]; then
  # The CD list takes titles: a WAVE, an MP3 and a mono WAVE of noise.
  sox -R -n -r 44100 -c 2 -b 16 "$work/music/tone.wav" synth 1 sine 440 2>/dev/null
  sox -R -n -r 22050 -c 1 -b 16 "$work/music/noise.wav" synth 2 whitenoise 2>/dev/null
  sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 660 2>/dev/null | lame --quiet - "$work/music/song.mp3"
  files=("$work/music/tone.wav" "$work/music/noise.wav" "$work/music/song.mp3")
else
  # The recording outlasts the watches on its progress window (about 9 s), and long titles
  # when it is cancelled: a busy desktop may take a while to click.
  seconds=10
  [ "$scene" = cancel ] && seconds=60
  sox -R -n -r 44100 -c 2 -b 16 "$work/music/one.wav" synth $seconds pinknoise vol 0.5 2>/dev/null
  sox -R -n -r 44100 -c 2 -b 16 "$work/music/two.wav" synth $seconds sine 300 vol 0.5 2>/dev/null
  files=("$work/music/one.wav" "$work/music/two.wav")
fi
before=$(md5sum "${files[@]}")

typed=""
for f in "${files[@]}"; do typed+="\"$f\" "; done
# The scene's steps show as they come (on the error output), so a run that stalls shows how
# far it got.
result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash -c '
  program=$0 probe=$1 scene=$2 typed=$3 here=$4
  . "$here/../../x11_desktop.sh"
  openbox >/dev/null 2>&1 &
  wm=$!
  # What the program reports on its error output is kept for a failed run.
  "$program" >/dev/null 2>"$XDG_DATA_HOME/../program.err" &
  pid=$!
  # A recording in progress holds off the request to end: after ten seconds the program is
  # ended at once.
  finish() {
    kill $pid 2>/dev/null
    for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -9 $pid 2>/dev/null
    wait $pid
    kill $wm 2>/dev/null; wait $wm 2>/dev/null
    exit 0
  }
  # The visible window of that exact name, once it shows (empty after 60 s, or after
  # the tenths of a second given).
  named() {
    local id
    for i in $(seq 1 "${2:-600}"); do
      id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
      [ -n "$id" ] && { sleep 0.3; echo "$id"; return; }
      kill -0 $pid 2>/dev/null || return
      sleep 0.1
    done
  }
  # A skinned box has no caption of its own: the program window named as the program.
  box() {
    for i in $(seq 1 600); do
      for w in $(xdotool search --onlyvisible --class tollimar 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Korvana ] && { sleep 0.3; echo "$w"; return; }
      done
      kill -0 $pid 2>/dev/null || return
      sleep 0.1
    done
  }
  step() {
    [ -n "$1" ] && return 0
    echo "no window \"$2\""
    [ -n "${MM_TEST_SHOT:-}" ] && import -window root "$MM_TEST_SHOT"
    finish
  }
  click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
  window=$(named "Korvana 4.8"); step "$window" "Korvana 4.8"
  sleep 2
  xdotool windowactivate --sync "$window" 2>/dev/null; xdotool windowfocus --sync "$window" 2>/dev/null
  # The CD list (right of deck 3 in the CD panel) and the write button of the panel.
  read -r px py pw ph < <("$probe" rect RipperClientPanel)
  list_x=$((px + 200)) list_y=$((py + 70))
  read -r bx by bw bh < <("$probe" rect btnCopy)
  click "$window" $list_x $list_y
  if [ "$scene" = data ]; then
    # The panel takes its keys once the first slow tick of the program has made it ready: on
    # a loaded machine that can take a while, so the key is pressed again.
    for try in 1 2 3 4 5 6; do
      xdotool key alt+c
      id=$(named "Format Selection" 100)
      [ -n "$id" ] && break
      kill -0 $pid 2>/dev/null || break
      click "$window" $list_x $list_y
    done
    step "$id" "Format Selection"
    click "$id" 40 126    # "Data - CD"
    click "$id" 102 158   # OK
    echo "format chosen"
    sleep 0.5
    xdotool windowactivate --sync "$window" 2>/dev/null; xdotool windowfocus --sync "$window" 2>/dev/null
    click "$window" $list_x $list_y
  fi
  xdotool key Insert
  dialog=
  for i in $(seq 1 100); do
    dialog=$(xwininfo -root -tree | awk "/\"tollimar\": \\(/ && !/ 1x1\\+/ {print \$1; exit}")
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  step "$dialog" "open dialog"
  sleep 1
  xdotool windowactivate --sync "$dialog" 2>/dev/null; xdotool windowfocus --sync "$dialog" 2>/dev/null
  click "$dialog" 300 375
  xdotool type --delay 10 "$typed"
  xdotool key Return
  sleep 2.5             # the status polling enables the write button
  click "$window" $((bx + bw / 2)) $((by + bh / 2))
  if [ "$scene" = data ]; then
    id=$(named "Directory/File Statistics"); step "$id" "Directory/File Statistics"
    echo "statistics shown"
    click "$id" 177 150   # Continue
    id=$(named "Recording Information"); step "$id" "the volume label dialog"
    xdotool windowactivate --sync "$id" 2>/dev/null; xdotool windowfocus --sync "$id" 2>/dev/null
    click "$id" 60 36
    xdotool type --delay 20 "OUR DATA"
    click "$id" 159 70    # OK
  else
    id=$(named "CD-Text Recording Information"); step "$id" "CD-Text Recording Information"
    click "$id" 60 36
    xdotool type --delay 20 "The Artist"
    click "$id" 60 82
    xdotool type --delay 20 "The Album"
    click "$id" 159 110   # OK
    id=$(named "Recording Information"); step "$id" "Recording Information"
    click "$id" 177 150   # Continue
  fi
  progress=$(named "Record Disc Progress"); step "$progress" "Record Disc Progress"
  if [ "$scene" = altf4 ]; then
    xdotool windowactivate --sync "$progress" 2>/dev/null; xdotool windowfocus --sync "$progress" 2>/dev/null
    # The window must not go even for a moment (the next progress event would show it
    # again): the reports of its unmapping or destruction are watched from before
    # each request until two seconds after it, and it must still be shown at the end.
    watch() {  # watch <command...>
      local log=$XDG_DATA_HOME/../structure.log
      xev -id "$progress" -event structure > "$log" 2>/dev/null &
      local xev=$!
      sleep 0.5
      "$@"
      sleep 2
      kill $xev 2>/dev/null; wait $xev 2>/dev/null
      local shown=no
      xwininfo -id "$progress" 2>/dev/null | grep -q IsViewable && shown=yes
      if [ $shown = no ] || grep -qE "^(UnmapNotify|DestroyNotify)" "$log"; then echo gone; else echo stays; fi
    }
    echo "progress unasked: $(watch true)"
    echo "progress after Alt+F4: $(watch xdotool key alt+F4)"
    # A window manager that closes whatever the window asks: the close request itself.
    echo "progress after a close request: $(watch /usr/bin/python3 "$here/close_request.py" "$progress")"
  elif [ "$scene" = cancel ]; then
    # Past the lead-in (about 2 s at quadruple speed), into the tracks: the image has grown.
    bin=$XDG_DATA_HOME/tollimar/cdsim/W/W.bin
    for i in $(seq 1 600); do
      [ "$(stat -c %s "$bin" 2>/dev/null || echo 0)" -gt 0 ] && break
      sleep 0.1
    done
    sleep 1
    xdotool windowactivate --sync "$progress" 2>/dev/null
    click "$progress" 170 177   # Cancel
    echo "cancel clicked"
  fi
  end=$(box); step "$end" "the closing box"
  # A busy desktop may take a moment to take the window away.
  for i in $(seq 1 50); do
    xdotool search --onlyvisible --name "^Record Disc Progress\$" | grep -qx "$progress" || { echo "progress gone"; break; }
    sleep 0.1
  done
  xdotool windowactivate --sync "$end" 2>/dev/null; xdotool windowfocus --sync "$end" 2>/dev/null
  xdotool key Return
  sleep 1
  read -r x y w h < <("$probe" rect btnClose)
  click "$window" $((x + w / 2)) $((y + h / 2))
  answer_question $pid Return || echo "no close question"
  for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "still running after the close button"; finish; fi
  wait $pid
  echo "end $?"
  kill $wm 2>/dev/null; wait $wm 2>/dev/null
' "$program" "$probe" "$scene" "$typed" "$(cd "$(dirname "$0")" && pwd)" |
  while IFS= read -r line; do echo "$line"; echo "$line" >&2; done)
fail=0
expect() {  # what, condition
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi
}
expect "the program ends by its close button" '[ "$(tail -1 <<<"$result")" = "end 0" ]'
expect "the progress window goes at the end" 'grep -qx "progress gone" <<<"$result"'
expect "no cue sheet left" '[ ! -e "$data/_Writer_.Cue" ]'
expect "the chosen files are unchanged" '[ "$(md5sum "${files[@]}")" = "$before" ]'
case $scene in
  altf4)
    expect "the progress window stays while nothing is asked" 'grep -qx "progress unasked: stays" <<<"$result"'
    expect "Alt+F4 leaves the progress window" 'grep -qx "progress after Alt+F4: stays" <<<"$result"'
    expect "a close request leaves the progress window" 'grep -qx "progress after a close request: stays" <<<"$result"'
    info=$(cd-info --no-header --no-device-info --no-disc-mode --cue-file "$image/W.cue" 2>&1)
    echo "$info" | grep -E "^ +[0-9]+: |PERFORMER|TITLE"
    expect "two audio tracks" '[ "$(grep -cE "^ +[12]: .* audio " <<<"$info")" = 2 ]'
    expect "the typed CD-Text" 'grep -q "PERFORMER: The Artist" <<<"$info" && grep -q "TITLE: The Album" <<<"$info"'
    (cd "$work/out" && bchunk -w "$image/W.bin" "$image/W.cue" track >/dev/null 2>&1)
    n=1
    for f in one two; do
      /usr/bin/python3 - "$work/music/$f.wav" "$work/out/track0$n.wav" <<'EOF'
import sys
src = open(sys.argv[1], "rb").read()[44:]
got = open(sys.argv[2], "rb").read()[44:]
sys.exit(0 if got[:len(src)] == src and got[len(src):].strip(b"\0") == b"" else 1)
EOF
      expect "track $n is $f.wav sample for sample" '[ $? -eq 0 ]'
      n=$((n + 1))
    done
    ;;
  cancel)
    expect "the cancel was clicked" 'grep -qx "cancel clicked" <<<"$result"'
    log=$XDG_DATA_HOME/tollimar/ASPI.LOG
    written=$(stat -c %s "$image/W.bin" 2>/dev/null || echo 0)
    echo "recorded bytes: $written"
    expect "the recorder had begun the tracks and stopped before their end" \
      '[ "$written" -gt 0 ] && [ "$written" -lt $((2 * seconds * 176400)) ]'
    commands=$(grep -E "^[0-9]+:[0-9]+:[0-9]+ - " "$log" | sed "s/^[^-]*- //")
    after=$(awk "/WRITE 10/ {n = NR} END {print n}" <<<"$commands")
    rest=$(tail -n +$((after + 1)) <<<"$commands")
    echo "after the last write: $(sort <<<"$rest" | uniq -c | tr "\n" ";")"
    expect "the disc status is read again after the abort" 'grep -q "READ DISC INFORMATION" <<<"$rest"'
    expect "the recorder's tray is unlocked again" 'grep -A1 "PREVENT/ALLOW" "$log" | tail -1 | grep -q "CDB Contents: 1E 00 00 00 00"'
    ;;
  data)
    expect "Alt+C asked the format" 'grep -qx "format chosen" <<<"$result"'
    expect "the directory statistics were shown" 'grep -qx "statistics shown" <<<"$result"'
    (cd "$work/out" && bchunk "$image/W.bin" "$image/W.cue" data >/dev/null 2>&1)
    iso=$work/out/data01.iso
    isoinfo -d -i "$iso" | grep "^Volume id"
    expect "the volume label" 'isoinfo -d -i "$iso" | grep -q "^Volume id: OUR DATA"'
    for f in tone.wav noise.wav song.mp3; do
      rm -f "$work/out/got"
      xorriso -osirrox on -indev "$iso" -extract "/$f" "$work/out/got" >/dev/null 2>&1
      expect "$f read back by xorriso" 'cmp -s "$work/music/$f" "$work/out/got"'
    done
    expect "song.mp3 read back by isoinfo (Joliet)" \
      'isoinfo -J -i "$iso" -x "/song.mp3;1" | cmp -s - "$work/music/song.mp3"'
    ;;
esac
if [ $fail != 0 ]; then
  echo "the program's error output (sound server notices left out):"
  grep -v -i "jack" "$work/program.err" | tail -n 40
  exit 1
fi
