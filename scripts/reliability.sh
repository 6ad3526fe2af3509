#!/usr/bin/env bash
# Reliability runs, bounded in time, with their figures printed at the end:
#   sanitizers  every test with AddressSanitizer + UndefinedBehaviorSanitizer, the threaded ones with
#               ThreadSanitizer (the store stress test runs STRESS_SECONDS there); zero reports wanted
#   fuzz        every libFuzzer target of fuzz/ (clang), FUZZ_SECONDS each, all at once
#   crash       vistrel-cli killed at 20 seeded points (SIGKILL, SIGINT) on a CRASH_MIB image, resumed to the end
#   disks       faulty disks, read-only sources, full disks, the store under stress for STRESS_SECONDS
#
# usage: scripts/reliability.sh [--ci] [PART...]        (default: every part, full length)
#   --ci   the lengths CI uses: FUZZ_SECONDS=60, STRESS_SECONDS=5, CRASH_MIB=512; the crash and disk parts are
#          left out, as test.sh's own test run has them at these lengths already
# Environment: FUZZ_SECONDS (600), STRESS_SECONDS (120), CRASH_MIB (2048), VISTREL_CRASH_SEED (the time),
#   VISTREL_RELIABILITY_BUILD (build-reliability: its -asan, -tsan, -fuzz and -plain folders are used).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ci=0
parts=()
for argument in "$@"; do
    case "$argument" in
        --ci) ci=1 ;;
        sanitizers | fuzz | crash | disks) parts+=("$argument") ;;
        *) echo "usage: $0 [--ci] [sanitizers|fuzz|crash|disks]..." >&2; exit 1 ;;
    esac
