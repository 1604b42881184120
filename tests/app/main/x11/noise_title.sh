# Sourced by the window scenes that hear the program through the file device, after
# x11_preamble.sh (program):
#   . x11/noise_title.sh <seconds>
# The start's questions were answered on an earlier run (none stands over the window), the
# file device writes into $work/out, and $work/title.wav is white noise of the seconds
# given made by sox: every 50 ms of it differs from every other, so the place it was played
# from can be told. $probe names window_probe.
mkdir -p "$XDG_DATA_HOME/tollimar/DATA" "$work/out"
"$probe" setint 'Software\Drennic\TOLLIMAR\General' CheckDefaultPlayer 0
"$probe" setint 'Software\Drennic\TOLLIMAR\General' FirstRun 0
sox -R -n -r 44100 -c 2 -b 16 "$work/title.wav" synth "$1" whitenoise vol 0.5 2>/dev/null
"$probe" set 'Software\Drennic\Sound' Output file
"$probe" set 'Software\Drennic\Sound' OutputFolder "$work/out"
