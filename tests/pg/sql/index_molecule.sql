-- Molecule index: every indexed search answers as the per-row functions do.
CREATE SCHEMA index_molecule;
CREATE EXTENSION zelto SCHEMA index_molecule;
SET search_path = index_molecule, public;

-- The corpus (an empty line of the SD file comes as NULL): drug-like SMILES, the PubChem SD records, two rows that cannot be loaded and NULLs.
CREATE TABLE corpus (line serial, m text, id text);
\copy corpus (m, id) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE sdf_lines (n serial, l text);
\copy sdf_lines (l) FROM 'data/pubchem_200.sdf' WITH (FORMAT csv, DELIMITER E'\x02', QUOTE E'\x01')
INSERT INTO corpus (m, id)
SELECT string_agg(coalesce(l, ''), E'\n' ORDER BY n) || E'\n', 'sdf'
FROM (SELECT n, l, count(*) FILTER (WHERE l = '$$$$') OVER (ORDER BY n ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS rec
      FROM sdf_lines) s
WHERE l IS DISTINCT FROM '$$$$' GROUP BY rec ORDER BY rec;
INSERT INTO corpus (m, id) VALUES ('C1CC', 'bad'), (NULL, 'null'), ('not a molecule', 'bad'), (NULL, 'null');
-- Structures that differ from each other only in what one condition word of exact search compares: stereo,
-- isotopes, charges, other components, explicit hydrogens.
CREATE TABLE variants (m text);
INSERT INTO variants VALUES ('C[C@H](N)C(=O)O'), ('C[C@@H](N)C(=O)O'), ('CC(N)C(=O)O'), ('[13CH3][C@H](N)C(=O)O'),
   ('C[C@H]([NH3+])C(=O)[O-]'), ('C[C@H](N)C(=O)O.Cl'), ('[2H]C([2H])([2H])[C@H](N)C(=O)O'),
   ('[H]OC(=O)[C@@H](N([H])[H])C'), ('C/C=C/C(=O)O'), ('C/C=C\C(=O)O'), ('CC=CC(=O)O'), ('CC=CC(=O)[O-].[Na+]');
INSERT INTO corpus (m, id) SELECT m, 'variant' FROM variants;
-- Rows the per-row functions can read.
ALTER TABLE corpus ADD COLUMN good boolean;
SET client_min_messages = error;
UPDATE corpus SET good = m IS NOT NULL AND smiles(m) IS NOT NULL;
RESET client_min_messages;
VACUUM FULL corpus;
SELECT id = 'sdf' AS sdf, id IN ('bad', 'null') AS odd, count(*) FROM corpus GROUP BY 1, 2 ORDER BY 1, 2;

-- One WARNING per row that cannot be loaded, naming its ctid; none for the NULLs.
CREATE INDEX corpus_idx ON corpus USING zelto (m);


-- The condition's ctids through the index (which the planner must pick unforced) and through the per-row
-- functions over the rows they can read; their WARNINGs for unreadable rows are not shown. in_order: the index's
-- ctids as it returns them, which must be the table's order.
CREATE FUNCTION compare(cond text, tbl text DEFAULT 'corpus', readable text DEFAULT 'good', in_order boolean DEFAULT false)
RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   by_index tid[];
   by_row tid[];
BEGIN
   EXECUTE format('EXPLAIN (COSTS OFF) SELECT ctid FROM %s WHERE ', tbl) || cond INTO plan;
   IF in_order THEN
      EXECUTE format('SELECT array_agg(ctid) FROM (SELECT ctid FROM %s WHERE ', tbl) || cond || ') s' INTO by_index;
   ELSE
      EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %s WHERE ', tbl) || cond INTO by_index;
   END IF;
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   PERFORM set_config('client_min_messages', 'error', true);
   EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %s WHERE %s AND (', tbl, readable) || cond || ')' INTO by_row;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   PERFORM set_config('client_min_messages', 'notice', true);
   RETURN CASE WHEN plan NOT LIKE 'Index Scan using %' THEN 'no index scan: ' || plan
               WHEN by_index IS DISTINCT FROM by_row THEN format('DIFFERENT: index %s, per row %s', cardinality(by_index), cardinality(by_row))
               ELSE format('same%s, %s rows', CASE WHEN in_order THEN ' order' ELSE '' END, coalesce(cardinality(by_row), 0)) END;
END $$;

-- Bounds that occur in the corpus: the mass of a stored structure and the score of one of them.
CREATE TABLE probes AS
SELECT (SELECT getmass(m)::text FROM corpus WHERE line = 7) AS mass7,
       (SELECT getsimilarity(m, 'c1ccccc1C(=O)N', 'tanimoto')::text FROM corpus WHERE line = 12) AS score12,
       (SELECT gross(m) FROM corpus WHERE line = 3) AS gross3,
       (SELECT m FROM corpus WHERE line = 20) AS smiles20,
       (SELECT m FROM corpus WHERE line = 3) AS salt3,
       (SELECT m FROM corpus WHERE id = 'sdf' ORDER BY line LIMIT 1 OFFSET 5) AS sdf5;

CREATE TABLE cases (n serial, cond text);
INSERT INTO cases (cond)
SELECT c FROM probes, LATERAL (VALUES
   ($$m @ ('c1ccccc1', '')::sub$$),
   ($$m @ ('c1ccncc1', '')::sub$$),
   ($$m @ ('C(=O)O', '')::sub$$),
   ($$m @ ('Oc1ccccc1', 'TAU')::sub$$),
   ($$m @ ('c1[o,s]ncn1', '')::smarts$$),
   ($$m @ ('[#7;R]~[#6](=O)', '')::smarts$$),
   (format('m @ (%L, %L)::exact', smiles20, '')),
   (format('m @ (%L, %L)::exact', smiles20, 'ALL')),
   (format('m @ (%L, %L)::exact', smiles20, '-FRA')),
   (format('m @ (%L, %L)::exact', smiles20, 'TAU')),
   (format('m @ (%L, %L)::exact', sdf5, '')),
   (format('m @ (%L, %L)::exact', salt3, '')),
   (format('m @ (%L, %L)::exact', salt3, '-FRA')),
   (format('m @ (%L, %L)::gross', '=', gross3)),
   ($$m @ ('>=', 'C20 N3 O2')::gross$$),
   ($$m @ ('<=', 'C12 H20 N3 O3')::gross$$),
   ($$m @ ('>=', 'Cl2')::gross$$),
   ($$m @ ('<=', 'C25 H30 N4 O4 S')::gross$$),
   ($$m < '250'::mass$$),
   ($$m > '500'::mass$$),
   ($$m > '300'::mass AND m < '320'::mass$$),
   (format('m < %L::mass', mass7)),
   (format('m > %L::mass', mass7)),
   (format('m > %L::mass AND m < ''1000''::mass', mass7)),
   ($$m @ (0.35, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   (format('m @ (%s, 1, %L, %L)::sim', score12, 'c1ccccc1C(=O)N', 'tanimoto')),
   (format('m @ (0, %s, %L, %L)::sim', score12, 'c1ccccc1C(=O)N', 'tanimoto')),
   ($$m @ (0.3, 0.9, 'CN1CCN(C)CC1', 'tversky 0.3 0.7')::sim$$),
   ($$m @ (0.8, 1, 'c1ccc2ccccc2c1', 'euclid-sub')::sim$$),
   -- bounds that take every row whatever its bits, a band below 1, both one-sided Tversky weights and a
   -- query of few bits: the bit-count bound and the common-bit counting against the per-row scores
   ($$m @ (0, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ($$m @ (0.25, 0.6, 'CC(=O)Nc1ccc(O)cc1', 'tanimoto')::sim$$),
   ($$m @ (0.9, 1, 'CC(=O)Nc1ccc(O)cc1', 'tversky 1 0')::sim$$),
   ($$m @ (0.5, 1, 'CC(=O)Nc1ccc(O)cc1', 'tversky 0 1')::sim$$),
   ($$m @ (0.2, 1, 'CCO', 'tanimoto')::sim$$)) AS v(c);

SELECT n, replace(left(cond, 90), E'\n', ' ') AS cond, compare(cond) FROM cases ORDER BY n;

-- The shadow tables: one row per indexed structure, one per component hash; counts of the index.
SELECT (SELECT count(*) FROM pg_zelto.corpus_idx_shadow) AS shadow_rows,
       (SELECT count(*) FROM corpus WHERE good) AS good_rows,
       (SELECT count(*) FROM pg_zelto.corpus_idx_shadow WHERE xyz IS NOT NULL) AS with_xyz,
       (SELECT sum(fragments) FROM pg_zelto.corpus_idx_shadow) = (SELECT sum(f_count) FROM pg_zelto.corpus_idx_shadow_hash) AS fragments_agree,
       (SELECT count(DISTINCT tid_map) FROM pg_zelto.corpus_idx_shadow) AS distinct_rows;
-- recorded on the index through its link
SELECT c.relname, c.relpersistence, e.deptype
FROM pg_depend d JOIN pg_depend e ON e.refobjid = d.objid AND e.classid = 'pg_class'::regclass JOIN pg_class c ON c.oid = e.objid
WHERE d.refobjid = 'corpus_idx'::regclass AND d.classid = 'pg_class'::regclass AND d.deptype = 'i' ORDER BY 1;
SELECT indexname FROM pg_indexes WHERE tablename LIKE 'corpus_idx_shadow%' ORDER BY 1;

-- Deleted rows leave the index; single inserts join it, a bad one with its WARNING, a NULL silently.
DELETE FROM corpus WHERE line % 7 = 0;
-- FREEZE waits for a page that another backend has pinned (the background writer) instead of
-- leaving its dead rows, so that the inserts below take the same free slots every run.
VACUUM (FREEZE) corpus;
INSERT INTO corpus (m, id, good) VALUES ('c1ccccc1CCN', 'new', true), ('OC(=O)c1ccncc1', 'new', true), (NULL, 'new', false),
   ('C1CC', 'new', false);
INSERT INTO corpus (m, id, good) SELECT m, 'copy', good FROM corpus WHERE line BETWEEN 100 AND 110 AND good;
SELECT n, compare(cond) FROM cases ORDER BY n;
-- Every condition word of exact search, alone, negated and combined, on the structures that tell them
-- apart (inserted again, so that the index holds them from its build and from single inserts), once the
-- index has seen the build, deletes, VACUUM and inserts.
INSERT INTO corpus (m, id, good) SELECT m, 'variant', true FROM variants;
CREATE TABLE word_cases (n serial, cond text);
INSERT INTO word_cases (cond)
SELECT c FROM probes, LATERAL (VALUES
   ($$m @ ('C[C@H](N)C(=O)O', '')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'NONE')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ELE')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'MAS')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'STE')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'FRA')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ALL')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ALL -STE')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ALL -MAS')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ALL -ELE')::exact$$),
   ($$m @ ('C[C@H](N)C(=O)O', 'ELE MAS STE')::exact$$),
   ($$m @ ('[13CH3][C@H](N)C(=O)O', 'MAS')::exact$$),
   ($$m @ ('C[C@H]([NH3+])C(=O)[O-]', 'ELE')::exact$$),
   ($$m @ ('C[C@H]([NH3+])C(=O)[O-]', 'NONE')::exact$$),
   ($$m @ ('[2H]C([2H])([2H])[C@H](N)C(=O)O', 'ALL')::exact$$),
   ($$m @ ('[2H]C([2H])([2H])[C@H](N)C(=O)O', '-MAS')::exact$$),
   ($$m @ ('C/C=C/C(=O)O', 'STE')::exact$$),
   ($$m @ ('C/C=C/C(=O)O', '-STE')::exact$$),
   ($$m @ ('CC=CC(=O)[O-]', '-FRA')::exact$$),
   ($$m @ ('CC=CC(=O)[O-]', 'ELE')::exact$$),
   (format('m @ (%L, %L)::exact', sdf5, 'ALL 0.1')),
   ($$m @ ('C[C@H](N)C(=O)O', 'TAU')::exact$$)) AS v(c);
SELECT n, replace(left(cond, 70), E'\n', ' ') AS cond, compare(cond) FROM word_cases ORDER BY n;

-- A new backend reads the same index.
\c -
SET search_path = index_molecule, public;
SELECT n, compare(cond) FROM cases ORDER BY n;

-- Builds with nthreads 1, 0, 2, 4 and 8 write the same pages and the same shadow rows: LSNs, the shadow tables'
-- OIDs and the configuration page (which holds the nthreads given) aside.
CREATE EXTENSION pageinspect;
CREATE FUNCTION pages_digest(idx regclass) RETURNS text LANGUAGE sql AS $$
   SELECT md5(string_agg(CASE WHEN b = 0 THEN substr(p, 9, 51) || substr(p, 68) ELSE substr(p, 9) END, ''::bytea ORDER BY b)::text)
   FROM generate_series(0, pg_relation_size(idx) / 8192 - 1) AS b, LATERAL get_raw_page(idx::text, b::int) AS p
   WHERE b <> 1
$$;
CREATE FUNCTION shadow_digest(shadow regclass, shadow_hash regclass) RETURNS text LANGUAGE plpgsql AS $$
DECLARE a text; h text;
BEGIN
   EXECUTE format('SELECT md5(string_agg(format(''%%s %%s %%s %%s %%s %%s %%s %%s %%s %%s %%s'', b_id, tid_map, mass, fragments, gross, cnt_c, cnt_n, cnt_o, cnt_p, cnt_s, cnt_h), '','' ORDER BY b_id)) FROM %s', shadow) INTO a;
   EXECUTE format('SELECT md5(string_agg(format(''%%s %%s %%s'', b_id, ex_hash, f_count), '','' ORDER BY b_id, ex_hash)) FROM %s', shadow_hash) INTO h;
   RETURN a || ' ' || h;
END $$;
-- An unreadable row in the middle too; with threads the rows are stored while the later ones are still being
-- prepared and read (8 threads have more commands out than the table has rows).
CREATE TABLE threads_corpus AS SELECT m FROM corpus WHERE line < 200 ORDER BY line;
INSERT INTO threads_corpus VALUES ('C1CC');
INSERT INTO threads_corpus SELECT m FROM corpus WHERE line >= 200 AND line < 400 ORDER BY line;
INSERT INTO threads_corpus VALUES ('C1CC'), (NULL);
SET client_min_messages = error;
CREATE INDEX threads_1 ON threads_corpus USING zelto (m) WITH (nthreads = 1);
CREATE INDEX threads_0 ON threads_corpus USING zelto (m) WITH (nthreads = 0);
CREATE INDEX threads_4 ON threads_corpus USING zelto (m) WITH (nthreads = 4);
CREATE INDEX threads_2 ON threads_corpus USING zelto (m) WITH (nthreads = 2);
CREATE INDEX threads_8 ON threads_corpus USING zelto (m) WITH (nthreads = 8);
RESET client_min_messages;
SELECT i, pages_digest(i::regclass) = pages_digest('threads_1') AS same_pages,
       shadow_digest(('pg_zelto.' || i || '_shadow')::regclass, ('pg_zelto.' || i || '_shadow_hash')::regclass) =
       shadow_digest('pg_zelto.threads_1_shadow', 'pg_zelto.threads_1_shadow_hash') AS same_shadow,
       (SELECT count(*) FROM pg_class WHERE relname = i || '_shadow') AS shadow_tables
FROM unnest(ARRAY['threads_0', 'threads_2', 'threads_4', 'threads_8']) AS i ORDER BY i;
-- And the same pages and rows as every earlier build whose sections grow with the index wrote for these rows.
SELECT pages_digest('threads_1') AS pages, shadow_digest('pg_zelto.threads_1_shadow', 'pg_zelto.threads_1_shadow_hash') AS shadow;

-- A build longer than the row cache it keeps: the stored rows leave the cache's front while later ones are out.
CREATE TABLE threads_long AS SELECT m FROM corpus, generate_series(1, 4) AS g WHERE m IS NOT NULL ORDER BY g, line;
SET client_min_messages = error;
CREATE INDEX long_1 ON threads_long USING zelto (m) WITH (nthreads = 1);
CREATE INDEX long_8 ON threads_long USING zelto (m) WITH (nthreads = 8);
RESET client_min_messages;
SELECT pages_digest('long_8') = pages_digest('long_1') AS same_pages,
       shadow_digest('pg_zelto.long_8_shadow', 'pg_zelto.long_8_shadow_hash') =
       shadow_digest('pg_zelto.long_1_shadow', 'pg_zelto.long_1_shadow_hash') AS same_shadow,
       (SELECT count(*) FROM pg_zelto.long_8_shadow) > 4096 AS long;
SELECT pages_digest('long_1') AS pages, shadow_digest('pg_zelto.long_1_shadow', 'pg_zelto.long_1_shadow_hash') AS shadow;

-- Scans of an index with 8 threads match the candidates of big sections on workers: the hits and their order
-- (the index's, here the table's) are those of the per-row functions, and so are the answers of a scan ended
-- early and of scans started again for every row of a join.
DROP INDEX long_1;
SELECT c, compare(c, 'threads_long', 'smiles(m) IS NOT NULL', true) FROM (VALUES ($$m @ ('c1ccccc1', '')::sub$$), ($$m @ ('C(=O)O', '')::sub$$), ($$m @ ('c1ccncc1', 'RES')::sub$$),
   ($$m @ ('S(=O)(=O)N', '')::sub$$), ($$m @ ('[NX3;H2,H1;!$(NC=O)]', '')::smarts$$), ($$m @ ('[Cl,Br,I]c1ccccc1', '')::smarts$$),
   ($$m @ ('Oc1ccccc1', 'TAU')::sub$$), ($$m @ ('C1CCNCC1', '')::sub$$)) AS v(c);
SELECT count(*) FROM (SELECT ctid FROM threads_long WHERE m @ ('c1ccccc1', '')::sub LIMIT 5) s;
SET client_min_messages = error;
SELECT array_agg(ctid) = (SELECT array_agg(ctid) FROM (SELECT ctid FROM threads_long WHERE m @ ('c1ccccc1', '')::sub LIMIT 3000) s) AS same_first
FROM (SELECT ctid FROM threads_long WHERE smiles(m) IS NOT NULL AND _sub_internal('c1ccccc1', m, '') ORDER BY ctid LIMIT 3000) s;
SELECT g, (SELECT count(*) FROM threads_long WHERE m @ (q, '')::sub AND g > 0) FROM (VALUES (1, 'c1ccccc1'), (2, 'C(=O)O'), (3, 'c1ccccc1')) AS v(g, q) ORDER BY g;
RESET client_min_messages;
-- A subtransaction that fails while a scan on workers is half-way stops the workers; the walk goes on without
-- them and returns every hit once, in order.
CREATE FUNCTION compare_to(got tid[]) RETURNS text LANGUAGE sql AS $$
   SELECT CASE WHEN got = (SELECT array_agg(ctid ORDER BY ctid) FROM threads_long WHERE smiles(m) IS NOT NULL AND _sub_internal('c1ccccc1', m, ''))
               THEN format('same order, %s rows', cardinality(got)) ELSE format('DIFFERENT: %s rows', cardinality(got)) END
$$;
CREATE FUNCTION hits_through_failures() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   got tid[] := '{}';
   r record;
BEGIN
   PERFORM set_config('enable_bitmapscan', 'off', true);
   PERFORM set_config('enable_seqscan', 'off', true);
   FOR r IN SELECT ctid FROM threads_long WHERE m @ ('c1ccccc1', '')::sub LOOP
      got := got || r.ctid;
      IF cardinality(got) % 1000 = 1 THEN
         BEGIN
            PERFORM 1 / 0;
         EXCEPTION WHEN division_by_zero THEN
            NULL;
         END;
      END IF;
   END LOOP;
   RETURN compare_to(got);
END $$;
SET client_min_messages = error;
SELECT hits_through_failures();
RESET client_min_messages;

-- Similarity scans rescanned with other queries and bounds inside one statement (a subquery per outer row),
-- over a section where thousands of rows are candidates at first and a few at the end, part of them in by
-- single inserts: the counts of the per-row functions.
INSERT INTO threads_long SELECT m FROM corpus WHERE line < 60 AND m IS NOT NULL;
CREATE TABLE sim_probes AS SELECT q, lo, hi
FROM (VALUES ('c1ccccc1C(=O)N'), ('CC(=O)Nc1ccc(O)cc1'), ('CCO'), ('CN1CCN(C)CC1')) AS a(q),
     (VALUES (0.2::real, 1::real), (0.4::real, 0.9::real), (0.7::real, 1::real)) AS b(lo, hi);
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SET client_min_messages = error;
CREATE TABLE sim_rows AS
SELECT q, lo, hi, (SELECT count(*) FROM threads_long WHERE m @ (lo, hi, q, 'tanimoto')::sim) AS n FROM sim_probes;
RESET client_min_messages;
RESET enable_indexscan;
RESET enable_bitmapscan;
SET enable_seqscan = off;
CREATE FUNCTION plan_of(statement text) RETURNS SETOF text LANGUAGE plpgsql AS $$
BEGIN
   RETURN QUERY EXECUTE 'EXPLAIN (COSTS OFF) ' || statement;
END $$;
SELECT count(*) FILTER (WHERE p LIKE '%Index Scan using long_%') AS index_scans
FROM plan_of($$SELECT (SELECT count(*) FROM threads_long WHERE m @ (r.lo, r.hi, r.q, 'tanimoto')::sim) FROM sim_rows r$$) AS p;
SELECT q, lo, hi, n > 0 AS found, (SELECT count(*) FROM threads_long WHERE m @ (r.lo, r.hi, r.q, 'tanimoto')::sim) = n AS same
FROM sim_rows r ORDER BY q, lo;
RESET enable_seqscan;

-- Aromatic carbons with four neighbours, which a SMILES reader gives no hydrogen: the index's records keep
-- that count, and every kind of search answers as the per-row functions, over built and inserted rows.
CREATE TABLE odd (m text, good boolean DEFAULT true);
INSERT INTO odd (m) VALUES ('CCc1(C)ccccc1'), ('C1CCc2ccccc21C'), ('Cc1ccccc1'),
   ('COc1cc[nH]c1C=C1C(=O)Nc2ccc([N+](=O)[O-])cc21CC');
CREATE INDEX odd_idx ON odd USING zelto (m);
INSERT INTO odd (m) VALUES ('CC1(C)CCc2ccccc21'), ('CCc1(CC)cccc2ccccc12');
SET enable_seqscan = off;
SELECT c, compare(c, 'odd') FROM (VALUES ($$m @ ('c1ccccc1', 'TAU')::sub$$), ($$m @ ('c1ccccc1', '')::sub$$),
   ($$m @ ('C1=CC=CC=C1', 'TAU')::sub$$), ($$m @ ('[#6;a;D4]', '')::smarts$$), ($$m @ ('CCc1(C)ccccc1', '')::exact$$),
   ($$m @ ('C1CCc2ccccc21C', 'TAU')::exact$$), ($$m @ (0.3, 1, 'CCc1ccccc1', 'tanimoto')::sim$$)) AS v(c);
RESET enable_seqscan;

SET client_min_messages = warning;
DROP EXTENSION pageinspect;
DROP SCHEMA index_molecule CASCADE;
