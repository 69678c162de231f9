#!/usr/bin/env bash
# Sets everything up, then starts a local PostgreSQL server with the zelto extension in the
# directory given as the first argument (default: ./zelto-demo) and runs a few queries.
# The server keeps running afterwards; stop it with: pg_ctl -D <dir>/data stop
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$PWD/zelto-demo}")
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bindir=$(pg_config --bindir)

run_as=()
if [ "$(id -u)" = 0 ]; then
  # initdb refuses root: the server runs as the postgres system user that the Debian package creates.
  run_as=(runuser -u postgres --)
fi
mkdir -p "$dir/sock"
if [ ${#run_as[@]} -gt 0 ]; then
  chown -R postgres "$dir"
  "${run_as[@]}" test -w "$dir" || { echo "The postgres user cannot reach $dir: choose another directory, e.g. /tmp/zelto-demo" >&2; exit 1; }
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C >/dev/null
fi
if ! "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
  "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/sock'" start
fi
psql=("${run_as[@]}" "$bindir/psql" -h "$dir/sock" -U postgres -v ON_ERROR_STOP=1 -X)
"${psql[@]}" -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'zelto'" | grep -q 1 \
  || "${psql[@]}" -d postgres -c "CREATE DATABASE zelto"
"${psql[@]}" -d zelto -f "$root/scripts/demo.sql"
echo
echo "Server running: psql -h $dir/sock -U postgres zelto   (stop: pg_ctl -D $dir/data stop)"
