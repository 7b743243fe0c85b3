#!/usr/bin/env bash
# Runs a benchmark on demand (never part of the tests), each beside a plain
# tool doing the same work in the same run:
#
#     scripts/bench.sh NAME [OPTIONS]
#
# Cases:
#   file-layer [--tree DIR] [--files N] [--folders N] [--large N] [--large-mib N]
#              [--rounds N] [--count-files N]
#       Walks a tree of small files (default 100000 files of 1-8 KiB in 1000
#       folders, made under a scratch folder unless --tree names one) and
#       opens, reads and closes every file: a plain loop of Linux calls, our
#       loop on Linux paths and through a share path; then reads --large
#       files of --large-mib MiB (default 8 of 256; 0 leaves it out). With
#       strace at hand it counts the system calls per file of each loop on
#       a smaller tree of --count-files files (default 5000).
#
# The build (build/) is brought up to date first.
set -euo pipefail
scratch=
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

build_target() {
    scripts/build.sh >/dev/null
    cmake --build build --target "$1" >/dev/null
}

scratch_folder() {
    mktemp -d "${TMPDIR:-/tmp}/velmo-bench-XXXXXX"
}

# The system calls per file of one loop, from a full trace (strace -c
# leaves out calls it has no name for, such as getxattrat on older straces).
count_calls() {
    local bench=$1 loop=$2 tree=$3 trace files
    trace=$(mktemp)
    files=$(strace -f -qq -o "$trace" "$bench" loop "$loop" "$tree")
    awk -v files="$files" -v loop="$loop" '
        { sub(/^[0-9]+ +/, "") }
        /resumed>/ || /^(\+\+\+|---)/ { next }
        match($0, /^[a-z0-9_]+\(/) {
            name = substr($0, 1, RLENGTH - 1)
            if (name == "syscall_0x1d0") { name = "getxattrat" }
            per[name]++
            total++
        }
        END {
            printf "  %-12s %6.2f calls per file:", loop, total / files
            for (name in per) if (per[name] / files >= 0.05) { printf " %s %.2f", name, per[name] / files }
            printf "\n"
        }' "$trace"
    rm -f "$trace"
}

# The time of GNU tar reading the tree into a pipe, for reference.
tar_reference() {
    local tree=$1 files=$2 start end
    command -v tar >/dev/null || return 0
    start=$(date +%s%N)
    tar -cf - -C "$tree" . | cat >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v files="$files" \
        'BEGIN { s = ns / 1e9; printf "  %-52s %9.3f %11.0f\n", "GNU tar into a pipe (reference)", s, files / s }'
}

case_file_layer() {
    local tree="" files=100000 folders=1000 large=8 large_mib=256 rounds=3 count_files=5000
    while [[ $# -gt 0 ]]; do
        case "$1" in
            --tree) tree=$2; shift 2 ;;
            --files) files=$2; shift 2 ;;
            --folders) folders=$2; shift 2 ;;
            --large) large=$2; shift 2 ;;
            --large-mib) large_mib=$2; shift 2 ;;
            --rounds) rounds=$2; shift 2 ;;
            --count-files) count_files=$2; shift 2 ;;
            *) usage ;;
        esac
    done
    build_target bench_file_layer
    local bench=build/bench/file-layer/bench_file_layer
    scratch=$(scratch_folder)
    trap 'rm -rf "$scratch"' EXIT
    if [[ -z "$tree" ]]; then
        tree=$scratch/small
        echo "making $files files in $folders folders under $tree ..."
        "$bench" make-tree "$tree" "$files" "$folders" 1024 8192
    fi
    local large_dir=-
    if [[ "$large" -gt 0 && "$large_mib" -gt 0 ]]; then
        large_dir=$scratch/large
        echo "making $large files of $large_mib MiB under $large_dir ..."
        "$bench" make-large "$large_dir" "$large" "$large_mib"
    fi
    echo "host: $(nproc) cores, $(uname -sr)"
    "$bench" run "$tree" "$large_dir" "$rounds"
    tar_reference "$tree" "$(find "$tree" -type f | wc -l)"
    if command -v strace >/dev/null; then
        local count_tree=$scratch/count
        "$bench" make-tree "$count_tree" "$count_files" $((count_files / 100 > 0 ? count_files / 100 : 1)) 1024 8192
        echo "system calls per file (strace -c -f, $count_files files):"
        for loop in plain linux share lfil-share; do
            count_calls "$bench" "$loop" "$count_tree"
        done
    else
        echo "(strace is not installed: no system call counts)"
    fi
}

[[ $# -ge 1 ]] || usage
name=$1
shift
case "$name" in
    file-layer) case_file_layer "$@" ;;
    *) usage ;;
esac
