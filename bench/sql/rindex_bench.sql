-- Reaction index benchmark over any SMILES file (SMILES, optionally a tab and a name, per line): the
-- reactions are the pairs "A>>B" of neighbouring lines.
--    psql -X -d DB [-v cores=N] -f bench/sql/rindex_bench.sql < /path/to/file.smi
-- Needs the extension installed; works in its own schema zelto_rbench, dropped at the start and left for a
-- look afterwards. Reports rates and times; not a test.
\set ON_ERROR_STOP 1
\if :{?cores}
\else
\set cores 4
\endif
SET client_min_messages = error;
DROP SCHEMA IF EXISTS zelto_rbench CASCADE;
CREATE SCHEMA zelto_rbench;
CREATE EXTENSION IF NOT EXISTS zelto;
SET search_path = zelto_rbench, public, "$user";
SELECT n.nspname AS zelto_schema FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto' \gset
SET search_path = zelto_rbench, :"zelto_schema";

CREATE TABLE molecules (id serial, smiles text, name text);
\copy molecules (smiles, name) FROM pstdin WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE reactions (id serial, r text);
INSERT INTO reactions (r) SELECT a.smiles || '>>' || b.smiles FROM molecules a JOIN molecules b ON b.id = a.id + 1 ORDER BY a.id;
SELECT count(*) AS reactions FROM reactions \gset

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
   EXECUTE 'SELECT count(*) FROM reactions WHERE ' || cond INTO hits;
   seconds := extract(epoch FROM clock_timestamp() - t);
END $$;

-- Build at one thread and at all cores; size of the index and its shadow table per reaction.
SELECT 1 AS threads, round(:reactions / timed('CREATE INDEX reactions_idx ON reactions USING zelto (r reaction) WITH (nthreads = 1)'))
   AS reactions_per_second;
DROP INDEX reactions_idx;
SELECT :cores AS threads,
       round(:reactions / timed(format('CREATE INDEX reactions_idx ON reactions USING zelto (r reaction) WITH (nthreads = %s)', :cores)))
   AS reactions_per_second;
SELECT round(pg_relation_size('reactions_idx')::numeric / :reactions) AS index_bytes_per_reaction,
       round(pg_total_relation_size('pg_zelto.reactions_idx_shadow')::numeric / :reactions) AS shadow_bytes_per_reaction;
ANALYZE reactions;

-- Searches: time and hits.
SELECT q.kind, round((t.seconds * 1000)::numeric, 1) AS ms, t.hits
FROM (VALUES
   ('RSUB c1ccccc1>>', $$r @ ('c1ccccc1>>', '')::rsub$$),
   ('RSUB >>c1ccncc1', $$r @ ('>>c1ccncc1', '')::rsub$$),
   ('RSUB C(=O)N>>C(=O)N', $$r @ ('C(=O)N>>C(=O)N', '')::rsub$$),
   ('RSMARTS [#7;R]>>[#8]', $$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ('REXACT', format('r @ (%L, %L)::rexact', (SELECT r FROM reactions ORDER BY id LIMIT 1), '')),
   ('REXACT ALL', format('r @ (%L, %L)::rexact', (SELECT r FROM reactions ORDER BY id LIMIT 1 OFFSET 10), 'ALL'))) AS q(kind, cond),
   LATERAL timed_count(q.cond) AS t;
