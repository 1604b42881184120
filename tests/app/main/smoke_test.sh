#!/usr/bin/env bash
# The smoke run of the mixing program: under xvfb-run its main window appears (a window
# lister finds it by its caption) and the program ends with exit code 0; without a display
# it says why in one line and ends with a non-zero exit code; on a fresh machine it asks
# nothing and still ends by itself. Asked to end by SIGTERM, as
# a desktop's log-out does, it shuts down in order and saves its settings.
set -uo pipefail
program=$1 probe=$2
# A registry, data and runtime folder of its own: no other run counts as a running copy.
. "$(dirname "${BASH_SOURCE[0]}")/../../x11_preamble.sh" program Xvfb xwininfo
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0

# No display at all.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --smoke 2>&1)
code=$?
if [ "$code" -eq 0 ] || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || [ -z "$out" ]; then
  echo "FAIL: without a display: exit code $code, output:"
  printf '%s\n' "$out"
  exit 1
fi
echo "without a display: exit code $code: $out"

# Runs the program (with its arguments) on a virtual display, waits for its window, then
# does $signal to it when set; prints "<window found> <exit code>".
on_display() {
  "$(dirname "${BASH_SOURCE[0]}")/../../xvfb_run.sh" -s "-screen 0 1280x1024x24" bash -c '
    signal=$1; shift
    "$@" >/dev/null 2>&1 &
    pid=$!
    found=no
    # Look while the program runs (a loaded machine may take seconds to start it).
    for i in $(seq 1 600); do
      if xwininfo -root -tree 2>/dev/null | grep -q "\"Korvana 4.8\""; then found=yes; break; fi
      kill -0 $pid 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$signal" ] && kill "-$signal" $pid
    wait $pid
    echo "$found $?"
  ' on_display "$@"
}

# On a virtual display: the window is there while the program runs, and it ends well.
result=$(MM_SMOKE_MS=4000 on_display "" "$program" --smoke)
echo "on a virtual display: window found, exit code: $result"
[ "$result" = "yes 0" ] || { echo "FAIL"; exit 1; }

# A fresh machine: no settings and a home of its own. The start's questions would wait for
# an answer; the smoke run asks none, shows the window and ends by itself.
export MM_REGISTRY_DIR=$work/fresh/registry HOME=$work/fresh/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
result=$(MM_SMOKE_MS=2000 on_display "" timeout 60 "$program" --smoke)
echo "fresh settings: window found, exit code: $result"
[ "$result" = "yes 0" ] || { echo "FAIL"; exit 1; }

# SIGTERM: the window closes as if asked, the settings are written, exit code 0.
export MM_REGISTRY_DIR=$work/registry2
mkdir -p "$MM_REGISTRY_DIR"
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
result=$(on_display TERM "$program")
saved=no
if grep -a -q "MasterVolume" "$MM_REGISTRY_DIR"/hkcu.db*; then saved=yes; fi
echo "SIGTERM: window found, exit code: $result, settings saved: $saved"
[ "$result $saved" = "yes 0 yes" ] || { echo "FAIL"; exit 1; }
