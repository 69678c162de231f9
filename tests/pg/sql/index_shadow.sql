-- Shadow tables: where they live, and how they follow their index through renames, rebuilds, moves and
-- drops; the update of an extension whose indexes keep them beside themselves.
CREATE SCHEMA index_shadow;
CREATE EXTENSION zelto SCHEMA index_shadow;
SET search_path = index_shadow, public;
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE FUNCTION shadow_oids(regclass) RETURNS text
   AS :'zelto_test_module', 'zelto_test_shadow_oids' LANGUAGE C STRICT;
-- the same, for any relation: NULL for one that is no zelto index
CREATE FUNCTION meta_oids(idx oid) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   IF EXISTS (SELECT 1 FROM pg_class c JOIN pg_am a ON a.oid = c.relam WHERE c.oid = idx AND c.relkind = 'i' AND a.amname = 'zelto') THEN
      RETURN shadow_oids(idx);
   END IF;
   RETURN NULL;
END $$;
CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || regexp_replace(SQLERRM, '[0-9]+', '<oid>', 'g');
END $$;

-- The shadow tables of an index: each recorded as an internal part of the index's link (an index of
-- pg_zelto.shadow_anchor), which is one of the zelto index; or, for a temporary index, of the index itself.
CREATE FUNCTION shadow_tables(idx oid, OUT tab oid, OUT linked boolean) RETURNS SETOF record LANGUAGE sql AS $$
   SELECT c.oid, l.oid <> idx FROM pg_class c
   JOIN pg_depend d ON d.objid = c.oid AND d.deptype = 'i' AND d.classid = 'pg_class'::regclass
                    AND d.refclassid = 'pg_class'::regclass
   JOIN pg_class l ON l.oid = d.refobjid
   WHERE c.relkind = 'r' AND (l.oid = idx OR (l.relkind = 'i' AND EXISTS (
      SELECT 1 FROM pg_depend e WHERE e.objid = l.oid AND e.deptype = 'i' AND e.classid = 'pg_class'::regclass
         AND e.refclassid = 'pg_class'::regclass AND e.refobjid = idx)))
$$;
-- Every zelto index of the database: its shadow tables agree with those its meta page names, live in
-- pg_zelto and are linked through their indexes. Then every table of pg_zelto that is no index's current one.
CREATE FUNCTION state() RETURNS SETOF text LANGUAGE sql AS $$
   SELECT format('%s.%s: %s tables, %s, %s, %s', i.relnamespace::regnamespace, i.relname, count(s.tab),
             CASE WHEN array_agg(s.tab ORDER BY s.tab)::text
                       = (SELECT array_agg(x::oid ORDER BY x::oid)::text
                          FROM unnest(string_to_array(meta_oids(i.oid), ' ')) x WHERE x <> '0')
                  THEN 'as its meta page' ELSE 'NOT as its meta page' END,
             CASE WHEN bool_and(c.relnamespace = 'pg_zelto'::regnamespace) THEN 'in pg_zelto' ELSE 'elsewhere' END,
             CASE WHEN bool_and(s.linked) THEN 'linked' ELSE 'NOT linked' END)
   FROM pg_class i
   JOIN pg_am a ON a.oid = i.relam AND a.amname = 'zelto'
   LEFT JOIN LATERAL shadow_tables(i.oid) s ON true
   LEFT JOIN pg_class c ON c.oid = s.tab
   WHERE i.relkind = 'i'
   GROUP BY i.oid, i.relnamespace, i.relname
   UNION ALL
   SELECT format('stray: %s', count(*)) FROM pg_class c
   WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r' AND c.relname <> 'shadow_anchor' AND NOT EXISTS (
      SELECT 1 FROM pg_class i JOIN pg_am a ON a.oid = i.relam AND a.amname = 'zelto'
      WHERE c.oid IN (SELECT tab FROM shadow_tables(i.oid))
        AND c.oid::text = ANY (string_to_array(meta_oids(i.oid), ' ')))
   ORDER BY 1
$$;

CREATE TABLE mols (id serial, m text);
INSERT INTO mols (m) VALUES ('c1ccccc1'), ('c1ccccc1O'), ('c1ccncc1'), ('CCO'), ('CC(=O)O'), ('OC(=O)c1ccccc1'),
   ('c1ccc2ccccc2c1'), ('CCN(CC)CC'), (NULL), ('Oc1ccccc1C');
