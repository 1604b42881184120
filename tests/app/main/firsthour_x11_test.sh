#!/usr/bin/env bash
# A DJ's first hour with the mixing program, on a virtual X display with fresh settings and the
# file device as the output: each deck's list holds a sox tone (440 Hz and 1000 Hz) and pads 1
# and 2 short 3000 Hz and 5000 Hz tones; a simulated CD drive holds a disc of two tracks. The DJ
# first adds a folder of titles to the file list (Insert there, "Load wave files" ticked in the
# folder dialog that opens at the folder, OK), shows the CD panel, picks the disc's first track
# and copies it with the panel's copy button (answering the question about the CD deck that
# holds the disc Yes), closes the copy dialog and goes back to the mixer. Then the DJ shows the
# recorder, chooses the mix input in the record panel's menu ("Recording Device", its last
# entry), plays deck 1, starts recording, fires pads 1 and 2 with keypads 1 and 2, plays deck 2
# and clicks the cross-fader over to it, stops the recording and saves the take under the name
# offered (Return in the save dialog), records an MP3 take of deck 2 (MP3 chosen in the menu's
# "Recording Format") and saves it too, then closes the window. Checked where the DJ meets it:
# the device's sound holds deck 1's tone, the pads over it, then deck 2's with deck 1 faded out;
# the take in the record folder is that mix, sample for sample (correlated with the device's
# file) and as long as the recording ran (soxi), with both pads in it; the MP3 take is as long
# as its recording ran and holds deck 2's tone; the save dialog's list shows the skin's list
# colour below its rows, as its name field does; the archive's group kept at the end holds the
# folder's titles with their lengths; the ripped track, decoded by sox, is the disc's first
# track (its length, and its sound by correlation); and no failure reached the log.
set -uo pipefail
program=$1 probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xdotool xwininfo import sox soxi
export data=$XDG_DATA_HOME/tollimar/DATA
mkdir -p "$data" "$work/out" "$work/grabs"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' MixerVisible 1
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
sox -n -r 44100 -c 2 -b 16 "$work/alpha.wav" synth 60 sine 440 vol 0.4 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/bravo.wav" synth 60 sine 1000 vol 0.4 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/pad.wav" synth 1 sine 3000 vol 0.4 2>/dev/null
"$probe" set 'Software\Drennic\TOLLIMAR\Sampler' File1 "$work/pad.wav"
sox -n -r 44100 -c 2 -b 16 "$work/pad2.wav" synth 1 sine 5000 vol 0.4 2>/dev/null
"$probe" set 'Software\Drennic\TOLLIMAR\Sampler' File2 "$work/pad2.wav"
printf '%s\r\n' "$work/alpha.wav" >"$data/PLAYERA.LST"
printf '%s\r\n' "$work/bravo.wav" >"$data/PLAYERB.LST"
# The folder the DJ adds (the folder dialog opens at the folder chosen last time).
mkdir -p "$work/crate"
for n in 1 2 3; do
  sox -n -r 44100 -c 2 -b 16 "$work/crate/song$n.wav" synth $((n + 1)) sine $((200 * n)) vol 0.3 2>/dev/null
done
"$probe" set 'Software\Drennic\TOLLIMAR\General' SelectedPath "$work/crate/"
# The disc: a track of noise and a short tone, as a cue sheet and its raw image.
mkdir -p "$work/disc"
sox -n -r 44100 -c 2 -b 16 "$work/disc/track1.wav" synth 4 pinknoise vol 0.5 2>/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/disc/track2.wav" synth 2 sine 700 vol 0.5 2>/dev/null
sox "$work/disc/track1.wav" "$work/disc/track2.wav" -t raw -e signed-integer -b 16 -L "$work/disc/disc.bin"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n' \
  >"$work/disc/disc.cue"
"$probe" setint 'Software\Drennic\CDDrives' RealDrives 0
for pair in Kind=reader Letter=E Jitter=0 Speeds=706,1411,2822 "Disc=$work/disc/disc.cue"; do
  "$probe" set 'Software\Drennic\CDDrives\Simulated\Sim' "${pair%%=*}" "${pair#*=}"
done

