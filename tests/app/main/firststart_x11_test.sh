#!/usr/bin/env bash
# A person's first start of the mixing program, on a virtual X display: before the window
# shows, the program asks whether it is to be the default player (Return: Yes); once the
# window shows, whether the skin's pictures show right (Escape: No). The answers are read
# where they stay: the file types hand audio files to the stand-alone player, and the
# settings database draws the pictures the other way and ends the first run. A second
# start asks neither question.
set -uo pipefail
program=$1 probe=$2
for tool in Xvfb xdotool xwininfo; do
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

# Starts the program, answers its questions with the keys given (none: asserts that no
# question comes once the window shows) and ends it with SIGTERM, which saves the
# settings. Prints "window <yes|no> questions <answered> end <exit code>".
start() {
  "$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1000x720x24" bash -c '
    . "$0"
    program=$1; shift
    "$program" >/dev/null 2>&1 &
    pid=$!
    answered=0
    for k in "$@"; do answer_question $pid "$k" && answered=$((answered + 1)); done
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

first=$(start Return Escape)
echo "first start: $first"
[ "$first" = "window yes questions 2 end 0" ] || { echo "FAIL"; exit 1; }
stored() { "$probe" get "$@" 2>/dev/null || echo "<none>"; }
general='Software\Drennic\TOLLIMAR\General'
found="mp3 $(stored 'HKCR\.mp3' '') command $(stored 'HKCR\Korvana.File\Shell\Open\command' '')"
found="$found HandleType $(stored "$general" HandleType) FirstRun $(stored "$general" FirstRun)"
found="$found CheckDefaultPlayer $(stored "$general" CheckDefaultPlayer)"
echo "$found"
case "$found" in
  "mp3 Korvana.File command \""*"sevrano\" \"%1\" \"%2\" \"%3\" \"%4\" \"%5\" HandleType 1 FirstRun 0 CheckDefaultPlayer 1") ;;
  *) echo "FAIL: the answers did not stay"; exit 1 ;;
esac
# The registered command starts the player that is installed beside the program.
player=$(stored 'HKCR\Korvana.File\Shell\Open\command' '' | cut -d'"' -f2)
[ -x "$player" ] || { echo "FAIL: the open command names no player: $player"; exit 1; }

second=$(start)
echo "second start: $second"
[ "$second" = "window yes questions 0 end 0" ] || { echo "FAIL"; exit 1; }
