# (sourced by scripts/bench.sh)
# velmo-reg export of 20,000 subkeys with a value each, and of a key 512 levels deep
registry_store
{
    echo "$REG_HEADER"
    seq 0 19999 | awk '{ printf "[HKEY_LOCAL_MACHINE\\Software\\Bench\\Keys\\K%05d]\n\"V\"=dword:%08x\n\n", $1, $1 }'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Bench\\Deep'
    for ((i = 0; i < 509; ++i)); do printf '\\d'; done
    printf ']\n"V"=dword:00000001\n'
} >"$BENCH_DIR/keys.reg"
measure "velmo-reg import (20,000 keys)" "$reg" import "$BENCH_DIR/keys.reg"
measure "velmo-reg export (20,000 keys)" "$reg" export 'HKLM\Software\Bench\Keys'
measure "velmo-reg export (512 levels)" "$reg" export 'HKLM\Software\Bench\Deep'
if command -v sqlite3 >/dev/null; then
    measure "sqlite3 reading the same rows" sqlite3 "$VELMO_REGISTRY" \
        "SELECT k.name, v.name, hex(v.data) FROM keys k LEFT JOIN key_values v ON v.key = k.id ORDER BY k.parent, k.fold"
fi
measure "cat of the imported file" cat "$BENCH_DIR/keys.reg"
