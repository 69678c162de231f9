-- complain if script is sourced in psql, rather than via ALTER EXTENSION
\echo Use "ALTER EXTENSION zelto UPDATE TO '1.7.12'" to load this file. \quit

-- pg_upgrade: the shadow tables set aside for the upgrade, and put back afterwards.
--
-- pg_upgrade restores the schemas of the old cluster with pg_dump --binary-upgrade and then puts the old
-- relation files in place of the new ones, so every table of the old cluster needs a counterpart of the
-- same OID in the new one. Dumps skip the contents of schemas named pg_* (which is why pg_zelto holds the
-- shadow tables: a plain dump and restore rebuilds every index with new ones), and a binary-upgrade restore
-- refuses to create such a schema. zelto_upgrade_prepare() therefore renames pg_zelto to zelto_upgrading,
-- whose shadow tables the upgrade's dump then carries like any table, with their OIDs and files, and takes
-- the records that make them internal parts of their indexes away (a dump writes none of them, and while
-- they are there pg_dump would have to place a table after an index). zelto_upgrade_finish() undoes both in
-- the new cluster; run in the old one, it gives up an upgrade. The indexes answer as before in every state.

CREATE FUNCTION zelto_upgrade_prepare() RETURNS text
   LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
   shadow oid := pg_catalog.to_regnamespace('pg_zelto');
   tables bigint;
   indexes bigint;
BEGIN
   IF shadow IS NULL AND pg_catalog.to_regnamespace('zelto_upgrading') IS NOT NULL THEN
      RETURN 'the shadow tables are set aside for pg_upgrade already';
   ELSIF shadow IS NULL THEN
      RAISE EXCEPTION 'the schema pg_zelto of the shadow tables does not exist';
   ELSIF pg_catalog.to_regnamespace('zelto_upgrading') IS NOT NULL THEN
      RAISE EXCEPTION 'a schema zelto_upgrading exists already: rename or drop it first';
   END IF;
   -- a build that is under way makes its link at its end, under a lock of the anchor
   LOCK TABLE pg_zelto.shadow_anchor IN SHARE ROW EXCLUSIVE MODE;
   -- The records taken away: each shadow table with its link (an index of pg_zelto.shadow_anchor), each
   -- link with its zelto index. The table comes into the new cluster with its file, as the shadow tables do.
   CREATE TABLE pg_zelto.upgrade_parts (part oid NOT NULL, whole oid NOT NULL);
   REVOKE ALL ON pg_zelto.upgrade_parts FROM PUBLIC;
   INSERT INTO pg_zelto.upgrade_parts (part, whole)
      SELECT d.objid, d.refobjid FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class c ON c.oid = d.objid
      WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
        AND d.objsubid = 0 AND d.deptype = 'i' AND c.relnamespace = shadow;
   DELETE FROM pg_catalog.pg_depend d USING pg_zelto.upgrade_parts u
      WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.objid = u.part
        AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refobjid = u.whole AND d.deptype = 'i';
   SELECT pg_catalog.count(*) FILTER (WHERE c.relkind = 'r'),
          pg_catalog.count(DISTINCT u.whole) FILTER (WHERE c.relkind = 'i')
     INTO tables, indexes
     FROM pg_zelto.upgrade_parts u JOIN pg_catalog.pg_class c ON c.oid = u.part;
   ALTER SCHEMA pg_zelto RENAME TO zelto_upgrading;
   RETURN pg_catalog.format('%s shadow tables of %s indexes are set aside for pg_upgrade', tables, indexes);
END $$;

CREATE FUNCTION zelto_upgrade_finish() RETURNS text
   LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
   r record;
   t record;
   linked bigint;
   dropped bigint;
