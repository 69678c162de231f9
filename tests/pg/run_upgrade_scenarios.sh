#!/usr/bin/env bash
# pg_upgrade of a cluster with molecule and reaction indexes, to new clusters of the same server version:
#   1. an old cluster with a database holding molecule indexes over text and bytea, a reaction index (renamed
#      and rebuilt concurrently), an unlogged table's index and changed configuration rows, and a second
#      database with the extension and no index; every search kind answers as the per-row functions;
#   2. without zelto_upgrade_prepare(), pg_upgrade stops in its restore (the reserved schema name) and the old
#      cluster answers as before; zelto_upgrade_prepare() sets the shadow tables aside: the indexes answer as
#      before, a new index build is refused with a message naming zelto_upgrade_finish(), and pg_upgrade
#      --check passes;
#   3. pg_upgrade in copy mode into a new cluster; zelto_upgrade_finish() there: the same relations with the
#      same shadow tables (each again an internal part of its index, with no owner record), the same
#      configuration in tables and index pages, the same answers; rows inserted afterwards are found, a
#      REINDEX works and a dropped index takes its shadow tables along;
#   4. an index dropped in the old cluster while set aside keeps its shadow tables until zelto_upgrade_finish()
#      there gives the upgrade up and drops them (everything else as before); rebuilt, prepared again, and
#      pg_upgrade in link mode into a third cluster: the same checks.
# The clusters live in a temporary directory, listen only on a private Unix socket and are stopped on every
# exit path. As root they run as a dedicated user (initdb and pg_upgrade refuse root).
set -euo pipefail
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"

p_port=5851 s_port=5852 schema=ix min_messages=warning
scenario_init zelto-upgrade
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
start_primary
pg_psql $p_port postgres -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE plain" -c "\\c plain" -c "CREATE EXTENSION zelto" >/dev/null ||
  fail "the database without indexes"
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 \
  -v smi="$work/drug_like.smi" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup: $(grep -m3 -E 'ERROR|WARNING' "$work/setup.log")"
SET client_min_messages = warning;
CREATE SCHEMA ix;
CREATE EXTENSION zelto SCHEMA ix;
CREATE EXTENSION pageinspect;
SET search_path = ix, public;
UPDATE zelto_config SET cvalue = '100' WHERE cname = 'SIM_SCREENING_PASS_MARK';
INSERT INTO zelto_tau_config VALUES (4, 'S', 'N');
CREATE TABLE src (line serial, m text, id text);
COPY src (m, id) FROM :'smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01');
CREATE TABLE corpus (id serial PRIMARY KEY, m text);
INSERT INTO corpus (m) SELECT m FROM src WHERE line <= 700 ORDER BY line;
CREATE INDEX corpus_idx ON corpus USING zelto (m);
INSERT INTO corpus (m) SELECT m FROM src WHERE line > 700 AND line <= 720 ORDER BY line;
CREATE TABLE rxn (id serial PRIMARY KEY, r text);
INSERT INTO rxn (r) SELECT a.m || '>>' || b.m FROM src a JOIN src b ON b.line = a.line + 1 WHERE a.line <= 300 ORDER BY a.line;
INSERT INTO rxn (r) SELECT a.m || '.' || b.m || '>>' || c.m FROM src a JOIN src b ON b.line = a.line + 1
   JOIN src c ON c.line = a.line + 2 WHERE a.line % 5 = 0 AND a.line <= 300 ORDER BY a.line;
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);
ALTER INDEX rxn_idx RENAME TO rxn_renamed;
REINDEX INDEX CONCURRENTLY rxn_renamed;
CREATE SCHEMA other;
CREATE TABLE other.bin (id serial PRIMARY KEY, m bytea);
INSERT INTO other.bin (m) SELECT compactmolecule(m, false) FROM src WHERE line % 7 = 0 ORDER BY line;
CREATE INDEX bin_idx ON other.bin USING zelto (m);
CREATE UNLOGGED TABLE ulog (id serial PRIMARY KEY, m text);
INSERT INTO ulog (m) SELECT m FROM src WHERE line % 11 = 0 ORDER BY line;
CREATE INDEX ulog_idx ON ulog USING zelto (m);
-- a table of its own owner, whose shadow tables are that owner's
CREATE ROLE chemist;
GRANT USAGE ON SCHEMA ix TO chemist;
CREATE TABLE owned (id serial PRIMARY KEY, m text);
INSERT INTO owned (m) SELECT m FROM src WHERE line % 13 = 0 ORDER BY line;
CREATE INDEX owned_idx ON owned USING zelto (m);
ALTER TABLE owned OWNER TO chemist;

