#!/usr/bin/env bash
# The sequential media I/O benchmark on demand (never in CTest):
#   scripts/bench-seqm.sh [WORKDIR] [bench-seqm options]
# WORKDIR (default build/bench-seqm-work) holds the generated trees, the
# media and tar's archive, all on one disk; it is emptied afterwards.
# Options: --large N --large-mib N --small N --folders N --crc-mib N
# (defaults: 8 x 256 MiB; 100000 files of 1-8 KiB in 1000 folders; 1 GiB).
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/bench-seqm-work}
[[ $# -gt 0 ]] && shift
mkdir -p "$work"
exec scripts/bench.sh seqm "$work" "$@"
