#!/usr/bin/env bash
# What a new session pays before its searches run at their usual speed, and what an exact query of a salt
# costs where many rows share its counter-ion, on one throwaway server:
#
#    bench/sql/session_start.sh FILE.smi [--salts N] [--sessions S] [--data DIR]
#
# FILE holds one molecule per line, SMILES first. The table holds FILE's molecules and N bromide salts
# ('[Br-].' and a molecule of FILE without dots, default 50000), indexed with nthreads = 4. In each of S
# fresh sessions (default 10) it times LOAD of the module alone, and the first and the later runs of an
# exact query of a single component, of an exact query of a salt, and of a primary-key lookup of one row
# (the server's own floor); prints the median of the sessions for each. --data DIR keeps the cluster in
# DIR; run again with the same DIR to time the installed build on it without building anything. The port
# is PGPORT (default 5497), PG_BINDIR the server's bin directory (see bench_server.sh). Not a test.
set -euo pipefail

file=${1:?usage: session_start.sh FILE.smi [--salts N] [--sessions S] [--data DIR]}
shift
salts=50000
sessions=10
bench_dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --salts) salts=$2 ;;
    --sessions) sessions=$2 ;;
    --data) bench_dir=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $salts =~ ^[0-9]+$ && $sessions =~ ^[1-9][0-9]*$ ]] || { echo "--salts and --sessions take a number" >&2; exit 2; }

. "$(dirname "$0")/bench_server.sh"
bench_server_start zelto_session_start "${PGPORT:-5497}" fsync=off synchronous_commit=off full_page_writes=off \
  shared_buffers=1GB maintenance_work_mem=1GB jit=off max_parallel_workers_per_gather=0

if [ "$bench_reused" = 0 ]; then
  awk '{ sub(/\r$/, "") } NF > 0 { print $1 }' "$file" > "$work/input.smi"
  awk -v n="$salts" 'index($0, ".") == 0 && c < n { print "[Br-]." $0; c++ }' "$work/input.smi" > "$work/salts.smi"
  chmod 644 "$work"/*.smi
  q -c "CREATE SCHEMA zelto" -c "CREATE EXTENSION zelto SCHEMA zelto" -c "CREATE TABLE mols (id serial PRIMARY KEY, smiles text)" \
    -c "\\copy mols (smiles) FROM '$work/input.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
    -c "\\copy mols (smiles) FROM '$work/salts.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
    -c "ANALYZE mols"
  q -c "SET search_path = public, zelto" -c "CREATE INDEX mols_zelto ON mols USING zelto (smiles) WITH (nthreads = 4)"
fi
n=$(q -c "SELECT count(*) FROM mols")
single=$(q -c "SELECT smiles FROM mols WHERE strpos(smiles, '.') = 0 ORDER BY id OFFSET $((n / 3)) LIMIT 1")
salt=$(q -c "SELECT smiles FROM mols WHERE strpos(smiles, '[Br-].') = 1 ORDER BY id DESC LIMIT 1")
shared=$(q -c "SELECT count(*) FROM mols WHERE strpos(smiles, '[Br-]') > 0")

# milliseconds of each statement in one new session, in order, by psql's own timing
timings() { q -c "SET search_path = public, zelto" -c "SET enable_seqscan = off" -c "\\timing on" "$@" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'; }
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.3f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

: > "$work/times.tsv"
for i in $(seq "$sessions"); do
  t=($(timings -c "SELECT 1" -c "LOAD 'zelto'"))
  printf 'load\t%s\n' "${t[1]}" >> "$work/times.tsv"
  for kind in exact salt pk; do
    case $kind in
      exact) s="SELECT count(*) FROM mols WHERE smiles @ ('$single', '')::exact" ;;
      salt) s="SELECT count(*) FROM mols WHERE smiles @ ('$salt', '')::exact" ;;
      pk) s="SELECT count(*) FROM mols WHERE id = $(( (i * 7919) % n + 1 ))" ;;
    esac
    t=($(timings -c "$s" -c "$s" -c "$s" -c "$s" -c "$s" -c "SELECT count(*) FROM mols WHERE id = $(( (i * 104729) % n + 1 ))"))
    printf '%s first\t%s\n' "$kind" "${t[0]}" >> "$work/times.tsv"
    for j in 1 2 3 4; do printf '%s later\t%s\n' "$kind" "${t[j]}" >> "$work/times.tsv"; done
    printf '%s: pk after\t%s\n' "$kind" "${t[5]}" >> "$work/times.tsv"
  done
done

echo "$n rows ($shared with a bromide) from $file; median of $sessions fresh sessions, ms"
echo "  single-component query: $single"
echo "  salt query:             $salt"
for k in "load" "exact first" "exact later" "salt first" "salt later" "pk first" "pk later" "salt: pk after"; do
  printf '  %-22s %8s\n' "$k" "$(awk -F'\t' -v k="$k" '$1 == k { print $2 }' "$work/times.tsv" | median)"
done
