#!/usr/bin/env bash
# Runs one benchmark on demand: scripts/bench.sh NAME [ARGS...]. A benchmark
# is a folder bench/NAME (velmo_benchmark in cmake/Velmo.cmake); it is built
# only here, never by the normal build or by CTest, and prints our figures
# beside a plain tool's in one run. ARGS go to the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

names=()
for folder in bench/*/; do
    [[ -f "$folder/CMakeLists.txt" ]] && names+=("$(basename "$folder")")
done
name=${1:-}
if [[ -z "$name" || ! -f "bench/$name/CMakeLists.txt" ]]; then
    echo "usage: scripts/bench.sh NAME [ARGS...]; benchmarks: ${names[*]}" >&2
    exit 2
fi
shift

if [[ ! -f build/CMakeCache.txt ]]; then
    scripts/build.sh
fi
cmake --build build --target "bench-$name" -j"$(nproc)"
exec "build/bench/bench-$name" "$@"
