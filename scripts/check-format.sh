#!/usr/bin/env bash
# Checks that every C++ file git tracks is in the project's format (.clang-format); prints the files that are not.
# test.sh runs it before the build. `clang-format -i FILE` mends a file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${files[@]}" 2>"${TMPDIR:-/tmp}/vistrel-format.$$"; then
    grep -o '^[^:]*' "${TMPDIR:-/tmp}/vistrel-format.$$" | sort -u | sed 's/^/not formatted: /' >&2
    rm -f "${TMPDIR:-/tmp}/vistrel-format.$$"
    exit 1
fi
rm -f "${TMPDIR:-/tmp}/vistrel-format.$$"
echo "format: ${#files[@]} files in the project's style"
