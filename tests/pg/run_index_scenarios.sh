#!/usr/bin/env bash
# Molecule indexes under concurrent writers, crashes, replication and cancels, on the installed extension:
#   1. a primary (wal_consistency_checking = generic) with a streaming standby; an index over the drug-like
#      corpus, four connections inserting into it at once: every search kind answers as the per-row functions;
#   2. inserts killed by an immediate stop, restart, VACUUM: the same, and the index counts the indexable rows;
#      the unlogged table and its index start empty after the crash and take new rows;
#   2b. immediate stops at random points during single-row inserts (of one connection, of four at once, of
#      three beside one of batches), multi-row inserts (also of several batches, stored while the
#      statement goes on), deletes with VACUUM and a build: after each restart
#      every kind answers as the per-row functions, the index passes the test module's consistency checks
#      (meta words, sections, dictionary, every record decodes) and counts the indexable rows, and the
#      standby answers as the primary;
#   3. the standby answers every kind as the primary;
#   4. pg_dump and restore answer alike;
#   5. a build of the corpus x50 shows its phase and rising tuples in pg_stat_progress_create_index and stops
#      at pg_cancel_backend, a build under statement_timeout stops too, and so does an unselective scan
#      (57014, within about a second);
#   6. a session's kept search engines follow what other sessions do to the index;
#   7. a batch that fills the last section and goes on in a new one.
# Both clusters live in a temporary directory, listen only on a private Unix socket and are stopped on every
# exit path. As root they run as a dedicated user (initdb refuses root).
set -euo pipefail
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"

p_port=6011 s_port=6012 schema=ix min_messages=error
scenario_init zelto-index
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
if [ -n "$testmodule" ]; then mkdir -p "$work/lib" && cp "$testmodule" "$work/lib/zelto_test.so"; fi
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 \
  -v smi="$work/drug_like.smi" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup"
