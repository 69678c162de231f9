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
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"

p_port=6021 s_port=6022 schema=ix min_messages=error
scenario_init zelto-rindex
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 \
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
CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond) VALUES
   ($$r @ ('c1ccncc1>>', '')::rsub$$), ($$r @ ('>>C(=O)N', '')::rsub$$), ($$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ($$r @ ((SELECT r FROM src WHERE line = 8), '')::rexact$$), ($$r @ ((SELECT r FROM src WHERE line = 9), 'ALL')::rexact$$);
SQL
create_compare rxn

start_standby rindex_standby

# 1. Four connections inserting at once.
concurrent_writers "INSERT INTO rxn SELECT r, true FROM src WHERE line % 4 = 1" \
  "INSERT INTO rxn SELECT r, true FROM src WHERE line % 4 = 2" \
  "INSERT INTO rxn SELECT r, true FROM src WHERE line % 4 = 3" \
  "INSERT INTO rxn VALUES ('CC>>C1CC', false), (NULL, false), ('CCO>>CC=O', true)"
check_all "four writers" $p_port

# 2. Inserts killed by an immediate stop, restart, VACUUM.
crash_during "INSERT INTO rxn SELECT r, true FROM src, generate_series(1, 5)" 1.5
psql_at $p_port "INSERT INTO rxn VALUES ('CC=O.N>>CC(=O)N', true)"
psql_at $p_port "VACUUM rxn"
check_all "after a crash" $p_port
counted=$(psql_at $p_port "SELECT reltuples::bigint = (SELECT count(*) FROM rxn WHERE good) FROM pg_class WHERE relname = 'rxn_idx'")
[ "$counted" = t ] || fail "the index does not count the indexable rows after the crash"
echo "after a crash: the index counts the $(psql_at $p_port "SELECT count(*) FROM rxn WHERE good") indexable rows"

# 3. The standby answers as the primary.
wait_for_replay
check_all "standby" $s_port
same_answers "the standby" $s_port "the primary" scenarios -v ON_ERROR_STOP=1

# 4. Progress and cancels.
psql_at $p_port "CREATE TABLE big AS SELECT r FROM src, generate_series(1, 30)"
cancelled_build "CREATE INDEX big_idx ON big USING zelto (r reaction)"
timed_out build 3 -c "SET statement_timeout = '1s'" -c "CREATE INDEX big_idx ON big USING zelto (r reaction)"

psql_at $p_port "CREATE TABLE scan AS SELECT r FROM src, generate_series(1, 10)"
psql_at $p_port "CREATE INDEX scan_idx ON scan USING zelto (r reaction)"
timed_out scan 1 -c "SET statement_timeout = '100ms'" -c "SET enable_seqscan = off" \
  -c "SELECT count(*) FROM scan WHERE r @ ('C>>C', '')::rsub"

check_logs "inconsistent page|PANIC|TRAP|terminated by signal"
echo "reaction index scenarios passed"