done
if [ ${#parts[@]} -eq 0 ]; then
    if [ $ci -eq 1 ]; then parts=(sanitizers fuzz); else parts=(sanitizers fuzz crash disks); fi
fi
if [ $ci -eq 1 ]; then
    fuzz_seconds=${FUZZ_SECONDS:-60}
    stress_seconds=${STRESS_SECONDS:-5}
    crash_mib=${CRASH_MIB:-512}
else
    fuzz_seconds=${FUZZ_SECONDS:-600}
    stress_seconds=${STRESS_SECONDS:-120}
    crash_mib=${CRASH_MIB:-2048}
fi
build=${VISTREL_RELIABILITY_BUILD:-$root/build-reliability}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=()
failed=0

"$root/scripts/setup.sh"

note() { summary+=("$1"); echo "reliability: $1"; }
fail() { note "FAILED: $1"; failed=1; }

# configure DIR TESTS ARGS...: a build in DIR (Debug: assertions on, optimised), each folder of src/ compiled as a
# few large files (VISTREL_UNITY_BUILD). TESTS: a regular expression of the tests the build is for; only they are
# built (a test's target has its name) with what they need. Empty: the whole tree.
configure() {
    local dir=$1 tests=$2
    shift 2
    local targets=()
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_UNITY_BUILD=ON "$@" > "$work/configure.log" 2>&1 \
        || { tail -n 40 "$work/configure.log"; return 1; }
    [ -n "$tests" ] && mapfile -t targets < <(cd "$dir" && ctest -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p')
    cmake --build "$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"} > "$work/build.log" 2>&1 \
        || { tail -n 40 "$work/build.log"; return 1; }
}

# Sanitizer reports in a CTest log: AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer, ThreadSanitizer.
reports() {
    grep -cE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer' "$1" || true
}

# ctest_in DIR TIMEOUT [ARGS...]: runs tests, prints the failed ones; the log stays in DIR/Testing/Temporary.
ctest_in() {
    local dir=$1 limit=$2
    shift 2
    (cd "$dir" && timeout "$limit" ctest --output-on-failure -j "$jobs" --timeout 1500 "$@" > "$work/ctest.log" 2>&1)
    local status=$?
    grep -E 'tests passed|\*\*\*' "$work/ctest.log"
    # Why they failed, for a log that holds only this script's output (CI's).
    [ $status -eq 0 ] || grep -E 'FAIL!|Loc: |QFATAL|ERROR|SUMMARY: |Test timeout' "$work/ctest.log" | head -n 30
    return $status
}

# sanitized LABEL DIR SANITIZERS PASSED [TESTS]: builds DIR with the sanitizers, runs the tests there (those TESTS
# matches, or all) and counts the reports; PASSED says what passed, in the figure line.
sanitized() {
    local label=$1 dir=$2 sanitizers=$3 passed=$4 tests=${5:-}
    if ! configure "$dir" "$tests" "-DVISTREL_SANITIZE=$sanitizers"; then
        fail "$label build"
        return
    fi
    local start=$SECONDS
    VISTREL_STRESS_SECONDS=$stress_seconds ctest_in "$dir" 3600 ${tests:+-R "$tests"}
    local status=$? count
    count=$(reports "$dir/Testing/Temporary/LastTest.log")
    [ $status -eq 0 ] && [ "$count" -eq 0 ] \
        && note "$label: $passed, $count reports ($((SECONDS - start)) s)" \
        || fail "$label: $count reports, ctest status $status (see $dir/Testing/Temporary/LastTest.log)"
}

run_sanitizers() {
    sanitized "ASan+UBSan" "$build-asan" "address;undefined" "every test passed"
    # The tests with threads of their own: scanner, store, export, readers, the command line, playback, pages.
    local threaded='^(tst_CWorkerThread|tst_cio|tst_CScanFragment.*|tst_CSchedule|tst_CExportFiles|tst_cli|tst_crashresume'
    threaded+='|tst_faultydisk|tst_fulldisk|tst_readonly|tst_storestress|tst_h264play|tst_CPlayThread|tst_PlayFragment.*'
    threaded+='|tst_thumbnails|tst_scanui|tst_progressdialog|tst_mergewidegt|tst_evidencesafety)$'
    sanitized "TSan" "$build-tsan" "thread" "threaded tests passed, store stress ${stress_seconds} s" "$threaded"
}

run_fuzz() {
    local fuzz=$build-fuzz
    if ! configure "$fuzz" "" -DCMAKE_CXX_COMPILER=clang++-14 -DVISTREL_FUZZERS=ON -DVISTREL_GUI=OFF -DBUILD_TESTING=OFF; then
        fail "fuzz build"
        return
    fi
    mkdir -p "$work/fuzz-tmp"
    local targets=() pids=()
    for binary in "$fuzz"/bin/fuzz_*; do
        local name
        name=$(basename "$binary")
        targets+=("$name")
        mkdir -p "$work/corpus/$name" "$work/artifacts"
        cp "$root/fuzz/corpus/$name"/* "$work/corpus/$name/" 2> /dev/null
        # Absolute paths: the targets work in a folder of their own.
        VISTREL_FUZZ_TMP="$work/fuzz-tmp" LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" timeout $((fuzz_seconds + 300)) "$binary" -max_total_time="$fuzz_seconds" \
            -malloc_limit_mb=64 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-" \
            "$work/corpus/$name" > "$work/$name.log" 2>&1 &
        pids+=($!)
    done
    echo "reliability: fuzzing ${targets[*]} for $fuzz_seconds s each, at once"
    for i in "${!targets[@]}"; do
        wait "${pids[$i]}"
        local status=$? name=${targets[$i]} runs inputs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
        inputs=$(ls "$work/corpus/$name" | wc -l)
        if [ $status -eq 0 ]; then
            note "fuzz $name: ${runs:-0} executions in $fuzz_seconds s, corpus of $inputs inputs, no finding"
        else
            mkdir -p "$build-fuzz/findings"
            cp "$work/artifacts/$name-"* "$build-fuzz/findings/" 2> /dev/null
            grep -E 'fuzz check failed|ERROR:|SUMMARY' "$work/$name.log" | head -n 5
            fail "fuzz $name: finding after ${runs:-?} executions (inputs kept in $build-fuzz/findings)"
        fi
    done
}

# The reliability tests of a plain build at their long settings; the figures come from their own lines.
run_plain() {
    local plain=$build-plain regex=$1 label=$2
    configure "$plain" "$regex" || { fail "plain build"; return; }
    local start=$SECONDS
    (cd "$plain" && VISTREL_STRESS_SECONDS=$stress_seconds VISTREL_CRASH_IMAGE_MIB=$crash_mib \
        timeout 3600 ctest -V -R "$regex" --timeout 3000 > "$work/$label.log" 2>&1)
    local status=$?
    grep -E 'QINFO|FAIL!|SKIP' "$work/$label.log" | sed -e 's/^[0-9]*: //' -e 's/^QINFO  : //'
    [ $status -eq 0 ] && note "$label: passed ($((SECONDS - start)) s), figures above" || fail "$label"
}

for part in "${parts[@]}"; do
    case "$part" in
        sanitizers) run_sanitizers ;;
        fuzz) run_fuzz ;;
        crash) run_plain '^tst_crashresume$' "crash and resume on $crash_mib MiB" ;;
        disks) run_plain '^(tst_faultydisk|tst_readonly|tst_fulldisk|tst_storestress)$' "faulty, read-only and full disks, store stress" ;;
    esac
done

echo
echo "reliability summary:"
printf '  %s\n' "${summary[@]}"
exit $failed