SET client_min_messages = error;
CREATE SCHEMA ix;
CREATE EXTENSION zelto SCHEMA ix;
SET search_path = ix, public;
CREATE TABLE src (line serial, m text, id text);
COPY src (m, id) FROM :'smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01');
CREATE TABLE corpus (m text, good boolean);
INSERT INTO corpus SELECT m, true FROM src WHERE line % 4 = 0;
CREATE INDEX corpus_idx ON corpus USING zelto (m);
CREATE UNLOGGED TABLE ulog (m text);
INSERT INTO ulog SELECT m FROM src WHERE line < 100;
CREATE INDEX ulog_idx ON ulog USING zelto (m);
CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond) VALUES
   ($$m @ ('c1ccccc1', '')::sub$$), ($$m @ ('c1ccncc1', '')::sub$$), ($$m @ ('c1[o,s]ncn1', '')::smarts$$),
   ($$m @ ('CN1CCN(C)CC1', 'TAU')::sub$$), ($$m @ ((SELECT m FROM src WHERE line = 8), '')::exact$$),
   ($$m @ ((SELECT m FROM src WHERE line = 9), 'TAU')::exact$$), ($$m @ ('>=', 'C20 N3')::gross$$),
   ($$m > '300'::mass AND m < '400'::mass$$), ($$m @ (0.4, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$);
SQL
create_compare corpus

start_standby index_standby

# 1. Four connections inserting at once.
concurrent_writers "INSERT INTO corpus SELECT m, true FROM src WHERE line % 4 = 1" \
  "INSERT INTO corpus SELECT m, true FROM src WHERE line % 4 = 2" \
  "INSERT INTO corpus SELECT m, true FROM src WHERE line % 4 = 3" \
  "INSERT INTO corpus VALUES ('C1CC', false), (NULL, false), ('c1ccccc1CCO', true)"
check_all "four writers" $p_port

# 2. Inserts killed by an immediate stop, restart, VACUUM.
# large enough to be still running when the stop comes: a statement that commits first leaves VACUUM
# nothing to remove, and the count then stays from before
crash_during "INSERT INTO corpus SELECT m, true FROM src, generate_series(1, 50)" 1.5
psql_at $p_port "INSERT INTO corpus VALUES ('OC(=O)c1ccncc1', true)"
psql_at $p_port "VACUUM corpus"
check_all "after a crash" $p_port
counted=$(psql_at $p_port "SELECT reltuples::bigint = (SELECT count(*) FROM corpus WHERE good) FROM pg_class WHERE relname = 'corpus_idx'")
[ "$counted" = t ] || fail "the index does not count the indexable rows after the crash"
echo "after a crash: the index counts the $(psql_at $p_port "SELECT count(*) FROM corpus WHERE good") indexable rows"
out=$(psql_at $p_port "SELECT count(*) FROM ulog WHERE m @ ('c1ccccc1', '')::sub")
[ "$out" = 0 ] || fail "the unlogged index answers $out rows after the crash"
out=$(psql_at $p_port "SELECT getindexstructurescount('ulog_idx'::regclass)")
[ "$out" = 0 ] || fail "the unlogged index counts $out structures after the crash"
psql_at $p_port "INSERT INTO ulog VALUES ('c1ccccc1O'), ('CCO')"
out=$(psql_at $p_port "SELECT string_agg(m, ' ') FROM ulog WHERE m @ ('c1ccccc1', '')::sub")
[ "$out" = "c1ccccc1O" ] || fail "the unlogged index after the crash answers '$out'"
echo "after a crash: the unlogged table and its index start empty and take new rows"

# 2b. Immediate stops at random points of every kind of write.
if [ -n "$testmodule" ]; then
  psql_at $p_port "CREATE FUNCTION index_verify(regclass) RETURNS text
    AS '$work/lib/zelto_test.so', 'zelto_test_index_verify' LANGUAGE C STRICT" >/dev/null
  lines=$(psql_at $p_port "SELECT count(*) FROM src")
  for i in $(seq 1 700); do
    echo "INSERT INTO corpus SELECT m, true FROM src WHERE line = $((1 + i * 7 % lines));"
  done >"$work/singles.sql"
  # four connections of single-row inserts at once, and three beside one of multi-row batches
  for w in 1 2 3 4; do
    for i in $(seq 1 1500); do
      echo "INSERT INTO corpus SELECT m, true FROM src WHERE line = $((1 + (i * 4 + w) * 11 % lines));"
    done >"$work/writer$w.sql"
  done
  cp "$work/writer1.sql" "$work/writers.sql"
  cp "$work/writer1.sql" "$work/mixed.sql"
  echo "INSERT INTO corpus SELECT m, true FROM src;" >"$work/multi.sql"
  # batches stored while the statement goes on: a crash may cut one between its page writes and its commit
  echo "INSERT INTO corpus SELECT m, true FROM src, generate_series(1, 3);" >"$work/batches.sql"
  printf '%s\n' "DELETE FROM corpus WHERE ctid IN (SELECT ctid FROM corpus TABLESAMPLE BERNOULLI (15) REPEATABLE (7));" \
    "VACUUM corpus;" >"$work/delete.sql"
  echo "CREATE INDEX copy_idx ON copy USING zelto (m);" >"$work/build.sql"
  psql_at $p_port "CREATE TABLE copy AS SELECT m FROM src, generate_series(1, 3)"
  chmod 644 "$work"/*.sql
  RANDOM=57
  for round in singles:0.3 singles:0.8 writers:0.2 writers:0.5 mixed:0.3 multi:0.4 multi:1.0 batches:0.5 batches:1.1 \
    delete:0.1 delete:0.4 build:0.6; do
    what=${round%%:*}
    beside=()
    case $what in
      writers) beside=("$work/writer2.sql" "$work/writer3.sql" "$work/writer4.sql") ;;
      mixed) beside=("$work/writer2.sql" "$work/writer3.sql" "$work/batches.sql") ;;
    esac
    # the round's time and a random tenth
    crash_during_file "$work/$what.sql" "$(echo "${round#*:} + 0.$((RANDOM % 9))" | bc)" "${beside[@]}"
    # A crash among several writers can leave a few rows dead whose records other commits had flushed;
    # VACUUM then skips the index pass for so few (their line pointers stay dead and unused until one
    # runs) and the index still counts them: the count is compared after a pass that cleans the index.
    psql_at $p_port "VACUUM (INDEX_CLEANUP ON) corpus"
    check_all "crash during $what" $p_port >/dev/null
    verify_index "crash during $what" $p_port corpus_idx "SELECT count(*) FROM corpus WHERE good"
    # the standby's answers are checked against its own rows, which are the primary's
    wait_for_replay
    check_all "standby after a crash during $what" $s_port >/dev/null
    verify_index "standby" $s_port corpus_idx "SELECT count(*) FROM corpus WHERE good" >/dev/null
  done
  # a build that the crash cut leaves no index; one that committed before it leaves a sound one
  if [ "$(psql_at $p_port "SELECT to_regclass('copy_idx') IS NOT NULL")" = t ]; then
    verify_index "build before the crash" $p_port copy_idx "SELECT count(*) FROM copy WHERE getmass(m) IS NOT NULL"
    psql_at $p_port "DROP INDEX copy_idx"
  fi
  psql_at $p_port "CREATE INDEX copy_idx ON copy USING zelto (m)"
  verify_index "build after the crash" $p_port copy_idx "SELECT count(*) FROM copy WHERE getmass(m) IS NOT NULL"
fi

# 3. The standby answers as the primary.
wait_for_replay
check_all "standby" $s_port
same_answers "the standby" $s_port "the primary" scenarios -v ON_ERROR_STOP=1

# 4. pg_dump and restore: the restored database answers alike.
"${run_as[@]}" "$bindir/pg_dump" -h "$sock" -p $p_port -U postgres -d scenarios -f "$work/out/dump.sql" \
  2>"$work/out/dump.txt" || fail "pg_dump: $(cat "$work/out/dump.txt")"
pg_psql $p_port postgres -q -c "CREATE DATABASE restored" >/dev/null
pg_psql $p_port restored -q -v ON_ERROR_STOP=1 -f "$work/out/dump.sql" \
  >"$work/restore.log" 2>&1 || fail "restore: $(grep -m3 ERROR "$work/restore.log")"
same_answers "the restored database" $p_port "the original" restored
echo "pg_dump and restore: every kind answers alike"

# 5. Progress and cancels.
psql_at $p_port "CREATE TABLE big AS SELECT m FROM src, generate_series(1, 50)"
cancelled_build "CREATE INDEX big_idx ON big USING zelto (m)"
timed_out build 3 -c "SET statement_timeout = '1s'" -c "CREATE INDEX big_idx ON big USING zelto (m)"

psql_at $p_port "CREATE TABLE scan AS SELECT m FROM src, generate_series(1, 20)"
psql_at $p_port "CREATE INDEX scan_idx ON scan USING zelto (m)"
timed_out scan 1 -c "SET statement_timeout = '100ms'" -c "SET enable_seqscan = off" \
  -c "SELECT count(*) FROM scan WHERE m @ ('C', '')::sub"

# 6. A session keeps its search engines (core session, dictionary, plans, similarity's sections) from scan
#    to scan: what other sessions do to the index in between shows in its next scan. Structures with atoms
#    and fragments the dictionary has never seen are inserted by another session, by the scanning one,
#    after a REINDEX, after a TRUNCATE (also one in the transaction that made the table, which rebuilds the
#    index in its own file) and into a new index of the same name; rows are deleted from the complete first
#    section of a larger index; one query text comes with other bounds, metrics and search types, the
#    index is rebuilt with other options, another index of other options on a copy of the table is
#    scanned in turn, rows come and go inside one transaction, and queries fail in between; every scan
#    answers as the per-row functions.
psql_at $p_port "CREATE TABLE kept (m text, good boolean);
INSERT INTO kept SELECT m, true FROM src WHERE line % 10 = 0;
CREATE INDEX kept_idx ON kept USING zelto (m);
CREATE TABLE kept_big AS SELECT m, true AS good FROM src, generate_series(1, 50);
CREATE INDEX kept_big_idx ON kept_big USING zelto (m) WITH (nthreads = 4);
CREATE TABLE kept_cases (n serial, cond text, fresh boolean);
INSERT INTO kept_cases (cond, fresh) VALUES
   (\$\$m @ ('c1ccccc1', '')::sub\$\$, false), (\$\$m @ ((SELECT m FROM src WHERE line = 20), '')::exact\$\$, false),
   (\$\$m @ ('[Se]1[Te]C=C1', '')::sub\$\$, true), (\$\$m @ ('FS(F)(F)(F)(F)F', '')::exact\$\$, true),
   (\$\$m @ ('CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCO', '')::exact\$\$, true),
   (\$\$m @ (0.6, 1, 'c1ccc2c(c1)[Ge]c1ccccc1[Sn]2', 'tanimoto')::sim\$\$, true),
   (\$\$m @ ('>=', 'Se Te')::gross\$\$, true), (\$\$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim\$\$, false),
   (\$\$m @ (0.7, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim\$\$, false), (\$\$m @ (0.4, 0.6, 'c1ccccc1C(=O)N', 'tanimoto')::sim\$\$, false),
   (\$\$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'tversky 0.3 0.7')::sim\$\$, false), (\$\$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'euclid-sub')::sim\$\$, false),
   (\$\$m @ ('c1ccccc1', '')::smarts\$\$, false), (\$\$m @ ('c1ccccc1', 'TAU')::sub\$\$, false);
-- queries that fail at different steps of their setup
CREATE FUNCTION kept_fail(tbl text) RETURNS text LANGUAGE plpgsql AS \$\$
DECLARE q text; n bigint; result text := '';
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   FOREACH q IN ARRAY ARRAY[\$q\$m @ (0.9, 0.1, 'c1ccccc1C(=O)N', 'tanimoto')::sim\$q\$, \$q\$m @ ('C1CC', '')::sub\$q\$,
                           \$q\$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'no such metric')::sim\$q\$] LOOP
      BEGIN
         EXECUTE format('SELECT count(*) FROM %I WHERE ', tbl) || q INTO n;
         result := result || ' answered';
      EXCEPTION WHEN OTHERS THEN
         result := result || ' failed';
      END;
   END LOOP;
   RETURN ltrim(result);
END \$\$;
-- the cases whose condition is like pattern on the table: same (or found, for a fresh one with rows) when
-- the index gives the per-row functions' rows
CREATE FUNCTION kept_check(tbl text, pattern text DEFAULT '%') RETURNS text LANGUAGE plpgsql AS \$\$
DECLARE c record; plan text; a tid[]; b tid[]; result text := '';
BEGIN
   FOR c IN SELECT * FROM kept_cases WHERE cond LIKE pattern ORDER BY n LOOP
      PERFORM set_config('enable_seqscan', 'off', true);
      EXECUTE format('EXPLAIN (COSTS OFF) SELECT ctid FROM %I WHERE ', tbl) || c.cond INTO plan;
      IF plan NOT LIKE format('Index Scan using %s_idx%%', tbl) THEN
         RETURN 'no index scan: ' || plan;
      END IF;
      EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %I WHERE ', tbl) || c.cond INTO a;
      PERFORM set_config('enable_seqscan', 'on', true);
      PERFORM set_config('enable_indexscan', 'off', true);
      PERFORM set_config('enable_bitmapscan', 'off', true);
      EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %I WHERE good AND (', tbl) || c.cond || ')' INTO b;
      PERFORM set_config('enable_indexscan', 'on', true);
      PERFORM set_config('enable_bitmapscan', 'on', true);
      result := result || CASE WHEN a IS DISTINCT FROM b THEN format(' different(%s by index, %s per row)', cardinality(a), cardinality(b))
                               WHEN c.fresh AND b IS NOT NULL THEN ' found' ELSE ' same' END;
   END LOOP;
   RETURN ltrim(result);
END \$\$" >/dev/null || fail "kept scans: setup"
[ "$(psql_at $p_port "SELECT getindexstructurescount('kept_big_idx'::regclass) > 64000")" = t ] ||
  fail "kept scans: the larger index has one section"
fresh="('[Se]1[Te]C=C1CCO', true), ('FS(F)(F)(F)(F)F', true), ('CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCO', true)"
fresh="$fresh, ('c1ccc2c(c1)[Ge]c1ccccc1[Sn]2', true), ('Cc1ccc2c(c1)[Ge]c1ccccc1[Sn]2', true)"
# the other sessions, started by the scanning one's psql
out=$(PGOPTIONS="-c search_path=$schema,public -c client_min_messages=warning" KEPT_OTHER="$bindir/psql -X -h $sock -p $p_port -U postgres -d scenarios -q -v ON_ERROR_STOP=1" \
  pg_psql $p_port scenarios -At -q -v ON_ERROR_STOP=1 2>&1 <<SQL
SET search_path = $schema, public;
SET client_min_messages = warning;
SELECT 'first: ' || kept_check('kept');
SELECT 'again: ' || kept_check('kept');
\\! \$KEPT_OTHER -c "INSERT INTO kept VALUES $fresh" >>$work/out/kept_other.txt 2>&1
SELECT 'another session inserted: ' || kept_check('kept');
INSERT INTO kept VALUES ('[Se]1[Te]C=C1C(=O)[Bi](Cl)Cl', true);
SELECT 'this session inserted: ' || kept_check('kept');
\\! \$KEPT_OTHER -c "REINDEX INDEX kept_idx" >>$work/out/kept_other.txt 2>&1
SELECT 'after REINDEX: ' || kept_check('kept');
\\! \$KEPT_OTHER -c "TRUNCATE kept" -c "INSERT INTO kept SELECT m, true FROM src WHERE line % 10 = 5" >>$work/out/kept_other.txt 2>&1
SELECT 'after TRUNCATE: ' || kept_check('kept');
\\! \$KEPT_OTHER -c "INSERT INTO kept VALUES $fresh" >>$work/out/kept_other.txt 2>&1
SELECT 'inserted after TRUNCATE: ' || kept_check('kept');
\\! \$KEPT_OTHER -c "DROP INDEX kept_idx" -c "TRUNCATE kept" -c "INSERT INTO kept SELECT m, true FROM src WHERE line % 10 = 7" -c "INSERT INTO kept VALUES $fresh" -c "CREATE INDEX kept_idx ON kept USING zelto (m)" >>$work/out/kept_other.txt 2>&1
SELECT 'new index of the name: ' || kept_check('kept');
BEGIN;
CREATE TABLE kept_tx (m text, good boolean);
INSERT INTO kept_tx SELECT m, true FROM src WHERE line % 10 = 3;
CREATE INDEX kept_tx_idx ON kept_tx USING zelto (m);
SELECT 'in the transaction that made the table: ' || kept_check('kept_tx');
TRUNCATE kept_tx;
INSERT INTO kept_tx SELECT m, true FROM src WHERE line % 10 = 4;
INSERT INTO kept_tx VALUES $fresh;
SELECT 'truncated in that transaction: ' || kept_check('kept_tx');
COMMIT;
SELECT 'two sections: ' || kept_check('kept_big', '%::sim');
-- a scan that decodes loads the dictionary into the kept engine; one without candidates reads none of it
SET enable_seqscan = off;
SELECT 'two sections, decoded: ' || count(*) FROM kept_big WHERE m @ ('c1ccccc1', '')::sub AND m LIKE '%[Se]%';
RESET enable_seqscan;
SELECT 'two sections, no candidates: ' || kept_check('kept_big', '%[Se]1[Te]%::sub');
\\! \$KEPT_OTHER -c "DELETE FROM kept_big WHERE ctid < '(150,0)'" -c "VACUUM kept_big" -c "INSERT INTO kept_big VALUES $fresh" >>$work/out/kept_other.txt 2>&1
SELECT 'rows of the first section deleted: ' || kept_check('kept_big', '%::sim');
-- the new structures, of atoms the kept dictionary lacks, are candidates in the last section alone
SELECT 'candidates in the last section: ' || kept_check('kept_big', '%[Se]1[Te]%::sub');
SELECT 'failures: ' || kept_fail('kept') || ', ' || kept_fail('kept_big');
SELECT 'after failed queries: ' || kept_check('kept');
SELECT 'two sections after failed queries: ' || kept_check('kept_big', '%::sim');
\\! \$KEPT_OTHER -c "ALTER INDEX kept_idx SET (fp_ord_size = 20, fp_any_size = 10)" -c "REINDEX INDEX kept_idx" >>$work/out/kept_other.txt 2>&1
SELECT 'rebuilt with other options: ' || kept_check('kept');
CREATE TABLE kept_cfg AS SELECT * FROM kept;
CREATE INDEX kept_cfg_idx ON kept_cfg USING zelto (m) WITH (fp_ord_size = 12, fp_any_size = 6, fp_tau_size = 4);
SELECT 'index of other options: ' || kept_check('kept_cfg');
SELECT 'the first index again: ' || kept_check('kept');
SELECT 'the other again: ' || kept_check('kept_cfg');
BEGIN;
SELECT 'in a transaction: ' || kept_check('kept');
INSERT INTO kept VALUES $fresh;
SELECT 'inserted in it: ' || kept_check('kept');
DELETE FROM kept WHERE m LIKE '%[Ge]%' OR m LIKE '%[Se]%';
SELECT 'deleted in it: ' || kept_check('kept');
DELETE FROM kept;
SELECT 'all deleted in it: ' || kept_check('kept');
ROLLBACK;
SELECT 'rolled back: ' || kept_check('kept');
SQL
) || fail "kept scans: $out"
[ ! -s "$work/out/kept_other.txt" ] || fail "kept scans: the other session: $(cat "$work/out/kept_other.txt")"
expected="first: same same same same same same same same same same same same same same
again: same same same same same same same same same same same same same same
another session inserted: same same found found found found found same same same same same same same
this session inserted: same same found found found found found same same same same same same same
after REINDEX: same same found found found found found same same same same same same same
after TRUNCATE: same same same same same same same same same same same same same same
inserted after TRUNCATE: same same found found found found found same same same same same same same
new index of the name: same same found found found found found same same same same same same same
in the transaction that made the table: same same same same same same same same same same same same same same
truncated in that transaction: same same found found found found found same same same same same same same
two sections: same same same same same same
two sections, decoded: 0
two sections, no candidates: same
rows of the first section deleted: found same same same same same
candidates in the last section: found
failures: failed failed failed, failed failed failed
after failed queries: same same found found found found found same same same same same same same
two sections after failed queries: found same same same same same
rebuilt with other options: same same found found found found found same same same same same same same
index of other options: same same found found found found found same same same same same same same
the first index again: same same found found found found found same same same same same same same
the other again: same same found found found found found same same same same same same same
in a transaction: same same found found found found found same same same same same same same
inserted in it: same same found found found found found same same same same same same same
deleted in it: same same same found found same same same same same same same same same
all deleted in it: same same same same same same same same same same same same same same
rolled back: same same found found found found found same same same same same same same"
[ "$out" = "$expected" ] || fail "kept scans: $out"
echo "kept scans: one session's scans follow the other sessions' inserts, deletes, REINDEX, TRUNCATE and a new index"

# 7. A batch that fills the last section goes on in a new one: every kind answers as the per-row functions
#    and the index is sound.
psql_at $p_port "CREATE TABLE edge AS SELECT m, true AS good FROM src, generate_series(1, 50) LIMIT 62500;
CREATE INDEX edge_idx ON edge USING zelto (m) WITH (nthreads = 4)" >/dev/null || fail "edge: setup"
before=$(psql_at $p_port "SELECT getindexstructurescount('edge_idx'::regclass)")
psql_at $p_port "INSERT INTO edge SELECT m, true FROM src, generate_series(1, 2)" >/dev/null || fail "edge: insert"
after=$(psql_at $p_port "SELECT getindexstructurescount('edge_idx'::regclass)")
[ "$before" -lt 64000 ] && [ "$after" -gt 64000 ] || fail "edge: the batch went from $before to $after structures"
out=$(psql_at $p_port "SELECT kept_check('edge', '%::sub') || ' ' || kept_check('edge', '%::sim')") || fail "edge: $out"
# every query kind the kept check runs must answer as the per-row functions
[ -n "$out" ] && [ -z "$(echo "$out" | tr ' ' '\n' | grep -vx same)" ] || fail "edge: $out"
if [ -n "$testmodule" ]; then
  verify_index "a batch across sections" $p_port edge_idx "SELECT count(*) FROM edge WHERE getmass(m) IS NOT NULL" >/dev/null
fi
echo "a batch across sections ($before to $after structures): every kind answers as the per-row functions"

# 8. Writers at once into an index prepared on worker threads: each statement goes in several commits, the
#    workers preparing one part while the part before it is written, and the other writers' dictionaries
#    come in between.
psql_at $p_port "CREATE TABLE par (m text, good boolean);
CREATE INDEX par_idx ON par USING zelto (m) WITH (nthreads = 4)" >/dev/null || fail "parts: setup"
concurrent_writers "INSERT INTO par SELECT m, getmass(m) IS NOT NULL FROM src, generate_series(1, 12) WHERE line % 3 = 0" \
  "INSERT INTO par SELECT m, getmass(m) IS NOT NULL FROM src, generate_series(1, 12) WHERE line % 3 = 1" \
  "INSERT INTO par SELECT m || '.CCO', getmass(m || '.CCO') IS NOT NULL FROM src, generate_series(1, 12) WHERE line % 3 = 2"
out=$(psql_at $p_port "SELECT kept_check('par', '%::sub') || ' ' || kept_check('par', '%::exact') || ' ' || kept_check('par', '%::sim')") ||
  fail "parts: $out"
[ -n "$out" ] && [ -z "$(echo "$out" | tr ' ' '\n' | grep -vx same)" ] || fail "parts: $out"
if [ -n "$testmodule" ]; then
  verify_index "parts" $p_port par_idx "SELECT count(*) FROM par WHERE good" >/dev/null
fi
echo "three writers in parts ($(psql_at $p_port "SELECT count(*) FROM par") rows): every kind answers as the per-row functions"

check_logs "inconsistent page|PANIC|TRAP|terminated by signal"
echo "index scenarios passed"
