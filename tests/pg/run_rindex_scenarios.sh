#!/usr/bin/env bash
# Reaction indexes under concurrent writers, crashes, replication and cancels, on the installed extension:
#   1. a primary (wal_consistency_checking = generic) with a streaming standby; an index over reactions made
#      of the drug-like corpus, four connections inserting into it at once: every search kind answers as the
#      per-row functions;
#   2. inserts killed by an immediate stop, restart, VACUUM: the same, and the index counts the indexable rows;
#   3. the standby answers every kind as the primary;
#   4. a long build shows its phase and rising tuples in pg_stat_progress_create_index and stops at
#      pg_cancel_backend, a build under statement_timeout stops too, and so does an unselective scan (57014).
# Both clusters live in a temporary directory, listen only on a private Unix socket and are stopped on every
# exit path. As root they run as a dedicated user (initdb refuses root).
set -euo pipefail

bindir="" module="" pkglibdir="" datadir="" outputdir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bindir) bindir=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --pkglibdir) pkglibdir=$2; shift 2 ;;
    --datadir) datadir=$2; shift 2 ;;
    --outputdir) outputdir=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$bindir" ] && [ -n "$datadir" ] && [ -n "$outputdir" ] || {
  echo "usage: $0 --bindir D --datadir D --outputdir D [--module F --pkglibdir D]" >&2; exit 2; }
if [ -n "$module" ] && [ -n "$pkglibdir" ] && ! cmp -s "$module" "$pkglibdir/zelto.so"; then
  echo "The built module differs from $pkglibdir/zelto.so: install it first (cmake --install)." >&2
  exit 1
fi

run_as=()
if [ "$(id -u)" = 0 ]; then
  test_user=zelto_test
  id "$test_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user" ||
    id "$test_user" >/dev/null
  run_as=(runuser -u "$test_user" --)
fi

