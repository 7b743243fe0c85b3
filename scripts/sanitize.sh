#!/usr/bin/env bash
# The suite under the sanitizers, run on demand (CI does not run it):
# AddressSanitizer with UndefinedBehaviorSanitizer built into build-asan/,
# ThreadSanitizer into build-tsan/, each configured once and then built
# again, and the whole suite (or the tests CTest's arguments select) run in
# each. A finding ends the process that made it, so its test fails.
#
#   scripts/sanitize.sh                    both builds, the whole suite
#   scripts/sanitize.sh asan|tsan [ARGS]   one build; ARGS go to ctest (-R NAME ...)
#   scripts/sanitize.sh asan|tsan [OPTIONS] -- COMMAND...
#                                          one build; COMMAND runs instead of
#                                          ctest (the soak, the demo), with
#                                          VELMO_BUILD_DIR naming the build
#
# Before ARGS, --jobs N sets the build's and ctest's parallel jobs (4 unless
# told) and --target NAME (repeatable) builds only those targets, say the
# test programs that -R selects, rather than the whole tree.
#
# Every report, of a test program or of a program a test or COMMAND starts
# (whose output the test may keep to itself), is written to
# FOLDER/sanitizer-reports/report.PROGRAM.PID; the folder is emptied before each
# run, and the script prints the reports at the end and fails when there
# is one (other than the warnings of refused allocations, below).
#
# ThreadSanitizer reads its suppressions from tests/tsan-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

which=${1:-both}
[[ $# -gt 0 ]] && shift
case "$which" in
asan | tsan | both) ;;
*)
    echo "usage: scripts/sanitize.sh [asan|tsan|both] [--jobs N] [--target NAME]... [ctest arguments...]" >&2
    exit 2
    ;;
esac
jobs=4
targets=()
command_given=""
while [[ $# -gt 0 ]]; do
    case "$1" in
    --jobs)
        jobs=$2
        shift 2
        ;;
    --target)
        targets+=(--target "$2")
        shift 2
        ;;
    --)
        command_given=yes
        shift
        break
        ;;
    *) break ;;
    esac
done

scripts/install-deps.sh --if-missing
scripts/services.sh start

# allocator_may_return_null: the allocation helpers turn a failed request
# into their own exception, and their tests ask for impossible sizes to see
# it; AddressSanitizer would otherwise end the process at the request.
asan_options=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:allocator_may_return_null=1
ubsan_options=print_stacktrace=1:halt_on_error=1
tsan_options="suppressions=$checkout/tests/tsan-suppressions.txt:halt_on_error=1:second_deadlock_stack=1"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# run FOLDER SANITIZERS [ctest arguments...]
run() {
    local folder=$1 sanitizers=$2
    shift 2
    # Line tables (-g1) are all a report's stack needs, and they take about
    # a third less compile time than full debug information.
    if [[ ! -f $folder/CMakeCache.txt ]]; then
        cmake -S . -B "$folder" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_LEAN_DEBUG_INFO=ON \
            -DVELMO_SANITIZE="$sanitizers"
    fi
    cmake --build "$folder" -j"$jobs" "${targets[@]}"
    local reports=$checkout/$folder/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    local where="log_path=$reports/report:log_exe_name=1"
    export ASAN_OPTIONS="$asan_options:$where" UBSAN_OPTIONS="$ubsan_options:$where"
    export TSAN_OPTIONS="$tsan_options:$where"
    local status=0
    if [[ -n $command_given ]]; then
        VELMO_BUILD_DIR=$checkout/$folder "$@" || status=$?
    else
        # Sanitized tests run several times slower: a longer limit per test.
        ctest --test-dir "$folder" -j"$jobs" --timeout 1200 --output-on-failure "$@" || status=$?
    fi
    local report
    for report in "$reports"/*; do
        [[ -e $report ]] || continue
        echo "=== sanitizer report $report"
        cat "$report"
        is_finding "$report" && status=1
    done
    return $status
}

# A request AddressSanitizer refuses under allocator_may_return_null leaves
# a warning in the report file: the allocation helpers' tests make such
# requests on purpose. A report with anything else in it is a finding.
is_finding() {
    grep -qvE '^==[^=]*==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$' "$1"
}

status=0
if [[ $which != tsan ]]; then
    run build-asan address,undefined "$@" || status=1
fi
if [[ $which != asan ]]; then
    run build-tsan thread "$@" || status=1
fi
exit $status
