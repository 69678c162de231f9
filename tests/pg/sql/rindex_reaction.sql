-- Reaction index: every indexed search answers as the per-row functions do.
CREATE SCHEMA rindex_reaction;
CREATE EXTENSION zelto SCHEMA rindex_reaction;
SET search_path = rindex_reaction, public;

-- Molecules: the first drug-like SMILES and the PubChem SD records as SMILES, without the extension
-- (its atom numbers would not hold inside a reaction).
CREATE TABLE mols (n serial, m text);
CREATE TABLE smi_lines (line serial, m text, id text);
\copy smi_lines (m, id) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE sdf_lines (n serial, l text);
\copy sdf_lines (l) FROM 'data/pubchem_200.sdf' WITH (FORMAT csv, DELIMITER E'\x02', QUOTE E'\x01')
INSERT INTO mols (m) SELECT m FROM smi_lines WHERE line <= 240 ORDER BY line;
SET client_min_messages = error;
INSERT INTO mols (m)
SELECT split_part(smiles(string_agg(coalesce(l, ''), E'\n' ORDER BY n) || E'\n'), ' ', 1)
FROM (SELECT n, l, count(*) FILTER (WHERE l = '$$$$') OVER (ORDER BY n ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS rec
      FROM sdf_lines) s
WHERE l IS DISTINCT FROM '$$$$' AND rec < 60 GROUP BY rec ORDER BY rec;
RESET client_min_messages;
DELETE FROM mols WHERE m IS NULL;

-- Reactions: triples "A.B>>C" and pairs "A>>B" of those molecules, some of them again as Rxnfiles and
-- mapped, rows that cannot be loaded and NULLs.
CREATE TABLE rxn (line serial, r text, kind text);
INSERT INTO rxn (r, kind)
SELECT a.m || '.' || b.m || '>>' || c.m, 'triple' FROM mols a JOIN mols b ON b.n = a.n + 1 JOIN mols c ON c.n = a.n + 2
WHERE a.n % 3 = 1 ORDER BY a.n;
INSERT INTO rxn (r, kind)
SELECT a.m || '>>' || b.m, 'pair' FROM mols a JOIN mols b ON b.n = a.n + 1 WHERE a.n % 4 = 2 ORDER BY a.n;
INSERT INTO rxn (r, kind) SELECT rxnfile(r), 'rxnfile' FROM rxn WHERE line % 5 = 0 ORDER BY line;
SET client_min_messages = error;
INSERT INTO rxn (r, kind)
SELECT aam(r, 'DISCARD'), 'mapped' FROM (SELECT r FROM rxn WHERE kind = 'pair' ORDER BY length(r), line LIMIT 12) s;
RESET client_min_messages;
INSERT INTO rxn (r, kind) VALUES ('CC>>C1CC', 'bad'), (NULL, 'null'), ('not a reaction', 'bad'), (NULL, 'null'),
   ('CCO>>CC=O', 'small'), ('CC=O.N>>CC(=O)N', 'small'), ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'small');
-- Reactions that differ from each other only in their catalysts, or in what one condition word of exact
-- search compares: stereo, isotopes, charges, maps and the reacting centres the maps give.
CREATE TABLE variants (r text);
INSERT INTO variants VALUES ('CCO>[Pd]>CC=O'), ('CCO>[Pt]>CC=O'), ('CCO>CCN>CC=O'), ('CCO>CC(C)(C)N>CC=O'),
   ('CCO>CCN.[Pd]>CC=O'), ('CCO>[Pd].CCN>CC=O'), ('CCO>CC[NH3+]>CC=O'), ('C[C@H](N)O>>CC(N)=O'),
   ('C[C@@H](N)O>>CC(N)=O'), ('CC(N)O>>CC(N)=O'), ('[13CH3][C@H](N)O>>CC(N)=O'), ('C[C@H]([NH3+])O>>CC(N)=O'),
   ('[CH3:1][OH:2]>>[CH2:2]=[O:1]'), ('[CH3:1][OH:2]>>[CH2:1]=O'), ('CO>>C=O'), ('[CH3:1][OH:2]>[Pd]>[CH2:1]=[O:2]');
