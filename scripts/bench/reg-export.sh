# (sourced by scripts/bench.sh)
# velmo-reg export of one key with 20,000 values; goal: under 2 s
scratch
build_targets velmo-reg
reg=build/tools/velmo-reg/velmo-reg
export VELMO_REGISTRY="$BENCH_DIR/registry.db"
{
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Bench\Values]'
    seq 0 19999 | awk '{ printf "\"Value%05d\"=\"the text of value %d\"\n", $1, $1 }'
} >"$BENCH_DIR/values.reg"
"$reg" import "$BENCH_DIR/values.reg"
measure "velmo-reg export (20,000 values)" "$reg" export 'HKLM\Software\Bench\Values'
# The plain tool: the same rows read straight from the store's file.
if command -v sqlite3 >/dev/null; then
    measure "sqlite3 reading the same rows" sqlite3 "$VELMO_REGISTRY" \
        "SELECT name, type, hex(data) FROM key_values ORDER BY key, rowid"
elif command -v python3 >/dev/null; then
    measure "python3 reading the same rows" python3 -c \
        "import sqlite3,sys; [None for _ in sqlite3.connect(sys.argv[1]).execute('SELECT name, type, hex(data) FROM key_values ORDER BY key, rowid')]" \
        "$VELMO_REGISTRY"
fi
measure "cat of the imported file" cat "$BENCH_DIR/values.reg"
