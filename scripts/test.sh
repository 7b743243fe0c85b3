#!/usr/bin/env bash
# Runs the test suite against the build in build/, starting the services
# the tests need first.
#     scripts/test.sh [--quick] [ctest arguments...]
# --quick runs only the tests labelled "quick" (no test of more than a few
# seconds, none that starts a server): the inner loop of a change. CI runs
# them all. Further arguments go to ctest (-R NAME, say).
set -euo pipefail
cd "$(dirname "$0")/.."

labels=()
if [[ "${1:-}" == "--quick" ]]; then
    labels=(-L quick)
    shift
fi
if [[ -x scripts/services.sh ]]; then
    scripts/services.sh start
fi
ctest --test-dir build --output-on-failure --timeout 300 -j"$(nproc)" "${labels[@]}" "$@"
