-- complain if script is sourced in psql, rather than via ALTER EXTENSION
\echo Use "ALTER EXTENSION zelto UPDATE TO '1.7.10'" to load this file. \quit

-- The shadow tables of the indexes live in a schema of their own. They are rebuilt with their index
-- from the indexed table, so a dump needs none of them: dumps skip the contents of schemas named pg_*,
-- and a restore builds each index with its own shadow tables. Each shadow table is recorded as an
-- internal part of its index, which a DROP of the index, its table or its schema follows. Temporary
-- indexes keep their shadow tables in the session's temporary schema. The name is reserved for the
-- server's own schemas, so it can only be made with the setting that allows it.
SET allow_system_table_mods = on;
CREATE SCHEMA pg_zelto;
RESET allow_system_table_mods;
COMMENT ON SCHEMA pg_zelto IS 'shadow tables of the zelto indexes; rebuilt with their index, never dumped';
-- Index builds create the tables as the index's owner; nothing runs with this schema on its path.
GRANT USAGE, CREATE ON SCHEMA pg_zelto TO PUBLIC;
-- Every index's shadow tables are recorded as internal parts of a link, an index of this (empty) table,
-- and the link as an internal part of the index: pg_dump, which knows no index of a table it does not
-- dump, sees no dependency of a shadow table on an index it dumps, and so no dependency loop.
CREATE TABLE pg_zelto.shadow_anchor (x integer);
REVOKE ALL ON pg_zelto.shadow_anchor FROM PUBLIC;

-- The shadow tables of the indexes built before: moved beside the new ones, with their indexes (each
-- index finds its shadow tables by OID). A table whose name, or the name of one of its indexes, is taken
-- there already gets the OIDs in its names. Then they are linked to their index as a build links them.
DO $$
DECLARE
   r record;
   x record;
   link oid;
BEGIN
   FOR r IN
      SELECT c.oid, c.relname, c.relnamespace, i.oid AS idx
      FROM pg_catalog.pg_depend d
      JOIN pg_catalog.pg_class c ON c.oid = d.objid
      JOIN pg_catalog.pg_class i ON i.oid = d.refobjid
      JOIN pg_catalog.pg_am a ON a.oid = i.relam
      WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
        AND d.deptype = 'i' AND c.relkind = 'r' AND c.relpersistence <> 't'
        AND a.amhandler = '@extschema@.zelto_handler'::pg_catalog.regproc
      ORDER BY c.oid
   LOOP
      IF r.relnamespace <> 'pg_zelto'::pg_catalog.regnamespace THEN
         IF EXISTS (SELECT 1 FROM pg_catalog.pg_class t
                    WHERE t.relnamespace = 'pg_zelto'::pg_catalog.regnamespace
                      AND (t.relname = r.relname OR t.relname IN (SELECT k.relname FROM pg_catalog.pg_index n
                           JOIN pg_catalog.pg_class k ON k.oid = n.indexrelid WHERE n.indrelid = r.oid))) THEN
            FOR x IN SELECT n.indexrelid AS oid, k.relname FROM pg_catalog.pg_index n
                     JOIN pg_catalog.pg_class k ON k.oid = n.indexrelid WHERE n.indrelid = r.oid
            LOOP
               EXECUTE pg_catalog.format('ALTER INDEX %s RENAME TO %I', x.oid::pg_catalog.regclass,
                                         pg_catalog.left(x.relname, 40) || '_' || x.oid::text);
            END LOOP;
            EXECUTE pg_catalog.format('ALTER TABLE %s RENAME TO %I', r.oid::pg_catalog.regclass,
                                      pg_catalog.left(r.relname, 40) || '_' || r.oid::text);
         END IF;
         EXECUTE pg_catalog.format('ALTER TABLE %s SET SCHEMA pg_zelto', r.oid::pg_catalog.regclass);
      END IF;
      link := pg_catalog.to_regclass('pg_zelto.link_' || r.idx::text);
      IF link IS NULL THEN
         EXECUTE pg_catalog.format('CREATE INDEX %I ON pg_zelto.shadow_anchor (x)', 'link_' || r.idx::text);
         link := pg_catalog.to_regclass('pg_zelto.link_' || r.idx::text);
         -- a part of the index, not of the extension
         DELETE FROM pg_catalog.pg_depend WHERE classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND objid = link AND deptype = 'e';
         INSERT INTO pg_catalog.pg_depend (classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype)
         VALUES ('pg_catalog.pg_class'::pg_catalog.regclass, link, 0, 'pg_catalog.pg_class'::pg_catalog.regclass, r.idx, 0, 'i');
      END IF;
      UPDATE pg_catalog.pg_depend SET refobjid = link
      WHERE classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND objid = r.oid
        AND refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND refobjid = r.idx AND deptype = 'i';
   END LOOP;
END $$;
