#!/usr/bin/env bash
# Runs the real application on a virtual X display with the real fonts, drives it with xdotool and saves PNGs:
#   01-version-dialog.png   the encoding-version dialog at start
#   02-source-page.png      the main window with the source page
#   03-disk-tree.png        the source page after "选择磁盘", with the disk tree
#   05-results-page.png     the results page of a stored scan reloaded with "加载扫描历史", paused part-way, rows selected
#   13-stopped.png          the same scan stopped: its state, the position it reached, what it kept and dropped
#   06-settings-dialog.png  the scan settings dialog after "设置扫描参数"
#   14-merge-hint.png       the empty merge window with its hint
#   07-merge-window.png     the merge window with two rows dragged into it from the results table
#   08-progress-dialog.png  the progress dialog of the merge of those rows
#   10-thumbnails.png       one row selected with its thumbnail in the video area, the next row's as a tooltip
#   11-report.png           the recovery report written by "生成报告" (HTML, rendered by headless chromium), after
#                           an export of one row with "导出为MP4" checked
#   12-timeline.png         the report's time line of the recovered recordings
#   15-finished.png         the scan continued with ▶ to its end
#   04-close-question.png   the question after the title bar's close button
#   16-source-missing.png   a second run: the stored scan reloaded after its image was moved away, the message
#   17-error-state.png      and the results page's error state
# Usage: scripts/screenshots.sh [--lang zh|en] [output folder, default build/screenshots]
# --lang en: the English window (the start page's switch remembered so), files named en-01-version-dialog.png, ...;
# the default is the Chinese window. The window runs with settings of its own, not the user's.
# The disk tree lists a small prepared device tree (two disks, partitions, a device-mapper volume), so the picture
# is the same on every machine; VISTREL_REAL_DISKS=1 lists the machine's own devices instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lang=zh
if [ "${1:-}" = --lang ]; then
    lang=${2:-}
    shift 2
fi
case "$lang" in
zh)
    prefix=""
    t_version="选择监控类型" t_main="VistrelWFS监控数据恢复" t_box="提示 " t_settings="设置扫描参数" t_save="保存"
    t_progress="导出" t_folder="请选择保存路径" t_report="保存报告"
    ;;
en)
    prefix="en-"
    t_version="Choose the recorder type" t_main="Vistrel WFS Video Recovery" t_box="Notice" t_settings="Scan settings"
    t_save="Save" t_progress="Export" t_folder="Choose a destination folder" t_report="Save report"
    ;;
*)
    echo "usage: scripts/screenshots.sh [--lang zh|en] [output folder]" >&2
    exit 1
    ;;
esac
out=$(realpath -m "${1:-$root/build/screenshots}")
build="${VISTREL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh" screenshots
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vistrel vistrel-cli vistrel-mkimage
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

# The window's language as the start page's switch would leave it, and no window place of the user's.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/vistrel"
printf '[window]\nlanguage=%s\n' "$lang" >"$XDG_CONFIG_HOME/vistrel/vistrel.conf"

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

# A stored scan stopped part-way: a demo image whose recordings lie in its first 48 MiB, followed by a hole that
# takes seconds to scan, scanned by the command-line tool until the recordings are stored, then interrupted.
"$build/bin/vistrel-mkimage" --quiet --seed 3 --max-recording 90 --size 48M --file-size 6G "$work/demo.bin"
"$build/bin/vistrel-cli" -C "$work" scan "$work/demo.bin" >/dev/null 2>&1 &
cli_pid=$!
sleep 1
kill -INT "$cli_pid"
wait "$cli_pid" || true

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
    import -window "$1" "$out/$prefix$2"
    echo "screenshots: $out/$prefix$2"
}

pick_and_confirm() # file dialog title, path: types the path, then answers the box the work ends with
{
    local dialog box
    dialog=$(wait_window "$1")
    xdotool windowfocus --sync "$dialog" type --delay 20 "$2"
    xdotool key Return
    box=$(wait_window "$t_box")
    xdotool windowfocus --sync "$box" key Return
    sleep 0.5
}

(cd "$work" && exec "$build/bin/vistrel") &
app_pid=$!

dialog=$(wait_window "$t_version")
shoot "$dialog" 01-version-dialog.png
# "0.3版", the middle of the three buttons.
xdotool mousemove --window "$dialog" 147 72 click 1

main=$(wait_window "$t_main")
xdotool windowmove --sync "$main" 0 0
shoot "$main" 02-source-page.png

# "选择磁盘" lies at the top of the left column, below the 35-pixel title bar and the 123-pixel header.
xdotool mousemove --window "$main" 140 203 click 1
shoot "$main" 03-disk-tree.png

# "加载扫描历史", the third command of the left column: the stored rows at once, and the scan goes on with the version
# it was started with (WFS 0.2), which a box says since 0.3 was chosen. Pause is the left one of the two round
# buttons at the right of the header band; then rows 2 to 4 are selected.
xdotool mousemove --window "$main" 140 331 click 1
version_box=$(wait_window "$t_box")
xdotool windowfocus --sync "$version_box" key Return
sleep 1.5
xdotool mousemove --window "$main" 772 96 click 1
xdotool mousemove --window "$main" 150 245 click 1
xdotool keydown shift mousemove --window "$main" 150 307 click 1 keyup shift
xdotool mousemove --window "$main" 600 300
shoot "$main" 05-results-page.png

