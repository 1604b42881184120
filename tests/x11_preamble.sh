# Sourced first by the tests that drive a window on a virtual X display:
#   . "$(dirname "${BASH_SOURCE[0]}")/<up to tests>/x11_preamble.sh" program|helper <tool>...
# A tool named here that is not installed fails the test, named. Every run gets a folder of
# its own, removed at its end:
#   program  $work, holding the program's settings, runtime and data folders
#            ($MM_REGISTRY_DIR, $MM_RUNTIME_DIR, $XDG_DATA_HOME); the program chooses its
#            presentation and Qt platform as it does on a desktop.
#   helper   $dir; Qt shows the helper's windows on the X display.
x11_kind=$1
shift
for tool in "$@"; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (scripts/setup installs it)"
    exit 1
  fi
done
unset MM_PRESENTATION
case "$x11_kind" in
  program)
    unset QT_QPA_PLATFORM
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export MM_REGISTRY_DIR=$work/registry MM_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
    mkdir -p "$MM_REGISTRY_DIR" "$MM_RUNTIME_DIR" "$XDG_DATA_HOME"
    ;;
  helper)
    export QT_QPA_PLATFORM=xcb
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    ;;
  *)
    echo "x11_preamble.sh: program or helper, not '$x11_kind'"
    exit 2
    ;;
esac
unset x11_kind
