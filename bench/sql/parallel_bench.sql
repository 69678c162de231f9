-- Parallel index scans against serial ones, per search kind, over any SMILES file (SMILES, optionally a tab
-- and a name, per line):
--    psql -X -d DB [-v workers=N] [-v nthreads=N] -f bench/sql/parallel_bench.sql < /path/to/file.smi
-- Needs the extension installed and the server's max_parallel_workers at least `workers`; works in its own
-- schema zelto_pbench, dropped at the start (with -v reuse=1 the table and index of an earlier run are kept,
-- and no input is read). Each query runs three times serially (the index's own nthreads threads only) and
-- three times under Gather with `workers` workers; the table printed gives per kind the best times, their
-- ratio, the workers the plan has and whether the counts agree.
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
CREATE EXTENSION IF NOT EXISTS zelto;
SELECT n.nspname AS zelto_schema FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto' \gset
\if :{?reuse}
SET search_path = zelto_pbench, :"zelto_schema";
DROP TABLE IF EXISTS kinds, runs;
DROP FUNCTION IF EXISTS timed;
\else
DROP SCHEMA IF EXISTS zelto_pbench CASCADE;
CREATE SCHEMA zelto_pbench;
SET search_path = zelto_pbench, :"zelto_schema";

CREATE TABLE molecules (id serial, smiles text, name text);
\copy molecules (smiles, name) FROM pstdin WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
\timing on
CREATE INDEX molecules_smiles ON molecules USING zelto (smiles) WITH (nthreads = :nthreads);
\timing off
ANALYZE molecules;
\endif
SELECT count(*) AS molecules, (SELECT count(*) FROM molecules) / 64000 + 1 AS sections FROM molecules;

CREATE TABLE kinds (n serial, kind text, cond text);
INSERT INTO kinds (kind, cond) VALUES
   ('sub', $$smiles @ ('c1ccncc1', '')::sub$$),
   ('smarts', $$smiles @ ('[NX3;H2,H1;!$(NC=O)]', '')::smarts$$),
   ('exact', format('smiles @ (%L, %L)::exact', (SELECT smiles FROM molecules WHERE id = 1), '')),
   ('sim', $$smiles @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('gross', $$smiles @ ('>=', 'C20 N3 O2')::gross$$),
   ('mass', $$smiles < '250'::mass$$),
   -- kinds with many hits, where the walk and not the workers' start is the time
   ('sim many', $$smiles @ (0.3, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('mass many', $$smiles < '500'::mass$$);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_index_scan_size = 0;
SET min_parallel_table_scan_size = 0;
-- rows made dear force a parallel plan for every kind whose walk the participants share
SET cpu_tuple_cost = 100;
-- the milliseconds of one run of q with `workers` (0: serial), its count and the plan's workers
CREATE FUNCTION timed(q text, workers int, OUT ms float8, OUT hits bigint, OUT planned int) LANGUAGE plpgsql AS $$
DECLARE t timestamptz; l text;
BEGIN
   PERFORM set_config('max_parallel_workers_per_gather', workers::text, true);
   planned := 0;
   FOR l IN EXECUTE 'EXPLAIN ' || q LOOP
      IF l ~ 'Workers Planned' THEN planned := substring(l FROM '([0-9]+)')::int; END IF;
   END LOOP;
   t := clock_timestamp();
   EXECUTE q INTO hits;
   ms := extract(epoch FROM clock_timestamp() - t) * 1000;
END $$;
CREATE TABLE runs AS
SELECT k.n, k.kind, w.workers, r.run, (timed(format('SELECT count(*) FROM molecules WHERE %s', k.cond), w.workers)).*
FROM kinds k, (VALUES (0), (:workers)) w(workers), generate_series(1, 3) r(run)
ORDER BY k.n, r.run, w.workers;
SELECT kind, min(ms) FILTER (WHERE workers = 0)::numeric(10, 1) AS serial_ms, min(ms) FILTER (WHERE workers > 0)::numeric(10, 1) AS parallel_ms,
       (min(ms) FILTER (WHERE workers = 0) / min(ms) FILTER (WHERE workers > 0))::numeric(6, 2) AS speedup,
       max(planned) AS workers, min(hits) = max(hits) AS same_count, max(hits) AS hits
FROM runs GROUP BY n, kind ORDER BY n;
SET max_parallel_workers_per_gather = :workers;
SELECT format('EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT count(*) FROM molecules WHERE %s', cond) FROM kinds WHERE kind = 'sim'
\gexec