-- The search cases: a table and a condition on it.
CREATE TABLE cases (n serial, tab text, cond text);
INSERT INTO cases (tab, cond) VALUES
   ('ix.corpus', $$m @ ('c1ccccc1', '')::sub$$), ('ix.corpus', $$m @ ('c1ccncc1', '')::sub$$),
   ('ix.corpus', $$m @ ('c1[o,s]ncn1', '')::smarts$$), ('ix.corpus', $$m @ ('CN1CCN(C)CC1', 'TAU')::sub$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 8), '')::exact$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 9), 'TAU')::exact$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 710), '')::exact$$),
   ('ix.corpus', $$m @ ('>=', 'C20 N3')::gross$$), ('ix.corpus', $$m > '300'::mass AND m < '400'::mass$$),
   ('ix.corpus', $$m @ (0.4, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('ix.rxn', $$r @ ('c1ccncc1>>', '')::rsub$$), ('ix.rxn', $$r @ ('>>C(=O)N', '')::rsub$$),
   ('ix.rxn', $$r @ ('[#7;R]>>[#8]', '')::rsmarts$$), ('ix.rxn', $$r @ ((SELECT r FROM ix.rxn WHERE id = 8), '')::rexact$$),
   ('ix.rxn', $$r @ ((SELECT r FROM ix.rxn WHERE id = 305), 'ALL')::rexact$$),
   ('other.bin', $$m @ ('c1ccccc1', '')::sub$$), ('other.bin', $$m @ ((SELECT m FROM ix.src WHERE line = 14), '')::exact$$),
   ('other.bin', $$m @ ('<=', 'C10')::gross$$), ('other.bin', $$m < '250'::mass$$),
   ('ix.ulog', $$m @ ('c1ccccc1', '')::sub$$), ('ix.ulog', $$m @ ('>=', 'C15')::gross$$),
   ('ix.owned', $$m @ ('c1ccccc1', '')::sub$$), ('ix.owned', $$m @ ((SELECT m FROM ix.src WHERE line = 26), '')::exact$$);


-- The relations of the database by name and OID: each shadow table with the index it is an internal part of
-- (through its link), its owner, whether an owner record ties it to a role, and its rows; the tables of
-- pg_zelto that are no index's.
CREATE FUNCTION rows_of(tab regclass) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE n bigint;
BEGIN
   EXECUTE format('SELECT count(*) FROM %s', tab) INTO n;
   RETURN n;
END $$;
CREATE FUNCTION index_of(shadow oid) RETURNS regclass LANGUAGE sql AS $$
   SELECT e.refobjid::regclass FROM pg_depend d
   JOIN pg_class l ON l.oid = d.refobjid AND l.relkind = 'i'
   JOIN pg_depend e ON e.objid = l.oid AND e.deptype = 'i' AND e.classid = 'pg_class'::regclass AND e.refclassid = 'pg_class'::regclass
   WHERE d.objid = shadow AND d.deptype = 'i' AND d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
$$;
CREATE FUNCTION relations() RETURNS SETOF text LANGUAGE sql AS $$
   SELECT format('%s %s %s.%s', c.oid, c.relkind, n.nspname, c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast', 'pg_zelto') AND n.nspname NOT LIKE 'pg_temp%'
     AND n.nspname NOT LIKE 'pg_toast_temp%'
   UNION ALL
   SELECT format('%s %s pg_zelto.%s of %s, owner %s, %s owner records, %s rows', c.oid, c.relkind, c.relname, index_of(c.oid),
                 c.relowner::regrole, (SELECT count(*) FROM pg_shdepend s WHERE s.classid = 'pg_class'::regclass AND s.objid = c.oid
                                       AND s.deptype = 'o'), rows_of(c.oid))
   FROM pg_class c WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r' AND c.relname LIKE '%shadow%'
     AND c.relname <> 'shadow_anchor'
   UNION ALL
   SELECT format('pg_zelto: %s tables of no index', count(*)) FROM pg_class c
   WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r' AND c.relname LIKE '%shadow%'
     AND c.relname <> 'shadow_anchor' AND index_of(c.oid) IS NULL
   ORDER BY 1
$$;
SQL
carried_answer_sql | pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -f - >>"$work/setup.log" 2>&1 ||
  fail "setup: answer(): $(grep -m3 -E 'ERROR|WARNING' "$work/setup.log")"
echo "setup: $(psql_at $p_port "SELECT count(*) FROM corpus") molecules, $(psql_at $p_port "SELECT count(*) FROM rxn") reactions"

answers() { # port, per-row check: one line per case
  pg_psql "$1" scenarios -At -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -c "SET client_min_messages = warning" \
    -c "SELECT n || ' ' || answer(tab, cond, $2) FROM cases ORDER BY n"
}
state() { # port, file: the relations and the configuration
  psql_at "$1" "SELECT relations()" >"$2"
  psql_at "$1" "SELECT configuration()" >>"$2"
}
run_in() { # port, database, SQL: its one value
  pg_psql "$1" "$2" -At -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -c "$3"
}
upgrade() { # new data directory, further pg_upgrade options
  local new=$1; shift
  "${run_as[@]}" "$bindir/initdb" -D "$new" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb_new.log" 2>&1 ||
    fail "initdb $new"
  (cd "$work" && "${run_as[@]}" "$bindir/pg_upgrade" -b "$bindir" -B "$bindir" -d "$primary" -D "$new" -p $p_port -P $s_port \
     -s "$sock" -U postgres --no-sync --retain "$@") >"$work/out/pg_upgrade_$(basename "$new").txt" 2>&1 ||
    fail "pg_upgrade $*: $(tail -20 "$work/out/pg_upgrade_$(basename "$new").txt"; cat "$new"/pg_upgrade_output.d/*/log/pg_upgrade_dump_*.log 2>/dev/null | grep -m5 -E 'ERROR|FATAL')"
  [ "${1:-}" = --check ] && return
  # the dumps and restores of the databases, without a warning (a dependency loop, say)
  if cat "$new"/pg_upgrade_output.d/*/log/pg_upgrade_dump_*.log | grep -E "^(pg_dump|pg_restore): (warning|error)|WARNING|ERROR|dependency loop"; then
    fail "pg_upgrade $*: the dump or restore warns"
  fi
  [ "$(ls "$new"/pg_upgrade_output.d/*/log/pg_upgrade_dump_*.log | wc -l)" -ge 4 ] || fail "pg_upgrade $*: no dump logs"
}
check_upgraded() { # label, new data directory
  local label=$1 new=$2 out
  standby=$new # stopped on every exit path
  start "$new" $s_port "$work/$label.log"
  out=$(run_in $s_port scenarios "SELECT zelto_upgrade_finish()") || fail "$label: zelto_upgrade_finish(): $out"
  echo "$label: $out"
  out=$(run_in $s_port plain "SELECT zelto_upgrade_finish(); SELECT to_regnamespace('pg_zelto') IS NOT NULL") &&
    [ "$out" = "0 shadow tables and links are parts of their indexes again, those of 0 dropped indexes are gone
t" ] || fail "$label: the database without indexes: $out"
  state $s_port "$work/out/state_$label.txt"
  diff "$work/out/state_before.txt" "$work/out/state_$label.txt" >"$work/out/state_diff.txt" ||
    fail "$label: other relations or configuration: $(head -20 "$work/out/state_diff.txt")"
  mine=$(answers $s_port true)
  [ "$mine" = "$original" ] || fail "$label answers otherwise: $(diff <(echo "$original") <(echo "$mine") | head -10)"
  echo "$label: the same $(grep -c . "$work/out/state_$label.txt") relations, shadow tables and configuration lines, the same answers"
  # the upgraded cluster goes on: inserts, a rebuild, a drop
  out=$(run_in $s_port scenarios "INSERT INTO corpus (m) VALUES ('c1ccccc1C(=O)NC1CC1'); INSERT INTO rxn (r) VALUES ('CC(=O)O.NC1CC1>>CC(=O)NC1CC1');
    SELECT string_agg(answer(tab, cond, true), ' ') FROM (VALUES ('ix.corpus', \$\$m @ ('c1ccccc1C(=O)NC1CC1', '')::exact\$\$),
      ('ix.rxn', \$\$r @ ('CC(=O)O.NC1CC1>>CC(=O)NC1CC1', '')::rexact\$\$)) v(tab, cond)")
  [[ "$out" =~ ^1:[0-9a-f]{32}\ 1:[0-9a-f]{32}$ ]] || fail "$label: the rows inserted after the upgrade: $out"
  run_in $s_port scenarios "REINDEX INDEX other.bin_idx" >/dev/null || fail "$label: REINDEX"
  out=$(run_in $s_port scenarios "SELECT answer(tab, cond, true) FROM cases WHERE tab = 'other.bin' AND n = (SELECT min(n) FROM cases WHERE tab = 'other.bin')")
  [[ "$out" =~ ^[1-9][0-9]*:[0-9a-f]{32}$ ]] || fail "$label: after REINDEX: $out"
  out=$(run_in $s_port scenarios "DROP INDEX ulog_idx; SELECT count(*) FILTER (WHERE c.relname LIKE 'ulog_idx%') || ' '
    || count(*) FILTER (WHERE c.relname LIKE 'link%') FROM pg_class c WHERE c.relnamespace = 'pg_zelto'::regnamespace")
  [ "$out" = "0 4" ] || fail "$label: after DROP INDEX, shadow relations of the index and links: $out"
  echo "$label: inserts are found, REINDEX rebuilds, DROP INDEX takes the shadow tables along"
  "${run_as[@]}" "$bindir/pg_ctl" -D "$new" -m fast -w stop >/dev/null || fail "$label: stop"
  if grep -E "inconsistent page|PANIC|TRAP|terminated by signal" "$work/$label.log"; then fail "$label: the server log reports problems"; fi
}

# 1. The old cluster as it is.
original=$(answers $p_port true)
if echo "$original" | grep -v -E '^[0-9]+ [0-9]+:[0-9a-f]{32}$'; then fail "the old cluster does not answer as the per-row functions"; fi
echo "old cluster: every case answers as the per-row functions ($(echo "$original" | awk -F'[ :]' '{printf "%s ", $2}'))"
state $p_port "$work/out/state_before.txt"
grep -q "^pg_zelto: 0 tables of no index$" "$work/out/state_before.txt" || fail "shadow tables of no index: $(cat "$work/out/state_before.txt")"
grep -q "pg_zelto.owned_idx_shadow of owned_idx, owner chemist, 0 owner records" "$work/out/state_before.txt" ||
  fail "the shadow tables of owned_idx: $(grep owned_idx "$work/out/state_before.txt")"

# Without the shadow tables set aside, the run stops in the restore, before it changes the old cluster.
stop_primary fast
"${run_as[@]}" "$bindir/initdb" -D "$work/new_refused" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb_new.log" 2>&1 ||
  fail "initdb"
(cd "$work" && "${run_as[@]}" "$bindir/pg_upgrade" -b "$bindir" -B "$bindir" -d "$primary" -D "$work/new_refused" -p $p_port -P $s_port \
   -s "$sock" -U postgres --no-sync --link) >"$work/out/pg_upgrade_refused.txt" 2>&1 && fail "pg_upgrade without zelto_upgrade_prepare() ran"
grep -h -m1 'unacceptable schema name "pg_zelto"' "$work"/new_refused/pg_upgrade_output.d/*/log/pg_upgrade_dump_*.log >"$work/out/refused.txt" ||
  fail "pg_upgrade without zelto_upgrade_prepare(): $(tail -5 "$work/out/pg_upgrade_refused.txt")"
rm -rf "$work/new_refused"
start "$primary" $p_port "$work/primary.log"
[ "$(answers $p_port true)" = "$original" ] || fail "the old cluster answers otherwise after the refused upgrade"
echo "without zelto_upgrade_prepare(): the restore stops ($(sed 's/.*ERROR: *//' "$work/out/refused.txt")), the old cluster answers as before"

# 2. Set aside.
prepare() {
  local out
  out=$(run_in $p_port scenarios "SELECT zelto_upgrade_prepare()") || fail "zelto_upgrade_prepare(): $out"
  [ "$out" = "9 shadow tables of 5 indexes are set aside for pg_upgrade" ] || fail "zelto_upgrade_prepare() says: $out"
  echo "prepare: $out"
  run_in $p_port plain "SELECT zelto_upgrade_prepare()" >/dev/null || fail "zelto_upgrade_prepare() without indexes"
  [ "$(answers $p_port true)" = "$original" ] || fail "the prepared cluster answers otherwise"
  out=$(run_in $p_port scenarios "CREATE INDEX ON src USING zelto (m)" 2>&1) && fail "a build while prepared succeeded"
  [[ "$out" == *"the shadow tables are set aside for pg_upgrade (schema zelto_upgrading): run zelto_upgrade_finish() first"* ]] ||
    fail "a build while prepared: $out"
  echo "prepared: the same answers; a new build is refused"
}
prepare
stop_primary fast
upgrade "$work/new_copy" --check
grep -q "Clusters are compatible" "$work/out/pg_upgrade_new_copy.txt" || fail "pg_upgrade --check: $(tail -5 "$work/out/pg_upgrade_new_copy.txt")"
rm -rf "$work/new_copy"
echo "pg_upgrade --check: the clusters are compatible"

# 3. Copy mode.
began=$(date +%s)
upgrade "$work/new_copy" # copy mode, the default
echo "pg_upgrade (copy mode): $(($(date +%s) - began)) s"
check_upgraded copy "$work/new_copy"

# 4. The old cluster gives the upgrade up (an index dropped while set aside leaves its tables to the finish),
# and is prepared again for link mode.
start "$primary" $p_port "$work/primary.log"
out=$(run_in $p_port scenarios "DROP INDEX owned_idx; SELECT count(*) FROM pg_class c WHERE c.relnamespace = 'zelto_upgrading'::regnamespace
  AND c.relkind = 'r' AND c.relname LIKE 'owned_idx%'")
[ "$out" = 2 ] || fail "an index dropped while set aside: $out of its shadow tables are left"
out=$(run_in $p_port scenarios "SELECT zelto_upgrade_finish()") || fail "zelto_upgrade_finish() in the old cluster: $out"
[ "$out" = "11 shadow tables and links are parts of their indexes again, those of 1 dropped indexes are gone" ] ||
  fail "zelto_upgrade_finish() in the old cluster says: $out"
run_in $p_port plain "SELECT zelto_upgrade_finish()" >/dev/null || fail "zelto_upgrade_finish() without indexes"
state $p_port "$work/out/state_given_up.txt"
diff <(grep -v owned_idx "$work/out/state_before.txt") "$work/out/state_given_up.txt" >"$work/out/state_diff.txt" ||
  fail "the old cluster after giving up: $(head -20 "$work/out/state_diff.txt")"
echo "old cluster: $out; everything else as before"
run_in $p_port scenarios "CREATE INDEX owned_idx ON owned USING zelto (m)" >/dev/null || fail "a build after giving up"
[ "$(answers $p_port true)" = "$original" ] || fail "the old cluster answers otherwise after giving up"
state $p_port "$work/out/state_before.txt"
prepare
stop_primary fast
began=$(date +%s)
upgrade "$work/new_link" --link
echo "pg_upgrade --link: $(($(date +%s) - began)) s"
check_upgraded link "$work/new_link"

echo "upgrade scenarios passed"
