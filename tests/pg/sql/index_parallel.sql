-- Parallel index scans: the participants of a parallel plan share the index's sections, or the block ranges
-- of a shadow table that a formula or mass walk reads; an exact lookup is not offered as a parallel scan.
-- Every kind answers as the serial scan, each row once.
CREATE SCHEMA index_parallel;
CREATE EXTENSION zelto SCHEMA index_parallel;
SET search_path = index_parallel, public;
CREATE TABLE lines (line serial, m text, name text);
\copy lines (m, name) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
SET client_min_messages = error;
CREATE TABLE items AS SELECT (k - 1) * 1374 + line AS id, m FROM lines, generate_series(1, 22) k WHERE getmass(m) IS NOT NULL;
CREATE TABLE reactions AS
SELECT a.line AS id, a.m || '>>' || b.m AS r FROM lines a JOIN lines b ON b.line = a.line % 1374 + 1
WHERE strpos(a.m, '.') = 0 AND strpos(b.m, '.') = 0 AND getmass(a.m) IS NOT NULL AND getmass(b.m) IS NOT NULL;
CREATE INDEX items_m ON items USING zelto (m);
CREATE INDEX reactions_r ON reactions USING zelto (r reaction);
ANALYZE items;
ANALYZE reactions;
RESET client_min_messages;
SELECT (SELECT count(*) FROM items) AS molecules, (SELECT count(*) FROM reactions) AS reactions;

CREATE TABLE kinds (n serial, kind text, tab text, cond text);
INSERT INTO kinds (kind, tab, cond) VALUES
   ('sub', 'items', $$m @ ('c1ccncc1', '')::sub$$),
   ('smarts', 'items', $$m @ ('[NX3;H2,H1;!$(NC=O)]', '')::smarts$$),
   ('exact', 'items', format('m @ (%L, %L)::exact', (SELECT m FROM lines WHERE line = 1), '')),
   ('sim', 'items', $$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('gross', 'items', $$m @ ('>=', 'C20 N3 O2')::gross$$),
   ('mass', 'items', $$m < '250'::mass$$),
   ('sub and mass', 'items', $$m @ ('c1ccncc1', '')::sub AND m > '300'::mass$$),
   ('rsub', 'reactions', $$r @ ('c1ccccc1>>', '')::rsub$$),
   ('rsmarts', 'reactions', $$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ('rexact', 'reactions', format('r @ (%L, %L)::rexact', (SELECT r FROM reactions ORDER BY id LIMIT 1), ''));

-- The serial answers.
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE TABLE serial_hits (kind text, ids integer[]);
SELECT format('INSERT INTO serial_hits SELECT %L, array_agg(id ORDER BY id) FROM %I WHERE %s', kind, tab, cond) FROM kinds ORDER BY n
\gexec

-- A participant of a parallel scan costs the planner its share of the walk: at the server's row costs, a
-- parallel scan of a kind whose walk is shared is cheaper than the serial one (the workers' start aside).
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_index_scan_size = 0;
SET min_parallel_table_scan_size = 0;
CREATE FUNCTION scan_cost(q text, workers int) RETURNS float8 LANGUAGE plpgsql AS $$
DECLARE plan json;
BEGIN
   PERFORM set_config('max_parallel_workers_per_gather', workers::text, true);
   EXECUTE 'EXPLAIN (FORMAT JSON) ' || q INTO plan;
   RETURN (WITH RECURSIVE nodes(n) AS (SELECT plan -> 0 -> 'Plan'
                                       UNION ALL SELECT c FROM nodes, json_array_elements(n -> 'Plans') c)
           SELECT (n ->> 'Total Cost')::float8 FROM nodes WHERE n ->> 'Node Type' = 'Index Scan');
END $$;
SELECT kind, scan_cost(format('SELECT id FROM %I WHERE %s', tab, cond), 4) < 0.7 * scan_cost(format('SELECT id FROM %I WHERE %s', tab, cond), 0)
       AS parallel_cheaper
FROM kinds WHERE kind IN ('sub', 'smarts', 'sim', 'gross', 'mass', 'rsub') ORDER BY n;

-- A parallel plan, forced: rows made dear.
SET max_parallel_workers_per_gather = 4;
SET cpu_tuple_cost = 100;
SELECT format('EXPLAIN (COSTS OFF) SELECT count(*) FROM %I WHERE %s', tab, cond) FROM kinds WHERE kind IN ('sub', 'exact', 'rsub') ORDER BY n
\gexec
-- Every kind but the exact lookups under Gather: the rows each once and the same as the serial scan's.
CREATE FUNCTION plan_of(q text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE l text;
BEGIN
   FOR l IN EXECUTE 'EXPLAIN (COSTS OFF) ' || q LOOP RETURN NEXT l; END LOOP;
END $$;
SELECT kind, (SELECT count(*) FILTER (WHERE l ~ 'Parallel Index Scan') = 1 AND count(*) FILTER (WHERE l ~ 'Gather') = 1
              FROM plan_of(format('SELECT id FROM %I WHERE %s', tab, cond)) l) AS parallel
FROM kinds ORDER BY n;
SELECT format('SELECT %L AS kind, count(*) AS hits, count(DISTINCT id) = count(*) AS once, '
              'array_agg(id ORDER BY id) IS NOT DISTINCT FROM (SELECT ids FROM serial_hits WHERE kind = %L) AS same FROM %I WHERE %s',
              kind, kind, tab, cond) FROM kinds ORDER BY n
\gexec

-- A rescan: the parallel scan under a nested loop, once for each outer row, each time the whole answer.
CREATE TABLE outer_rows AS SELECT g AS k FROM generate_series(1, 3) g;
ANALYZE outer_rows;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT o.k, count(*) FROM outer_rows o, items i WHERE i.m @ ('c1ccncc1', '')::sub GROUP BY o.k;
SELECT o.k, count(*) AS hits, count(DISTINCT i.id) AS distinct_hits FROM outer_rows o, items i
WHERE i.m @ ('c1ccncc1', '')::sub GROUP BY o.k ORDER BY o.k;
SELECT o.k, count(*) AS hits FROM outer_rows o, items i WHERE i.m < '250'::mass GROUP BY o.k ORDER BY o.k;
RESET enable_hashjoin;
RESET enable_mergejoin;
RESET enable_material;

-- A cancel during a parallel scan ends it with the server's error, and the next scan answers in full.
SET statement_timeout = '5ms';
SELECT count(*) FROM items a WHERE a.m @ ('[#6]', '')::smarts AND a.m @ ('C', '')::sub;
RESET statement_timeout;
SELECT count(*) = (SELECT array_length(ids, 1) FROM serial_hits WHERE kind = 'sub') AS complete
FROM items WHERE m @ ('c1ccncc1', '')::sub;

SET client_min_messages = warning;
DROP SCHEMA index_parallel CASCADE;