# Stop (the right round button), then "设置扫描参数" at the right end of the video area's header.
xdotool mousemove --window "$main" 815 96 click 1
sleep 0.5
xdotool mousemove --window "$main" 600 300
shoot "$main" 13-stopped.png
xdotool mousemove --window "$main" 803 181 click 1
settings=$(wait_window "$t_settings")
shoot "$settings" 06-settings-dialog.png
xdotool windowfocus --sync "$settings" key Escape

# "合并" below the table opens the merge window; rows 2 and 4 are dragged into it, pressed and pulled out sideways.
xdotool mousemove --window "$main" 200 478 click 1
merge=$(wait_window "Merge")
shoot "$merge" 14-merge-hint.png
xdotool windowmove --sync "$merge" 880 60
# Before each drag a click on row 1 selects it alone, so the press on another row selects just that row.
for y in 245 307; do
    xdotool mousemove --window "$main" 150 214 click 1
    sleep 0.7
    xdotool mousemove --window "$main" 150 "$y" mousedown 1
    for x in 250 350 450 650 850 1000 1060; do
        xdotool mousemove "$x" "$y"
        sleep 0.1
    done
    xdotool mouseup 1
    sleep 0.7
done
xdotool mousemove 1065 300
shoot "$merge" 07-merge-window.png

# The merge window's "合并" asks where to save; the progress dialog stays until its "成功" box is answered.
xdotool mousemove --window "$merge" 185 370 click 1
save=$(wait_window "$t_save")
xdotool windowfocus --sync "$save" type --delay 20 "$work/merged.WFS"
xdotool key Return
progress=$(wait_window "$t_progress")
done_box=$(wait_window "$t_box")
xdotool windowmove --sync "$done_box" 600 600
shoot "$progress" 08-progress-dialog.png
xdotool windowfocus --sync "$done_box" key Return
sleep 0.5

# The first row selected alone: its thumbnail in the video area. The pointer resting on the second row shows that
# row's thumbnail as its tooltip, a window of its own, so the picture is taken from the screen.
# The first click after the drags into the merge window does not select the row alone (the selection runs on from
# the last row dragged), so the row is clicked twice, further apart than a double click.
xdotool mousemove --window "$main" 150 214 click 1
sleep 0.8
xdotool click 1
xdotool mousemove --window "$main" 150 245
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/${prefix}10-thumbnails.png"
echo "screenshots: $out/${prefix}10-thumbnails.png"

# "导出为MP4" right of "合并", then "导出" with the first row selected: its MP4 file goes into a folder of its own.
mkdir -p "$work/exported"
xdotool mousemove --window "$main" 278 478 click 1
xdotool mousemove --window "$main" 72 478 click 1
pick_and_confirm "$t_folder" "$work/exported"

# "生成报告", left of "设置扫描参数": the report of the stored scan, with the digest of that file.
xdotool mousemove --window "$main" 726 181 click 1
pick_and_confirm "$t_report" "$work/report.html"

# A double click on the first row plays it in the video area at the right.
xdotool mousemove --window "$main" 150 214 click --repeat 2 --delay 80 1
sleep 2.5
xdotool mousemove --window "$main" 600 470
shoot "$main" 09-playing.png

# ▶ goes on from the stop through the image's hole to the end.
xdotool mousemove --window "$main" 772 96 click 1
sleep 25
xdotool mousemove --window "$main" 600 300
shoot "$main" 15-finished.png

# The title bar's close button is the right-most, 15 pixels inside the bar's right margin.
xdotool mousemove --window "$main" 835 17 click 1
question=$(wait_window "$t_box")
shoot "$question" 04-close-question.png
xdotool windowfocus --sync "$question" key Return

status=0
wait "$app_pid" || status=$?
app_pid=""
echo "screenshots: vistrel exited with status $status"

# A second run on the same store after its image was moved away: the reload names the source and why.
mv "$work/demo.bin" "$work/demo-moved.bin"
(cd "$work" && exec "$build/bin/vistrel") &
app_pid=$!
dialog=$(wait_window "$t_version")
xdotool mousemove --window "$dialog" 147 72 click 1
main=$(wait_window "$t_main")
xdotool windowmove --sync "$main" 0 0
xdotool mousemove --window "$main" 140 331 click 1
for box_text in version missing; do
    box=$(wait_window "$t_box")
    if [ "$box_text" = missing ]; then
        xdotool windowmove --sync "$box" 200 200
        shoot "$box" 16-source-missing.png
    fi
    xdotool windowfocus --sync "$box" key Return
    sleep 0.5
done
xdotool mousemove --window "$main" 600 300
shoot "$main" 17-error-state.png
xdotool mousemove --window "$main" 835 17 click 1
question=$(wait_window "$t_box")
xdotool windowfocus --sync "$question" key Return
second=0
wait "$app_pid" || second=$?
app_pid=""
echo "screenshots: the second run exited with status $second"

# The report as a browser shows it, and its time line (the page's one SVG picture) on a page of its own.
browse() # page, window size, file name
{
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="$2" \
        --screenshot="$out/$prefix$3" "file://$1" >/dev/null 2>&1
    echo "screenshots: $out/$prefix$3"
}
browse "$work/report.html" 1440,1400 11-report.png
{
    echo '<!DOCTYPE html><html><head><meta charset="utf-8">'
    sed -n '/<style>/,/<\/style>/{p;/<\/style>/q}' "$work/report.html"
    echo '</head><body>'
    sed -n '/<svg/,/<\/svg>/p' "$work/report.html"
    echo '</body></html>'
} >"$work/timeline.html"
browse "$work/timeline.html" 1150,90 12-timeline.png
[ "$status" -eq 0 ]