CREATE TABLE rxns (id serial, r text);
INSERT INTO rxns (r) VALUES ('CCO>>CC=O'), ('c1ccccc1>>c1ccccc1O'), ('CC(=O)O.N>>CC(=O)N'), ('CCO>>CC=O'), (NULL);
CREATE INDEX m_idx ON mols USING zelto (m);
CREATE INDEX r_idx ON rxns USING zelto (r reaction);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE FUNCTION answers() RETURNS text LANGUAGE sql AS $$
   SELECT format('sub %s exact %s tau %s gross %s mass %s sim %s rsub %s rexact %s',
      (SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub),
      (SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact),
      (SELECT count(*) FROM mols WHERE m @ ('Oc1ccccc1', 'TAU')::exact),
      (SELECT count(*) FROM mols WHERE m @ ('>=', 'C6 O')::gross),
      (SELECT count(*) FROM mols WHERE m > '90'::mass),
      (SELECT count(*) FROM mols WHERE m @ (0.5, 1, 'c1ccccc1', 'tanimoto')::sim),
      (SELECT count(*) FROM rxns WHERE r @ ('c1ccccc1>>', '')::rsub),
      (SELECT count(*) FROM rxns WHERE r @ ('CCO>>CC=O', '')::rexact))
$$;
SELECT answers();
SELECT state();
SELECT regexp_replace(c.relname, '_[0-9]+$', '_<oid>') AS relname, c.relpersistence FROM pg_class c
WHERE c.relnamespace = 'pg_zelto'::regnamespace ORDER BY 1;

-- Single-row inserts of one session around rebuilds: each row goes to the shadow tables the index has at
-- that moment (rebuilt under the same names, under new ones, or after a drop and a new index of the name).
CREATE TABLE ins (m text);
CREATE INDEX ins_idx ON ins USING zelto (m);
INSERT INTO ins VALUES ('c1ccccc1O');
REINDEX INDEX ins_idx;
INSERT INTO ins VALUES ('CCO');
REINDEX INDEX CONCURRENTLY ins_idx;
INSERT INTO ins VALUES ('c1ccncc1');
DROP INDEX ins_idx;
CREATE INDEX ins_idx ON ins USING zelto (m);
INSERT INTO ins VALUES ('CC(=O)O'), ('CCO');
SELECT (SELECT count(*) FROM ins WHERE m > '1'::mass) AS by_mass, (SELECT count(*) FROM ins WHERE m @ ('CCO', '')::exact) AS exact,
   (SELECT count(*) FROM ins WHERE m @ ('>=', 'C2 O')::gross) AS gross, count(*) AS all_rows FROM ins;
DROP TABLE ins;

-- Single-row inserts put their shadow rows into the tables and their indexes themselves while the tables
-- are as the build made them, and through statements once they are not (an index on an expression, a
-- partial one): either way each row of a table is found through every index of that table.
CREATE TABLE direct (m text);
CREATE INDEX direct_idx ON direct USING zelto (m);
CREATE FUNCTION shadow_found() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   rows int; hash_rows int; by_mass int; by_position int; by_expression int; by_hash int; by_partial int;
BEGIN
   SET LOCAL enable_seqscan = on;
   SELECT count(*) INTO rows FROM pg_zelto.direct_idx_shadow;
   SELECT count(*) INTO hash_rows FROM pg_zelto.direct_idx_shadow_hash;
   SET LOCAL enable_seqscan = off;
   SET LOCAL enable_bitmapscan = off;
   SELECT count(*) FILTER (WHERE (SELECT count(*) FROM pg_zelto.direct_idx_shadow b WHERE b.mass = a.mass) > 0),
          count(*) FILTER (WHERE (SELECT count(*) FROM pg_zelto.direct_idx_shadow b WHERE b.b_id = a.b_id) = 1),
          count(*) FILTER (WHERE (SELECT count(*) FROM pg_zelto.direct_idx_shadow b WHERE b.fragments + 1000 = a.fragments + 1000) > 0)
      INTO by_mass, by_position, by_expression FROM pg_zelto.direct_idx_shadow a;
   SELECT count(*) FILTER (WHERE (SELECT count(*) FROM pg_zelto.direct_idx_shadow_hash b WHERE b.ex_hash = a.ex_hash) > 0),
          count(*) FILTER (WHERE (SELECT count(*) FROM pg_zelto.direct_idx_shadow_hash b WHERE b.f_count = a.f_count AND b.f_count > 1) > 0)
      INTO by_hash, by_partial FROM pg_zelto.direct_idx_shadow_hash a;
   RETURN format('rows %s: by mass %s, by position %s, by expression %s; hash rows %s: by hash %s, by partial %s',
                 rows, by_mass, by_position, by_expression, hash_rows, by_hash, by_partial);
