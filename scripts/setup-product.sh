#!/usr/bin/env bash
# Sets up a product root: its folders and the registry values every program
# reads at start. Run it once per installation (again to change a value).
#
#   scripts/setup-product.sh [--root DIR] [--release R] [--config NAME]
#                            [--node NAME] [--ns-key KEY] [--reg PROGRAM]
#
# --root     the product root (default $VELMO_ROOT, else $HOME/.velmo); its
#            registry store is <root>/registry.db unless VELMO_REGISTRY names one
# --release  the release whose configuration the programs read ("CurrentRelease", default 1.0)
# --config   the configuration (default "Default"; programs pick one with -VESKconfig)
# --node     the primary node's computer name (default this computer's)
# --ns-key   the naming service's object key (default "NameService", omniNames' key)
# --reg      the velmo-reg program (default build/tools/velmo-reg/velmo-reg)
#
# Written, in the store of the root:
#   Software\Vesk\Velmo                          CurrentRelease
#   Software\Vesk\Velmo\<release>\<config>\SYSTEM ZadezevOrozevazi, VelmoRootDirectory
#   Software\Vesk\Velmo\Settings\<config>\SYSTEM  HomeDirectory, PrimaryNodeName
#   Software\Vesk\Velmo\Settings\<config>\TORB    NameServiceObjectKey
# Folders are written in their Windows form (\srv\velmo for /srv/velmo),
# which every file call of the programs takes. The message catalogue
# etc/HLOG.properties is installed into <root>/etc (replacing an older one).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

root="${VELMO_ROOT:-${HOME:-}/.velmo}"
release="1.0"
config="Default"
node="$(hostname | cut -d. -f1 | tr '[:lower:]' '[:upper:]')"
nskey="NameService"
reg="$here/build/tools/velmo-reg/velmo-reg"

usage() { echo "usage:"; sed -n '5,14s/^# \{0,1\}//p' "$0"; }
fail() { echo "setup-product: $*" >&2; usage >&2; exit 2; }

while [[ $# -gt 0 ]]; do
    if [[ "$1" == --help || "$1" == -h ]]; then usage; exit 0; fi
    [[ $# -ge 2 ]] || fail "missing value after $1"
    case "$1" in
        --root) root="$2" ;;
        --release) release="$2" ;;
        --config) config="$2" ;;
        --node) node="$2" ;;
        --ns-key) nskey="$2" ;;
        --reg) reg="$2" ;;
        *) fail "unknown option $1" ;;
    esac
    shift 2
done

[[ -n "$root" ]] || fail "no product root: give --root or set VELMO_ROOT"
[[ -x "$reg" ]] || fail "velmo-reg not found at $reg (build first, or give --reg)"
for name in "$release" "$config"; do
    [[ "$name" =~ ^[A-Za-z0-9._-]+$ && "$name" != *..* ]] || fail "not a valid key name: $name"
done

mkdir -p "$root/etc" "$root/logs" "$root/store"
root="$(cd "$root" && pwd)"
windows() { printf '%s' "$1" | tr '/' '\\'; }

export VELMO_ROOT="$root"
base='HKLM\Software\Vesk\Velmo'
set_text() {
    "$reg" set "$1" "$2" sz "$3"
    echo "$1  $2 = $3"
}
set_text "$base" CurrentRelease "$release"
set_text "$base\\$release\\$config\\SYSTEM" ZadezevOrozevazi "$(windows "$root/store")"
set_text "$base\\$release\\$config\\SYSTEM" VelmoRootDirectory "$(windows "$root")"
set_text "$base\\Settings\\$config\\SYSTEM" HomeDirectory "$(windows "$root")"
set_text "$base\\Settings\\$config\\SYSTEM" PrimaryNodeName "$node"
set_text "$base\\Settings\\$config\\TORB" NameServiceObjectKey "$nskey"
install -m 0644 "$here/etc/HLOG.properties" "$root/etc/HLOG.properties"
echo "$root/etc/HLOG.properties installed"
