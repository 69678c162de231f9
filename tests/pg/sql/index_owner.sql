-- Shadow tables follow the owner of their index's table: owner changes, REASSIGN OWNED, DROP OWNED and
-- DROP ROLE, with rebuilds, vacuums, truncations and drops by the new owner and searches by a reader.
CREATE SCHEMA index_owner;
CREATE EXTENSION zelto SCHEMA index_owner;
SET search_path = index_owner, public;
CREATE ROLE index_owner_a;
CREATE ROLE index_owner_b;
CREATE ROLE index_owner_c;
CREATE ROLE index_owner_reader;
GRANT USAGE, CREATE ON SCHEMA index_owner TO index_owner_a, index_owner_b, index_owner_c;
GRANT USAGE ON SCHEMA index_owner TO index_owner_reader;

-- Each shadow table of the index with its owner and the owner of its indexes, against the index's owner.
-- Like the index, a shadow table has no owner record of its own.
CREATE FUNCTION shadow_owners(idx regclass) RETURNS TABLE (shadow_table text, owner_matches boolean, indexes_match boolean, owner_records bigint)
LANGUAGE sql AS $$
   SELECT regexp_replace(s.relname, '^.*_shadow', '_shadow'), s.relowner = i.relowner,
          NOT EXISTS (SELECT 1 FROM pg_index n JOIN pg_class k ON k.oid = n.indexrelid WHERE n.indrelid = s.oid AND k.relowner <> i.relowner),
          (SELECT count(*) FROM pg_shdepend h WHERE h.classid = 'pg_class'::regclass AND h.objid = s.oid AND h.deptype = 'o')
   FROM pg_class i
   JOIN pg_depend d ON d.refobjid = i.oid AND d.deptype = 'i' AND d.classid = 'pg_class'::regclass
   JOIN pg_depend e ON e.refobjid = d.objid AND e.deptype = 'i' AND e.classid = 'pg_class'::regclass
   JOIN pg_class s ON s.oid = e.objid AND s.relkind = 'r'
   WHERE i.oid = idx ORDER BY 1 $$;

SET ROLE index_owner_a;
CREATE TABLE mols (id int, m text);
INSERT INTO mols SELECT i, (ARRAY['c1ccccc1', 'CCO', 'c1ccncc1', 'CC(=O)O'])[1 + i % 4] FROM generate_series(1, 40) i;
CREATE INDEX mols_idx ON mols USING zelto (m);
RESET ROLE;

-- The new owner rebuilds, vacuums, truncates and drops the index made by the old one.
ALTER TABLE mols OWNER TO index_owner_b;
SELECT * FROM shadow_owners('mols_idx');
SET ROLE index_owner_b;
SET enable_seqscan = off;
REINDEX INDEX mols_idx;
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact;
DELETE FROM mols WHERE id <= 4;
SET client_min_messages = warning;
VACUUM mols;
RESET client_min_messages;
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact;
REINDEX TABLE mols;
TRUNCATE mols;
INSERT INTO mols VALUES (1, 'CCO'), (2, 'c1ccccc1');
SELECT id FROM mols WHERE m @ ('CCO', '')::exact;
DROP INDEX mols_idx;
CREATE INDEX mols_idx ON mols USING zelto (m);
RESET ROLE;

-- The old owner owns nothing any more: its objects and the role itself can go.
DROP OWNED BY index_owner_a;
DROP ROLE index_owner_a;

-- A reader with SELECT alone searches through the index.
GRANT SELECT ON mols TO index_owner_reader;
SET ROLE index_owner_reader;
SET enable_seqscan = off;
SELECT id FROM mols WHERE m @ ('c1ccccc1', '')::sub ORDER BY id;
RESET ROLE;

-- REASSIGN OWNED hands the shadow tables over with the table; then the new owner's DROP OWNED drops the
-- table with its index and shadow tables, whichever it reaches first.
REASSIGN OWNED BY index_owner_b TO index_owner_c;
SELECT * FROM shadow_owners('mols_idx');
DROP OWNED BY index_owner_b;
DROP ROLE index_owner_b;
SET ROLE index_owner_c;
CREATE TABLE more (m text);
INSERT INTO more VALUES ('CCO');
CREATE INDEX more_idx ON more USING zelto (m);
RESET ROLE;
SELECT count(*) AS shadow_tables FROM pg_class WHERE relnamespace = 'pg_zelto'::regnamespace AND relkind = 'r' AND relowner = 'index_owner_c'::regrole;
-- in a new session, which has not loaded the module
\c -
SET search_path = index_owner, public;
DROP OWNED BY index_owner_c;
SELECT count(*) AS shadow_tables FROM pg_class WHERE relnamespace = 'pg_zelto'::regnamespace AND relkind = 'r' AND relname <> 'shadow_anchor'
   AND relname LIKE ANY (ARRAY['mols_idx%', 'more_idx%']);
SELECT to_regclass('mols') IS NULL AS mols_dropped, to_regclass('more') IS NULL AS more_dropped;
DROP ROLE index_owner_c;

-- A temporary index's shadow tables follow too.
CREATE ROLE index_owner_d;
CREATE TEMP TABLE temp_mols (m text);
INSERT INTO temp_mols VALUES ('CCO'), ('c1ccccc1');
CREATE INDEX temp_mols_idx ON temp_mols USING zelto (m);
ALTER TABLE temp_mols OWNER TO index_owner_d;
SELECT count(*) AS shadow_tables_of_the_new_owner FROM pg_class WHERE relowner = 'index_owner_d'::regrole AND relkind = 'r';
DROP TABLE temp_mols;
DROP ROLE index_owner_d;

REVOKE ALL ON SCHEMA index_owner FROM index_owner_reader;
DROP ROLE index_owner_reader;
DROP SCHEMA index_owner CASCADE;
