#!/usr/bin/env bash
# Sets up (installs missing packages) and builds everything into build/.
# Arguments go to CMake's configure step (scripts/build.sh -DVELMO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --if-missing

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
else
    # Module and test folders are discovered at configure time: configure
    # again so that folders added since the last build are picked up.
    cmake -S . -B build "$@" >/dev/null
fi
cmake --build build -j"$(nproc)"
