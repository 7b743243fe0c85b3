#!/usr/bin/env bash
# Runs the whole test suite against the build in build/, starting the
# services the tests need first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -x scripts/services.sh ]]; then
    scripts/services.sh start
fi
ctest --test-dir build --output-on-failure --timeout 300 -j"$(nproc)"
