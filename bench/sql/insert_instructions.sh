#!/usr/bin/env bash
# Instructions (valgrind's callgrind) of one statement in a single-user backend, which the machine's load does
# not move, where the rates of insert_bench.sh move by 15 % between runs:
#
#    bench/sql/insert_instructions.sh FILE.smi [ROWS]
#
# On a throwaway cluster (bench_server.sh) with ROWS (default 30000) rows of FILE (SMILES first on each line,
# repeated up to ROWS), four backends each run one statement: nothing (the backend's own start and end),
# CREATE INDEX over the rows, INSERT ... SELECT of the same rows into an empty table with a zelto index, and the
# same into a plain table. Prints each count and the insert's per instruction of the build (the backend's own
# start and end taken off both). Needs valgrind; not a test, and slow (about a minute per 10,000 rows and
# statement).
set -euo pipefail
file=${1:?usage: insert_instructions.sh FILE.smi [ROWS]}
rows=${2:-30000}
. "$(dirname "$0")/bench_server.sh"
bench_server_start zelto_insert_instructions 55437 fsync=off synchronous_commit=off shared_buffers=1GB
q -c "CREATE EXTENSION zelto"
bench_insert_rows "$file" "$rows"
q -c "CREATE TABLE built AS SELECT m FROM big" -c "CREATE TABLE target (m text)" -c "CREATE TABLE plain (m text)" \
  -c "CREATE INDEX target_idx ON target USING zelto (m)"
q -c "VACUUM" -c "CHECKPOINT"
echo "SELECT 1;" >"$work/none.sql"
echo "SET client_min_messages = error; CREATE INDEX built_idx ON built USING zelto (m);" >"$work/build.sql"
echo "INSERT INTO target SELECT m FROM big;" >"$work/insert.sql"
echo "INSERT INTO plain SELECT m FROM big;" >"$work/plain.sql"
chmod 644 "$work"/*.sql
"${run_as[@]}" "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null
declare -A count
for k in none build insert plain; do
  (cd "$work" && "${run_as[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$k" \
    "$bindir/postgres" --single -D "$data" -c fsync=off -c synchronous_commit=off -c shared_buffers=1GB postgres \
    <"$work/$k.sql" >"$work/$k.log" 2>"$work/valgrind.$k")
  count[$k]=$(awk '/Collected/ {print $NF}' "$work/valgrind.$k")
done
# the cluster is stopped already; bench_server_stop only removes it
printf "%-58s %16s\n" "instructions of one statement, $rows rows" "instructions"
printf "%-58s %16s\n" "   nothing (the backend alone)" "${count[none]}"
printf "%-58s %16s\n" "   CREATE INDEX" "${count[build]}"
printf "%-58s %16s\n" "   INSERT ... SELECT into the indexed table" "${count[insert]}"
printf "%-58s %16s\n" "   INSERT ... SELECT into the plain table" "${count[plain]}"
awk -v n="${count[none]}" -v b="${count[build]}" -v i="${count[insert]}" -v p="${count[plain]}" 'BEGIN {
  printf "%-58s %16.4f\n", "instructions of INSERT ... SELECT per one of CREATE INDEX", (i - n) / (b - n)
  printf "%-58s %16.4f\n", "   the same without the plain table'"'"'s share", (i - p) / (b - n) }'