# The program's visible window of that width (a dialog), once it shows (empty after 10 s).
await_dialog() {
  local w i
  for i in $(seq 1 100); do
    for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
      [ "$(xwininfo -id $w | awk '/Width:/ {print $2}')" = "$1" ] && { echo $w; return; }
    done
    sleep 0.1
  done
}
export -f await_dialog
# The save dialog after a take (the skinned one, 629 pixels wide): grabbed, and the name
# it offers taken with Return.
save_take() {
  local dialog
  dialog=$(await_dialog 629)
  if [ -z "$dialog" ]; then
    echo "no save dialog for the $1 take"
    return
  fi
  sleep 1
  import -window "$dialog" "$work/grabs/save-$1.ppm"
  # The key goes to the focused dialog as a keyboard's would: sent to the dialog's window
  # itself, its release finds the window gone and the X server repeats the key. A busy
  # machine may lose the focus or the key: while the dialog still shows after 5 s, the key
  # is given again (a lost one would leave the take unsaved and the program open).
  local try i
  for try in 1 2 3; do
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    xdotool key Return
    for i in $(seq 1 50); do
      xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || break
      sleep 0.1
    done
    xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable || break
    echo "the $1 save dialog still shows after Return"
  done
  sleep 1.5
}
export -f save_take
result=$("$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash "$here/x11/window_session.sh" "$program" "$probe" "$work" '
  for i in $(seq 1 300); do
    grep -q "alpha.wav" "$work/program.log" && grep -q "bravo.wav" "$work/program.log" && break
    sleep 0.1
  done
  sleep 1
  echo "adding from $(date +%s.%N)"
  # The file list (its rows from 200, 332 of the window), Insert: the folder dialog.
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 494 376 click 1
  sleep 0.3
  key Insert
  folder=$(await_dialog 406)
  if [ -n "$folder" ]; then
    # "Load wave files" ticked, then OK.
    xdotool mousemove --window "$folder" 86 385 click 1
    sleep 0.3
    xdotool mousemove --window "$folder" 258 396 click 1
  else
    echo "no folder dialog"
  fi
  sleep 1
  # The CD panel reads the disc; its list shows the tracks below the drive box.
  click btnRipper
  sleep 2
  read -r x y w h < <("$probe" rect RipperClientPanel)
  xdotool mousemove --window "$window" $((x + 208)) $((y + 42)) click 1
  sleep 0.3
  click btnCopy
  # The CD deck holds the disc: the question whether to go on, answered Yes.
  answer_question $pid Return || echo "no question about the drive in use"
  copy=$(await_dialog 420)
  [ -n "$copy" ] || echo "no copy dialog"
  for i in $(seq 1 200); do
    find "$data" -iname "*.mp3" -o -iname "*.wav" | grep -q . && break
    sleep 0.1
  done
  sleep 1
  [ -n "$copy" ] && xdotool mousemove --window "$copy" 210 277 click 1
  sleep 0.5
  click btnMixer
  sleep 0.5
  echo "mixer again at $(date +%s.%N)"
  click btnSwitchToRecord
  sleep 0.5
  # The record panel menu: Save Options, System, Recording Device; its last entry is the
  # mix input of the output device. Keys go out once the menu shows.
  click RecordPanel 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no record panel menu"
  for k in Down Down Down Right; do xdotool key $k; sleep 0.2; done
  sleep 0.3
  xdotool key Up
  sleep 0.2
  xdotool key Return
  sleep 0.5
  click btnPlay1
  sleep 1.5
  click btnRecord
  echo "recording from $(date +%s.%N)"
  sleep 1.5
  key KP_1
  sleep 1
  key KP_2
  sleep 1
  click btnPlay2
  sleep 1
  read -r x y w h < <("$probe" rect SliderManualFade)
  xdotool mousemove --window "$window" $((x + w - 2)) $((y + h / 2)) click 1
  sleep 4
  click btnRecordStop
  echo "stopped at $(date +%s.%N)"
  save_take wav
  # Then an MP3 take of deck 2: "Recording Format" is the menu'"'"'s fourth entry; its
  # submenu opens with WAV lit, MP3 below it.
  click RecordPanel 3
  [ "$(await_menu $pid $window 20)" -gt 0 ] || echo "no record panel menu for MP3"
  for k in Down Down Down Down Right Down; do xdotool key $k; sleep 0.2; done
  xdotool key Return
  sleep 0.5
  click btnRecord
  echo "mp3 from $(date +%s.%N)"
  sleep 3
  click btnRecordStop
  echo "mp3 stopped at $(date +%s.%N)"
  save_take mp3
')
echo "$result"
fail=0
[ "$(tail -1 <<<"$result")" = "end 0" ] || { echo "FAIL: the program did not end well"; fail=1; }
if grep -E "Unable to|failed|Sampler (open|start|load)" "$work/program.log"; then
  echo "FAIL: the log reports a failure"
  fail=1
fi
/usr/bin/python3 "$here/x11/session_probe.py" sound "$work/out" 440 1000 || fail=1
# The folder's titles in the file list's group, each with its length (ms, the 12th field).
for n in 1 2 3; do
  length=$(tr -d '\r' <"$data/DEFAULT.GRP" 2>/dev/null | awk -F'|' -v f="$work/crate/song$n.wav" '$1 ~ "=" f "$" {print $12}')
  [ "$length" = $(((n + 1) * 1000)) ] || { echo "FAIL: the file list's group lacks song$n.wav ($length)"; fail=1; }
done
# The ripped track: the one title the CD panel wrote under the data folder.
ripped=$(find "$data" -type f \( -iname "*.mp3" -o -iname "*.wav" \) ! -name "Record.*")
if [ "$(grep -c . <<<"$ripped")" != 1 ]; then
  echo "FAIL: not one ripped track under the data folder: ${ripped:-none}"
  fail=1
elif sox "$ripped" "$work/ripped.wav" 2>/dev/null; then
  echo "ripped: ${ripped#$data}"
  /usr/bin/python3 "$here/x11/take_probe.py" rip "$work/ripped.wav" "$work/disc/track1.wav" || fail=1
else
  echo "FAIL: sox cannot read the ripped track $ripped"
  fail=1
fi
take=$data/FILES/Record.wav
if [ ! -s "$take" ]; then
  echo "FAIL: no take at $take; the record folder holds: $(ls -la "$data/FILES" 2>&1)"
  fail=1
else
  ran=$(awk '/^recording from/ {a=$3} /^stopped at/ {b=$3} END {printf "%.2f", b - a}' <<<"$result")
  length=$(soxi -D "$take")
  echo "the take lasts $length s; the recording ran $ran s"
  awk -v l="$length" -v r="$ran" 'BEGIN {exit !(l > r - 1.5 && l < r + 1.5)}' || { echo "FAIL: the take's length"; fail=1; }
  sox "$take" -n stat 2>&1 | grep -E "RMS +amplitude|Maximum amplitude"
  /usr/bin/python3 "$here/x11/take_probe.py" "$take" "$work/out" 440 3000,5000 1000 || fail=1
fi
mp3=$data/FILES/Record.mp3
if [ ! -s "$mp3" ]; then
  echo "FAIL: no MP3 take at $mp3"
  fail=1
else
  ran=$(awk '/^mp3 from/ {a=$3} /^mp3 stopped at/ {b=$4} END {printf "%.2f", b - a}' <<<"$result")
  length=$(soxi -D "$mp3")
  rms() { sox "$mp3" -n "$@" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
  all=$(rms) band=$(rms sinc 700-1400)
  echo "the MP3 take lasts $length s, RMS $all, $band between 700 and 1400 Hz; the recording ran $ran s"
  awk -v l="$length" -v r="$ran" 'BEGIN {exit !(l > r - 1.5 && l < r + 1.5)}' || { echo "FAIL: the MP3 take's length"; fail=1; }
  awk -v a="${all:-0}" -v b="${band:-0}" 'BEGIN {exit !(a > 0.05 && b > 0.8 * a)}' || { echo "FAIL: the MP3 take is not deck 2's tone"; fail=1; }
fi
if [ -s "$work/grabs/save-wav.ppm" ]; then
  /usr/bin/python3 "$here/x11/take_probe.py" listcolour "$work/grabs/save-wav.ppm" || fail=1
else
  echo "FAIL: no grab of the save dialog"
  fail=1
fi
[ $fail = 0 ] || { tail -n 60 "$work/program.log"; exit 1; }