INSERT INTO rxn (r, kind) SELECT r, 'variant' FROM variants;
ALTER TABLE rxn ADD COLUMN good boolean;
SET client_min_messages = error;
UPDATE rxn SET good = r IS NOT NULL AND rsmiles(r) IS NOT NULL;
RESET client_min_messages;
VACUUM FULL rxn;
SELECT kind, good, count(*) > 0 AS present FROM rxn GROUP BY 1, 2 ORDER BY 1, 2;

-- One WARNING per row that cannot be loaded, naming its ctid; none for the NULLs.
CREATE INDEX ridx ON rxn USING zelto (r reaction);

-- The condition's ctids through the index (which the planner must pick unforced) and through the per-row
-- functions; their WARNINGs for unreadable rows are not shown.
CREATE FUNCTION compare(cond text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   by_index tid[];
   by_row tid[];
BEGIN
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT ctid FROM rxn WHERE ' || cond INTO plan;
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE ' || cond INTO by_index;
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   PERFORM set_config('client_min_messages', 'error', true);
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE good AND (' || cond || ')' INTO by_row;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   PERFORM set_config('client_min_messages', 'notice', true);
   RETURN CASE WHEN plan NOT LIKE 'Index Scan using %' THEN 'no index scan: ' || plan
               WHEN by_index IS DISTINCT FROM by_row THEN format('DIFFERENT: index %s, per row %s', cardinality(by_index), cardinality(by_row))
               ELSE format('same, %s rows', coalesce(cardinality(by_row), 0)) END;
END $$;

CREATE TABLE probes AS
SELECT (SELECT r FROM rxn WHERE kind = 'triple' ORDER BY line LIMIT 1 OFFSET 4) AS triple5,
       (SELECT r FROM rxn WHERE kind = 'rxnfile' ORDER BY line LIMIT 1 OFFSET 2) AS rxnfile3,
       (SELECT r FROM rxn WHERE kind = 'mapped' ORDER BY line LIMIT 1) AS mapped1,
       (SELECT r FROM rxn WHERE kind = 'pair' ORDER BY line LIMIT 1 OFFSET 3) AS pair4;

CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond)
SELECT c FROM probes, LATERAL (VALUES
   ($$r @ ('c1ccccc1>>', '')::rsub$$),
   ($$r @ ('>>c1ccncc1', '')::rsub$$),
   ($$r @ ('C(=O)N>>C(=O)N', '')::rsub$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', '')::rsub$$),
   ($$r @ ('C=O>>', '')::rsub$$),
   ($$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ($$r @ ('[c;r6]1[c;r6][c;r6][c;r6][c;r6][c;r6]1>>[Cl,Br]', '')::rsmarts$$),
   (format('r @ (%L, %L)::rexact', triple5, '')),
   (format('r @ (%L, %L)::rexact', triple5, 'ALL')),
   (format('r @ (%L, %L)::rexact', triple5, '-STE')),
   (format('r @ (%L, %L)::rexact', rxnfile3, '')),
   (format('r @ (%L, %L)::rexact', mapped1, '')),
   (format('r @ (%L, %L)::rexact', mapped1, '-AAM')),
   (format('r @ (%L, %L)::rexact', pair4, 'ALL')),
   ($$r @ ('CCO>>CC=O', '')::rexact$$),
   ($$r @ ('CCO>>CC=O', '')::rexact AND r @ ('C>>', '')::rsub$$),
   ($$r @ ('C=O>>', '')::rsub AND r @ ('CCO>>CC=O', '')::rexact$$)) AS v(c);

-- Rxnfile queries are shown by their kind only: their header holds the time they were written.
SELECT n, regexp_replace(replace(left(cond, 70), E'\n', ' '), '\$RXN.*', 'Rxnfile ...') AS cond, compare(cond) FROM cases ORDER BY n;

-- The shadow table: one row per indexed reaction, recorded as part of the index, with its hash index only.
SELECT (SELECT count(*) FROM pg_zelto.ridx_shadow) AS shadow_rows,
       (SELECT count(*) FROM rxn WHERE good) AS good_rows,
       (SELECT count(DISTINCT tid_map) FROM pg_zelto.ridx_shadow) AS distinct_rows,
       (SELECT count(*) FROM pg_zelto.ridx_shadow WHERE ex_hash < 0) > 0 AS negative_hashes;
-- recorded on the index through its link
SELECT c.relname, c.relpersistence, e.deptype
FROM pg_depend d JOIN pg_depend e ON e.refobjid = d.objid AND e.classid = 'pg_class'::regclass JOIN pg_class c ON c.oid = e.objid
WHERE d.refobjid = 'ridx'::regclass AND d.classid = 'pg_class'::regclass AND d.deptype = 'i' ORDER BY 1;
SELECT indexname, indexdef LIKE '%USING hash (ex_hash)' AS on_hash FROM pg_indexes WHERE tablename LIKE 'ridx_shadow%' ORDER BY 1;
SELECT count(*) AS shadow_hash_tables FROM pg_class WHERE relname = 'ridx_shadow_hash';

-- Every stored hash is the core's hash of its reaction as a signed integer; a query hash of 3000000000 is
-- searched as the value such a hash is stored as.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE FUNCTION core_hash(text) RETURNS integer AS :'zelto_test_module', 'zelto_test_rindex_core_hash' LANGUAGE C STRICT;
CREATE FUNCTION hash_condition(bigint) RETURNS text AS :'zelto_test_module', 'zelto_test_rindex_hash_condition' LANGUAGE C STRICT;
SELECT count(*) AS rows, count(*) FILTER (WHERE s.ex_hash = core_hash(x.r)) AS equal_to_core
FROM pg_zelto.ridx_shadow s JOIN rxn x ON x.ctid = s.tid_map;
SELECT h, hash_condition(h) FROM unnest(ARRAY[0, 1, 2147483647, 2147483648, 3000000000, 4294967295]::bigint[]) AS h;
-- The stored reaction records carry no coordinates and no similarity bit count.
CREATE FUNCTION record_extras(regclass) RETURNS text AS :'zelto_test_module', 'zelto_test_rindex_extras' LANGUAGE C STRICT;
SELECT record_extras('ridx') AS "structures xyz_bytes sim_bits";

-- Reactions whose hashes are equal without being equal reactions: only the equal one is returned.
CREATE TABLE collide AS
SELECT s1.tid_map AS a, s2.tid_map AS b FROM pg_zelto.ridx_shadow s1 JOIN pg_zelto.ridx_shadow s2 ON s1.ex_hash = s2.ex_hash AND s1.tid_map < s2.tid_map
JOIN rxn r1 ON r1.ctid = s1.tid_map JOIN rxn r2 ON r2.ctid = s2.tid_map
WHERE NOT _rexact_internal(r1.r, r2.r, '') LIMIT 1;
SELECT count(*) AS colliding_pairs FROM collide;
SET enable_seqscan = off;
SELECT count(*) FILTER (WHERE x.ctid = c.a) AS equal_found, count(*) FILTER (WHERE x.ctid = c.b) AS other_found
FROM collide c, rxn x WHERE x.r @ ((SELECT r FROM rxn WHERE ctid = c.a), '')::rexact;
RESET enable_seqscan;

-- An operator class that offers strategy 4 to a reaction index.
CREATE FUNCTION rstrange(text, rsub) RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS 'BEGIN RETURN true; END';
CREATE OPERATOR ~~~ (LEFTARG = text, RIGHTARG = rsub, PROCEDURE = rstrange);
CREATE OPERATOR CLASS reaction_strange FOR TYPE text USING zelto AS
   OPERATOR 1 @ (text, rsub), OPERATOR 4 ~~~ (text, rsub), FUNCTION 1 matchrsub(text, rsub);
CREATE TABLE strange (r text);
INSERT INTO strange VALUES ('CCO>>CC=O');
CREATE INDEX strange_idx ON strange USING zelto (r reaction_strange);
SET enable_seqscan = off;
SELECT count(*) FROM strange WHERE r ~~~ ('C>>', '')::rsub;
SELECT count(*) FROM strange WHERE r @ ('C>>', '')::rsub;
-- NULL keys and NULL columns match nothing.
SELECT count(*) FROM rxn WHERE r @ NULL::rsub;
SELECT count(*) FROM rxn WHERE r @ (NULL, '')::rexact;
SELECT count(*) FROM rxn WHERE r @ ('C>>', NULL)::rsub;
RESET enable_seqscan;

-- Dropping the index drops its shadow table; REINDEX fills a new one.
CREATE INDEX ridx_again ON strange USING zelto (r reaction);
SELECT count(*) FROM pg_zelto.ridx_again_shadow;
DROP INDEX ridx_again;
SELECT count(*) AS left_over FROM pg_class WHERE relname LIKE 'ridx_again_shadow%';
REINDEX INDEX strange_idx;
SELECT count(*) AS rebuilt_rows FROM pg_zelto.strange_idx_shadow;

-- Deleted rows leave the index; single inserts join it, a bad one with its WARNING, a NULL silently.
DELETE FROM rxn WHERE line % 7 = 0;
-- FREEZE waits for a page that another backend has pinned (the background writer) instead of
-- leaving its dead rows, so that the inserts below take the same free slots every run.
VACUUM (FREEZE) rxn;
INSERT INTO rxn (r, kind, good) VALUES ('c1ccccc1CCN>>c1ccccc1CCNC(=O)C', 'new', true), ('CCO>>CC=O', 'new', true), (NULL, 'new', false),
   ('CC>>C1CC', 'new', false);
INSERT INTO rxn (r, kind, good) SELECT r, 'copy', good FROM rxn WHERE line BETWEEN 20 AND 30 AND good;
SELECT n, compare(cond) FROM cases ORDER BY n;
-- Catalyst-only differences and every condition word of exact search on the reactions that tell them
-- apart (inserted again, so that the index holds them from its build and from single inserts), once the
-- index has seen the build, deletes, VACUUM and inserts.
INSERT INTO rxn (r, kind, good) SELECT r, 'variant', true FROM variants;
CREATE TABLE word_cases (n serial, cond text);
INSERT INTO word_cases (cond) VALUES
   ($$r @ ('CCO>[Pd]>CC=O', '')::rexact$$),
   ($$r @ ('CCO>[Pd]>CC=O', 'NONE')::rexact$$),
   ($$r @ ('CCO>[Pd]>CC=O', 'ELE')::rexact$$),
   ($$r @ ('CCO>CCN>CC=O', 'ALL')::rexact$$),
   ($$r @ ('CCO>CCN>CC=O', 'ALL -AAM -RCT')::rexact$$),
   ($$r @ ('CCO>CCN>CC=O', '-ELE')::rexact$$),
   ($$r @ ('CCO>CCN.[Pd]>CC=O', '')::rexact$$),
   -- each condition word on the reactions that tell them apart
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'ALL')::rexact$$),
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'NONE')::rexact$$),
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'ELE')::rexact$$),
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'MAS')::rexact$$),
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'STE')::rexact$$),
   ($$r @ ('C[C@H](N)O>>CC(N)=O', 'ALL -STE')::rexact$$),
   ($$r @ ('[13CH3][C@H](N)O>>CC(N)=O', 'MAS')::rexact$$),
   ($$r @ ('C[C@H]([NH3+])O>>CC(N)=O', 'ELE STE')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'ALL')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'AAM')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'RCT')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'AAM RCT')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'ALL -AAM')::rexact$$),
   ($$r @ ('[CH3:1][OH:2]>>[CH2:1]=[O:2]', 'ALL -RCT')::rexact$$),
   ($$r @ ('CO>>C=O', 'AAM')::rexact$$),
   -- substructure and SMARTS with catalysts in query and target
   ($$r @ ('CCO>[Pd]>', '')::rsub$$),
   ($$r @ ('[#6][#8]>[#46]>[#6]=[#8]', '')::rsmarts$$);
