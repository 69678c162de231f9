#!/usr/bin/env bash
# Index builds at each thread count, several rounds taken in turn, on a server that PGHOST/PGPORT/PGUSER
# point at (run it as /work/tools/privpg.sh BUILD NAME bench/sql/build_threads.sh FILE ...):
#
#    bench/sql/build_threads.sh FILE.smi [--threads "1 15"] [--rounds N]
#
# Prints, per build, the wall time of CREATE INDEX and the CPU time of the backend's own thread (the part
# of a threaded build that is not spread over the workers: reading the table, storing the prepared records,
# the shadow rows). On a busy machine the wall times of threaded builds follow the load; the backend's CPU
# time much less. The backend must run on this host (the thread's times are read from /proc).
set -euo pipefail
file=${1:?usage: build_threads.sh FILE.smi [--threads LIST] [--rounds N]}
shift
threads="1 $(nproc)"
rounds=2
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=$2 ;;
    --rounds) rounds=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
q() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }
awk '{ print $1 }' "$file" > "$work/input.smi"
chmod 644 "$work/input.smi"
q -c "SET client_min_messages = warning" -c "DROP SCHEMA IF EXISTS build_threads CASCADE" -c "CREATE SCHEMA build_threads" \
  -c "CREATE EXTENSION IF NOT EXISTS zelto" -c "CREATE TABLE build_threads.mols (id serial PRIMARY KEY, smiles text)" \
  -c "\\copy build_threads.mols (smiles) FROM '$work/input.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
  -c "VACUUM ANALYZE build_threads.mols"
ticks=$(getconf CLK_TCK)
for r in $(seq 1 "$rounds"); do
  for t in $threads; do
    # the thread's user and system ticks (fields 14 and 15 of its stat line) around the statement
    q -At > "$work/out" <<SQL
SET client_min_messages = warning;
SELECT pg_backend_pid() AS pid \gset
\setenv PID :pid
\! awk '{ print \$14 + \$15 }' /proc/\$PID/task/\$PID/stat > $work/cpu0
\timing on
CREATE INDEX mols_idx ON build_threads.mols USING zelto (smiles) WITH (nthreads = $t);
\timing off
\! awk '{ print \$14 + \$15 }' /proc/\$PID/task/\$PID/stat > $work/cpu1
DROP INDEX build_threads.mols_idx;
SQL
    ms=$(sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' "$work/out" | head -n 1)
    cpu=$(( $(cat "$work/cpu1") - $(cat "$work/cpu0") ))
    awk -v r="$r" -v t="$t" -v ms="$ms" -v c="$cpu" -v k="$ticks" \
      'BEGIN { printf "round %d  nthreads=%-3d wall %6.2f s  backend thread CPU %6.2f s\n", r, t, ms / 1000, c / k }'
  done
done
q -c "SET client_min_messages = warning" -c "DROP SCHEMA build_threads CASCADE"
