#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt.
#   scripts/install-deps.sh             update the package lists once and install
#   scripts/install-deps.sh --if-missing  do nothing when every package is there
# A list file after the options installs that list instead (the on-demand
# tools' scripts/packages-fuzz.txt, say).
set -euo pipefail
cd "$(dirname "$0")/.."

if_missing=""
if [[ "${1:-}" == "--if-missing" ]]; then
    if_missing=yes
    shift
fi
list=${1:-scripts/packages.txt}
mapfile -t packages < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')

if [[ -n "$if_missing" ]]; then
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && exit 0
    echo "Installing missing packages: ${missing[*]}"
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${packages[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