SELECT n, replace(left(cond, 70), E'\n', ' ') AS cond, compare(cond) FROM word_cases ORDER BY n;

-- A new backend reads the same index.
\c -
SET search_path = rindex_reaction, public;
SELECT n, compare(cond) FROM cases ORDER BY n;

-- A renamed index still finds its shadow table, and so does its concurrent rebuild.
ALTER INDEX ridx RENAME TO ridx_renamed;
SELECT string_agg(DISTINCT split_part(compare(cond), ',', 1), ' ') AS renamed FROM cases;
REINDEX INDEX CONCURRENTLY ridx_renamed;
SELECT string_agg(DISTINCT split_part(compare(cond), ',', 1), ' ') AS reindexed FROM cases;
-- Dropping it leaves none of its tables behind.
DROP INDEX ridx_renamed;
SELECT count(*) AS left_behind FROM pg_class WHERE relname LIKE 'ridx%';

-- Builds with nthreads 1, 0 and 4 write the same pages and the same shadow rows: LSNs, the shadow table's
-- OID and the configuration page aside.
CREATE EXTENSION pageinspect;
CREATE FUNCTION pages_digest(idx regclass) RETURNS text LANGUAGE sql AS $$
   SELECT md5(string_agg(CASE WHEN b = 0 THEN substr(p, 9, 51) || substr(p, 68) ELSE substr(p, 9) END, ''::bytea ORDER BY b)::text)
   FROM generate_series(0, pg_relation_size(idx) / 8192 - 1) AS b, LATERAL get_raw_page(idx::text, b::int) AS p
   WHERE b <> 1
