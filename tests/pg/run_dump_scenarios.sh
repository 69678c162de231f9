#!/usr/bin/env bash
# Dump and restore of a database with molecule and reaction indexes, on the installed extension:
#   1. a database with a molecule index (renamed, rebuilt concurrently twice), a reaction index (renamed,
#      its table rebuilt concurrently), a molecule index over bytea in a second schema under the same name
#      as the first one had, and an unlogged table's index; rows inserted after the builds;
#   2. pg_dump in plain and custom format, restored with psql and pg_restore into new databases: neither
#      the dumps nor the restores warn, and the dumps hold no shadow table;
#   3. each restored database has the same relations (its indexes' shadow tables aside, which are compared
#      by count, rows and indexes; none is left over) and answers every search kind as the original,
#      which answers as the per-row functions;
#   4. a second dump, of each restored database, equals the first;
#   5. the configuration changed before the builds (a changed default row and an added one in each table)
#      is dumped, restored before the indexes are built, and every restored index stores the
#      configuration of the original.
# The cluster lives in a temporary directory, listens only on a private Unix socket and is stopped on every
# exit path. As root it runs as a dedicated user (initdb refuses root).
set -euo pipefail
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"

p_port=6031 s_port=6032 schema=ix min_messages=warning
scenario_init zelto-dump
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 \
  -v smi="$work/drug_like.smi" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup: $(grep -m3 -E 'ERROR|WARNING' "$work/setup.log")"
SET client_min_messages = warning;
CREATE SCHEMA ix;
CREATE EXTENSION zelto SCHEMA ix;
CREATE EXTENSION pageinspect;
SET search_path = ix, public;
UPDATE zelto_config SET cvalue = '100' WHERE cname = 'SIM_SCREENING_PASS_MARK';
INSERT INTO zelto_config VALUES ('nthreads', '2');
UPDATE zelto_tau_config SET tau_end = 'N,O,S' WHERE rule_idx = 3;
INSERT INTO zelto_tau_config VALUES (4, 'S', 'N');
CREATE TABLE src (line serial, m text, id text);
COPY src (m, id) FROM :'smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01');
CREATE TABLE corpus (id serial PRIMARY KEY, m text);
INSERT INTO corpus (m) SELECT m FROM src WHERE line <= 900 ORDER BY line;
CREATE INDEX corpus_idx ON corpus USING zelto (m);
ALTER INDEX corpus_idx RENAME TO corpus_renamed;
REINDEX INDEX CONCURRENTLY corpus_renamed;
INSERT INTO corpus (m) SELECT m FROM src WHERE line > 900 AND line <= 1000 ORDER BY line;
REINDEX INDEX CONCURRENTLY corpus_renamed;
INSERT INTO corpus (m) SELECT m FROM src WHERE line > 1000 AND line <= 1020 ORDER BY line;
INSERT INTO corpus (m) VALUES (NULL);
-- pairs "A>>B" of neighbouring lines, and triples "A.B>>C" on every fifth line
CREATE TABLE rxn (id serial PRIMARY KEY, r text);
INSERT INTO rxn (r) SELECT a.m || '>>' || b.m FROM src a JOIN src b ON b.line = a.line + 1 WHERE a.line <= 400 ORDER BY a.line;
INSERT INTO rxn (r) SELECT a.m || '.' || b.m || '>>' || c.m FROM src a JOIN src b ON b.line = a.line + 1
   JOIN src c ON c.line = a.line + 2 WHERE a.line % 5 = 0 AND a.line <= 400 ORDER BY a.line;
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);
ALTER INDEX rxn_idx RENAME TO rxn_renamed;
REINDEX TABLE CONCURRENTLY rxn;
INSERT INTO rxn (r) SELECT a.m || '>>' || b.m FROM src a JOIN src b ON b.line = a.line + 1
   WHERE a.line > 400 AND a.line <= 420 ORDER BY a.line;
-- the same index name in another schema, over compact molecules
CREATE SCHEMA other;
CREATE TABLE other.bin (id serial PRIMARY KEY, m bytea);
INSERT INTO other.bin (m) SELECT compactmolecule(m, false) FROM src WHERE line % 7 = 0 ORDER BY line;
CREATE INDEX corpus_idx ON other.bin USING zelto (m);
CREATE UNLOGGED TABLE ulog (id serial PRIMARY KEY, m text);
INSERT INTO ulog (m) SELECT m FROM src WHERE line % 11 = 0 ORDER BY line;
CREATE INDEX ulog_idx ON ulog USING zelto (m);

