-- Molecule index: scan keys and their errors, rights, renames, rebuilds, persistence and removal.
CREATE SCHEMA index_admin;
CREATE EXTENSION zelto SCHEMA index_admin;
SET search_path = index_admin, public;

CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

CREATE TABLE mols (id serial, m text);
INSERT INTO mols (m) VALUES ('c1ccccc1'), ('c1ccccc1O'), ('c1ccncc1'), ('CCO'), ('CC(=O)O'), ('OC(=O)c1ccccc1'),
   ('c1ccc2ccccc2c1'), ('CCN(CC)CC'), (NULL), ('C1CC');
CREATE INDEX mols_idx ON mols USING zelto (m);
SET enable_seqscan = off;
SET enable_bitmapscan = off;

-- Two keys: the mass keys are applied by the index whatever their place; other keys are checked row by row.
EXPLAIN (COSTS OFF) SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub AND m > '100'::mass;
SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub AND m > '100'::mass ORDER BY id;
SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub AND m @ ('C(=O)O', '')::sub ORDER BY id;
SELECT id FROM mols WHERE m > '50'::mass AND m < '100'::mass ORDER BY id;
SELECT id FROM mols WHERE m > '100'::mass AND m @ ('c1ccccc1', '')::sub ORDER BY id;

-- NULL keys and NULL columns of the query row match nothing.
SELECT count(*) FROM mols WHERE m @ NULL::sub;
SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', NULL)::sub;
SELECT count(*) FROM mols WHERE m @ (NULL, 1, 'c1ccccc1', 'tanimoto')::sim;
SELECT count(*) FROM mols WHERE m @ ('>=', NULL)::gross;

-- A nested loop rescans the index with the keys of each outer row.
CREATE TABLE queries (q text, kind text);
INSERT INTO queries VALUES ('c1ccccc1', 'sub'), ('C(=O)O', 'sub'), (NULL, 'sub'), ('CCO', 'sub');
SET enable_hashjoin = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT q.q, m.id FROM queries q JOIN mols m ON m.m @ (q.q, '')::sub;
SELECT q.q, m.id FROM queries q JOIN mols m ON m.m @ (q.q, '')::sub ORDER BY 1, 2;
RESET enable_hashjoin;
RESET enable_mergejoin;

-- Query rows of the wrong shape, refused bounds and queries; a failed scan leaves no state behind.
CREATE TYPE three AS (a text, b text, c text);
CREATE FUNCTION wrong_sub(text, three) RETURNS boolean LANGUAGE plpgsql AS 'BEGIN RETURN false; END';
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = three, PROCEDURE = wrong_sub);
ALTER OPERATOR FAMILY molecule USING zelto ADD OPERATOR 1 @ (text, three);
SELECT failure($$SELECT id FROM mols WHERE m @ ('c1ccccc1', '', 'x')::three$$);
ALTER OPERATOR FAMILY molecule USING zelto DROP OPERATOR 1 (text, three);
SELECT failure($$SELECT id FROM mols WHERE m @ (0.9, 0.5, 'c1ccccc1', 'tanimoto')::sim$$);
SELECT failure($$SELECT id FROM mols WHERE m @ ('c1cc', '')::sub$$);
SELECT failure($$SELECT id FROM mols WHERE m @ ('[C;', '')::smarts$$);
SELECT failure($$SELECT id FROM mols WHERE m @ ('c1cc', '')::exact$$);
SELECT failure($$SELECT id FROM mols WHERE m @ (0.1, 0.9, 'c1cc', 'tanimoto')::sim$$);
SELECT failure($$SELECT id FROM mols WHERE m @ ('=>', 'C6')::gross$$);
SELECT failure($$SELECT id FROM mols WHERE m < 'heavy'::mass$$);
SELECT amvalidate(oid) FROM pg_opclass WHERE opcmethod = (SELECT oid FROM pg_am WHERE amname = 'zelto') ORDER BY opcname;

