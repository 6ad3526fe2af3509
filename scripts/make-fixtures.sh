#!/usr/bin/env bash
# Regenerates the H.264 elementary streams in tests/fixtures/ from ffmpeg's built-in test sources.
#
# The streams look like a surveillance camera's: constant frame rate, an IDR key frame every second with its
# SPS/PPS repeated, no B-frames, one slice per frame, and an access unit delimiter before every picture so the
# recorder-image builder can split access units without parsing slices. File names carry what a recorder writes
# into its frame headers: <source>_<width>x<height>_<fps>fps.h264.
#
# One encoder thread and bit-exact flags keep the output the same from run to run on the same ffmpeg/libx264.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures"
command -v ffmpeg >/dev/null || { echo "make-fixtures: ffmpeg is missing (scripts/setup.sh installs it)" >&2; exit 1; }

fps=25
x264="keyint=$fps:min-keyint=$fps:scenecut=0:bframes=0:slices=1:aud=1:repeat-headers=1"

# encode NAME SIZE SECONDS KBITS FILTERGRAPH
encode() {
    local name=$1 size=$2 seconds=$3 kbits=$4 graph=$5
    local file="$out/${name}_${size}_${fps}fps.h264"
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$graph" -t "$seconds" -an \
        -c:v libx264 -profile:v main -pix_fmt yuv420p -threads 1 -x264-params "$x264" \
        -b:v "${kbits}k" -maxrate "${kbits}k" -bufsize "$((kbits * 2))k" \
        -flags +bitexact -fflags +bitexact -f h264 "$file"
    echo "make-fixtures: $(basename "$file") $(stat -c %s "$file") bytes"
}

encode testsrc2 352x288 8 160 "testsrc2=size=352x288:rate=$fps"
# Bars with temporal noise: a still scene as a real sensor sees it, so P-frames are not empty.
encode smptebars 352x288 6 160 "smptebars=size=352x288:rate=$fps,noise=alls=12:allf=t"
encode life 320x240 4 128 "life=size=320x240:rate=$fps:seed=7:mold=10:ratio=0.1:death_color=#102030:life_color=#e0c040"
encode testsrc 704x576 4 320 "testsrc=size=704x576:rate=$fps"