END $$;
INSERT INTO direct VALUES ('c1ccccc1O');
INSERT INTO direct VALUES ('CCO.CCO.[Na+].[Cl-]');
INSERT INTO direct VALUES ('c1ccncc1');
SELECT shadow_found();
CREATE INDEX direct_expression ON pg_zelto.direct_idx_shadow ((fragments + 1000));
CREATE INDEX direct_partial ON pg_zelto.direct_idx_shadow_hash (f_count) WHERE f_count > 1;
INSERT INTO direct VALUES ('OCC.OCC');
INSERT INTO direct VALUES ('CC(=O)O');
SELECT shadow_found();
-- A statement of several rows stores all but its first in a batch, whose shadow rows go by the same
-- check: with these indexes, and then with a trigger on each table (writing to a log) and a new column
-- with a default, every row of the batch fires the triggers and takes the default as a single row does.
INSERT INTO direct VALUES ('c1ccccc1N'), ('CCN.CCN'), ('CC(C)O');
SELECT shadow_found();
CREATE TABLE shadow_log (tab text, b_id tid);
CREATE FUNCTION log_shadow() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
   INSERT INTO index_shadow.shadow_log VALUES (TG_TABLE_NAME, NEW.b_id);
   RETURN NEW;
END $$;
CREATE TRIGGER log_rows AFTER INSERT ON pg_zelto.direct_idx_shadow FOR EACH ROW EXECUTE FUNCTION log_shadow();
CREATE TRIGGER log_hashes AFTER INSERT ON pg_zelto.direct_idx_shadow_hash FOR EACH ROW EXECUTE FUNCTION log_shadow();
ALTER TABLE pg_zelto.direct_idx_shadow ADD COLUMN note text;
ALTER TABLE pg_zelto.direct_idx_shadow ALTER COLUMN note SET DEFAULT 'by statement';
INSERT INTO direct VALUES ('OCCO');
INSERT INTO direct SELECT m FROM (VALUES ('c1ccccc1Cl'), ('CCCC.CCCC'), ('NCC(=O)O'), ('CCOCC')) v(m);
SELECT tab, count(*) AS logged, count(DISTINCT b_id) AS structures FROM shadow_log GROUP BY tab ORDER BY tab;
SET enable_seqscan = on;
SELECT count(*) FILTER (WHERE note = 'by statement') AS with_default, count(*) AS all_rows FROM pg_zelto.direct_idx_shadow;
SET enable_seqscan = off;
SELECT shadow_found();
SELECT (SELECT count(*) FROM direct WHERE m @ ('OCC.CCO', '')::exact) AS exact, (SELECT count(*) FROM direct WHERE m > '40'::mass) AS by_mass,
   (SELECT count(*) FROM direct WHERE m @ ('>=', 'C2 O')::gross) AS gross, count(*) AS all_rows FROM direct;
DROP TABLE direct;
DROP TABLE shadow_log;
DROP FUNCTION shadow_found();
DROP FUNCTION log_shadow();

-- A shadow table cannot be dropped on its own, only with its index.
SELECT failure('DROP TABLE pg_zelto.m_idx_shadow');
SELECT failure('DROP INDEX pg_zelto.link_' || 'm_idx'::regclass::oid);

-- Renames, rebuilds and concurrent rebuilds: each index keeps exactly its current shadow tables.
ALTER INDEX m_idx RENAME TO m_renamed;
ALTER INDEX r_idx RENAME TO r_renamed;
SELECT answers();
SELECT state();
REINDEX INDEX m_renamed;
REINDEX TABLE rxns;
SELECT answers();
SELECT state();
REINDEX INDEX CONCURRENTLY m_renamed;
REINDEX TABLE CONCURRENTLY rxns;
SELECT answers();
SELECT state();
-- A second one, where the shadow names of the copy are taken by the tables of the first copy.
REINDEX INDEX CONCURRENTLY m_renamed;
SELECT answers();
SELECT state();
-- Several indexes of one table, one of a name too long to take "_ccnew" whole, rebuilt concurrently at once.
CREATE INDEX m_twin ON mols USING zelto (m);
CREATE INDEX index_name_of_sixty_three_bytes_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ON mols USING zelto (m);
REINDEX TABLE CONCURRENTLY mols;
SELECT answers();
SELECT state();
-- The table moves to another schema; its indexes and their shadow tables follow by OID.
CREATE SCHEMA index_shadow_moved;
ALTER TABLE mols SET SCHEMA index_shadow_moved;
SET search_path = index_shadow, index_shadow_moved, public;
SELECT answers();
SELECT state();

-- Drops: an index, a table with its indexes, a schema with its tables.
DROP INDEX m_twin;
DROP INDEX index_name_of_sixty_three_bytes_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;
SELECT state();
DROP TABLE rxns;
SELECT state();
DROP SCHEMA index_shadow_moved CASCADE;
SELECT state();
SELECT count(*) AS left_in_pg_zelto FROM pg_class WHERE relnamespace = 'pg_zelto'::regnamespace;

