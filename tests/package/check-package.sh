#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as a user's system would see it: the files it holds,
# the dependencies found by dpkg-shlibdeps, lintian, the desktop entry and AppStream metainfo validators, the
# programs and manual pages run from an unpacked copy, and the bash completion.
#   check-package.sh CPACK BUILD APP-ID "ICON-SIZES" MEDIA-DIR
set -uo pipefail
cpack=$1 build=$2 app=$3 sizes=$4 libdir=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents"
modules=(./usr/$libdir/vistrel-cli-thumbnails.so ./usr/$libdir/vistrel-cli-mp4.so)
expected=(./usr/bin/vistrel ./usr/bin/vistrel-cli "${modules[@]}"
    ./usr/share/man/man1/vistrel.1.gz ./usr/share/man/man1/vistrel-cli.1.gz
    "./usr/share/applications/$app.desktop" "./usr/share/metainfo/$app.metainfo.xml"
    ./usr/share/bash-completion/completions/vistrel-cli
    ./usr/share/doc/vistrel/copyright ./usr/share/doc/vistrel/changelog.gz)
for size in $sizes; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -v '/$' "$work/contents" | grep -vxF -f <(printf '%s\n' "${expected[@]}") | sed 's/^/unexpected: /' \
    | grep . && fail "the package holds files nobody asked for"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt5core5a libqt5widgets5 libavformat libc6; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# The media modules are loaded at run time, so only the scan of the package's files names what they need; the
# thumbnail module needs no libavformat, which is what keeps a scan with thumbnails small.
mkdir -p "$work/shlibs/debian" && touch "$work/shlibs/debian/control"
dpkg-deb -x "$deb" "$work/shlibs/root"
for module in "${modules[@]}"; do
    name=$(basename "$module")
    module_depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "root/${module#./}" 2> /dev/null \
        | sed -n 's/^shlibs:Depends=//p')
    [ -n "$module_depends" ] || fail "dpkg-shlibdeps found nothing $name needs"
    for library in $(tr ',|' '\n\n' <<< "$module_depends" | awk '{ print $1 }' | sort -u); do
        [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] \
            || fail "Depends lacks $library, which $name needs: $depends"
    done
    case $name in
    vistrel-cli-thumbnails.so) wanted=libavcodec unwanted=libavformat ;;
    *) wanted=libavformat unwanted=libqt5gui ;;
    esac
    [[ $module_depends == *"$wanted"* ]] || fail "$name does not need $wanted: $module_depends"
    [[ $module_depends != *"$unwanted"* ]] || fail "$name needs $unwanted: $module_depends"
done

if ! lintian --fail-on error,warning --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" > "$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# One version everywhere: the package, its changelog, the metainfo's newest release.
version=$(dpkg-deb -f "$deb" Version)
changelog=$(zcat "$root/usr/share/doc/vistrel/changelog.gz" | sed -n '1s/^vistrel (\([^)]*\)).*/\1/p')
release=$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/$app.metainfo.xml" | head -n 1 | cut -d'"' -f2)
[ "$changelog" = "$version" ] || fail "the changelog's newest entry is $changelog, the package $version"
[ "$release" = "$version" ] || fail "the metainfo's newest release is $release, the package $version"

cli=$root/usr/bin/vistrel-cli
"$cli" --help > "$work/help" 2>&1 && grep -q '^usage: vistrel-cli' "$work/help" \
    || { cat "$work/help"; fail "the packaged vistrel-cli --help"; }
"$cli" scan --help > "$work/help" 2>&1 && grep -q '^usage: vistrel-cli \[-C DIR\] scan' "$work/help" \
    || { cat "$work/help"; fail "the packaged vistrel-cli scan --help"; }
# The packaged program finds its media modules where the package puts them: a scan makes its thumbnails, an export
# its MP4 files.
"$build/bin/vistrel-mkimage" --size 4M "$work/image.bin" > /dev/null \
    && (cd "$work" && "$cli" scan "$work/image.bin" > "$work/scan" 2>&1) && grep -q ' made in thumb/' "$work/scan" \
    && [ -f "$work/thumb/1.jpg" ] || { cat "$work/scan"; fail "the packaged vistrel-cli scan with thumbnails"; }
(cd "$work" && "$cli" export --out "$work/mp4" --format mp4 --all > "$work/export" 2>&1) \
    && ls "$work"/mp4/*.mp4 > /dev/null 2>&1 || { cat "$work/export"; fail "the packaged vistrel-cli MP4 export"; }
for page in vistrel vistrel-cli; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2> "$work/man.log")
    [[ $text =~ NAME[[:space:]]+$page\ +-\ + ]] && [ ! -s "$work/man.log" ] || { cat "$work/man.log"; fail "man $page"; }
done

# complete WORD... : what the packaged completion offers for the last word.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vistrel_cli; echo "${COMPREPLY[*]}"' \
        _ "$root/usr/share/bash-completion/completions/vistrel-cli" "$@"
}
check_completion() {
    local wanted=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$wanted" ] || fail "completion of '$*': '$got', wanted '$wanted'"
}
check_completion "export" vistrel-cli ex
check_completion "resume report" vistrel-cli -C /tmp re
check_completion "--wfs" vistrel-cli -C /tmp scan --w
check_completion "0.2 0.3 0.4" vistrel-cli scan --wfs ""
check_completion "csv json html" vistrel-cli report --format ""
check_completion "wfs mp4" vistrel-cli merge --format ""
check_completion "merge" vistrel-cli help me
check_completion "--json -h --help" vistrel-cli devices ""
mkdir -p "$work/pick/folder" && touch "$work/pick/file.img"
check_completion "$work/pick/folder" vistrel-cli export --out "$work/pick/"
check_completion "$work/pick/file.img $work/pick/folder" vistrel-cli scan "$work/pick/"

if [ $failures -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "package checks passed"
