-- One table over two servers: a hash-partitioned table whose partitions are postgres_fdw foreign tables of
-- another database of this cluster, each with its own indexes there. Every search kind is sent to the shards
-- (the Remote SQL carries the operator) and answers as the same search over a local table. The coordinator
-- starts at the version before, which sends no condition, and is updated; the shards are a fresh install.
CREATE SCHEMA fdw_shards;
CREATE EXTENSION zelto SCHEMA fdw_shards VERSION '1.7.10';
CREATE EXTENSION postgres_fdw SCHEMA fdw_shards;
SET search_path = fdw_shards, public;

-- The same rows kept locally: the drug-like molecules that load, as text and bytea, and reactions of
-- consecutive single-component molecules.
CREATE TABLE lines (line serial, m text, name text);
\copy lines (m, name) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
SET client_min_messages = error;
CREATE TABLE local_items AS
SELECT a.line AS id, a.m, convert_to(a.m, 'UTF8') AS mb,
       CASE WHEN a.line % 3 = 0 AND strpos(a.m, '.') = 0 AND strpos(b.m, '.') = 0 THEN a.m || '>>' || b.m END AS r
FROM lines a JOIN lines b ON b.line = a.line % 1374 + 1
WHERE getmass(a.m) IS NOT NULL;
RESET client_min_messages;
SELECT count(*) AS molecules, count(r) AS reactions FROM local_items;

-- The conditions: every molecule kind over text and bytea, every reaction kind.
CREATE TABLE kinds (n serial, kind text, cond text);
INSERT INTO kinds (kind, cond) VALUES
   ('sub', $$m @ ('c1ccncc1', '')::sub$$),
   ('sub tau', $$m @ ('Oc1ccccc1', 'TAU')::sub$$),
   ('smarts', $$m @ ('[NX3;H2,H1;!$(NC=O)]', '')::smarts$$),
   ('exact', format('m @ (%L, %L)::exact', (SELECT m FROM lines WHERE line = 1), '')),
   ('exact salt', format('m @ (%L, %L)::exact', (SELECT m FROM lines WHERE line = 1135), '')),
   ('gross', $$m @ ('>=', 'C20 N3 O2')::gross$$),
   ('mass <', $$m < '250'::mass$$),
   ('mass >', $$m > '600'::mass$$),
   ('sim', $$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$);
INSERT INTO kinds (kind, cond) SELECT kind || ' bytea', replace(cond, 'm ', 'mb ') FROM kinds ORDER BY n;
INSERT INTO kinds (kind, cond) VALUES
   ('rsub', $$r @ ('c1ccccc1>>', '')::rsub$$),
   ('rsmarts', $$r @ ('[#7;R]>>[#8]', '')::rsmarts$$),
   ('rexact', format('r @ (%L, %L)::rexact', (SELECT r FROM local_items WHERE r IS NOT NULL ORDER BY id LIMIT 1), ''));