BEGIN
   IF pg_catalog.to_regnamespace('zelto_upgrading') IS NULL THEN
      RETURN 'no shadow tables are set aside for pg_upgrade';
   ELSIF pg_catalog.to_regnamespace('pg_zelto') IS NOT NULL THEN
      RAISE EXCEPTION 'both schemas pg_zelto and zelto_upgrading exist';
   END IF;
   -- the name is reserved for the server's own schemas
   PERFORM pg_catalog.set_config('allow_system_table_mods', 'on', true);
   ALTER SCHEMA zelto_upgrading RENAME TO pg_zelto;
   PERFORM pg_catalog.set_config('allow_system_table_mods', 'off', true);
   -- The parts of an index dropped in between: its link (or, during its build, its tables), and the tables
   -- of that link.
   SELECT pg_catalog.count(DISTINCT u.whole) INTO dropped FROM pg_zelto.upgrade_parts u
      WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = u.whole)
        AND EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = u.part);
   FOR r IN SELECT u.part, c.relkind FROM pg_zelto.upgrade_parts u JOIN pg_catalog.pg_class c ON c.oid = u.part
            WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_class w WHERE w.oid = u.whole)
            ORDER BY u.part
   LOOP
      FOR t IN SELECT u.part FROM pg_zelto.upgrade_parts u JOIN pg_catalog.pg_class c ON c.oid = u.part
               WHERE u.whole = r.part ORDER BY u.part
      LOOP
         EXECUTE pg_catalog.format('DROP TABLE %s', t.part::pg_catalog.regclass);
      END LOOP;
      EXECUTE pg_catalog.format('DROP %s %s', CASE WHEN r.relkind = 'i' THEN 'INDEX' ELSE 'TABLE' END, r.part::pg_catalog.regclass);
   END LOOP;
   INSERT INTO pg_catalog.pg_depend (classid, objid, objsubid, refclassid, refobjid, refobjsubid, deptype)
      SELECT 'pg_catalog.pg_class'::pg_catalog.regclass, u.part, 0, 'pg_catalog.pg_class'::pg_catalog.regclass, u.whole, 0, 'i'
      FROM pg_zelto.upgrade_parts u
      WHERE EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = u.part)
        AND EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = u.whole)
        AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass
                        AND d.objid = u.part AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
                        AND d.refobjid = u.whole AND d.deptype = 'i');
   GET DIAGNOSTICS linked = ROW_COUNT;
   -- Like the indexes of their table, the shadow tables are their owner's only through it: the restore
   -- gave them owner records.
   DELETE FROM pg_catalog.pg_shdepend
      WHERE dbid = (SELECT oid FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database())
        AND classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND deptype = 'o'
        AND objid IN (SELECT part FROM pg_zelto.upgrade_parts);
   DROP TABLE pg_zelto.upgrade_parts;
   RETURN pg_catalog.format('%s shadow tables and links are parts of their indexes again, those of %s dropped indexes are gone',
                            linked, dropped);
END $$;
REVOKE EXECUTE ON FUNCTION zelto_upgrade_prepare(), zelto_upgrade_finish() FROM PUBLIC;

-- The operator functions in C: they read the fields of the query row themselves and run the per-row function's
-- code, so a session's first search loads no procedural language. A C function is never inlined, so the
-- planner keeps the operators and their indexes. Replacing them keeps the operators, classes and everything
-- else built on them; volatility, strictness and cost are as before.
CREATE OR REPLACE FUNCTION matchsub(text, sub) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsub' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 4000;
CREATE OR REPLACE FUNCTION matchsub(bytea, sub) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsub' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 4000;
CREATE OR REPLACE FUNCTION matchexact(text, exact) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchexact' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchexact(bytea, exact) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchexact' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchsmarts(text, smarts) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsmarts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 4000;
CREATE OR REPLACE FUNCTION matchsmarts(bytea, smarts) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsmarts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 4000;
CREATE OR REPLACE FUNCTION matchgross(text, gross) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchgross' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 3000;
CREATE OR REPLACE FUNCTION matchgross(bytea, gross) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchgross' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 3000;
CREATE OR REPLACE FUNCTION matchsim(text, sim) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsim' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchsim(bytea, sim) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchsim' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrsub(text, rsub) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrsub' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrsub(bytea, rsub) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrsub' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrexact(text, rexact) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrexact' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrexact(bytea, rexact) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrexact' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrsmarts(text, rsmarts) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrsmarts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
CREATE OR REPLACE FUNCTION matchrsmarts(bytea, rsmarts) RETURNS boolean
   AS 'MODULE_PATHNAME', 'matchrsmarts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 5000;
