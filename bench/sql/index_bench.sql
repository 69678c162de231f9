-- Molecule index benchmark over any SMILES file (SMILES, optionally a tab and a name, per line):
--    psql -X -d DB [-v cores=N] -f bench/sql/index_bench.sql < /path/to/file.smi
-- Needs the extension installed; works in its own schema zelto_bench, dropped at the start and left for a
-- look afterwards. Reports rates and times; not a test.
\set ON_ERROR_STOP 1
\if :{?cores}
\else
\set cores 4
\endif
SET client_min_messages = error;
DROP SCHEMA IF EXISTS zelto_bench CASCADE;
CREATE SCHEMA zelto_bench;
CREATE EXTENSION IF NOT EXISTS zelto;
SET search_path = zelto_bench, public, "$user";
SELECT n.nspname AS zelto_schema FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto' \gset
SET search_path = zelto_bench, :"zelto_schema";

CREATE TABLE molecules (id serial, smiles text, name text);
\copy molecules (smiles, name) FROM pstdin WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
SELECT count(*) AS molecules FROM molecules \gset

-- Runs a statement and answers its seconds.
CREATE FUNCTION timed(statement text) RETURNS double precision LANGUAGE plpgsql AS $$
DECLARE t timestamptz := clock_timestamp();
BEGIN
   EXECUTE statement;
   RETURN extract(epoch FROM clock_timestamp() - t);
END $$;
-- Runs a query and answers its seconds and its count.
CREATE FUNCTION timed_count(cond text, OUT seconds double precision, OUT hits bigint) LANGUAGE plpgsql AS $$
DECLARE t timestamptz := clock_timestamp();
BEGIN
   EXECUTE 'SELECT count(*) FROM molecules WHERE ' || cond INTO hits;
   seconds := extract(epoch FROM clock_timestamp() - t);
END $$;

-- Build at one thread and at all cores; size of the index and its shadow tables per molecule.
SELECT 1 AS threads, round(:molecules / timed('CREATE INDEX molecules_idx ON molecules USING zelto (smiles) WITH (nthreads = 1)'))
   AS molecules_per_second;
DROP INDEX molecules_idx;
SELECT :cores AS threads, round(:molecules / timed(format('CREATE INDEX molecules_idx ON molecules USING zelto (smiles) WITH (nthreads = %s)', :cores)))
   AS molecules_per_second;
SELECT round(pg_relation_size('molecules_idx')::numeric / :molecules) AS index_bytes_per_molecule,
       round((pg_total_relation_size('pg_zelto.molecules_idx_shadow') + pg_total_relation_size('pg_zelto.molecules_idx_shadow_hash'))::numeric / :molecules)
          AS shadow_bytes_per_molecule;
ANALYZE molecules;

-- Searches: time and hits.
SELECT q.kind, round((t.seconds * 1000)::numeric, 1) AS ms, t.hits
FROM (VALUES
   ('substructure c1ccccc1', $$smiles @ ('c1ccccc1', '')::sub$$),
   ('substructure c1ccncc1', $$smiles @ ('c1ccncc1', '')::sub$$),
   ('substructure C(=O)O', $$smiles @ ('C(=O)O', '')::sub$$),
   ('SMARTS c1[o,s]ncn1', $$smiles @ ('c1[o,s]ncn1', '')::smarts$$),
   ('exact', format('smiles @ (%L, %L)::exact', (SELECT smiles FROM molecules ORDER BY id LIMIT 1), '')),
   ('tautomer', format('smiles @ (%L, %L)::exact', (SELECT smiles FROM molecules ORDER BY id LIMIT 1), 'TAU')),
   ('Tanimoto >= 0.7', $$smiles @ (0.7, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
   ('gross >= C20 N3', $$smiles @ ('>=', 'C20 N3')::gross$$),
   ('mass 300..400', $$smiles > '300'::mass AND smiles < '400'::mass$$)) AS q(kind, cond),
   LATERAL timed_count(q.cond) AS t;

-- Single-row inserts: one statement per row.
CREATE FUNCTION insert_rows(n int) RETURNS double precision LANGUAGE plpgsql AS $$
DECLARE t timestamptz := clock_timestamp(); r record;
BEGIN
   FOR r IN SELECT smiles FROM molecules ORDER BY id LIMIT n LOOP
      INSERT INTO molecules (smiles, name) VALUES (r.smiles, 'inserted');
   END LOOP;
   RETURN n / extract(epoch FROM clock_timestamp() - t);
END $$;
SELECT round(insert_rows(least(500, :molecules))) AS single_inserts_per_second;
