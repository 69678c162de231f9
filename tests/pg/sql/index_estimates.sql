-- The planner's estimates of the search conditions: the zelto index on the column tells how many rows a
-- condition matches (from its bit pages and shadow tables), a column without one gets a default of the
-- kind, and the cost of the index grows with what its walk matches, so that a B-tree on another column
-- wins where it is cheaper.
CREATE SCHEMA index_estimates;
CREATE EXTENSION zelto SCHEMA index_estimates;
SET search_path = index_estimates, public;

CREATE TABLE lines (smi text, name text);
\copy lines FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE drugs (id serial PRIMARY KEY, smi text);
INSERT INTO drugs (smi) SELECT smi FROM lines;
CREATE TABLE plain (id int, smi text);
INSERT INTO plain SELECT id, smi FROM drugs;
INSERT INTO drugs (smi) VALUES (NULL), (NULL);
SET client_min_messages = error;
CREATE INDEX drugs_zelto ON drugs USING zelto (smi);
RESET client_min_messages;
ANALYZE drugs;
ANALYZE plain;

-- The planner's row estimate of a condition on a table.
CREATE FUNCTION est(tab text, cond text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE line text;
BEGIN
   FOR line IN EXECUTE 'EXPLAIN SELECT 1 FROM ' || tab || ' WHERE ' || cond LOOP
      RETURN substring(line FROM 'rows=([0-9]+)')::bigint;
   END LOOP;
END $$;
-- The rows that match, by the per-row functions.
CREATE FUNCTION act(cond text) RETURNS bigint LANGUAGE plpgsql SET enable_indexscan = off SET enable_bitmapscan = off AS $$
DECLARE n bigint;
BEGIN
   EXECUTE 'SELECT count(*) FROM drugs WHERE ' || cond INTO n;
   RETURN n;
END $$;

-- Each kind against what matches: within 2x where many rows match; a rare one estimates few.
CREATE TABLE cases (kind text, cond text);
INSERT INTO cases VALUES
   ('sub common', $$smi @ ('c1ccccc1','')::sub$$),
   ('sub', $$smi @ ('c1ccncc1','')::sub$$),
   ('sub rare', $$smi @ ('C1CCC2C(C1)CCC1C2CCC2CCCC12','')::sub$$),
   ('smarts', $$smi @ ('[#7]-[#6](=O)','')::smarts$$),
   ('smarts halogen', $$smi @ ('[F,Cl,Br]c','')::smarts$$),
   ('exact', $$smi @ ('COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12','')::exact$$),
   ('exact absent', $$smi @ ('CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCO','')::exact$$),
   ('gross', $$smi @ ('>=','C25')::gross$$),
   ('mass below', $$smi < '300'::mass$$),
   ('mass above', $$smi > '450'::mass$$),
   ('sim', $$smi @ (0.5,1,'COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12','')::sim$$);
SELECT kind, a > 0 AS matches_some,
       CASE WHEN a >= 50 THEN e BETWEEN a / 2 AND a * 2 ELSE e <= 20 END AS estimate_fits
FROM (SELECT kind, est('drugs', cond) AS e, act(cond) AS a FROM cases) s ORDER BY kind;
-- A mass bound estimates its share of the rows.
SELECT b, est('drugs', format('smi < %L::mass', b)) BETWEEN s * 0.7 AND s * 1.3 + 5 AS share_fits
FROM (SELECT b, act(format('smi < %L::mass', b)) AS s FROM unnest(ARRAY['350', '450', '600']) AS b) t ORDER BY b;

-- A query the core refuses, a NULL column and a parameter give an estimate and no error.
SELECT est('drugs', $$smi @ ('C1CC(','')::sub$$) BETWEEN 1 AND 1376 AS bad_smiles,
       est('drugs', $$smi @ ('[#6', '')::smarts$$) BETWEEN 1 AND 1376 AS bad_smarts,
       est('drugs', $$smi @ ('=','C6 H6 X')::gross$$) BETWEEN 1 AND 1376 AS bad_formula,
       est('drugs', $$smi < 'heavy'::mass$$) BETWEEN 1 AND 1376 AS bad_mass,
       est('drugs', $$smi @ (0.9, 0.5, 'c1ccccc1', '')::sim$$) BETWEEN 1 AND 1376 AS crossed_bounds,
       est('drugs', $$smi @ (NULL, '')::sub$$) AS null_query;
PREPARE by_param(sub) AS SELECT id FROM drugs WHERE smi @ $1;
SET plan_cache_mode = force_generic_plan;
EXPLAIN (COSTS OFF) EXECUTE by_param(('c1ccccc1', ''));
RESET plan_cache_mode;

-- Without an index: the kind's default, never an error.
SELECT est('plain', $$smi @ ('c1ccccc1','')::sub$$) AS sub_default,
       est('plain', $$smi @ ('c1ccccc1','')::exact$$) AS exact_default,
       est('plain', $$smi @ ('C1CC(','')::sub$$) AS bad_sub_default,
       est('plain', $$smi < '300'::mass$$) AS mass_default;

-- Plan shapes (the plain scans: bitmap scans are left out of the choice here).
SET enable_bitmapscan = off;
-- Few rows of the primary key, most of which hold benzene: the B-tree, then each row matched.
EXPLAIN (COSTS OFF) SELECT id FROM drugs WHERE smi @ ('c1ccccc1','')::sub AND id < 10;
-- The first hits by id: the primary key's order, stopping after a few rows.
EXPLAIN (COSTS OFF) SELECT id FROM drugs WHERE smi @ ('c1ccccc1','')::sub ORDER BY id LIMIT 3;
-- One structure: the zelto index.
EXPLAIN (COSTS OFF) SELECT id FROM drugs WHERE smi @ ('COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12','')::exact AND id < 1000;
-- A rare fragment over most of the table: the zelto index, the B-tree condition checked on its rows.
EXPLAIN (COSTS OFF) SELECT id FROM drugs WHERE smi @ ('C1CCC2C(C1)CCC1C2CCC2CCCC12','')::sub AND id > 5;
-- The same as the plans answer them.
SELECT (SELECT array_agg(id ORDER BY id) FROM drugs WHERE smi @ ('c1ccccc1','')::sub AND id < 10) AS benzene_first,
       (SELECT array_agg(id) FROM (SELECT id FROM drugs WHERE smi @ ('c1ccccc1','')::sub ORDER BY id LIMIT 3) s) AS benzene_limit,
       (SELECT array_agg(id) FROM drugs WHERE smi @ ('COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12','')::exact AND id < 1000) AS exact_rows;
RESET enable_bitmapscan;

-- Reactions: a reaction index estimates its kinds too.
CREATE TABLE rxn (id serial, r text);
INSERT INTO rxn (r) SELECT a.smi || '>>' || b.smi FROM drugs a JOIN drugs b ON b.id = a.id + 1 WHERE a.id <= 300;
INSERT INTO rxn (r) SELECT 'CCO>>CC=O' FROM generate_series(1, 40);
SET client_min_messages = error;
CREATE INDEX rxn_zelto ON rxn USING zelto (r reaction);
RESET client_min_messages;
ANALYZE rxn;
SELECT est('rxn', $$r @ ('CCO>>CC=O','')::rexact$$) BETWEEN 20 AND 80 AS rexact_fits,
       est('rxn', $$r @ ('c1ccccc1>>','')::rsub$$) > est('rxn', $$r @ ('CCO>>','')::rsub$$) AS rsub_moves,
       est('rxn', $$r @ ('[#6]>>','')::rsmarts$$) > 100 AS rsmarts_common,
       est('rxn', $$r @ ('C1CC(>>','')::rsub$$) BETWEEN 1 AND 400 AS bad_reaction;

SET client_min_messages = warning;
DROP SCHEMA index_estimates CASCADE;
