#!/usr/bin/env bash
# Fuzz targets, run on demand (CI neither builds nor runs them): builds
# them with clang and libFuzzer into build-fuzz/ and runs one on its corpus
# (build-fuzz/corpus/NAME, started from fuzz/seeds/NAME).
#
#   scripts/fuzz.sh                   lists the targets
#   scripts/fuzz.sh NAME [SECONDS]    runs one, 60 seconds unless told
#
# Inputs that fail are left in build-fuzz/ as crash-*, leak-* or timeout-*;
# add a test for each fault found.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A targets=([reg-text]="registry text files as velmo-reg imports them"
                    [ticket]="job tickets: opening, converting the JobTicket dictionary, reading its streams"
                    [whole-ticket]="whole job tickets: the open into records and the job ticket's read and write-back")

if [[ $# -eq 0 || -z "${targets[$1]:-}" ]]; then
    echo "fuzz targets (scripts/fuzz.sh NAME [SECONDS]):"
    for name in "${!targets[@]}"; do
        printf '  %-10s %s\n' "$name" "${targets[$name]}"
    done
    [[ $# -eq 0 ]] && exit 0 || exit 2
fi
name=$1
seconds=${2:-60}
target=fuzz_${name//-/_}

scripts/install-deps.sh --if-missing scripts/packages.txt
scripts/install-deps.sh --if-missing scripts/packages-fuzz.txt
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF
fi
cmake --build build-fuzz --target "$target"

corpus=build-fuzz/corpus/$name
mkdir -p "$corpus"
cp -n fuzz/seeds/"$name"/* "$corpus"/
cd build-fuzz
exec "fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 "corpus/$name"