-- The extension takes pg_zelto with it, and its indexes' shadow tables with them.
CREATE TABLE last (m text);
INSERT INTO last VALUES ('c1ccccc1'), ('CCO');
CREATE INDEX last_idx ON last USING zelto (m);
SET client_min_messages = warning;
DROP EXTENSION zelto CASCADE;
RESET client_min_messages;
SELECT count(*) AS pg_zelto FROM pg_namespace WHERE nspname = 'pg_zelto';
SELECT count(*) AS shadow_tables FROM pg_class WHERE relname LIKE 'last_idx%';

-- An extension of the version before: its indexes kept their shadow tables beside themselves (made here
-- by moving them there), two of one name in two schemas. The update moves them into pg_zelto, where the
-- indexes find them and keep them.
CREATE EXTENSION zelto SCHEMA index_shadow VERSION '1.7.9';
SET allow_system_table_mods = on;
CREATE SCHEMA pg_zelto;
RESET allow_system_table_mods;
CREATE TABLE pg_zelto.shadow_anchor (x integer);
CREATE SCHEMA index_shadow_other;
-- What a build recorded before: each shadow table an internal part of its index, in the index's schema.
CREATE FUNCTION keep_beside() RETURNS void LANGUAGE plpgsql AS $$
DECLARE t record;
BEGIN
   FOR t IN SELECT c.oid AS tab, l.oid AS link, e.refobjid AS idx, i.relnamespace
            FROM pg_class c JOIN pg_depend d ON d.objid = c.oid AND d.deptype = 'i'
            JOIN pg_class l ON l.oid = d.refobjid AND l.relkind = 'i'
            JOIN pg_depend e ON e.objid = l.oid AND e.deptype = 'i' JOIN pg_class i ON i.oid = e.refobjid
            WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r'
   LOOP
      UPDATE pg_depend SET refobjid = t.idx WHERE objid = t.tab AND refobjid = t.link AND deptype = 'i';
      EXECUTE format('ALTER TABLE %s SET SCHEMA %I', t.tab::regclass, t.relnamespace::regnamespace);
   END LOOP;
   FOR t IN SELECT k.oid FROM pg_class k WHERE k.relnamespace = 'pg_zelto'::regnamespace AND k.relname LIKE 'link\_%'
   LOOP
      DELETE FROM pg_depend WHERE objid = t.oid AND deptype = 'i';
      EXECUTE format('DROP INDEX %s', t.oid::regclass);
   END LOOP;
END $$;
CREATE TABLE old_mols (m text);
INSERT INTO old_mols VALUES ('c1ccccc1'), ('c1ccccc1O'), ('CCO'), ('OC(=O)c1ccccc1');
CREATE INDEX old_idx ON old_mols USING zelto (m);
SELECT keep_beside();
CREATE TABLE index_shadow_other.old_mols (m text);
INSERT INTO index_shadow_other.old_mols VALUES ('c1ccncc1'), ('CCO');
CREATE INDEX old_idx ON index_shadow_other.old_mols USING zelto (m);
CREATE TABLE old_rxns (r text);
INSERT INTO old_rxns VALUES ('CCO>>CC=O'), ('c1ccccc1>>c1ccccc1O');
CREATE INDEX old_ridx ON old_rxns USING zelto (r reaction);
SELECT keep_beside();
DROP SCHEMA pg_zelto CASCADE;
SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relname LIKE 'old_%shadow%' AND c.relkind = 'r' ORDER BY 1, 2;
SELECT (SELECT count(*) FROM old_mols WHERE m @ ('CCO', '')::exact) AS exact,
       (SELECT count(*) FROM index_shadow_other.old_mols WHERE m @ ('CCO', '')::exact) AS other_exact;
ALTER EXTENSION zelto UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'zelto';
SELECT state();
SELECT regexp_replace(c.relname, '_[0-9]+$', '_<oid>') AS relname, c.relkind FROM pg_class c
WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind IN ('r', 'i') ORDER BY 1;
SELECT (SELECT count(*) FROM old_mols WHERE m @ ('CCO', '')::exact) AS exact,
       (SELECT count(*) FROM old_mols WHERE m @ ('>=', 'C6')::gross) AS gross,
       (SELECT count(*) FROM index_shadow_other.old_mols WHERE m @ ('CCO', '')::exact) AS other_exact,
       (SELECT count(*) FROM old_rxns WHERE r @ ('CCO>>CC=O', '')::rexact) AS rexact;
INSERT INTO old_mols VALUES ('OCC');
SELECT count(*) AS exact_after_insert FROM old_mols WHERE m @ ('CCO', '')::exact;

SET client_min_messages = warning;
DROP SCHEMA index_shadow_other CASCADE;
DROP SCHEMA index_shadow CASCADE;
RESET client_min_messages;
SELECT count(*) AS pg_zelto FROM pg_namespace WHERE nspname = 'pg_zelto';
