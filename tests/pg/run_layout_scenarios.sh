#!/usr/bin/env bash
# Index storage that grows with the index, on the installed extension:
#   1. sizes: the index of an empty table stays under 1 MB, and that of the drug-like set under 2 MB with its
#      shadow tables;
#   2. an index of the layout that earlier versions wrote (data/old_layout_index.gz: full sections only, over
#      the 30 rows of data/drug_like_30.smi in file order) put in place of a fresh index over the same rows:
#      the shadow tables agree with it, every search kind answers as the per-row functions, single and
#      batched inserts keep its layout, and REINDEX writes the growing one, small again;
#   3. an index built on an empty table and grown by single and batched inserts across the boundaries of its
#      sections, then deleted from and vacuumed, crash-restarted during inserts and replicated: every kind
#      answers as the per-row functions after each step, the index passes the test module's consistency checks
#      (sections of one capacity after the other) and the standby answers as the primary.
set -euo pipefail
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"
[ -n "$testmodule" ] || { echo "the layout scenarios need --test-module" >&2; exit 2; }

p_port=6031 s_port=6032 schema=lx min_messages=error
scenario_init zelto-layout
cut -f1 "$datadir/drug_like.smi" >"$work/drug_like.smi"
cut -f1 "$datadir/drug_like_30.smi" >"$work/drug_like_30.smi"
gzip -dc "$datadir/old_layout_index.gz" >"$work/old_index"
chmod 644 "$work/drug_like.smi" "$work/drug_like_30.smi"
mkdir -p "$work/lib" && cp "$testmodule" "$work/lib/zelto_test.so"
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -v smi="$work/drug_like.smi" -v smi30="$work/drug_like_30.smi" \
  -v lib="$work/lib/zelto_test.so" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup: $(tail -n 5 "$work/setup.log")"
SET client_min_messages = error;
-- the tables are small: every search is to go through the index
ALTER DATABASE scenarios SET enable_seqscan = off;
ALTER DATABASE scenarios SET enable_bitmapscan = off;
CREATE SCHEMA lx;
CREATE EXTENSION zelto SCHEMA lx;
CREATE EXTENSION pageinspect;
SET search_path = lx, public;
CREATE FUNCTION index_verify(regclass) RETURNS text AS :'lib', 'zelto_test_index_verify' LANGUAGE C STRICT;
-- the index's bytes with its shadow tables (and their indexes)
CREATE FUNCTION zelto_bytes(idx regclass) RETURNS bigint LANGUAGE sql AS $$
   SELECT pg_relation_size(idx) + coalesce((SELECT sum(pg_total_relation_size(c.oid)) FROM pg_class c
      WHERE c.relkind = 'r' AND c.relname LIKE replace(idx::text, '_', '\_') || '\_shadow%'), 0)::bigint $$;
-- meta word n of an index
CREATE FUNCTION meta_word(idx regclass, n int) RETURNS int LANGUAGE sql AS $$
   SELECT CASE WHEN (page_header(p)).lower < 28 + 4 * n THEN 0 ELSE
      get_byte(p, 24 + 4 * n) | (get_byte(p, 25 + 4 * n) << 8) | (get_byte(p, 26 + 4 * n) << 16) | (get_byte(p, 27 + 4 * n) << 24) END
   FROM get_raw_page(idx::text, 0) AS p $$;
CREATE TABLE src (line serial, m text);
COPY src (m) FROM :'smi' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02');
CREATE TABLE kept (n serial, m text, good boolean DEFAULT true);
COPY kept (m) FROM :'smi30' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02');
CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond) VALUES
   ($$m @ ('c1ccccc1', '')::sub$$), ($$m @ ('c1ccncc1', '')::sub$$), ($$m @ ('[#7]-[#6](=O)', '')::smarts$$),
   ($$m @ ('CN1CCN(C)CC1', 'TAU')::sub$$), ($$m @ ((SELECT m FROM kept WHERE n = 8), '')::exact$$),
   ($$m @ ((SELECT m FROM kept WHERE n = 20), 'TAU')::exact$$), ($$m @ ('>=', 'C20 N3')::gross$$),
   ($$m > '300'::mass AND m < '400'::mass$$), ($$m @ (0.5, 1, 'CCOc1cc(CN2CCC(Nc3nc4cc(Cl)c(S(N)(=O)=O)cc4o3)CC2)ccc1OC', 'tanimoto')::sim$$);
SQL

# 1. Sizes of the index of an empty table and of the drug-like set, shadow tables included.
psql_at $p_port "CREATE TABLE empty (m text); CREATE INDEX empty_idx ON empty USING zelto (m);
  CREATE TABLE drugs AS SELECT m FROM src ORDER BY line; CREATE INDEX drugs_idx ON drugs USING zelto (m)" >/dev/null ||
  fail "sizes: setup"