$$;
CREATE FUNCTION shadow_digest(shadow regclass) RETURNS text LANGUAGE plpgsql AS $$
DECLARE a text;
BEGIN
   EXECUTE format('SELECT md5(string_agg(format(''%%s %%s %%s'', b_id, tid_map, ex_hash), '','' ORDER BY b_id)) FROM %s', shadow) INTO a;
   RETURN a;
END $$;
CREATE TABLE threads_rxn AS SELECT r FROM rxn ORDER BY line;
SET client_min_messages = error;
CREATE INDEX threads_1 ON threads_rxn USING zelto (r reaction) WITH (nthreads = 1);
CREATE INDEX threads_0 ON threads_rxn USING zelto (r reaction) WITH (nthreads = 0);
CREATE INDEX threads_4 ON threads_rxn USING zelto (r reaction) WITH (nthreads = 4);
RESET client_min_messages;
SELECT i, pages_digest(i::regclass) = pages_digest('threads_1') AS same_pages,
       shadow_digest(('pg_zelto.' || i || '_shadow')::regclass) = shadow_digest('pg_zelto.threads_1_shadow') AS same_shadow,
       (SELECT count(*) FROM pg_zelto.threads_1_shadow) AS shadow_rows
FROM unnest(ARRAY['threads_0', 'threads_4']) AS i ORDER BY i;