-- The shards: a fresh install in the same schema (the coordinator names the operators and types with it).
-- One shard's indexes are made before its rows come through the coordinator, the other's after.
CREATE DATABASE zelto_fdw_shards;
\c zelto_fdw_shards
CREATE SCHEMA fdw_shards;
CREATE EXTENSION zelto SCHEMA fdw_shards;
SET search_path = fdw_shards, public;
CREATE TABLE items_0 (id integer, m text, mb bytea, r text);
CREATE TABLE items_1 (id integer, m text, mb bytea, r text);
CREATE INDEX items_0_m ON items_0 USING zelto (m);
CREATE INDEX items_0_mb ON items_0 USING zelto (mb);
CREATE INDEX items_0_r ON items_0 USING zelto (r reaction);
-- Every operator function is immutable, and so are the per-row functions (none is listed).
SELECT o.oprname, o.oprcode::regprocedure, p.provolatile
FROM pg_operator o JOIN pg_proc p ON p.oid = o.oprcode
JOIN pg_depend d ON d.classid = 'pg_operator'::regclass AND d.objid = o.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zelto'
WHERE p.provolatile <> 'i' ORDER BY 2::text;
SELECT count(*) AS operators FROM pg_depend d JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zelto'
WHERE d.classid = 'pg_operator'::regclass AND d.deptype = 'e';
SELECT p.oid::regprocedure, p.provolatile FROM pg_proc p
WHERE p.pronamespace = 'fdw_shards'::regnamespace AND p.provolatile <> 'i'
  AND p.proname NOT IN ('importsdf', 'importrdf', 'importsmiles', 'exportsdf', 'exportrdf', 'filetotext', 'filetoblob',
                        'getindexstructurescount', '_print_profiling_info', '_get_profiling_info', '_reset_profiling_info',
                        '_internal_func_check', 'zelto_handler', '_config_replace', 'zelto_upgrade_prepare', 'zelto_upgrade_finish')
  AND p.proname !~ '_sel$'  -- the planner's estimators read the index
  AND EXISTS (SELECT 1 FROM pg_depend d JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zelto'
              WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')
ORDER BY 1::text;

\c zelto_regress
SET search_path = fdw_shards, public;
SELECT current_setting('port') AS shard_port \gset
\getenv shard_host PGHOST
CREATE SERVER shards FOREIGN DATA WRAPPER postgres_fdw
   OPTIONS (host :'shard_host', port :'shard_port', dbname 'zelto_fdw_shards', extensions 'zelto',
            async_capable 'true', use_remote_estimate 'true', batch_size '100');
CREATE USER MAPPING FOR CURRENT_USER SERVER shards OPTIONS (user 'postgres');
CREATE TABLE items (id integer, m text, mb bytea, r text) PARTITION BY HASH (id);
CREATE FOREIGN TABLE items_0 PARTITION OF items FOR VALUES WITH (MODULUS 2, REMAINDER 0)
   SERVER shards OPTIONS (schema_name 'fdw_shards', table_name 'items_0');
CREATE FOREIGN TABLE items_1 PARTITION OF items FOR VALUES WITH (MODULUS 2, REMAINDER 1)
   SERVER shards OPTIONS (schema_name 'fdw_shards', table_name 'items_1');
INSERT INTO items SELECT id, m, mb, r FROM local_items;

\c zelto_fdw_shards
SET search_path = fdw_shards, public;
CREATE INDEX items_1_m ON items_1 USING zelto (m);
CREATE INDEX items_1_mb ON items_1 USING zelto (mb);
CREATE INDEX items_1_r ON items_1 USING zelto (r reaction);
SET client_min_messages = warning;
ANALYZE items_0;
ANALYZE items_1;
RESET client_min_messages;
SELECT (SELECT count(*) FROM items_0) AS shard_0, (SELECT count(*) FROM items_1) AS shard_1;
-- What the coordinator sends, kept here to see how the shard runs it.
CREATE TABLE sent_conditions (n integer, kind text, cond text);

\c zelto_regress
SET search_path = fdw_shards, public;
ANALYZE items;
-- The plan of a query and what it says of the conditions: whether every partition's Remote SQL holds one
-- and nothing is left to filter here, and the WHERE clause sent to the first partition.
CREATE FUNCTION plan_of(q text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE l text;
BEGIN
   FOR l IN EXECUTE 'EXPLAIN (VERBOSE, COSTS OFF) ' || q LOOP RETURN NEXT l; END LOOP;
END $$;
CREATE FUNCTION shipped(q text) RETURNS boolean LANGUAGE sql AS $$
   SELECT count(*) FILTER (WHERE l ~ 'Remote SQL: .* WHERE .*OPERATOR\(fdw_shards\.') = 2
      AND count(*) FILTER (WHERE l ~ '^\s*(Join )?Filter:') = 0
   FROM plan_of(q) l
$$;
CREATE FUNCTION sent(q text) RETURNS text LANGUAGE sql AS $$
   SELECT substring(l FROM 'items_0 (WHERE .*)$') FROM plan_of(q) l WHERE l ~ 'Remote SQL: .*items_0' LIMIT 1
$$;
-- The ids a query finds, in order (a prepared statement gives them as one array).
CREATE FUNCTION ids(q text) RETURNS integer[] LANGUAGE plpgsql AS $$
DECLARE a integer[];
BEGIN
   IF q ~ '^EXECUTE ' THEN
      EXECUTE q INTO a;
   ELSE
      EXECUTE 'SELECT array_agg(id ORDER BY id) FROM (' || q || ') s' INTO a;
   END IF;
   RETURN coalesce(a, '{}');
END $$;
CREATE FOREIGN TABLE sent_conditions (n integer, kind text, cond text)
   SERVER shards OPTIONS (schema_name 'fdw_shards', table_name 'sent_conditions');

-- The version before: the operator functions are stable, so every row comes here to be filtered.
SELECT extversion FROM pg_extension WHERE extname = 'zelto';
EXPLAIN (VERBOSE, COSTS OFF) SELECT id FROM items WHERE m @ ('c1ccncc1', '')::sub;
CREATE TABLE before_update AS SELECT n, ids('SELECT id FROM items WHERE ' || cond) AS hits FROM kinds;

ALTER EXTENSION zelto UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'zelto';
SELECT o.oprname, o.oprcode::regprocedure, p.provolatile
FROM pg_operator o JOIN pg_proc p ON p.oid = o.oprcode
JOIN pg_depend d ON d.classid = 'pg_operator'::regclass AND d.objid = o.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zelto'
WHERE p.provolatile <> 'i' ORDER BY 2::text;

-- Updated: the shards run the search at the same time, each with its own index.
EXPLAIN (VERBOSE, COSTS OFF) SELECT id FROM items WHERE m @ ('c1ccncc1', '')::sub;
SELECT k.kind, shipped('SELECT id FROM items WHERE ' || k.cond) AS shipped, sent('SELECT id FROM items WHERE ' || k.cond),
       cardinality(s.hits) AS hits, s.hits = ids('SELECT id FROM local_items WHERE ' || k.cond) AS as_local,
       s.hits = b.hits AS as_before
FROM kinds k JOIN before_update b USING (n)
CROSS JOIN LATERAL (SELECT ids('SELECT id FROM items WHERE ' || k.cond) AS hits) s
ORDER BY k.n;
INSERT INTO sent_conditions SELECT n, kind, sent('SELECT id FROM items WHERE ' || cond) FROM kinds;

-- Parameters are sent as parameters.
SET plan_cache_mode = force_generic_plan;
PREPARE by_sub(sub) AS SELECT array_agg(id ORDER BY id) FROM items WHERE m @ $1;
PREPARE by_sim(sim) AS SELECT array_agg(id ORDER BY id) FROM items WHERE mb @ $1;
PREPARE by_rsmarts(rsmarts) AS SELECT array_agg(id ORDER BY id) FROM items WHERE r @ $1;
EXPLAIN (VERBOSE, COSTS OFF) EXECUTE by_sub(('c1ccncc1', ''));
SELECT q, shipped(q), sent(q), cardinality(ids(q)) AS hits, ids(q) = ids(l) AS as_local
FROM (VALUES ($$EXECUTE by_sub(('c1ccncc1', ''))$$, $$SELECT id FROM local_items WHERE m @ ('c1ccncc1', '')::sub$$),
             ($$EXECUTE by_sim((0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto'))$$,
              $$SELECT id FROM local_items WHERE mb @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$$),
             ($$EXECUTE by_rsmarts(('[#7;R]>>[#8]', ''))$$, $$SELECT id FROM local_items WHERE r @ ('[#7;R]>>[#8]', '')::rsmarts$$)) v(q, l);
RESET plan_cache_mode;

-- A column of a query type in a join is sent as a parameter of each outer row; a query built here from
-- another table's column is not sent, and the rows are filtered here (with the same answers).
CREATE TABLE wanted (w text, q sub, smiles text);
INSERT INTO wanted VALUES ('pyridine', ('c1ccncc1', ''), 'c1ccncc1'), ('phenol', ('Oc1ccccc1', ''), 'Oc1ccccc1');
ANALYZE wanted;
EXPLAIN (VERBOSE, COSTS OFF) SELECT w.w, i.id FROM wanted w JOIN items i ON i.m @ w.q;
EXPLAIN (VERBOSE, COSTS OFF) SELECT w.w, i.id FROM wanted w JOIN items i ON i.m @ (w.smiles, '')::sub;
SELECT (SELECT array_agg(w.w || i.id ORDER BY w.w, i.id) FROM wanted w JOIN items i ON i.m @ w.q)
     = (SELECT array_agg(w.w || i.id ORDER BY w.w, i.id) FROM wanted w JOIN local_items i ON i.m @ w.q) AS column_as_local,
       (SELECT array_agg(w.w || i.id ORDER BY w.w, i.id) FROM wanted w JOIN items i ON i.m @ (w.smiles, '')::sub)
     = (SELECT array_agg(w.w || i.id ORDER BY w.w, i.id) FROM wanted w JOIN local_items i ON i.m @ w.q) AS built_as_local;

-- Rows inserted through the coordinator are found at once by the shards' indexes.
INSERT INTO items VALUES (5001, 'c1ccncc1CCCCCCCCCCCCCC', NULL, NULL), (5002, 'c1ccncc1CCCCCCCCCCCCCCC', NULL, NULL);
SELECT id FROM items WHERE m @ ('c1ccncc1CCCCCCCCCCCCCC', '')::sub ORDER BY id;

-- Each shard answers what it is sent with its own index.
\c zelto_fdw_shards
SET search_path = fdw_shards, public;
-- The index a plan scans (whichever way), or its first line.
CREATE FUNCTION index_of(q text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE l text; first text;
BEGIN
   FOR l IN EXECUTE 'EXPLAIN (COSTS OFF) ' || q LOOP
      IF l ~ 'Index Scan (using|on) items_' THEN RETURN substring(l FROM 'Index Scan (?:using|on) (items_\w+)'); END IF;
      first := coalesce(first, trim(l));
   END LOOP;
   RETURN first;
END $$;
SELECT kind, index_of('SELECT id FROM fdw_shards.items_0 ' || cond) AS shard_0, index_of('SELECT id FROM fdw_shards.items_1 ' || cond) AS shard_1
FROM sent_conditions ORDER BY n;

\c zelto_regress
SET search_path = fdw_shards, public;
DROP DATABASE zelto_fdw_shards WITH (FORCE);
SET client_min_messages = warning;
DROP SCHEMA fdw_shards CASCADE;
