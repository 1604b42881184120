#!/usr/bin/env bash
# A person's first start of the mixing program, on a virtual X display with a window
# manager: before the window shows, the program asks whether it is to be the default
# player; the question stands in front of everything (the start-up splash included) and
# has the keyboard, so the person ticks "Don't ask again" with the mouse and answers
# Return (Yes) without first clicking the question. Once the window shows, the program
# asks whether the skin's pictures show right (Escape: No). The answers are read where
# they stay: the file types hand audio files to the stand-alone player, and the settings
# database asks no more, draws the pictures the other way and ends the first run. A
# second start asks neither question.
set -uo pipefail
program=$1 probe=$2
for tool in Xvfb xdotool xwininfo openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/setup installs it)"
    exit 1
  fi
done
unset QT_QPA_PLATFORM MM_PRESENTATION
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MM_REGISTRY_DIR=$work/registry MM_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -p "$MM_REGISTRY_DIR" "$MM_RUNTIME_DIR" "$XDG_DATA_HOME"

# Starts the program, answers its questions as given (none: asserts that no question comes
# once the window shows) and ends it with SIGTERM, which saves the settings. An answer is a
# key sent to the window that has the keyboard, after a click at "x,y" of the question
# when given as "x,y:key" (y counted from the question's bottom). Each question must have
# the keyboard when it shows. Prints "window <yes|no> questions <answered> end <exit code>".
start() {
  "$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash -c '
    . "$0"
    start_window_manager || exit 1
    program=$1; shift
    "$program" >/dev/null 2>&1 &
    pid=$!
    answered=0
    for answer in "$@"; do
      question=
      for i in $(seq 1 100); do
        for c in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
          case "$(xdotool getwindowname "$c" 2>/dev/null)" in Korvana | tollimar) question=$c ;; esac
        done
        [ -n "$question" ] && break
        sleep 0.1
      done
      [ -n "$question" ] || break
      sleep 0.5
      # The question has the keyboard: nothing stands in front of it.
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$question" ] || { echo "the question has no keyboard" >&2; break; }
      key=${answer##*:}
      if [ "$key" != "$answer" ]; then
        spot=${answer%%:*}
        height=$(xwininfo -id "$question" | sed -n "s/^ *Height: *//p")
        xdotool mousemove --window "$question" "${spot%%,*}" $((height - ${spot##*,})) click 1
        sleep 0.3
      fi
      xdotool key "$key"
      answered=$((answered + 1))
      # The next question comes once this one is gone.
      for i in $(seq 1 50); do xwininfo -id "$question" 2>/dev/null | grep -q IsViewable || break; sleep 0.1; done
    done
    window=no
    for i in $(seq 1 300); do
      xdotool search --name "^Korvana 4.8$" >/dev/null 2>&1 && { window=yes; break; }
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    # The first slow tick has run well within this.
    sleep 3
    [ -n "$(xdotool search --onlyvisible --name "^Korvana$" 2>/dev/null)" ] && answered=unanswered
    kill -TERM $pid
    wait $pid
    echo "window $window questions $answered end $?"
  ' "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/x11_desktop.sh" "$program" "$@"
}

# The question's "Don't ask again" box stands 20 pixels from its left and bottom.
first=$(start 26,12:Return Escape)
echo "first start: $first"
[ "$first" = "window yes questions 2 end 0" ] || { echo "FAIL"; exit 1; }
stored() { "$probe" get "$@" 2>/dev/null || echo "<none>"; }
general='Software\Drennic\TOLLIMAR\General'
found="mp3 $(stored 'HKCR\.mp3' '') command $(stored 'HKCR\Korvana.File\Shell\Open\command' '')"
found="$found HandleType $(stored "$general" HandleType) FirstRun $(stored "$general" FirstRun)"
found="$found CheckDefaultPlayer $(stored "$general" CheckDefaultPlayer)"
echo "$found"
case "$found" in
  "mp3 Korvana.File command \""*"sevrano\" \"%1\" \"%2\" \"%3\" \"%4\" \"%5\" HandleType 1 FirstRun 0 CheckDefaultPlayer 0") ;;
  *) echo "FAIL: the answers did not stay"; exit 1 ;;
esac
# The registered command starts the player that is installed beside the program.
player=$(stored 'HKCR\Korvana.File\Shell\Open\command' '' | cut -d'"' -f2)
[ -x "$player" ] || { echo "FAIL: the open command names no player: $player"; exit 1; }

second=$(start)
echo "second start: $second"
[ "$second" = "window yes questions 0 end 0" ] || { echo "FAIL"; exit 1; }