-- Two matches in one section come from consecutive fetches of one scan.
BEGIN;
DECLARE c CURSOR FOR SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub;
FETCH 1 FROM c;
FETCH 2 FROM c;
COMMIT;

-- A role with only SELECT and INSERT searches every kind and inserts, but cannot read the shadow tables.
CREATE ROLE index_admin_reader;
GRANT USAGE ON SCHEMA index_admin TO index_admin_reader;
GRANT SELECT, INSERT ON mols TO index_admin_reader;
GRANT USAGE ON SEQUENCE mols_id_seq TO index_admin_reader;
SET ROLE index_admin_reader;
SELECT (SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub) AS sub,
       (SELECT count(*) FROM mols WHERE m @ ('c1[c,n]ccc1', '')::smarts) AS smarts,
       (SELECT count(*) FROM mols WHERE m @ ('OCC', '')::exact) AS exact,
       (SELECT count(*) FROM mols WHERE m @ ('Oc1ccccc1', 'TAU')::exact) AS tautomer,
       (SELECT count(*) FROM mols WHERE m @ ('>=', 'C6')::gross) AS gross,
       (SELECT count(*) FROM mols WHERE m < '80'::mass) AS mass,
       (SELECT count(*) FROM mols WHERE m @ (0.5, 1, 'c1ccccc1', 'tanimoto')::sim) AS sim;
INSERT INTO mols (m) VALUES ('c1ccccc1CC');
SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub;
SELECT failure('SELECT count(*) FROM pg_zelto.mols_idx_shadow');
SELECT failure('SELECT count(*) FROM pg_zelto.mols_idx_shadow_hash');
RESET ROLE;

-- Renames, schema moves and rebuilds keep the searches right: the index finds its shadow tables by OID.
CREATE FUNCTION answers() RETURNS text LANGUAGE sql AS $$
   SELECT format('sub %s exact %s gross %s mass %s',
      (SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub),
      (SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact),
      (SELECT count(*) FROM mols WHERE m @ ('>=', 'C6 O')::gross),
      (SELECT count(*) FROM mols WHERE m > '90'::mass))
$$;
SELECT answers();
ALTER INDEX mols_idx RENAME TO mols_renamed;
SELECT answers();
REINDEX INDEX mols_renamed;
SELECT answers();
REINDEX INDEX CONCURRENTLY mols_renamed;
SELECT answers();
CREATE SCHEMA index_admin_moved;
ALTER TABLE mols SET SCHEMA index_admin_moved;
SET search_path = index_admin, index_admin_moved, public;
SELECT answers();
ALTER TABLE mols SET SCHEMA index_admin;
SELECT c.relname FROM pg_depend d JOIN pg_depend e ON e.refobjid = d.objid AND e.deptype = 'i' JOIN pg_class c ON c.oid = e.objid
WHERE d.refobjid = 'mols_renamed'::regclass AND d.classid = 'pg_class'::regclass AND d.deptype = 'i' ORDER BY 1;

-- Dropping the index drops its shadow tables; a same-named table that is not its own stays and the
-- shadow tables take another name.
CREATE TABLE pg_zelto.idx2_shadow (x int);
CREATE INDEX idx2 ON mols USING zelto (m);
SELECT replace(relname, 'idx2'::regclass::oid::text, '<oid>') AS relname FROM pg_class WHERE relname LIKE 'idx2%' ORDER BY 1;
SELECT answers();
DROP INDEX idx2;
SELECT relname FROM pg_class WHERE relname LIKE 'idx2%' ORDER BY 1;
DROP INDEX mols_renamed;
SELECT count(*) FROM pg_class WHERE relname LIKE 'mols_renamed%' OR relname LIKE 'mols_idx%';

