-- Scans that combine conditions on one molecule index, against the sequential scan: the three keys of a
-- substructure within a mass range, three substructures, and OR of two substructures through BitmapOr.
-- Run with psql from the source tree's top directory in a database with the extension:
--    psql -X -v rows=50000 -f bench/sql/combined_bench.sql
-- rows: the table's size, the drug-like set repeated to it.
\set ON_ERROR_STOP on
SET client_min_messages = warning;
DROP TABLE IF EXISTS combined_src, combined_mols;
CREATE TABLE combined_src (line serial, m text, ident text);
\copy combined_src (m, ident) FROM 'tests/pg/data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE combined_mols AS
SELECT g AS id, s.m FROM generate_series(1, :rows) g JOIN combined_src s ON s.line = 1 + (g - 1) % (SELECT count(*) FROM combined_src);
\timing on
CREATE INDEX combined_mols_idx ON combined_mols USING zelto (m);
CREATE INDEX combined_mols_id ON combined_mols (id);
ANALYZE combined_mols;
\timing off

DROP FUNCTION IF EXISTS combined_time(text, text);
CREATE FUNCTION combined_time(cond text, path text, OUT plan text, OUT hits bigint, OUT ms numeric) LANGUAGE plpgsql AS $$
DECLARE
   t0 timestamptz;
BEGIN
   PERFORM set_config('enable_seqscan', (path = 'seq')::text, true);
   PERFORM set_config('enable_indexscan', (path = 'index')::text, true);
   PERFORM set_config('enable_bitmapscan', (path = 'bitmap')::text, true);
   -- the line below the aggregate: the scan that the path forces
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT id FROM combined_mols WHERE ' || cond INTO plan;
   t0 := clock_timestamp();
   EXECUTE 'SELECT count(*) FROM combined_mols WHERE ' || cond INTO hits;
   ms := round(extract(epoch FROM clock_timestamp() - t0)::numeric * 1000, 1);
END $$;

SELECT q.name, p.path, split_part(t.plan, ' on ', 1) AS scan, t.hits, t.ms
FROM (VALUES
   ('sub and mass range', $$m @ ('c1ccccc1', '')::sub AND m > '300'::mass AND m < '400'::mass$$),
   ('three substructures', $$m @ ('c1ccccc1', '')::sub AND m @ ('C(=O)N', '')::sub AND m @ ('c1ccncc1', '')::sub$$),
   ('or of two substructures', $$m @ ('c1ccncc1', '')::sub OR m @ ('C(=O)O', '')::sub$$)) AS q(name, cond),
   (VALUES ('index'), ('bitmap'), ('seq')) AS p(path),
   LATERAL combined_time(q.cond, p.path) t
WHERE NOT (q.name LIKE 'or%' AND p.path = 'index')
ORDER BY q.name, p.path;
DROP FUNCTION combined_time(text, text);
DROP TABLE combined_src, combined_mols;