-- An unlogged table: the index and its shadow table are unlogged too.
CREATE UNLOGGED TABLE rxn_ulog AS SELECT r FROM rxn WHERE good ORDER BY line LIMIT 20;
CREATE INDEX rxn_ulog_idx ON rxn_ulog USING zelto (r reaction);
SELECT relname, relpersistence FROM pg_class WHERE relname LIKE 'rxn_ulog_idx%' ORDER BY 1;
SET enable_seqscan = off;
SELECT count(*) = (SELECT count(*) FROM rxn_ulog WHERE _rsub_internal('C=O>>', r, '')) AS same_rsub FROM rxn_ulog WHERE r @ ('C=O>>', '')::rsub;
RESET enable_seqscan;

-- A bytea column with the reaction_bytea class.
CREATE TABLE rxn_bin AS SELECT convert_to(r, 'UTF8') AS r, good FROM rxn WHERE good ORDER BY line LIMIT 60;
CREATE INDEX rxn_bin_idx ON rxn_bin USING zelto (r reaction_bytea);
SET enable_seqscan = off;
SELECT count(*) = (SELECT count(*) FROM rxn_bin WHERE _rsub_internal('C=O>>', r, '')) AS same_rsub FROM rxn_bin WHERE r @ ('C=O>>', '')::rsub;
SELECT count(*) AS exact_rows FROM rxn_bin WHERE r @ ((SELECT r FROM rxn WHERE good ORDER BY line LIMIT 1), '')::rexact;
RESET enable_seqscan;

SET client_min_messages = warning;
DROP EXTENSION pageinspect;
DROP SCHEMA rindex_reaction CASCADE;
