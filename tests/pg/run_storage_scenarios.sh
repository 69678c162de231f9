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
. "$(dirname "$0")/scenario_lib.sh"

bindir="" testmodule="" outputdir=""
parse_args "--bindir=bindir --test-module=testmodule --outputdir=outputdir" "$@"
[ -n "$bindir" ] && [ -n "$testmodule" ] && [ -n "$outputdir" ] || {
  echo "usage: $0 --bindir D --test-module F --outputdir D" >&2; exit 2; }

p_port=6001 s_port=6002 schema=sc min_messages=warning
scenario_init zelto-storage
common+=(-c wal_compression=on)
mkdir -p "$work/lib"
cp "$testmodule" "$work/lib/zelto_test.so"
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 \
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
CREATE FUNCTION storage_append_one(regclass, int, int) RETURNS text
   AS :'lib', 'zelto_test_storage_append_one' LANGUAGE C STRICT;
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
CREATE INDEX handle ON t USING zelto_test_storage (v);
SQL

start_standby storage_standby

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

# 1b. One writer handle inserting across the end of section 0: every structure a reader can see meanwhile
#     decodes with the dictionary stored at that moment.
psql_at $p_port "SELECT storage_build('handle', 16, 63990, 6)" >/dev/null
out=$(psql_at $p_port "SELECT storage_append_one('handle', 12, 7)")
[[ "$out" == "12 checks, then ok 64002 structures in 2 sections"* ]] || fail "one handle across sections: $out"
echo "one handle across sections: $out"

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
stop_primary fast
start "$primary" $p_port "$work/primary.log"
psql_at $p_port "SELECT storage_build('crashed', 16, 63700, 1)" >/dev/null
RANDOM=4711
last=63700
for round in 1 2 3 4 5; do
  crash_during "SELECT storage_append('crashed', 1000000, $((10 + round)))" "0.$((3 + RANDOM % 7))"
  out=$(psql_at $p_port "SELECT storage_check('crashed')")
  expect_ok "crash round $round" "$out"
  count=$(echo "$out" | awk '{print $2}')
  [ "$count" -ge "$last" ] || fail "crash round $round lost structures: $count < $last"
  last=$count
done
[ "$last" -gt 63700 ] || fail "no append survived any crash"

# 4. The standby has replayed everything, page for page.
wait_for_replay
for idx in replayed handle concurrent crashed; do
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
out=$(pg_psql $p_port scenarios -At -q -v ON_ERROR_STOP=1 -v VERBOSITY=verbose \
  -c "SET search_path = imp" -c "SET statement_timeout = '1s'" \
  -c "SELECT importsdf('big', 'm', 'PUBCHEM_COMPOUND_CID cid', '$big')" 2>&1) && fail "the import was not stopped"
elapsed=$((($(date +%s%N) - started) / 1000000))
[[ "$out" == *57014* ]] || fail "import under statement_timeout: $out"
[ "$elapsed" -lt 2500 ] || fail "the import stopped only after $elapsed ms"
rows=$(psql_at $p_port "SELECT count(*) FROM imp.big")
[ "$rows" = 0 ] || fail "$rows rows stayed after the stopped import"
echo "import stopped by statement_timeout after $elapsed ms, nothing imported"

# Nothing went wrong on the way: no relation-size surprises, no replay inconsistencies, no warnings.
check_logs "unexpected relation size|inconsistent page|WARNING|PANIC|TRAP"
echo "storage scenarios passed"
