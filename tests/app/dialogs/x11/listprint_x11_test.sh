#!/usr/bin/env bash
# The list print window of the mixing program on a virtual X display with the Qt
# presentation, driven with xdotool: deck 1's list holds 200 titles made with sox; a right
# click on its first line and the lists' menu's "Print..." (the short menu's expand item
# shows it) open the print and export window; its preview and its print button open the print window, whose printer list
# offers the PDF printer first and then the queues of a print server the test starts
# (cupsd on a socket of its own, each queue printing into a file through cups-filters' PDF
# driver). The first queue is chosen with the keys, pages 1 to 2 are asked, and the
# queue's file is read back with poppler: two pages holding the list's first title and
# not its last; nothing reached the other queue or the PDF printer's folder.
set -uo pipefail
program=$1 probe=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../../x11_preamble.sh" program Xvfb xdotool xwininfo sox lpadmin lpstat pdftotext \
  pdfinfo
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
if [ ! -x /usr/sbin/cupsd ] || [ ! -f "$ppd" ]; then
  echo "FAIL: cupsd or cups-filters' PDF driver is missing (scripts/setup installs them)"
  exit 1
fi
unset MM_NO_PDF_PRINTER
cups=$work/cups
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$HOME" "$work/music"
# The start's questions were answered on an earlier run: none stands over the window.
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0

# The print server: no port, no system files. Its filters may run as another user, who
# reaches the output folder through the test's folders.
mkdir -p "$cups"/{etc,spool,cache,state,log,tmp,out}
chmod 755 "$work" "$cups"
chmod 1777 "$cups/tmp" "$cups/out"
cat >"$cups/etc/cupsd.conf" <<EOF
Listen $cups/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
cat >"$cups/etc/cups-files.conf" <<EOF
ServerRoot $cups/etc
StateDir $cups/state
CacheDir $cups/cache
RequestRoot $cups/spool
TempDir $cups/tmp
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/printcap
FileDevice Yes
ServerBin /usr/lib/cups
DataDir /usr/share/cups
EOF
/usr/sbin/cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$cups/cups.sock
for i in $(seq 1 200); do
  [ -S "$CUPS_SERVER" ] && [ "$(lpstat -r 2>&1)" = "scheduler is running" ] && break
  sleep 0.05
done
[ "$(lpstat -r 2>&1)" = "scheduler is running" ] || { echo "FAIL: cupsd did not start"; exit 1; }
for queue in Korvana Second; do
  lpadmin -p $queue -E -v "file://$cups/out/$queue.pdf" -P "$ppd" >/dev/null 2>&1 ||
    { echo "FAIL: the queue $queue was not made"; exit 1; }
done

# Deck 1's list: 200 titles named "Artist - Title" (the program reads the name).
sox -R -n -r 44100 -c 2 -b 16 "$work/music/tone.wav" synth 0.2 sine 440 2>/dev/null
for n in $(seq 1001 1200); do
  cp "$work/music/tone.wav" "$work/music/Quokka - Line $n.wav"
  echo "$work/music/Quokka - Line $n.wav"
done >"$XDG_DATA_HOME/tollimar/DATA/PLAYERA.LST"

result=$("$(dirname "${BASH_SOURCE[0]}")/../../../xvfb_run.sh" -s "-screen 0 800x600x24" bash -c '
  program=$0
  . "$1"
  "$program" >/dev/null 2>&1 &
  pid=$!
  await() {
    local w= i
    for i in $(seq 1 ${2:-100}); do
      w=$(xdotool search --name "$1" 2>/dev/null | head -1)
      [ -n "$w" ] && break
      sleep 0.1
    done
    echo "$w"
  }
  window=$(await "^Korvana 4.8$" 600)
  [ -n "$window" ] || { echo "no window"; kill $pid; exit 0; }
  sleep 1
  # Deck 1 list: the rows 12 high from y 233. The menu opens short, its optional items
  # (printing among them) left out; the key Up goes to the last entry a menu shows, here
  # the expand item, which opens the menu again in full, where "Print..." comes before
  # the last entry, "Options...". Keys go out only once the menu they are meant for
  # shows: before that they would reach the list and pick its entries.
  export=
  for try in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool mousemove --window "$window" 60 239 click 3
    short=$(await_menu $pid "$window" 0)
    if [ "$short" -gt 0 ]; then
      xdotool key Up Return
      if [ "$(await_menu $pid "$window" "$short")" -gt 0 ]; then
        xdotool key Up Up Return
        export=$(await "^Print & Export$" 30)
        [ -n "$export" ] && break
      fi
    fi
    xdotool key Escape
    sleep 0.3
  done
  [ -n "$export" ] || { echo "no print window"; kill $pid; exit 0; }
  sleep 1
  # The preview (at 168, 36), then its print button (at 300, 36).
  xdotool windowfocus --sync "$export" 2>/dev/null
  xdotool mousemove --window "$export" 205 47 click 1
  sleep 1
  xdotool mousemove --window "$export" 330 47 click 1
  dialog=$(await "^Print$" 50)
  [ -n "$dialog" ] || { echo "no print dialog"; kill $pid; exit 0; }
  sleep 0.5
  # "Pages" 1 to 2; then the printer list (at 75, 10): a click, one step down and Enter,
  # which takes the entry from the open list (or, were the list not open yet, presses
  # OK with the entry chosen); then OK while the window is still there.
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool mousemove --window "$dialog" 20 82 click 1
  sleep 0.3
  xdotool mousemove --window "$dialog" 190 81 click 1
  sleep 0.3
  xdotool key End BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 30 2
  sleep 0.3
  xdotool mousemove --window "$dialog" 200 22 click 1
  sleep 0.5
  xdotool key Down
  sleep 0.3
  xdotool key Return
  sleep 0.5
  xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && xdotool mousemove --window "$dialog" 190 118 click 1
  sleep 2
  printed=yes
  xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && printed=no
  # The print window closes with its Close button (at 676, 36).
  xdotool mousemove --window "$export" 713 47 click 1
  sleep 1
  kill $pid; wait $pid
  echo "dialog closed $printed end $?"
' "$program" "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/x11_desktop.sh")
echo "run: $result"

out=$cups/out/Korvana.pdf
for i in $(seq 1 600); do
  [ -z "$(lpstat -o Korvana 2>/dev/null)" ] && [ -s "$out" ] && break
  sleep 0.1
done
pages=$(pdfinfo "$out" 2>/dev/null | sed -n 's/^Pages: *//p')
text=$(pdftotext -layout "$out" - 2>/dev/null | tr '[:lower:]' '[:upper:]')
first=no last=no
grep -q "LINE 1001" <<<"$text" && first=yes
grep -q "LINE 1200" <<<"$text" && last=yes
others=$(find "$cups/out" "$HOME" -name '*.pdf' ! -path "$out" | wc -l)
echo "queue file: pages ${pages:-none}, first title $first, last title $last; other printed files $others"
[ "$result" = "dialog closed yes end 0" ] && [ "${pages:-}" = 2 ] && [ $first = yes ] && [ $last = no ] &&
  [ "$others" -eq 0 ] || { echo "FAIL"; exit 1; }
