-- Server text values and cursors.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA bridge_values;
SET search_path = bridge_values, public;
CREATE FUNCTION zelto_test_text(bytea) RETURNS text
   AS :'zelto_test_module', 'zelto_test_text' LANGUAGE C;
CREATE FUNCTION zelto_test_text(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_text' LANGUAGE C;
CREATE FUNCTION zelto_test_text_copy(bytea, text) RETURNS bytea
   AS :'zelto_test_module', 'zelto_test_text_copy' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_cursor(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_cursor' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_kept_cursor(text, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_kept_cursor' LANGUAGE C;
CREATE FUNCTION zelto_test_exec(text) RETURNS int4
   AS :'zelto_test_module', 'zelto_test_exec' LANGUAGE C;
CREATE FUNCTION cursor(script text) RETURNS SETOF text LANGUAGE sql
   AS $$ SELECT regexp_split_to_table(zelto_test_cursor(script), E'\n') $$;

-- What a holder gives of a value: NULL, empty values, zero bytes inside, text.
SELECT value, zelto_test_text(value)
FROM (VALUES (NULL::bytea), (''::bytea), ('\x610062'::bytea), ('\x00'::bytea)) AS t(value);
SELECT zelto_test_text('abc'::text), zelto_test_text(''::text);
-- Short values as a table stores them (one-byte header).
CREATE TABLE short (v text);
INSERT INTO short VALUES ('short text');
SELECT pg_column_size(v), zelto_test_text(v) FROM short;

-- Values stored compressed or out of line are held detoasted.
CREATE TABLE big (how text, value bytea);
INSERT INTO big VALUES ('compressed', convert_to(repeat('abc', 100000), 'UTF8'));
ALTER TABLE big ALTER value SET STORAGE EXTERNAL;
INSERT INTO big VALUES ('external', convert_to(repeat('xyz', 100000), 'UTF8'));
SELECT how, pg_column_size(value) < 300000 AS stored_smaller, zelto_test_text(value) FROM big ORDER BY how;
SELECT how, zelto_test_text_copy(value, 'buffer') = value AS same FROM big ORDER BY how;

-- New values from the bytes, from the zero-terminated string (cut at a zero byte), from a byte list.
SELECT how, zelto_test_text_copy('\x610062'::bytea, how), zelto_test_text_copy(''::bytea, how)
FROM (VALUES ('buffer'), ('string'), ('array')) AS t(how);

-- Cursor names count the backend's cursors from 1, whether or not the earlier ones are still open.
SELECT cursor('open SELECT 1; name; close; open SELECT 2; name; open2 SELECT 3; name2');

-- Reading a row: values, text forms, a tid, column types; NULLs; columns out of range; after the end.
CREATE TABLE pair (a int4, b text);
INSERT INTO pair VALUES (1, 'one'), (2, NULL);
SELECT cursor('open SELECT a, b, ctid FROM bridge_values.pair ORDER BY a;
               oid 0; next; datum 1; text 2; id 3; id 1; oid 0; oid 1; oid 2; oid 3; datum 4; text 4;
               next; datum 2; text 2; text 1; next; datum 1; oid 0; next');
-- No rows at all: the column types are known after the first fetch.
SELECT cursor('open SELECT a, b FROM bridge_values.pair WHERE false; next; oid 1; oid 2; datum 1; text 1');

-- Two cursors and a statement between their fetches: each reads its own rows.
SELECT cursor('open SELECT g FROM generate_series(1, 3) g; open2 SELECT 10 * g FROM generate_series(1, 3) g;
               next; next2; exec SELECT 1; text 1; text2 1; next; next; text 1; next2; text2 1; datum 1');

-- A portal dropped by the server: fetching fails, the end of the cursor is quiet.
SELECT cursor('open SELECT 1; dropportal; next; close; open SELECT 2; next; text 1');

-- A statement the server rejects: its message ends the call; later the server reports normally and
-- cursors work again.
SELECT cursor('open SELECT * FROM bridge_values.nope');
SELECT cursor('open INSERT INTO bridge_values.pair VALUES (3, ''three'')');
SELECT 1/0;
SELECT cursor('open SELECT count(*) FROM bridge_values.pair; next; text 1');

-- A cursor kept from one call to the next holds no connection in between: other statements run between
-- its fetches, and the transaction ends without leftovers.
BEGIN;
SELECT zelto_test_kept_cursor('open', 'SELECT g::text FROM generate_series(1, 4) g');
SELECT zelto_test_kept_cursor('next', NULL);
SELECT count(*) FROM pair;
DO $$
DECLARE
   r record;
BEGIN
   FOR r IN SELECT a FROM bridge_values.pair ORDER BY a LOOP
      RAISE NOTICE 'row % beside fetch %', r.a, bridge_values.zelto_test_kept_cursor('next', NULL);
   END LOOP;
END $$;
SELECT zelto_test_kept_cursor('next', NULL), zelto_test_kept_cursor('next', NULL);
SELECT zelto_test_kept_cursor('close', NULL);
COMMIT;

-- Cursors opened and read inside a PL/pgSQL loop, which holds its own connection meanwhile.
DO $$
DECLARE
   r record;
BEGIN
   FOR r IN SELECT a FROM bridge_values.pair ORDER BY a LOOP
      RAISE NOTICE '% %', r.a, bridge_values.zelto_test_cursor(format('open SELECT %s * 7; next; text 1', r.a));
   END LOOP;
END $$;

SET client_min_messages = warning;
DROP SCHEMA bridge_values CASCADE;
