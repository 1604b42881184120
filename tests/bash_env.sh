# Read by every non-interactive bash a test starts (BASH_ENV): sleep as a built-in command,
# so that a script waiting in steps of a tenth of a second starts no program for each step.
enable -f /usr/lib/bash/sleep sleep 2>/dev/null || true
