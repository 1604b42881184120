# Sourced by the programs' tests on a virtual X display: a small window manager, so that a
# window can become an icon and come back as it does on a person's desktop, and the
# window's state as the desktop sees it.
#   start_window_manager          starts openbox on $DISPLAY (it takes the windows already
#                                 shown) and waits until it manages the screen; it ends
#                                 with the display
#   window_state <window>         Normal, Iconic or Withdrawn (the ICCCM WM_STATE)
#   map_state <window>            IsViewable, IsUnMapped or IsUnviewable (xwininfo)
#   await_window_state <window> <state>
#                                 waits up to 5 s for the state; prints it as it is then
#   act_until_state <window> <state> <command...>
#                                 runs the command (a click that should bring the state)
#                                 and waits for the state, three times at most: on a loaded
#                                 machine a click can come while the window manager is still
#                                 framing the window, which then stays as it was (a broken
#                                 control fails every try); prints the state as it is then
#   menu_height <pid> <window>    the height of the tallest visible window of the process
#                                 but its main window: the menu it has open (0: none)
#   await_menu <pid> <window> <height>
#                                 waits up to 5 s for a menu taller than <height>; prints
#                                 its height (0: none came). Keys for a menu go out only
#                                 once it shows: before, they reach the window under it.

start_window_manager() {
  if ! command -v openbox >/dev/null; then
    echo "openbox is missing (scripts/setup installs it)" >&2
    return 1
  fi
  openbox --sm-disable >/dev/null 2>&1 &
  window_manager_pid=$!
  local i
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 $window_manager_pid 2>/dev/null || break
    sleep 0.1
  done
  echo "the window manager did not start" >&2
  return 1
}

window_state() {
  local state
  state=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p')
  echo "${state:-Withdrawn}"
}

map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: *//p'; }

await_window_state() {
  local i state
  for i in $(seq 1 50); do
    state=$(window_state "$1")
    [ "$state" = "$2" ] && break
    sleep 0.1
  done
  echo "$state"
}

act_until_state() {
  local window=$1 want=$2 try state
  shift 2
  for try in 1 2 3; do
    "$@" >&2
    state=$(await_window_state "$window" "$want")
    [ "$state" = "$want" ] && break
  done
  echo "$state"
}

# answer_question <pid> [key]     waits up to 10 s for the program's skinned question (a
#                                 window of its own without a caption of its own: named
#                                 as the program or its file) and answers it with a key as
#                                 a person would (Return: Yes, Escape: No); fails when
#                                 none comes or the program has ended
answer_question() {
  local i w c
  for i in $(seq 1 100); do
    w=
    for c in $(xdotool search --onlyvisible --class tollimar 2>/dev/null); do
      case "$(xdotool getwindowname "$c" 2>/dev/null)" in Korvana | tollimar) w=$c ;; esac
    done
    if [ -n "$w" ]; then
      sleep 0.3
      xdotool windowactivate --sync "$w" 2>/dev/null; xdotool windowfocus --sync "$w" 2>/dev/null
      xdotool key "${2:-Return}"
      return 0
    fi
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

menu_height() {
  local w h k=0
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [ "$w" = "$2" ] && continue
    h=$(xwininfo -id "$w" 2>/dev/null | sed -n "s/^ *Height: *//p")
    [ "${h:-0}" -gt "$k" ] && k=$h
  done
  echo $k
}

await_menu() {
  local i h
  for i in $(seq 1 50); do
    h=$(menu_height "$1" "$2")
    [ "$h" -gt "$3" ] && { echo $h; return; }
    sleep 0.1
  done
  echo 0
}

# The id of a visible window whose title matches the pattern, once it shows (empty after
# 10 s).
await_named_window() {
  local i w
  for i in $(seq 1 100); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo $w; return; }
    sleep 0.1
  done
}