-- The search cases: a table and a condition on it.
CREATE TABLE cases (n serial, tab text, cond text);
INSERT INTO cases (tab, cond) VALUES
   ('ix.corpus', $$m @ ('c1ccccc1', '')::sub$$), ('ix.corpus', $$m @ ('c1ccncc1', '')::sub$$),
   ('ix.corpus', $$m @ ('c1[o,s]ncn1', '')::smarts$$), ('ix.corpus', $$m @ ('CN1CCN(C)CC1', 'TAU')::sub$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 8), '')::exact$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 9), 'TAU')::exact$$),
   ('ix.corpus', $$m @ ((SELECT m FROM ix.src WHERE line = 1010), '')::exact$$),
   ('ix.corpus', $$m @ ('>=', 'C20 N3')::gross$$), ('ix.corpus', $$m > '300'::mass AND m < '400'::mass$$),
   ('ix.corpus', $$m @ (0.4, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('ix.rxn', $$r @ ('c1ccncc1>>', '')::rsub$$), ('ix.rxn', $$r @ ('>>C(=O)N', '')::rsub$$),
   ('ix.rxn', $$r @ ('[#7;R]>>[#8]', '')::rsmarts$$), ('ix.rxn', $$r @ ((SELECT r FROM ix.rxn WHERE id = 8), '')::rexact$$),
   ('ix.rxn', $$r @ ((SELECT r FROM ix.rxn WHERE id = 405), 'ALL')::rexact$$),
   ('other.bin', $$m @ ('c1ccccc1', '')::sub$$), ('other.bin', $$m @ ((SELECT m FROM ix.src WHERE line = 14), '')::exact$$),
   ('other.bin', $$m @ ('<=', 'C10')::gross$$), ('other.bin', $$m < '250'::mass$$),
   ('ix.ulog', $$m @ ('c1ccccc1', '')::sub$$), ('ix.ulog', $$m @ ('>=', 'C15')::gross$$);


-- The relations of the database: its own by name; the shadow tables of each zelto index (each an internal
-- part of its first index, which is one of the zelto index) by count, rows, columns and indexes, since their
-- names follow the history of the index; and the tables of pg_zelto that are no index's.
CREATE FUNCTION rows_of(tab regclass) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE n bigint;
BEGIN
   EXECUTE format('SELECT count(*) FROM %s', tab) INTO n;
   RETURN n;
END $$;
CREATE FUNCTION shadow_tables(idx oid) RETURNS SETOF oid LANGUAGE sql AS $$
   SELECT c.oid FROM pg_class c
   JOIN pg_depend d ON d.objid = c.oid AND d.deptype = 'i' AND d.classid = 'pg_class'::regclass
                    AND d.refclassid = 'pg_class'::regclass
   JOIN pg_class l ON l.oid = d.refobjid AND l.relkind = 'i'
   JOIN pg_depend e ON e.objid = l.oid AND e.deptype = 'i' AND e.classid = 'pg_class'::regclass
                    AND e.refclassid = 'pg_class'::regclass AND e.refobjid = idx
   WHERE c.relkind = 'r' AND c.relnamespace = 'pg_zelto'::regnamespace
$$;
CREATE FUNCTION relations() RETURNS SETOF text LANGUAGE sql AS $$
   SELECT format('%s %s.%s', c.relkind, n.nspname, c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast', 'pg_zelto') AND n.nspname NOT LIKE 'pg_temp%'
     AND n.nspname NOT LIKE 'pg_toast_temp%'
   UNION ALL
   SELECT format('shadow of %s: %s', i.oid::regclass,
                 (SELECT string_agg(format('%s columns, %s rows, %s indexes', c.relpersistence, c.relnatts, rows_of(c.oid),
                                           (SELECT count(*) FROM pg_index x WHERE x.indrelid = c.oid)), '; ' ORDER BY c.relnatts)
                  FROM pg_class c WHERE c.oid IN (SELECT shadow_tables(i.oid))))
   FROM pg_class i JOIN pg_am a ON a.oid = i.relam AND a.amname = 'zelto'
   UNION ALL
   SELECT format('pg_zelto: %s relations, %s tables of no index', count(*),
                 count(*) FILTER (WHERE c.relkind = 'r' AND c.relname <> 'shadow_anchor' AND NOT EXISTS (SELECT 1 FROM pg_class i JOIN pg_am a ON a.oid = i.relam
                    AND a.amname = 'zelto' WHERE c.oid IN (SELECT shadow_tables(i.oid)))))
   FROM pg_class c WHERE c.relnamespace = 'pg_zelto'::regnamespace
   ORDER BY 1
$$;
SQL
carried_answer_sql | pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -f - >>"$work/setup.log" 2>&1 ||
  fail "setup: answer(): $(grep -m3 -E 'ERROR|WARNING' "$work/setup.log")"
echo "setup: $(psql_at $p_port "SELECT count(*) FROM corpus") molecules, $(psql_at $p_port "SELECT count(*) FROM rxn") reactions"

answers() { # port, database, per-row check: one line per case
  pg_psql "$1" "$2" -At -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -c "SET client_min_messages = warning" \
    -c "SELECT n || ' ' || answer(tab, cond, $3) FROM cases ORDER BY n"
}
configuration() { # port, database
  pg_psql "$1" "$2" -At -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -c "SELECT configuration()"
}
relations() { # port, database
  pg_psql "$1" "$2" -At -q -v ON_ERROR_STOP=1 -c "SET search_path = ix, public" -c "SELECT relations()"
}
dump() { # database, format, file: no message, no shadow table in it
  "${run_as[@]}" "$bindir/pg_dump" -h "$sock" -p $p_port -U postgres -d "$1" -F "$2" -f "$3" 2>"$work/out/dump_$1_$2.txt" ||
    fail "pg_dump $1 -F $2: $(cat "$work/out/dump_$1_$2.txt")"
  [ ! -s "$work/out/dump_$1_$2.txt" ] || fail "pg_dump $1 -F $2 says: $(cat "$work/out/dump_$1_$2.txt")"
}
no_shadow() { # plain dump
  if grep -n -E "^(CREATE (UNLOGGED )?TABLE|COPY|CREATE (UNIQUE )?INDEX|ALTER TABLE|CREATE SCHEMA).*(pg_zelto|_shadow)" "$1" | head -5 | grep .; then
    fail "the dump $1 holds shadow tables"
  fi
}
same_dump() { # two plain dumps: equal but for the random keys of \restrict
  diff <(grep -v -E '^\\(un)?restrict ' "$1") <(grep -v -E '^\\(un)?restrict ' "$2") >"$work/out/dump_diff.txt" ||
    fail "the dumps $1 and $2 differ: $(head -20 "$work/out/dump_diff.txt")"
}

original=$(answers $p_port scenarios true)
if echo "$original" | grep -v -E '^[0-9]+ [0-9]+:[0-9a-f]{32}$'; then fail "the original does not answer as the per-row functions"; fi
echo "original: every case answers as the per-row functions ($(echo "$original" | awk -F'[ :]' '{printf "%s ", $2}'))"
relations $p_port scenarios >"$work/out/relations_original.txt"
configuration $p_port scenarios >"$work/out/configuration_original.txt"
grep -q "^config SIM_SCREENING_PASS_MARK = 100$" "$work/out/configuration_original.txt" ||
  fail "the original's configuration was not changed: $(head -20 "$work/out/configuration_original.txt")"
grep -q "^pg_zelto: .*, 0 tables of no index$" "$work/out/relations_original.txt" ||
  fail "the original has shadow tables of no index: $(grep pg_zelto: "$work/out/relations_original.txt")"

# 2. Dumps in both formats, restores into new databases.
dump scenarios p "$work/out/dump.sql"
dump scenarios c "$work/out/dump.custom"
no_shadow "$work/out/dump.sql"
pg_psql $p_port postgres -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE restored_plain" -c "CREATE DATABASE restored_custom" >/dev/null
pg_psql $p_port restored_plain -q -v ON_ERROR_STOP=1 -f "$work/out/dump.sql" >"$work/out/restore_plain.txt" 2>&1 ||
  fail "restore of the plain dump: $(grep -m3 -E 'ERROR|FATAL' "$work/out/restore_plain.txt")"
"${run_as[@]}" "$bindir/pg_restore" -h "$sock" -p $p_port -U postgres -d restored_custom --exit-on-error "$work/out/dump.custom" \
  >"$work/out/restore_custom.txt" 2>&1 || fail "pg_restore: $(head -5 "$work/out/restore_custom.txt")"
for f in restore_plain restore_custom; do
  if grep -E "WARNING|ERROR" "$work/out/$f.txt"; then fail "$f warns"; fi
done
echo "dumps and restores: no message, no shadow table in the dump"

# 3. and 4. Each restored database: the same relations, the same answers, the same dump.
for db in restored_plain restored_custom; do
  relations $p_port $db >"$work/out/relations_$db.txt"
  diff "$work/out/relations_original.txt" "$work/out/relations_$db.txt" >"$work/out/relations_diff.txt" ||
    fail "$db has other relations: $(cat "$work/out/relations_diff.txt")"
  configuration $p_port $db >"$work/out/configuration_$db.txt"
  diff "$work/out/configuration_original.txt" "$work/out/configuration_$db.txt" >"$work/out/configuration_diff.txt" ||
    fail "$db has another configuration: $(cat "$work/out/configuration_diff.txt")"
  mine=$(answers $p_port $db false)
  [ "$mine" = "$original" ] || fail "$db answers otherwise: $(diff <(echo "$original") <(echo "$mine") | head -10)"
  dump $db p "$work/out/dump_$db.sql"
  same_dump "$work/out/dump.sql" "$work/out/dump_$db.sql"
  echo "$db: the same $(wc -l <"$work/out/relations_$db.txt") relations and shadow sets, the same configuration in its tables and indexes, the same answers, the same dump"
done

if grep -E "inconsistent page|PANIC|TRAP|terminated by signal" "$work/primary.log"; then fail "the server log reports problems"; fi
echo "dump scenarios passed"
