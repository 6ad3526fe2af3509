#!/usr/bin/env bash
# Installs what is missing, builds the desktop application and the command-line tool (build/bin/vistrel-cli), and
# starts the application.
# The scan store ("Save/", "thumb/") and the log "rozuzav.log" are written to the current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
build="${VISTREL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vistrel vistrel-cli
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (DISPLAY is not set); start Vistrel from a desktop session" >&2
    exit 1
fi
exec "$build/bin/vistrel" "$@"
