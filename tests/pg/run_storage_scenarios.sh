#!/usr/bin/env bash
# Index storage under replication, crashes and concurrent writers, through the test-only module's synthetic
# structures (module/storage_scenarios.cpp) on scratch indexes:
#   1. a primary with wal_consistency_checking = generic and a streaming standby (pg_basebackup -R): builds,
#      appends that open a new section, a bulk removal; the standby checks every replayed page;
#   2. two backends appending 1000 structures each to one index while a third reads it again and again;
#   3. appends killed by an immediate stop at random points, restarted, read back;
#   5. an import of a large SD file into an indexed table (the installed extension) stopped by statement_timeout;
#   and at the end every block of every scratch index on the standby equals the primary's, LSN aside.
# Both clusters live in a temporary directory, listen only on a private Unix socket and are stopped on every
# exit path. As root they run as a dedicated user (initdb refuses root).
set -euo pipefail

bindir="" testmodule="" outputdir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bindir) bindir=$2; shift 2 ;;
    --test-module) testmodule=$2; shift 2 ;;
    --outputdir) outputdir=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$bindir" ] && [ -n "$testmodule" ] && [ -n "$outputdir" ] || {
  echo "usage: $0 --bindir D --test-module F --outputdir D" >&2; exit 2; }

run_as=()
if [ "$(id -u)" = 0 ]; then
  test_user=zelto_test
  # another harness may create it at the same moment
  id "$test_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user" ||
    id "$test_user" >/dev/null
  run_as=(runuser -u "$test_user" --)
fi

work=$(mktemp -d /tmp/zelto-storage.XXXXXX)
chmod 755 "$work"
primary="$work/primary" standby="$work/standby" sock="$work/sock"
p_port=6001 s_port=6002
mkdir -p "$sock" "$work/lib" "$work/out"
cp "$testmodule" "$work/lib/zelto_test.so"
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
  -c wal_level=replica -c hot_standby=on -c log_min_messages=warning -c wal_retrieve_retry_interval=200ms
  -c wal_compression=on)

start() { # data dir, port, log, extra options
  local d=$1 port=$2 log=$3; shift 3
  "${run_as[@]}" "$bindir/pg_ctl" -D "$d" -l "$log" -w -t 60 -o "${common[*]} -c port=$port $*" start >/dev/null ||
    fail "server $d did not start"
}

psql_at() { # port, SQL: one value per line
  "${run_as[@]}" "$bindir/psql" -X -At -q -v ON_ERROR_STOP=1 -h "$sock" -p "$1" -U postgres -d scenarios \
    -c "SET search_path = sc, public" -c "SET client_min_messages = warning" -c "$2"
}

"${run_as[@]}" "$bindir/initdb" -D "$primary" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
  fail "initdb"
start "$primary" $p_port "$work/primary.log" -c wal_consistency_checking=generic
"${run_as[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $p_port -U postgres -d postgres \
  -c "CREATE DATABASE scenarios" >/dev/null
"${run_as[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $p_port -U postgres -d scenarios \
  -v lib="$work/lib/zelto_test.so" >/dev/null <<'SQL' || fail "setup"
CREATE EXTENSION pageinspect;
CREATE SCHEMA sc;
SET search_path = sc, public;
CREATE FUNCTION zelto_test_pages_handler(internal) RETURNS index_am_handler
   AS :'lib', 'zelto_test_pages_handler' LANGUAGE C;
CREATE ACCESS METHOD zelto_test_storage TYPE INDEX HANDLER zelto_test_pages_handler;
CREATE OPERATOR CLASS storage_ops DEFAULT FOR TYPE int4 USING zelto_test_storage AS STORAGE int4;
CREATE FUNCTION storage_build(regclass, int, int, int) RETURNS int
   AS :'lib', 'zelto_test_storage_build' LANGUAGE C STRICT;
CREATE FUNCTION storage_append(regclass, int, int) RETURNS int
   AS :'lib', 'zelto_test_storage_append' LANGUAGE C STRICT;
