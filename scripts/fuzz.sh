#!/usr/bin/env bash
# Fuzz targets, run on demand (CI neither builds nor runs them): builds
# them with clang and libFuzzer into build-fuzz/ and runs one on its corpus
# (build-fuzz/corpus/NAME, started from the seeds in fuzz/seeds/NAME).
#
#   scripts/fuzz.sh                          lists the targets
#   scripts/fuzz.sh --build                  builds every target
#   scripts/fuzz.sh NAME [SECONDS [JOBS]]    runs one, 60 seconds unless told,
#                                            in JOBS processes (default 1)
#
# Targets run with the product root build-fuzz/root (its registry store
# holds the settings that keep them quick; each process makes its scratch
# files in a folder of its own there). Inputs that fail are left in
# build-fuzz/ as crash-*, leak-*, oom-* or timeout-*; add a test for each
# fault found.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A targets=([reg-text]="registry text files as velmo-reg imports them"
                    [ticket]="job tickets: opening, converting the JobTicket dictionary, reading its streams"
                    [whole-ticket]="whole job tickets: the open into records and the job ticket's read and write-back"
                    [mtf-bkf]=".bkf files: label, save-set header, trailer and catalogue, every file named"
                    [mtf-tape]="MTF tape images: as mtf-bkf, and the search for the end of the data"
                    [velmo10]="Velmo 1.0 tape images: as mtf-tape"
                    [tape-image]="SIMH tape images through the tape calls (reads, spacing, positions)"
                    [mac-forks]="AppleDouble companions and Helios resource files read as backup streams"
                    [restore-stream]="backup streams written by the named-stream, AppleDouble and Helios writers"
                    [raw-medium]="stored locations of raw archives, verified and retrieved from a raw medium"
                    [coordinator]="coordinator frames as the processor's client reads them")

build() {
    scripts/install-deps.sh --if-missing scripts/packages.txt
    scripts/install-deps.sh --if-missing scripts/packages-fuzz.txt
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
        CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF
    fi
    cmake --build build-fuzz -j4 --target "$@"
}

if [[ "${1:-}" == --build ]]; then
    all=(velmo-reg)
    for name in "${!targets[@]}"; do all+=("fuzz_${name//-/_}"); done
    build "${all[@]}"
    exit 0
fi
if [[ $# -eq 0 || -z "${targets[${1}]:-}" ]]; then
    echo "fuzz targets (scripts/fuzz.sh NAME [SECONDS [JOBS]]):"
    for name in $(printf '%s\n' "${!targets[@]}" | sort); do
        printf '  %-15s %s\n' "$name" "${targets[$name]}"
    done
    [[ $# -eq 0 ]] && exit 0 || exit 2
fi
name=$1
seconds=${2:-60}
jobs=${3:-1}
target=fuzz_${name//-/_}

build "$target" velmo-reg

# The Helios writer waits for a file server; no server is there to wait for.
export VELMO_ROOT=$PWD/build-fuzz/root
mkdir -p "$VELMO_ROOT"
build-fuzz/tools/velmo-reg/velmo-reg set 'HKLM\Software\Vesk\Velmo\Settings\Default\FLSY' \
    FLSY_WaitBeforeReadingHeliosResourceFork dword 0

# Seeds are kept as they are, or gzip-compressed (tape images are mostly
# zeros).
corpus=build-fuzz/corpus/$name
mkdir -p "$corpus"
for seed in fuzz/seeds/"$name"/*; do
    if [[ $seed == *.gz ]]; then
        target_file=$corpus/$(basename "$seed" .gz)
        [[ -e $target_file ]] || gunzip -c "$seed" >"$target_file"
    else
        cp -n "$seed" "$corpus"/
    fi
done
cd build-fuzz
options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30)
[[ "$jobs" -gt 1 ]] && options+=(-fork="$jobs")
exec "fuzz/$target" "${options[@]}" "corpus/$name"
