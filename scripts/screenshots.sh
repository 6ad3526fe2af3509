#!/usr/bin/env bash
# Runs the real application on a virtual X display with the real fonts, drives it with xdotool and saves PNGs:
#   01-version-dialog.png   the encoding-version dialog at start
#   02-source-page.png      the main window with the source page
#   03-disk-tree.png        the source page after "选择磁盘", with the disk tree
#   04-close-question.png   the question after the title bar's close button
# Usage: scripts/screenshots.sh [output folder, default build/screenshots]
# The disk tree lists a small prepared device tree (two disks, partitions, a device-mapper volume), so the picture
# is the same on every machine; VISTREL_REAL_DISKS=1 lists the machine's own devices instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshots}")
build="${VISTREL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vistrel
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A device tree: sda (500 GiB) with a labelled and an unlabelled partition, removable sdb, and dm-0.
make_tree()
{
    local t=$1
    mkdir -p "$t/sys/block" "$t/proc/self" "$t/dev"
    : >"$t/proc/self/mountinfo"
    block() # dir sectors major:minor
    {
        mkdir -p "$1"
        echo "$2" >"$1/size"
        echo "$3" >"$1/dev"
    }
    block "$t/sys/block/sda" 1048576000 8:0
    echo 0 >"$t/sys/block/sda/removable"
    block "$t/sys/block/sda/sda1" 419430400 8:1
    echo 1 >"$t/sys/block/sda/sda1/partition"
    block "$t/sys/block/sda/sda2" 628143104 8:2
    echo 2 >"$t/sys/block/sda/sda2/partition"
    block "$t/sys/block/sdb" 62521344 8:16
    echo 1 >"$t/sys/block/sdb/removable"
    block "$t/sys/block/dm-0" 41943040 253:0
    truncate -s 4M "$t/dev/sda" "$t/dev/sda2" "$t/dev/sdb" "$t/dev/dm-0"
    truncate -s 4M "$t/dev/sda1"
    local mkfs
    mkfs=$(command -v mkfs.ext2 || echo /sbin/mkfs.ext2)
    "$mkfs" -q -F -L RECORDER "$t/dev/sda1" >/dev/null 2>&1 || true
}

if [ "${VISTREL_REAL_DISKS:-0}" != 1 ]; then
    make_tree "$work/devices"
    export VISTREL_DEVICE_ROOTS="$work/devices/sys:$work/devices/proc:$work/devices/dev"
fi

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

wait_window() # title -> window id
{
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "screenshots: no window \"$1\"" >&2; exit 1; }
    echo "$id"
}

shoot() # window id, file name
{
    sleep 0.5
    import -window "$1" "$out/$2"
    echo "screenshots: $out/$2"
}

(cd "$work" && exec "$build/bin/vistrel") &
app_pid=$!

dialog=$(wait_window "选择监控类型")
shoot "$dialog" 01-version-dialog.png
# "0.3版", the middle of the three buttons.
xdotool mousemove --window "$dialog" 147 72 click 1

main=$(wait_window "VistrelWFS监控数据恢复")
xdotool windowmove --sync "$main" 0 0
shoot "$main" 02-source-page.png

# "选择磁盘" lies at the top of the left column, below the 35-pixel title bar and the 123-pixel header.
xdotool mousemove --window "$main" 140 203 click 1
shoot "$main" 03-disk-tree.png

# The title bar's close button is the right-most, 15 pixels inside the bar's right margin.
xdotool mousemove --window "$main" 835 17 click 1
question=$(wait_window "提示 ")
shoot "$question" 04-close-question.png
xdotool windowfocus --sync "$question" key Return

status=0
wait "$app_pid" || status=$?
app_pid=""
echo "screenshots: vistrel exited with status $status"
[ "$status" -eq 0 ]