sizes=$(psql_at $p_port "SELECT pg_relation_size('empty_idx') || ' ' || zelto_bytes('empty_idx') || ' ' || zelto_bytes('drugs_idx')
  || ' ' || (SELECT count(*) FROM drugs)")
read -r empty_index empty_bytes drug_bytes drug_rows <<<"$sizes"
[ "$empty_index" -lt 1048576 ] || fail "the index of an empty table takes $empty_index bytes"
[ "$drug_bytes" -lt 2097152 ] || fail "the index of $drug_rows molecules takes $drug_bytes bytes with its shadow tables"
verify_index "drug-like set" $p_port drugs_idx "SELECT count(*) FROM drugs WHERE getmass(m) IS NOT NULL" >/dev/null
echo "sizes: empty table $((empty_index / 1024)) kB ($((empty_bytes / 1024)) kB with the shadow tables), $drug_rows molecules $((drug_bytes / 1024)) kB with them"

# 2. An index of the earlier layout over the rows of kept, in place of the one just built.
psql_at $p_port "CREATE INDEX kept_idx ON kept USING zelto (m); CHECKPOINT" >/dev/null || fail "kept: build"
path=$(psql_at $p_port "SELECT pg_relation_filepath('kept_idx')")
stop_primary fast
# the shadow tables' OIDs (meta words 9 and 10) are this cluster's
dd if="$primary/$path" of="$work/old_index" bs=1 skip=60 seek=60 count=8 conv=notrunc status=none
cp "$work/old_index" "$primary/$path"
[ ${#run_as[@]} -gt 0 ] && chown "$test_user" "$primary/$path"
start "$primary" $p_port "$work/primary.log"
create_compare kept
out=$(psql_at $p_port "SELECT meta_word('kept_idx', 11) || ' ' || pg_relation_size('kept_idx') / 8192 || ' ' || meta_word('kept_idx', 1)")
[ "$out" = "0 4013 30" ] || fail "the earlier layout's index reads as layout, blocks, structures: $out"
verify_index "earlier layout" $p_port kept_idx "SELECT count(*) FROM kept"
# the shadow rows of this cluster's build name the positions of the same rows in the earlier index
agree=$(psql_at $p_port "SELECT count(*) FROM pg_zelto.kept_idx_shadow s JOIN kept k ON k.ctid = s.tid_map
  AND s.b_id = format('(0,%s)', k.n - 1)::tid")
[ "$agree" = 30 ] || fail "the shadow tables agree with $agree rows of kept"
check_all "earlier layout" $p_port
psql_at $p_port "INSERT INTO kept (m) SELECT m FROM src WHERE line BETWEEN 31 AND 40" >/dev/null
for i in $(seq 41 45); do psql_at $p_port "INSERT INTO kept (m) SELECT m FROM src WHERE line = $i" >/dev/null; done
out=$(psql_at $p_port "SELECT meta_word('kept_idx', 11) || ' ' || meta_word('kept_idx', 6)")
[ "$out" = "0 1" ] || fail "inserts into the earlier layout give layout and sections $out"
verify_index "earlier layout after inserts" $p_port kept_idx "SELECT count(*) FROM kept"
check_all "earlier layout after inserts" $p_port
psql_at $p_port "REINDEX INDEX kept_idx" >/dev/null
out=$(psql_at $p_port "SELECT meta_word('kept_idx', 11) || ' ' || (zelto_bytes('kept_idx') < 1048576)")
[ "$out" = "1 true" ] || fail "REINDEX of the earlier layout gives layout and small size: $out"
verify_index "rebuilt" $p_port kept_idx "SELECT count(*) FROM kept"
check_all "rebuilt" $p_port

# 3. Built empty, grown by single and batched inserts, deleted from, crashed, replicated.
psql_at $p_port "CREATE TABLE grown (n serial, m text, good boolean DEFAULT true);
  CREATE INDEX grown_idx ON grown USING zelto (m)" >/dev/null || fail "grown: setup"
psql_at $p_port "DROP FUNCTION compare(text)" >/dev/null
create_compare grown
start_standby layout_standby
for i in $(seq 1 100); do echo "INSERT INTO grown (m) SELECT m FROM src WHERE line = $i;"; done >"$work/singles.sql"
chmod 644 "$work/singles.sql"
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -c "SET search_path = lx, public" -f "$work/singles.sql" >/dev/null ||
  fail "grown: single inserts"
verify_index "single inserts" $p_port grown_idx "SELECT count(*) FROM grown WHERE getmass(m) IS NOT NULL"
check_all "single inserts" $p_port
psql_at $p_port "INSERT INTO grown (m) SELECT m FROM src WHERE line > 100; INSERT INTO grown (m) SELECT m FROM src, generate_series(1, 3)" >/dev/null ||
  fail "grown: batches"
verify_index "batches" $p_port grown_idx "SELECT count(*) FROM grown WHERE getmass(m) IS NOT NULL"
check_all "batches" $p_port
sections=$(psql_at $p_port "SELECT meta_word('grown_idx', 6)")
[ "$sections" -ge 6 ] || fail "grown: $sections sections"
psql_at $p_port "DELETE FROM grown WHERE n % 5 = 0 OR n BETWEEN 60 AND 200" >/dev/null
psql_at $p_port "VACUUM grown" >/dev/null
verify_index "deleted and vacuumed" $p_port grown_idx "SELECT count(*) FROM grown WHERE getmass(m) IS NOT NULL"
check_all "deleted and vacuumed" $p_port
crash_during "INSERT INTO grown (m) SELECT m FROM src, generate_series(1, 20)" 1.5
psql_at $p_port "INSERT INTO grown (m) SELECT m FROM src WHERE line = 5" >/dev/null
psql_at $p_port "VACUUM (INDEX_CLEANUP ON) grown" >/dev/null
verify_index "after a crash" $p_port grown_idx "SELECT count(*) FROM grown WHERE getmass(m) IS NOT NULL"
check_all "after a crash" $p_port
wait_for_replay
same_answers "the standby" $s_port "the primary" scenarios
verify_index "standby" $s_port grown_idx "SELECT count(*) FROM grown WHERE getmass(m) IS NOT NULL" >/dev/null
echo "grown in $(psql_at $p_port "SELECT meta_word('grown_idx', 6)") sections ($sections after the batches): the standby answers as the primary"

check_logs "inconsistent page|PANIC|TRAP|terminated by signal"
echo "layout scenarios passed"
