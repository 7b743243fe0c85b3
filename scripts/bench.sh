#!/usr/bin/env bash
# Benchmarks, run on demand and never by the tests: speed and memory goals
# live here, not in timed tests.
#
#   scripts/bench.sh             lists the benchmarks
#   scripts/bench.sh NAME        runs one (scripts/bench/NAME.sh)
#   scripts/bench.sh all         runs every one
#
# A benchmark builds what it needs into build/ and prints its figures beside
# those of a plain tool doing comparable work in the same run, so that the
# machine's speed and load show in both.
set -euo pipefail
cd "$(dirname "$0")/.."

# measure LABEL COMMAND... : runs the command (its output discarded) and
# prints its wall time and, where GNU time is installed, its peak memory.
measure() {
    local label=$1
    shift
    local start end rss=""
    start=$(date +%s%N)
    if [[ -x /usr/bin/time ]]; then
        rss=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
        rss=" $((rss / 1024)) MiB peak"
    else
        "$@" >/dev/null
    fi
    end=$(date +%s%N)
    printf '  %-44s %4d.%03d s%s\n' "$label" $(((end - start) / 1000000000)) $(((end - start) / 1000000 % 1000)) "$rss"
}

# The benchmark's scratch folder, removed when it ends.
scratch() {
    BENCH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench-XXXXXX")
    trap 'rm -rf "$BENCH_DIR"' EXIT
}

# Builds targets of the main build.
build_targets() {
    [[ -f build/CMakeCache.txt ]] || { echo "build/ is not configured: run scripts/build.sh first" >&2; exit 1; }
    cmake --build build --target "$@" >/dev/null
}

# A registry store of the benchmark's own and the tool that fills it:
# sets VELMO_REGISTRY and reg, and REG_HEADER for the .reg files.
registry_store() {
    scratch
    build_targets velmo-reg
    reg=build/tools/velmo-reg/velmo-reg
    export VELMO_REGISTRY="$BENCH_DIR/registry.db"
    REG_HEADER=$'Windows Registry Editor Version 5.00\n'
}

list() {
    echo "benchmarks (scripts/bench.sh NAME):"
    for file in scripts/bench/*.sh; do
        printf '  %-20s %s\n' "$(basename "$file" .sh)" "$(sed -n '2s/^# //p' "$file")"
    done
}

run() {
    echo "== $1"
    ( source "scripts/bench/$1.sh" )
}

case "${1:-}" in
"") list ;;
all)
    for file in scripts/bench/*.sh; do
        run "$(basename "$file" .sh)"
    done
    ;;
*)
    [[ -f "scripts/bench/$1.sh" ]] || { echo "no benchmark '$1'" >&2; list >&2; exit 2; }
    run "$1"
    ;;
esac
