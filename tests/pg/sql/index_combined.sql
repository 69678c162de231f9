-- Conditions combined in one WHERE: every pair and triple of search kinds through the index, by tuple and by
-- bitmap scans, answers as the sequential scan over the per-row functions; OR of conditions and AND with a
-- B-tree index go through bitmap scans. The same for a reaction index.
CREATE SCHEMA index_combined;
CREATE EXTENSION zelto SCHEMA index_combined;
SET search_path = index_combined, public;

CREATE TABLE corpus (line serial, m text, ident text);
\copy corpus (m, ident) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE mols (id int, m text);
-- every fifth line: molecules of each source of the set
INSERT INTO mols SELECT line, m FROM corpus WHERE line % 5 = 0 ORDER BY line;
INSERT INTO mols VALUES (1001, NULL);
SET client_min_messages = error;
CREATE INDEX mols_idx ON mols USING zelto (m);
RESET client_min_messages;
CREATE INDEX mols_id ON mols (id);
ANALYZE mols;

-- The ids a condition selects on one path: through the index by tuples ('index'), through the index by a
-- bitmap ('bitmap'), or by the sequential scan ('seq'); a plan of another path is named instead.
CREATE FUNCTION ids(tbl text, cond text, path text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   found int[];
   wanted text;
BEGIN
   PERFORM set_config('enable_seqscan', (path = 'seq')::text, true);
   PERFORM set_config('enable_indexscan', (path = 'index')::text, true);
   PERFORM set_config('enable_bitmapscan', (path = 'bitmap')::text, true);
   PERFORM set_config('client_min_messages', 'error', true);
   EXECUTE format('EXPLAIN (COSTS OFF) SELECT id FROM %s WHERE %s', tbl, cond) INTO plan;
   wanted := CASE path WHEN 'index' THEN 'Index Scan using %' WHEN 'bitmap' THEN 'Bitmap Heap Scan on %' ELSE 'Seq Scan on %' END;
   -- a strict operator of a NULL constant leaves no scan at all
   IF plan NOT LIKE wanted AND plan <> 'Result' THEN
      RETURN 'plan ' || plan;
   END IF;
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %s WHERE %s', tbl, cond) INTO found;
   PERFORM set_config('enable_seqscan', 'on', true);
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   PERFORM set_config('client_min_messages', 'notice', true);
   RETURN coalesce(found::text, '{}');
END $$;

CREATE FUNCTION compare(tbl text, cond text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   by_seq text := ids(tbl, cond, 'seq');
   by_index text := ids(tbl, cond, 'index');
   by_bitmap text := ids(tbl, cond, 'bitmap');
BEGIN
   RETURN CASE WHEN by_index IS DISTINCT FROM by_seq THEN format('DIFFERENT index %s, seq %s', by_index, by_seq)
               WHEN by_bitmap IS DISTINCT FROM by_seq THEN format('DIFFERENT bitmap %s, seq %s', by_bitmap, by_seq)
               ELSE format('same, %s rows', coalesce(array_length(by_seq::int[], 1), 0)) END;
END $$;

-- One condition of each kind, each true for some and false for other rows; the exact query is the stored
-- molecule that the most of the others take.
CREATE TABLE kinds (k text, cond text);
INSERT INTO kinds VALUES
   ('gross', $$m @ ('>=', 'C20 N2')::gross$$),
   ('mass<', $$m < '480'::mass$$),
   ('mass>', $$m > '380'::mass$$),
   ('sim', $$m @ (0.2, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('smarts', $$m @ ('[F,Cl,Br]', '')::smarts$$),
   ('sub', $$m @ ('CN(C)C', '')::sub$$);
INSERT INTO kinds
SELECT 'exact', format('m @ (%L, %L)::exact', m, '') FROM mols WHERE m IS NOT NULL
ORDER BY (m @ ('CN(C)C', '')::sub)::int + (m @ ('[F,Cl,Br]', '')::smarts)::int + (m > '380'::mass)::int + (m < '480'::mass)::int
         + (m @ ('>=', 'C20 N2')::gross)::int + (m @ (0.2, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim)::int DESC, id
LIMIT 1;
SELECT count(*) AS kinds FROM kinds;

-- Every single kind, pair and triple, in both orders of the first two.
CREATE TABLE cases (n serial, name text, cond text);
INSERT INTO cases (name, cond) SELECT k, cond FROM kinds ORDER BY k;
INSERT INTO cases (name, cond)
SELECT a.k || ' ' || b.k, a.cond || ' AND ' || b.cond FROM kinds a JOIN kinds b ON a.k <> b.k ORDER BY a.k, b.k;
INSERT INTO cases (name, cond)
SELECT a.k || ' ' || b.k || ' ' || c.k, a.cond || ' AND ' || b.cond || ' AND ' || c.cond
FROM kinds a JOIN kinds b ON a.k < b.k JOIN kinds c ON b.k < c.k ORDER BY a.k, b.k, c.k;
-- Several keys of one kind, a substructure within a mass range, and keys that select nothing.
INSERT INTO cases (name, cond) VALUES
   ('sub sub sub', $$m @ ('c1ccccc1', '')::sub AND m @ ('C(=O)N', '')::sub AND m @ ('c1ccncc1', '')::sub$$),
   ('sub mass> mass<', $$m @ ('c1ccccc1', '')::sub AND m > '300'::mass AND m < '400'::mass$$),
   ('mass> mass> mass< mass<', $$m > '250'::mass AND m > '300'::mass AND m < '500'::mass AND m < '400'::mass$$),
   ('gross gross', $$m @ ('>=', 'C20 N2')::gross AND m @ ('<=', 'C28 N5 O5 S1 Cl1 F3 H40')::gross$$),
   ('sub gross gross mass<', $$m @ ('c1ccccc1', '')::sub AND m @ ('>=', 'C20 N2')::gross AND m @ ('<=', 'C28 N5 O5 S1 Cl1 F3 H40')::gross AND m < '420'::mass$$),
   ('exact gross=', format('%s AND m @ (%L, %L)::gross', (SELECT cond FROM kinds WHERE k = 'exact'), '=', (SELECT gross(substring(cond FROM $r$'([^']*)'$r$)) FROM kinds WHERE k = 'exact'))),
   ('empty range sub', $$m > '400'::mass AND m < '300'::mass AND m @ ('c1ccccc1', '')::sub$$),
   ('sub nothing', $$m @ ('c1ccccc1', '')::sub AND m @ ('C1CCCCCCCCCCCCCCCCCCCC1', '')::sub$$),
   ('exact sub tau', $$m @ ('Oc1ccccc1', 'TAU')::sub AND m @ ('c1ccccc1', '')::sub$$),
   ('sub null', $$m @ ('c1ccccc1', '')::sub AND m @ (NULL, '')::sub$$),
   ('sub null row', $$m @ ('c1ccccc1', '')::sub AND m @ NULL::sub$$),
   ('mass null', $$m > '300'::mass AND m < NULL::mass$$),
   ('sim null', $$m @ (NULL, 1, 'c1ccccc1', 'tanimoto')::sim AND m @ ('c1ccccc1', '')::sub$$);
SELECT n, name, compare('mols', cond) FROM cases ORDER BY n;

-- A substructure within a mass range: three keys through one index scan.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub AND m > '300'::mass AND m < '400'::mass;
RESET enable_bitmapscan;
RESET enable_seqscan;

-- Rescans with new keys: the index on the inner side of a nested loop, once for each probe, NULL queries too.
CREATE TABLE probes (p int, q text, lo text);
INSERT INTO probes VALUES (1, 'c1ccccc1', '300'), (2, 'c1ccncc1', '250'), (3, NULL, '300'), (4, 'C(=O)N', NULL),
   (5, 'C1CCCCCCCCCCCCCCCCCCCC1', '100'), (6, 'c1ccccc1', '350');
CREATE FUNCTION joined(path text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   found text;
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   PERFORM set_config('enable_hashjoin', 'off', true);
   PERFORM set_config('enable_mergejoin', 'off', true);
   PERFORM set_config('enable_material', 'off', true);
   PERFORM set_config('enable_indexscan', (path <> 'seq')::text, true);
   PERFORM set_config('enable_bitmapscan', (path <> 'seq')::text, true);
   IF path = 'seq' THEN
      PERFORM set_config('enable_seqscan', 'on', true);
   END IF;
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT p, id FROM probes, mols WHERE m @ (q, '''')::sub AND m > lo::mass AND m @ (q || ''N'', '''')::sub'
   INTO plan;
   IF path <> 'seq' AND plan NOT LIKE 'Nested Loop%' THEN
      RETURN 'plan ' || plan;
   END IF;
   SELECT string_agg(format('%s:%s', p, n), ' ' ORDER BY p) INTO found FROM (
      SELECT p, count(id) AS n FROM probes LEFT JOIN mols ON m @ (q, '')::sub AND m > lo::mass AND m @ (q || 'N', '')::sub GROUP BY p) s;
   RETURN found;
END $$;
SELECT joined('index') = joined('seq') AS rescans_same, joined('seq') AS per_probe;
SET enable_seqscan = off;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT p, id FROM probes, mols WHERE m @ (q, '')::sub AND m > lo::mass AND m @ (q || 'N', '')::sub;
RESET ALL;
SET search_path = index_combined, public;

-- OR of two conditions through BitmapOr, and AND with a B-tree index through BitmapAnd: the set three
-- times over, so that a B-tree condition of a tenth of the rows is worth a bitmap of its own.
CREATE TABLE big AS SELECT g AS id, c.m FROM generate_series(1, 3 * 1374) g JOIN corpus c ON c.line = 1 + (g - 1) % 1374;
SET client_min_messages = error;
-- matched on worker threads, which every way out of a scan joins
CREATE INDEX big_idx ON big USING zelto (m) WITH (nthreads = 4);
RESET client_min_messages;
CREATE INDEX big_id ON big (id);
ANALYZE big;
-- The ids through the bitmap scans against the sequential scan.
CREATE FUNCTION bitmap_case(tbl text, cond text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   by_bitmap int[];
   by_seq int[];
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   PERFORM set_config('enable_indexscan', 'off', true);
   EXECUTE format('EXPLAIN (COSTS OFF) SELECT id FROM %s WHERE %s', tbl, cond) INTO plan;
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %s WHERE %s', tbl, cond) INTO by_bitmap;
   PERFORM set_config('enable_seqscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %s WHERE %s', tbl, cond) INTO by_seq;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   RETURN CASE WHEN plan NOT LIKE 'Bitmap Heap Scan%' THEN 'plan ' || plan
               WHEN by_bitmap IS DISTINCT FROM by_seq THEN format('DIFFERENT bitmap %s, seq %s', cardinality(by_bitmap), cardinality(by_seq))
               ELSE format('same, %s rows', coalesce(cardinality(by_seq), 0)) END;
END $$;
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM big WHERE m @ ('c1ccncc1', '')::sub OR m @ ('C(=O)O', '')::sub;
EXPLAIN (COSTS OFF) SELECT id FROM big WHERE m @ ('C(=O)O', '')::sub AND id < 400;
RESET enable_indexscan;
RESET enable_seqscan;
SELECT c AS cond, bitmap_case('big', c) FROM (VALUES
   ($$m @ ('c1ccncc1', '')::sub OR m @ ('C(=O)O', '')::sub$$),
   ($$m @ ('c1ccncc1', '')::sub OR m < '200'::mass$$),
   ($$(m @ ('c1ccccc1', '')::sub AND m > '450'::mass) OR m @ ('[#9]', '')::smarts$$),
   ($$m @ ('C(=O)O', '')::sub AND id < 400$$),
   ($$(m @ ('c1ccncc1', '')::sub OR m @ ('C(=O)O', '')::sub) AND id BETWEEN 500 AND 2500$$)) AS v(c);

-- A statement timeout ends a bitmap scan as it ends a tuple scan; the next scan answers in full.
SET enable_seqscan = off;
SET enable_indexscan = off;
CREATE TABLE outcome (o text);
SET statement_timeout = '2ms';
-- a WARNING of a match that the cancel stopped is not the test's
SET client_min_messages = error;
DO $$
BEGIN
   PERFORM count(*) FROM big WHERE m @ ('c1ccccc1', '')::sub OR m @ ('[#6]~[#6]~[#6]~[#6]~[#6]~[#6]~[#6]~[#6]', '')::smarts;
   INSERT INTO outcome VALUES ('not canceled');
EXCEPTION WHEN query_canceled THEN
   INSERT INTO outcome VALUES ('canceled');
END $$;
RESET statement_timeout;
RESET client_min_messages;
RESET enable_indexscan;
RESET enable_seqscan;
SELECT o AS outcome FROM outcome;
SELECT bitmap_case('big', $$m @ ('c1ccccc1', '')::sub OR m @ ('[#6]~[#6]~[#6]~[#6]~[#6]~[#6]~[#6]~[#6]', '')::smarts$$) AS after_timeout;

-- A reaction index: pairs of the set's molecules.
CREATE TABLE rxn (id int, r text);
INSERT INTO rxn SELECT a.line, a.m || '>>' || b.m FROM corpus a JOIN corpus b ON b.line = a.line + 1 WHERE a.line % 7 = 0;
INSERT INTO rxn VALUES (1001, NULL), (1002, 'CCO>>CC=O'), (1003, 'CC=O.N>>CC(=O)N');
SET client_min_messages = error;
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);
RESET client_min_messages;
CREATE INDEX rxn_id ON rxn (id);
ANALYZE rxn;
CREATE TABLE rkinds (k text, cond text);
INSERT INTO rkinds VALUES
   ('rsub', $$r @ ('c1ccccc1>>', '')::rsub$$),
   ('rsub2', $$r @ ('>>C(=O)N', '')::rsub$$),
   ('rsmarts', $$r @ ('[#7;R]>>', '')::rsmarts$$);
INSERT INTO rkinds SELECT 'rexact', format('r @ (%L, %L)::rexact', r, '') FROM rxn WHERE r IS NOT NULL
ORDER BY (r @ ('c1ccccc1>>', '')::rsub)::int + (r @ ('>>C(=O)N', '')::rsub)::int + (r @ ('[#7;R]>>', '')::rsmarts)::int DESC, id LIMIT 1;
SELECT count(*) AS rkinds FROM rkinds;
SELECT a.k || ' ' || b.k AS name, compare('rxn', a.cond || ' AND ' || b.cond) FROM rkinds a JOIN rkinds b ON a.k <> b.k ORDER BY 1;
SELECT a.k || ' ' || b.k || ' ' || c.k AS name, compare('rxn', a.cond || ' AND ' || b.cond || ' AND ' || c.cond)
FROM rkinds a JOIN rkinds b ON a.k < b.k JOIN rkinds c ON b.k < c.k ORDER BY 1;
SELECT compare('rxn', $$r @ ('c1ccccc1>>', '')::rsub AND r @ (NULL, '')::rsub$$) AS null_query;
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM rxn WHERE r @ ('c1ccncc1>>', '')::rsub OR r @ ('>>C(=O)O', '')::rsub;
RESET enable_indexscan;
RESET enable_seqscan;
SELECT bitmap_case('rxn', $$r @ ('c1ccncc1>>', '')::rsub OR r @ ('>>C(=O)O', '')::rsub$$) AS rsub_or_rsub,
       bitmap_case('rxn', (SELECT cond FROM rkinds WHERE k = 'rexact') || $$ OR r @ ('[#9]>>', '')::rsmarts$$) AS rexact_or_rsmarts;

-- A query or a searched structure of the other kind than the search: one ERROR naming the mistake, through
-- the index and row by row.
SET enable_seqscan = off;
SELECT count(*) FROM mols WHERE m @ ('CC>>CO', '')::sub;
SELECT count(*) FROM rxn WHERE r @ ('c1ccccc1', '')::rsub;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*) FROM mols WHERE m @ ('CC>>CO', '')::sub;
SELECT count(*) FROM mols WHERE m @ ('CC>>CO', '')::rsub;
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::rexact;
SELECT count(*) FROM rxn WHERE r @ ('c1ccccc1', '')::rsub;
SELECT count(*) FROM rxn WHERE r @ ('c1ccccc1', '')::sub;
SELECT count(*) FROM rxn WHERE r @ (0.5, 1, 'c1ccccc1', 'tanimoto')::sim;
SELECT count(*) FROM rxn WHERE r @ ('>=', 'C6')::gross;
SELECT count(*) FROM rxn WHERE r > '100'::mass;
RESET enable_bitmapscan;
RESET enable_indexscan;

SET client_min_messages = warning;
DROP SCHEMA index_combined CASCADE;
