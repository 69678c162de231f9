-- Statement services: search type names, table existence, shadow-table dependencies, the caller token,
-- catalog names and the scope of shadow-table statements.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA bridge_common;
SET search_path = bridge_common, public;
CREATE FUNCTION zelto_test_search_type(int4, bool) RETURNS text
   AS :'zelto_test_module', 'zelto_test_search_type' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_table_exists(text, text) RETURNS bool
   AS :'zelto_test_module', 'zelto_test_table_exists' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_dependency(text, text, text, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_dependency' LANGUAGE C;
CREATE FUNCTION zelto_test_token() RETURNS int4
   AS :'zelto_test_module', 'zelto_test_token' LANGUAGE C;
CREATE FUNCTION test_internal_func_check(int4) RETURNS bool
   AS :'zelto_test_module', '_internal_func_check' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_names(regclass, regprocedure) RETURNS text
   AS :'zelto_test_module', 'zelto_test_names' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_owner_scope(regclass, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_owner_scope' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_quote(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_quote' LANGUAGE C STRICT;

-- Search type names of the scan strategies, molecules and reactions.
SELECT s AS strategy, zelto_test_search_type(s, true) AS molecule, zelto_test_search_type(s, false) AS reaction
FROM generate_series(0, 8) s;

-- Names and texts quoted into statements come back unchanged, whatever they hold.
SELECT s, zelto_test_quote(s)
FROM (VALUES ('plain'), ('Mixed Case'), ('select'), ('it''s'), ('back\slash'), ('quote"d'), ('x''); DROP TABLE y; --'))
   AS t(s);
SET standard_conforming_strings = off;
SELECT zelto_test_quote(E'back\\slash');
RESET standard_conforming_strings;

-- Table existence, names compared exactly.
CREATE TABLE plain (v int4);
CREATE TABLE "Mixed" (v int4);
SELECT schema, name, zelto_test_table_exists(schema, name)
FROM (VALUES ('bridge_common', 'plain'), ('bridge_common', 'PLAIN'), ('bridge_common', 'Mixed'),
             ('bridge_common', 'mixed'), ('bridge_common', 'nope'), ('nope', 'plain')) AS t(schema, name);

-- A shadow table recorded as an internal part of its index: it cannot be dropped alone, and it goes with
-- the index; removing the record frees it and leaves its other dependencies.
CREATE TABLE base (v int4);
CREATE INDEX base_idx ON base (v);
CREATE TABLE base_idx_shadow (x int4);
SELECT zelto_test_dependency('create', 'bridge_common', 'base_idx_shadow', 'base_idx');
SELECT refobjid::regclass, deptype FROM pg_depend
WHERE classid = 'pg_class'::regclass AND objid = 'base_idx_shadow'::regclass AND refclassid = 'pg_class'::regclass;
DROP TABLE base_idx_shadow;
SELECT zelto_test_dependency('drop', 'bridge_common', 'base_idx_shadow', NULL);
SELECT refclassid::regclass, deptype FROM pg_depend
WHERE classid = 'pg_class'::regclass AND objid = 'base_idx_shadow'::regclass;
DROP TABLE base_idx_shadow;
CREATE TABLE base_idx_shadow (x int4);
SELECT zelto_test_dependency('create', 'bridge_common', 'base_idx_shadow', 'base_idx');
DROP INDEX base_idx;
SELECT to_regclass('bridge_common.base_idx_shadow');
SELECT zelto_test_dependency('create', 'bridge_common', 'nope', 'base_idx');

-- The caller token is good for one check; a wrong guess uses it up too.
SELECT zelto_test_token() AS token \gset
SELECT test_internal_func_check(:token) AS first, test_internal_func_check(:token) AS again;
SELECT zelto_test_token() AS token \gset
SELECT test_internal_func_check(:token + 1) AS wrong, test_internal_func_check(:token) AS after_wrong;

-- The installed check: volatile, strict, not executable by PUBLIC.
CREATE EXTENSION zelto SCHEMA public;
SELECT proname, provolatile, proisstrict, proparallel, has_function_privilege('public', p.oid, 'EXECUTE') AS public_execute
FROM pg_proc p WHERE proname = '_internal_func_check';
SELECT public._internal_func_check(0);
CREATE ROLE bridge_common_caller;
SET ROLE bridge_common_caller;
SELECT public._internal_func_check(0);
RESET ROLE;
DROP EXTENSION zelto;

-- Catalog names; none for objects the server does not know.
SELECT zelto_test_names('bridge_common.plain', 'bridge_common.zelto_test_names(regclass, regprocedure)');
SELECT zelto_test_names(0, 0);

-- Shadow-table statements run as the index owner with a fixed path; the caller needs no rights on the
-- shadow tables and gains none, and its own path comes back.
CREATE ROLE bridge_common_owner;
CREATE SCHEMA bridge_owned AUTHORIZATION bridge_common_owner;
SET ROLE bridge_common_owner;
CREATE TABLE bridge_owned.t (v int4);
CREATE INDEX t_idx ON bridge_owned.t (v);
CREATE TABLE bridge_owned.t_idx_shadow (x int4);
INSERT INTO bridge_owned.t_idx_shadow VALUES (1);
RESET ROLE;
GRANT USAGE ON SCHEMA bridge_owned, bridge_common TO bridge_common_caller;
SET ROLE bridge_common_caller;
SELECT zelto_test_owner_scope('bridge_owned.t_idx', $$SELECT current_user, current_setting('search_path');
   SELECT count(*) FROM bridge_owned.t_idx_shadow; INSERT INTO bridge_owned.t_idx_shadow VALUES (2)$$);
SELECT count(*) FROM bridge_owned.t_idx_shadow;
SELECT zelto_test_owner_scope('bridge_owned.t_idx', 'SELECT count(*) FROM t_idx_shadow');
SELECT zelto_test_owner_scope('bridge_owned.t_idx', 'SET ROLE postgres');
SELECT current_user, current_setting('search_path');
RESET ROLE;
SELECT count(*) FROM bridge_owned.t_idx_shadow;

SET client_min_messages = warning;
DROP SCHEMA bridge_common, bridge_owned CASCADE;
DROP ROLE bridge_common_caller;
DROP ROLE bridge_common_owner;
