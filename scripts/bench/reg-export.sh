# (sourced by scripts/bench.sh)
# velmo-reg export of one key with 20,000 values; goal: under 2 s
registry_store
{
    echo "$REG_HEADER"
    echo '[HKEY_LOCAL_MACHINE\Software\Bench\Values]'
    seq 0 19999 | awk '{ printf "\"Value%05d\"=\"the text of value %d\"\n", $1, $1 }'
} >"$BENCH_DIR/values.reg"
"$reg" import "$BENCH_DIR/values.reg"
measure "velmo-reg export (20,000 values)" "$reg" export 'HKLM\Software\Bench\Values'
# The plain tools: the same rows read straight from the store's file, and
# the file they came from.
if command -v sqlite3 >/dev/null; then
    measure "sqlite3 reading the same rows" sqlite3 "$VELMO_REGISTRY" \
        "SELECT name, type, hex(data) FROM key_values ORDER BY key, rowid"
fi
measure "cat of the imported file" cat "$BENCH_DIR/values.reg"
