-- Parallel index scans against serial ones, per search kind, over any SMILES file (SMILES, optionally a tab
-- and a name, per line):
--    psql -X -d DB [-v workers=N] [-v nthreads=N] -f bench/sql/parallel_bench.sql < /path/to/file.smi
-- Needs the extension installed and the server's max_parallel_workers at least `workers`; works in its own
-- schema zelto_pbench, dropped at the start. Each query runs serially (the index's own nthreads threads
-- only), then under Gather with `workers` workers; psql prints the times and the counts, which must agree.
-- Not a test.
\set ON_ERROR_STOP 1
\if :{?workers}
\else
\set workers 4
\endif
\if :{?nthreads}
\else
\set nthreads 4
\endif
SET client_min_messages = error;
DROP SCHEMA IF EXISTS zelto_pbench CASCADE;
CREATE SCHEMA zelto_pbench;
CREATE EXTENSION IF NOT EXISTS zelto;
SELECT n.nspname AS zelto_schema FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto' \gset
SET search_path = zelto_pbench, :"zelto_schema";

CREATE TABLE molecules (id serial, smiles text, name text);
\copy molecules (smiles, name) FROM pstdin WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
\timing on
CREATE INDEX molecules_smiles ON molecules USING zelto (smiles) WITH (nthreads = :nthreads);
\timing off
ANALYZE molecules;
SELECT count(*) AS molecules, (SELECT count(*) FROM molecules) / 64000 + 1 AS sections FROM molecules;

CREATE TABLE kinds (n serial, kind text, cond text);
INSERT INTO kinds (kind, cond) VALUES
   ('sub', $$smiles @ ('c1ccncc1', '')::sub$$),
   ('smarts', $$smiles @ ('[NX3;H2,H1;!$(NC=O)]', '')::smarts$$),
   ('exact', format('smiles @ (%L, %L)::exact', (SELECT smiles FROM molecules WHERE id = 1), '')),
   ('sim', $$smiles @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('gross', $$smiles @ ('>=', 'C20 N3 O2')::gross$$),
   ('mass', $$smiles < '250'::mass$$);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_index_scan_size = 0;
SET min_parallel_table_scan_size = 0;
-- the planner does not divide the index's own cost among the workers: rows made dear force the plan
SET cpu_tuple_cost = 100;
\timing on
SELECT 'SET max_parallel_workers_per_gather = 0',
       format('SELECT %L AS kind, ''serial'' AS scan, count(*) FROM molecules WHERE %s', kind, cond),
       format('SET max_parallel_workers_per_gather = %s', :workers),
       format('SELECT %L AS kind, ''parallel'' AS scan, count(*) FROM molecules WHERE %s', kind, cond)
FROM kinds, generate_series(1, 2) ORDER BY n
\gexec
\timing off
SET max_parallel_workers_per_gather = :workers;
SELECT format('EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT count(*) FROM molecules WHERE %s', cond) FROM kinds WHERE kind = 'sim'
\gexec