-- A name of 60 bytes: the shadow names are cut and carry the index's OID.
CREATE INDEX index_name_of_sixty_bytes_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ON mols USING zelto (m);
SELECT length(c.relname) <= 63 AS fits, c.relname LIKE 'index_name_of_sixty_bytes%\_' || i.oid || '\_shadow%' AS with_oid
FROM pg_depend d JOIN pg_depend e ON e.refobjid = d.objid AND e.deptype = 'i' JOIN pg_class c ON c.oid = e.objid
JOIN pg_class i ON i.oid = d.refobjid
WHERE i.relname = 'index_name_of_sixty_bytes_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' AND d.deptype = 'i' ORDER BY c.relname;
SELECT answers();
DROP INDEX index_name_of_sixty_bytes_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;

-- Unlogged and temporary tables: the shadow tables share their persistence.
CREATE UNLOGGED TABLE ulog (m text);
INSERT INTO ulog SELECT m FROM mols WHERE m IS NOT NULL AND m <> 'C1CC';
CREATE INDEX ulog_idx ON ulog USING zelto (m);
SELECT relname, relpersistence FROM pg_class WHERE relname LIKE 'ulog_idx%' ORDER BY 1;
SELECT count(*) FROM ulog WHERE m @ ('c1ccccc1', '')::sub;
CREATE TEMP TABLE tmp (m text);
INSERT INTO tmp SELECT m FROM mols WHERE m IS NOT NULL AND m <> 'C1CC';
CREATE INDEX tmp_idx ON tmp USING zelto (m);
SELECT relname, relpersistence FROM pg_class WHERE relname LIKE 'tmp_idx%' ORDER BY 1;
SELECT count(*) FROM tmp WHERE m @ ('c1ccccc1', '')::sub;
SELECT count(*) FROM tmp WHERE m @ ('CCO', '')::exact;

-- A bytea column of compact molecules and texts as bytes: the same answers as the per-row functions.
CREATE TABLE bin (id serial, m bytea);
INSERT INTO bin (m) SELECT compactmolecule(m, false) FROM mols WHERE m IS NOT NULL AND m <> 'C1CC' ORDER BY id;
INSERT INTO bin (m) VALUES (convert_to('c1ccccc1N', 'UTF8')), (convert_to('C1CC', 'UTF8')), (NULL);
CREATE INDEX bin_idx ON bin USING zelto (m);
SELECT (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('c1ccccc1', '')::sub) AS sub,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('OCC', '')::exact) AS exact,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('>=', 'C6 N')::gross) AS gross,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m < '80'::mass) AS mass,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ (0.5, 1, 'c1ccccc1', 'tanimoto')::sim) AS sim;
SET enable_indexscan = off;
SET enable_seqscan = on;
SET client_min_messages = error;
SELECT (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('c1ccccc1', '')::sub) AS sub,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('OCC', '')::exact) AS exact,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ ('>=', 'C6 N')::gross) AS gross,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m <> convert_to('C1CC', 'UTF8') AND m < '80'::mass) AS mass,
       (SELECT array_agg(id ORDER BY id) FROM bin WHERE m @ (0.5, 1, 'c1ccccc1', 'tanimoto')::sim) AS sim;
RESET client_min_messages;
RESET enable_indexscan;
SET enable_seqscan = off;

-- Builds and vacuum report the index's structures as its tuples; a vacuum that removes nothing keeps them.
SELECT reltuples FROM pg_class WHERE relname = 'ulog_idx';
DELETE FROM ulog WHERE m = 'CCO';
VACUUM ulog;
SELECT reltuples FROM pg_class WHERE relname = 'ulog_idx';
VACUUM ulog;
SELECT reltuples FROM pg_class WHERE relname = 'ulog_idx';
SELECT count(*) FROM ulog WHERE m @ ('CCO', '')::exact;

SET client_min_messages = warning;
DROP SCHEMA index_admin_moved;
DROP SCHEMA index_admin CASCADE;
DROP ROLE index_admin_reader;