CREATE FUNCTION storage_remove(regclass, int) RETURNS int
   AS :'lib', 'zelto_test_storage_remove' LANGUAGE C STRICT;
CREATE FUNCTION storage_check(regclass) RETURNS text
   AS :'lib', 'zelto_test_storage_check' LANGUAGE C STRICT;
-- The blocks of an index without their LSN. A block that is still all zero is left out: the relation
-- grows on disk before the new page's record is written, so a crash can leave such blocks at its end on
-- the primary that the standby never had.
CREATE FUNCTION storage_pages(regclass) RETURNS SETOF text LANGUAGE sql AS $$
   SELECT b || ' ' || md5(substr(p, 9))
   FROM generate_series(0, pg_relation_size($1) / 8192 - 1) AS b, get_raw_page($1::text, b::int) AS p
   WHERE (page_header(p)).upper <> 0 $$;
CREATE TABLE t (v int4);
CREATE INDEX replayed ON t USING zelto_test_storage (v);
CREATE INDEX concurrent ON t USING zelto_test_storage (v);
CREATE INDEX crashed ON t USING zelto_test_storage (v);
SQL

"${run_as[@]}" "$bindir/pg_basebackup" -h "$sock" -p $p_port -U postgres -D "$standby" -R -X stream -c fast \
  -C -S storage_standby \
  >"$work/basebackup.log" 2>&1 || fail "pg_basebackup"
start "$standby" $s_port "$work/standby.log"

expect_ok() { # label, check output
  case "$2" in ok*) echo "$1: $2" ;; *) fail "$1: $2" ;; esac
}

# 1. Build, appends that open section 1 in an update, a bulk removal, more appends.
psql_at $p_port "SELECT storage_build('replayed', 16, 63990, 1)" >/dev/null
psql_at $p_port "SELECT storage_append('replayed', 30, 2)" >/dev/null
removed=$(psql_at $p_port "SELECT storage_remove('replayed', 97)")
[ "$removed" -gt 0 ] || fail "nothing removed"
psql_at $p_port "SELECT storage_append('replayed', 20, 3)" >/dev/null
out=$(psql_at $p_port "SELECT storage_check('replayed')")
expect_ok "replayed" "$out"
[[ "$out" == "ok $((63990 + 30 - removed + 20)) structures in 2 sections"* ]] || fail "replayed count: $out"

# 2. Two writers at once, a reader walking meanwhile.
psql_at $p_port "SELECT storage_build('concurrent', 16, 100, 1)" >/dev/null
psql_at $p_port "SELECT storage_append('concurrent', 1000, 4)" >"$work/out/writer4.txt" 2>&1 &
w1=$!
psql_at $p_port "SELECT storage_append('concurrent', 1000, 5)" >"$work/out/writer5.txt" 2>&1 &
w2=$!
reads=0
while kill -0 $w1 2>/dev/null || kill -0 $w2 2>/dev/null; do
  psql_at $p_port "SELECT storage_check('concurrent')" >>"$work/out/reader.txt" 2>&1 || fail "reader: $(tail -n 3 "$work/out/reader.txt")"
  reads=$((reads + 1))
done
wait $w1 || fail "writer 4: $(cat "$work/out/writer4.txt")"
wait $w2 || fail "writer 5: $(cat "$work/out/writer5.txt")"
bad=$(grep -v '^ok' "$work/out/reader.txt" || true)
[ -z "$bad" ] || fail "reader saw: $bad"
out=$(psql_at $p_port "SELECT storage_check('concurrent')")
expect_ok "concurrent ($reads reads meanwhile)" "$out"
[[ "$out" == "ok 2100 structures"* ]] || fail "concurrent count: $out"