work=$(mktemp -d /tmp/zelto-rindex.XXXXXX)
chmod 755 "$work"
primary="$work/primary" standby="$work/standby" sock="$work/sock"
p_port=6021 s_port=6022
mkdir -p "$sock" "$work/out"
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
[ ${#run_as[@]} -gt 0 ] && chown -R "$test_user" "$work"

stop_all() {
  for d in "$standby" "$primary"; do
    [ -f "$d/postmaster.pid" ] && "${run_as[@]}" "$bindir/pg_ctl" -D "$d" -m immediate -w stop >/dev/null 2>&1 || true
  done
  jobs -p | xargs -r kill 2>/dev/null || true
  mkdir -p "$outputdir"
  cp "$work"/*.log "$work"/out/* "$outputdir/" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.log; do echo "--- $f (tail)" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

common=(-c "listen_addresses=''" -c "unix_socket_directories=$sock" -c fsync=off -c max_wal_senders=4
  -c wal_level=replica -c hot_standby=on -c log_min_messages=warning -c wal_retrieve_retry_interval=200ms)

start() { # data dir, port, log, extra options
  local d=$1 port=$2 log=$3; shift 3
  "${run_as[@]}" "$bindir/pg_ctl" -D "$d" -l "$log" -w -t 60 -o "${common[*]} -c port=$port $*" start >/dev/null ||
    fail "server $d did not start"
}

psql_at() { # port, SQL: one value per line
  "${run_as[@]}" "$bindir/psql" -X -At -q -v ON_ERROR_STOP=1 -h "$sock" -p "$1" -U postgres -d scenarios \
    -c "SET search_path = ix, public" -c "SET client_min_messages = error" -c "$2"
}


"${run_as[@]}" "$bindir/initdb" -D "$primary" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  fail "initdb"
start "$primary" $p_port "$work/primary.log" -c wal_consistency_checking=generic
"${run_as[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $p_port -U postgres -d postgres \
  -c "CREATE DATABASE scenarios" >/dev/null
"${run_as[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $p_port -U postgres -d scenarios \
  -v smi="$work/drug_like.smi" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup"
SET client_min_messages = error;
CREATE SCHEMA ix;
CREATE EXTENSION zelto SCHEMA ix;
SET search_path = ix, public;
CREATE TABLE mols (line serial, m text, id text);
COPY mols (m, id) FROM :'smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01');
-- pairs "A>>B" of neighbouring lines, and triples "A.B>>C" on every fifth line
CREATE TABLE src (line serial, r text);
INSERT INTO src (r) SELECT a.m || '>>' || b.m FROM mols a JOIN mols b ON b.line = a.line + 1 ORDER BY a.line;
INSERT INTO src (r) SELECT a.m || '.' || b.m || '>>' || c.m FROM mols a JOIN mols b ON b.line = a.line + 1
   JOIN mols c ON c.line = a.line + 2 WHERE a.line % 5 = 0 ORDER BY a.line;
CREATE TABLE rxn (r text, good boolean);
INSERT INTO rxn SELECT r, true FROM src WHERE line % 4 = 0;
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);
-- 'same' when the index gives the per-row functions' rows
CREATE FUNCTION compare(cond text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE plan text; a tid[]; b tid[];
BEGIN
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT ctid FROM rxn WHERE ' || cond INTO plan;
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE ' || cond INTO a;
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE good AND (' || cond || ')' INTO b;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   RETURN CASE WHEN plan NOT LIKE 'Index Scan using %' THEN 'no index scan'
               WHEN a IS DISTINCT FROM b THEN format('different: %s by index, %s per row', cardinality(a), cardinality(b))
               ELSE 'same' END || ' ' || coalesce(cardinality(b), 0);
END $$;
CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond) VALUES
   ($$r @ ('c1ccncc1>>', '')::rsub$$), ($$r @ ('>>C(=O)N', '')::rsub$$), ($$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ($$r @ ((SELECT r FROM src WHERE line = 8), '')::rexact$$), ($$r @ ((SELECT r FROM src WHERE line = 9), 'ALL')::rexact$$);
SQL

"${run_as[@]}" "$bindir/pg_basebackup" -h "$sock" -p $p_port -U postgres -D "$standby" -R -X stream -c fast \
  -C -S rindex_standby >"$work/basebackup.log" 2>&1 || fail "pg_basebackup"
start "$standby" $s_port "$work/standby.log"

check_all() { # label, port
  local out
  out=$(psql_at "$2" "SELECT n || ': ' || compare(cond) FROM cases ORDER BY n")
  if echo "$out" | grep -qv ': same'; then fail "$1: $out"; fi
  echo "$1: every kind answers as the per-row functions ($(echo "$out" | awk '{printf "%s ", $3}'))"
}

# 1. Four connections inserting at once.
for k in 1 2 3; do
  psql_at $p_port "INSERT INTO rxn SELECT r, true FROM src WHERE line % 4 = $k" >"$work/out/writer$k.txt" 2>&1 &
  eval "w$k=\$!"
done
psql_at $p_port "INSERT INTO rxn VALUES ('CC>>C1CC', false), (NULL, false), ('CCO>>CC=O', true)" >"$work/out/writer4.txt" 2>&1 &
w4=$!
for k in 1 2 3 4; do
  eval "pid=\$w$k"
  wait "$pid" || fail "writer $k: $(cat "$work/out/writer$k.txt")"
done
check_all "four writers" $p_port

# 2. Inserts killed by an immediate stop, restart, VACUUM.
psql_at $p_port "INSERT INTO rxn SELECT r, true FROM src, generate_series(1, 5)" >/dev/null 2>&1 &
inserter=$!
sleep 1.5
"${run_as[@]}" "$bindir/pg_ctl" -D "$primary" -m immediate -w stop >/dev/null || fail "immediate stop"
wait $inserter 2>/dev/null || true
start "$primary" $p_port "$work/primary.log"
psql_at $p_port "INSERT INTO rxn VALUES ('CC=O.N>>CC(=O)N', true)"
psql_at $p_port "VACUUM rxn"
check_all "after a crash" $p_port
counted=$(psql_at $p_port "SELECT reltuples::bigint = (SELECT count(*) FROM rxn WHERE good) FROM pg_class WHERE relname = 'rxn_idx'")
[ "$counted" = t ] || fail "the index does not count the indexable rows after the crash"
echo "after a crash: the index counts the $(psql_at $p_port "SELECT count(*) FROM rxn WHERE good") indexable rows"

# 3. The standby answers as the primary.
target=$(psql_at $p_port "SELECT pg_current_wal_flush_lsn()")
for i in $(seq 1 300); do
  done_=$(psql_at $s_port "SELECT pg_last_wal_replay_lsn() >= '$target'::pg_lsn") || true
  [ "$done_" = t ] && break
  sleep 0.2
done
[ "$done_" = t ] || fail "the standby did not replay up to $target"
check_all "standby" $s_port
p=$(psql_at $p_port "SELECT string_agg(compare(cond), ',' ORDER BY n) FROM cases")
s=$(psql_at $s_port "SELECT string_agg(compare(cond), ',' ORDER BY n) FROM cases")
[ "$p" = "$s" ] || fail "the standby answers $s, the primary $p"

# 4. Progress and cancels.
psql_at $p_port "CREATE TABLE big AS SELECT r FROM src, generate_series(1, 30)"
psql_at $p_port "CREATE INDEX big_idx ON big USING zelto (r reaction)" >"$work/out/build.txt" 2>&1 &
builder=$!
sleep 1
first=$(psql_at $p_port "SELECT phase || ' ' || tuples_done FROM pg_stat_progress_create_index")
sleep 1
second=$(psql_at $p_port "SELECT phase || ' ' || tuples_done FROM pg_stat_progress_create_index")
[[ "$first" == "building index: indexing table rows "* ]] || fail "progress shows '$first'"
[ "${second##* }" -gt "${first##* }" ] || fail "tuples_done does not rise: $first, then $second"
echo "progress: $first, then ${second##* }"
began=$(date +%s.%N)
psql_at $p_port "SELECT pg_cancel_backend(pid) FROM pg_stat_progress_create_index" >/dev/null
wait $builder && fail "the cancelled build ended normally"
ended=$(date +%s.%N)
grep -q "canceling statement due to user request" "$work/out/build.txt" || fail "cancelled build: $(cat "$work/out/build.txt")"
took=$(echo "$ended - $began" | bc)
(( $(echo "$took < 3" | bc) )) || fail "the cancelled build took $took s to stop"
echo "cancel: the build stopped $took s after pg_cancel_backend"

began=$(date +%s.%N)
out=$("${run_as[@]}" "$bindir/psql" -X -At -q -h "$sock" -p $p_port -U postgres -d scenarios \
  -c "SET search_path = ix, public" -c "SET statement_timeout = '1s'" -c "CREATE INDEX big_idx ON big USING zelto (r reaction)" 2>&1 || true)
ended=$(date +%s.%N)
took=$(echo "$ended - $began" | bc)
[[ "$out" == *"canceling statement due to statement timeout"* ]] || fail "timed-out build: $out"
(( $(echo "$took < 3" | bc) )) || fail "the timed-out build took $took s"
echo "statement_timeout: the build stopped after $took s"

psql_at $p_port "CREATE TABLE scan AS SELECT r FROM src, generate_series(1, 10)"
psql_at $p_port "CREATE INDEX scan_idx ON scan USING zelto (r reaction)"
began=$(date +%s.%N)
out=$("${run_as[@]}" "$bindir/psql" -X -At -q -h "$sock" -p $p_port -U postgres -d scenarios \
  -c "SET search_path = ix, public" -c "SET statement_timeout = '100ms'" -c "SET enable_seqscan = off" \
  -c "SELECT count(*) FROM scan WHERE r @ ('C>>C', '')::rsub" 2>&1 || true)
ended=$(date +%s.%N)
took=$(echo "$ended - $began" | bc)
[[ "$out" == *"canceling statement due to statement timeout"* ]] || fail "timed-out scan: $out"
(( $(echo "$took < 1" | bc) )) || fail "the timed-out scan took $took s"
echo "statement_timeout: the scan stopped after $took s"

if grep -E "inconsistent page|PANIC|TRAP|terminated by signal" "$work/primary.log" "$work/standby.log"; then
  fail "the server logs report problems"
fi
echo "reaction index scenarios passed"
