#!/usr/bin/env bash
# Services the tests need, one set per machine, shared by every checkout of
# this project that runs its tests here:
#   scripts/services.sh start    start what is not running (idempotent)
#   scripts/services.sh stop     stop the services, unless other clients
#                                are connected (the tests or soak of another
#                                checkout): then it leaves them running, says
#                                so and exits with 4
#   scripts/services.sh stop --force   stop them whoever is connected
#   scripts/services.sh status
#
# PostgreSQL: one server on a free loopback port, data in
# $VELMO_SERVICES_DIR (default /tmp/velmo-services-<uid>), outside every
# work tree. Its role "velmo" logs on with a password (scram-sha-256) and
# may create databases and roles and end other roles' sessions (a test's
# database is dropped even while a login of the test's own is still
# connected): each test makes a database of its own
# (and a role of its own where it changes a password) and drops it
# afterwards. The connection is written to $VELMO_SERVICES_DIR/postgresql.conn
# (host, port, user, password; readable by this user only), where the tests
# read it. Run as root, the server runs as the user postgres.
set -euo pipefail

dir="${VELMO_SERVICES_DIR:-/tmp/velmo-services-$(id -u)}"
data="$dir/pgdata"
sockets="$dir/sockets"
connection="$dir/postgresql.conn"
log="$dir/postgresql.log"
role=velmo

bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [[ -x "$candidate/initdb" && -x "$candidate/pg_ctl" ]]; then
        bindir="$candidate"
        break
    fi
done

# Runs a command as the server's user.
as_server() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

server_user() {
    if [[ $(id -u) -eq 0 ]]; then echo postgres; else id -un; fi
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
    local port
    for _ in $(seq 1 200); do
        port=$(( 20000 + RANDOM % 40000 ))
        if ! port_in_use "$port"; then
            echo "$port"
            return 0
        fi
    done
    echo "no free loopback port found" >&2
    return 1
}

recorded() {
    sed -n "s/^$1=//p" "$connection" 2>/dev/null | head -n 1
}

running() {
    [[ -f "$connection" && -d "$data" ]] || return 1
    as_server "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1 || return 1
    "$bindir/pg_isready" -q -h 127.0.0.1 -p "$(recorded port)" 2>/dev/null
}

init_cluster() {
    rm -rf "$data"
    mkdir -p "$data"
    chmod 0700 "$data"
    [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$data"
    as_server "$bindir/initdb" -D "$data" -U "$(server_user)" --auth-local=peer --auth-host=scram-sha-256 \
        --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    write_hba >/dev/null
}

# Who may log on: the server's user through its socket, and on loopback
# every role with its password (the tests' own logins too). Answers
# "changed" when the file had to be written.
write_hba() {
    local wanted
    wanted="local all $(server_user) peer
host all all 127.0.0.1/32 scram-sha-256"
    if [[ "$(as_server cat "$data/pg_hba.conf" 2>/dev/null)" == "$wanted" ]]; then
        return 0
    fi
    printf '%s\n' "$wanted" >"$dir/pg_hba.conf"
    [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$dir/pg_hba.conf"
    as_server cp "$dir/pg_hba.conf" "$data/pg_hba.conf"
    rm -f "$dir/pg_hba.conf"
    echo changed
}

start_server() {
    local port
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        if as_server "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 \
            -o "-p $port -k $sockets -c listen_addresses=127.0.0.1 -c password_encryption=scram-sha-256 -c max_connections=300 -c fsync=off" \
            start >/dev/null 9>&-; then
            echo "$port"
            return 0
        fi
    done
    echo "PostgreSQL did not start; see $log" >&2
    return 1
}

# The role's rights, without a new password.
grant_rights() {
    as_server "$bindir/psql" -q -X -h "$sockets" -p "$1" -d postgres -v ON_ERROR_STOP=1 \
        -v role="$role" >/dev/null <<'SQL'
SELECT format('ALTER ROLE %I WITH LOGIN CREATEDB CREATEROLE', :'role') \gexec
SELECT format('GRANT pg_signal_backend TO %I', :'role') \gexec
SQL
}

# The role with a new password, and the connection file.
set_up_role() {
    local port="$1" password
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    as_server "$bindir/psql" -q -X -h "$sockets" -p "$port" -d postgres -v ON_ERROR_STOP=1 \
        -v role="$role" -v password="$password" >/dev/null <<'SQL'
SELECT format('CREATE ROLE %I LOGIN CREATEDB CREATEROLE', :'role')
 WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'role') \gexec
SELECT format('ALTER ROLE %I WITH LOGIN CREATEDB CREATEROLE PASSWORD %L', :'role', :'password') \gexec
SELECT format('GRANT pg_signal_backend TO %I', :'role') \gexec
SQL
    local temporary="$connection.new"
    (umask 077; printf 'host=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n' "$port" "$role" "$password" >"$temporary")
    mv -f "$temporary" "$connection"
}

start() {
    if [[ -z "$bindir" ]]; then
        echo "PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
    mkdir -p "$dir"
    chmod 0755 "$dir"
    exec 9>"$dir/lock"
    flock 9
    if running; then
        # A server started by an older version of this script: bring its
        # logons and the role's rights up to date, its password stays.
        if [[ -n "$(write_hba)" ]]; then
            as_server "$bindir/pg_ctl" -D "$data" reload >/dev/null
        fi
        grant_rights "$(recorded port)"
        return 0
    fi
    mkdir -p "$sockets"
    [[ $(id -u) -eq 0 ]] && chown postgres:postgres "$sockets" && touch "$log" && chown postgres:postgres "$log"
    if [[ ! -f "$data/PG_VERSION" ]]; then
        init_cluster
    else
        as_server "$bindir/pg_ctl" -D "$data" -m fast stop >/dev/null 2>&1 || true
    fi
    local port
    port=$(start_server)
    set_up_role "$port"
    echo "PostgreSQL runs on 127.0.0.1:$port (connection in $connection)"
}

# How many sessions of other clients the server has: every client backend
# but the one asking (0 when the server does not answer).
other_clients() {
    local port count
    port=$(recorded port)
    [[ -n "$port" ]] || { echo 0; return 0; }
    count=$(as_server "$bindir/psql" -q -X -A -t -h "$sockets" -p "$port" -d postgres -c \
        "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()" \
        2>/dev/null) || count=0
    echo "${count:-0}"
}

stop() {
    local force="${1:-}"
    [[ -n "$bindir" && -d "$data" ]] || return 0
    mkdir -p "$dir"
    exec 9>"$dir/lock"
    flock 9
    if [[ "$force" != "--force" ]]; then
        local clients
        clients=$(other_clients)
        if (( clients > 0 )); then
            echo "PostgreSQL on 127.0.0.1:$(recorded port) left running: $clients other client session(s) connected" \
                 "(tests of another checkout?); '$0 stop --force' stops it anyway" >&2
            exit 4
        fi
    fi
    as_server "$bindir/pg_ctl" -D "$data" -m fast stop >/dev/null 2>&1 || true
    rm -f "$connection"
}

case "${1:-start}" in
    start) start ;;
    stop)
        case "${2:-}" in
            ""|--force) stop "${2:-}" ;;
            *) echo "usage: $0 stop [--force]" >&2; exit 2 ;;
        esac ;;
    status)
        if running; then echo "PostgreSQL runs on 127.0.0.1:$(recorded port)"; else echo "PostgreSQL is not running"; exit 3; fi ;;
    *) echo "usage: $0 start|stop [--force]|status" >&2; exit 2 ;;
esac