# 3. Appends killed by an immediate stop at random points (without the page checks, which log every page
#    whole: the standby still replays the crashed index and is compared with it at the end).
"${run_as[@]}" "$bindir/pg_ctl" -D "$primary" -m fast -w stop >/dev/null || fail "stop"
start "$primary" $p_port "$work/primary.log"
psql_at $p_port "SELECT storage_build('crashed', 16, 63700, 1)" >/dev/null
RANDOM=4711
last=63700
for round in 1 2 3 4 5; do
  psql_at $p_port "SELECT storage_append('crashed', 1000000, $((10 + round)))" >/dev/null 2>&1 &
  appender=$!
  sleep "0.$((3 + RANDOM % 7))"
  "${run_as[@]}" "$bindir/pg_ctl" -D "$primary" -m immediate -w stop >/dev/null || fail "immediate stop"
  wait $appender 2>/dev/null || true
  start "$primary" $p_port "$work/primary.log"
  out=$(psql_at $p_port "SELECT storage_check('crashed')")
  expect_ok "crash round $round" "$out"
  count=$(echo "$out" | awk '{print $2}')
  [ "$count" -ge "$last" ] || fail "crash round $round lost structures: $count < $last"
  last=$count
done
[ "$last" -gt 63700 ] || fail "no append survived any crash"

# 4. The standby has replayed everything, page for page.
target=$(psql_at $p_port "SELECT pg_current_wal_flush_lsn()")
for i in $(seq 1 300); do
  done_=$(psql_at $s_port "SELECT pg_last_wal_replay_lsn() >= '$target'::pg_lsn") || true
  [ "$done_" = t ] && break
  sleep 0.2
done
[ "$done_" = t ] || fail "the standby did not replay up to $target"
for idx in replayed concurrent crashed; do
  psql_at $p_port "SELECT storage_pages('$idx')" >"$work/out/$idx.primary"
  psql_at $s_port "SELECT storage_pages('$idx')" >"$work/out/$idx.standby"
  cmp -s "$work/out/$idx.primary" "$work/out/$idx.standby" ||
    fail "$idx differs on the standby: $(diff "$work/out/$idx.primary" "$work/out/$idx.standby" | head -n 5)"
  p=$(psql_at $p_port "SELECT storage_check('$idx')")
  s=$(psql_at $s_port "SELECT storage_check('$idx')")
  [ "$p" = "$s" ] || fail "$idx reads differently on the standby: $s"
  echo "standby: $idx, $(wc -l <"$work/out/$idx.primary") blocks equal"
done

# 5. statement_timeout stops an import of a large SD file within about a second, and nothing stays.
big="$work/big.sdf"
for i in $(seq 1 100); do cat "$(dirname "$0")/data/pubchem_200.sdf"; done >"$big"
chmod 644 "$big"
psql_at $p_port "CREATE SCHEMA imp; CREATE EXTENSION zelto SCHEMA imp; CREATE TABLE imp.big (m text, cid int8);
  CREATE INDEX big_m ON imp.big USING zelto (m)" >/dev/null
started=$(date +%s%N)
out=$("${run_as[@]}" "$bindir/psql" -X -At -q -v ON_ERROR_STOP=1 -v VERBOSITY=verbose -h "$sock" -p $p_port -U postgres \
  -d scenarios -c "SET search_path = imp" -c "SET statement_timeout = '1s'" \
  -c "SELECT importsdf('big', 'm', 'PUBCHEM_COMPOUND_CID cid', '$big')" 2>&1) && fail "the import was not stopped"
elapsed=$((($(date +%s%N) - started) / 1000000))
[[ "$out" == *57014* ]] || fail "import under statement_timeout: $out"
[ "$elapsed" -lt 2500 ] || fail "the import stopped only after $elapsed ms"
rows=$(psql_at $p_port "SELECT count(*) FROM imp.big")
[ "$rows" = 0 ] || fail "$rows rows stayed after the stopped import"
echo "import stopped by statement_timeout after $elapsed ms, nothing imported"

# Nothing went wrong on the way: no relation-size surprises, no replay inconsistencies, no warnings.
if grep -E "unexpected relation size|inconsistent page|WARNING|PANIC|TRAP" "$work/primary.log" "$work/standby.log"; then
  fail "the server logs report problems"
fi
echo "storage scenarios passed"
