#!/usr/bin/env bash
# Refreshes the window's translation from the sources with lupdate: texts new in tr() or the .ui forms come in
# unfinished, texts gone from the sources are dropped. Translate the unfinished ones (Qt Linguist, or by hand) and
# commit translations/vistrel_en.ts; the build compiles it with lrelease.
# usage: scripts/update-translations.sh [TS]   TS: the file to refresh, default translations/vistrel_en.ts (the
#        window tests refresh a copy and compare it with the tree's)
# LUPDATE names the tool when it is not Qt 5's lupdate on the PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ts=$(realpath -m "${1:-$root/translations/vistrel_en.ts}")
lupdate=${LUPDATE:-lupdate}
command -v "$lupdate" >/dev/null || "$root/scripts/setup.sh"
# The window's texts only: the command line, the report and the journal keep their own texts.
cd "$root/src"
QT_SELECT=qt5 "$lupdate" -silent -no-obsolete -locations none -source-language zh_CN -target-language en \
    . -ts "$ts"
