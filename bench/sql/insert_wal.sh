#!/usr/bin/env bash
# Write-ahead log of single-row inserts: records and bytes per insert by resource manager, for a molecule
# index of ROWS structures and for a plain table without index:
#    bench/sql/insert_wal.sh FILE.smi [ROWS [INSERTS]]
# FILE.smi holds SMILES (optionally a tab and a name) per line. The server is the one of the usual libpq
# variables; psql and pg_waldump must be on PATH and the server's data directory readable (a private
# cluster). Works in its own schema zelto_insert_wal, dropped at the start. Not a test.
set -euo pipefail
file=${1:?usage: $0 FILE.smi [ROWS [INSERTS]]}
rows=${2:-20000}
inserts=${3:-1500}
work=$(mktemp -d /tmp/zelto_insert_wal.XXXXXX)
trap 'rm -rf "$work"' EXIT
cut -f1 "$file" | grep -v '^$' >"$work/smiles.txt"
chmod -R a+rX "$work"

q() { psql -X -q -At -v ON_ERROR_STOP=1 -c "SET client_min_messages = error" -c "SET search_path = zelto_insert_wal, public, zelto" "$@"; }

q -c "DROP SCHEMA IF EXISTS zelto_insert_wal CASCADE" -c "CREATE SCHEMA zelto_insert_wal" \
  -c "DO \$\$ BEGIN IF to_regproc('getversion') IS NULL THEN CREATE EXTENSION zelto; END IF; END \$\$"
q -c "CREATE TABLE lines (m text)" -c "\\copy lines FROM '$work/smiles.txt' WITH (FORMAT csv, DELIMITER E'\\x02', QUOTE E'\\x01')"
q -c "CREATE TABLE src (id serial PRIMARY KEY, m text)" -c "INSERT INTO src (m) SELECT m FROM lines WHERE getmass(m) IS NOT NULL"
distinct=$(q -c "SELECT count(*) FROM src")
# One statement per insert, autocommit, as many distinct rows as there are.
for i in $(seq "$inserts"); do
  echo "INSERT INTO zelto_insert_wal.target SELECT m FROM zelto_insert_wal.src WHERE id = $(((i * 7919) % distinct + 1));"
done >"$work/inserts.sql"
wal=$(q -c "SHOW data_directory")/pg_wal

for kind in indexed plain; do
  q -c "DROP TABLE IF EXISTS target" -c "CREATE TABLE target (m text)" \
    -c "INSERT INTO target SELECT s.m FROM generate_series(0, $rows - 1) g JOIN src s ON s.id = 1 + g % $distinct"
  if [ "$kind" = indexed ]; then q -c "CREATE INDEX target_idx ON target USING zelto (m)"; fi
  # a few inserts first: what the first insert into a section lays out is not counted
  q -c "INSERT INTO target SELECT m FROM src WHERE id <= 20" -c "CHECKPOINT"
  from=$(q -c "SELECT pg_current_wal_insert_lsn()")
  psql -X -q -f "$work/inserts.sql" >/dev/null 2>&1
  to=$(q -c "SELECT pg_current_wal_insert_lsn()")
  echo "$kind, $inserts single-row inserts into $rows rows: $(q -c "SELECT round(pg_wal_lsn_diff('$to', '$from') / $inserts)") WAL bytes per insert"
  # per resource manager: records and combined size (record and full-page images) per insert
  { pg_waldump -p "$wal" -s "$from" -e "$to" --stats 2>/dev/null || true; } |
    awk -v n="$inserts" '{gsub(/\([^)]*\)/, "")} NR > 3 && $1 != "Total" && $2 + 0 > 0 {printf "   %-12s %6.2f records %7.0f bytes\n", $1, $2 / n, $5 / n}'
done
