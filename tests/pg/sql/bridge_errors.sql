-- Failures crossing between the server and the module's C++ code, in both directions.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA bridge_errors;
SET search_path = bridge_errors, public;
CREATE FUNCTION zelto_test_raise(text, text, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_raise' LANGUAGE C;
CREATE FUNCTION zelto_test_exec(text) RETURNS int4
   AS :'zelto_test_module', 'zelto_test_exec' LANGUAGE C;
CREATE FUNCTION zelto_test_swallow(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_swallow' LANGUAGE C;
CREATE FUNCTION zelto_test_warn(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_warn' LANGUAGE C;
CREATE FUNCTION zelto_test_live_objects() RETURNS int4
   AS :'zelto_test_module', 'zelto_test_live_objects' LANGUAGE C;

-- The SQLSTATE and message with which a statement fails.
CREATE FUNCTION outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

-- An exception leaving a C++ body becomes "error: " and its message, with the SQLSTATE it carries (XX000
-- unless it names one); exceptions of other kinds become "zelto unknown error".
SELECT kind, code, outcome(format('SELECT zelto_test_raise(%L, %L, %L)', kind, code, 'text of ' || kind))
FROM (VALUES ('pg', '22P02'), ('pg', '22023'), ('pg', '55000'), ('pg', '54000'), ('pg-default', ''),
             ('nested', '42501'), ('toolkit', ''), ('other', ''), ('none', '')) AS t(kind, code);

-- A message is cut at 1023 characters.
SELECT length(o), left(o, 20), right(o, 3)
FROM outcome($$SELECT zelto_test_raise('pg-default', '', repeat('x', 2000))$$) AS o;

-- A server error inside a guarded call ends with the server's message and keeps its SQLSTATE.
CREATE TABLE uniq (id int4 PRIMARY KEY);
INSERT INTO uniq VALUES (1);
CREATE TABLE secret (v int4);
SELECT what, outcome(format('SELECT zelto_test_exec(%L)', statement))
FROM (VALUES ('division', 'SELECT 1/0'),
             ('syntax', 'SELEC 1'),
             ('unique', 'INSERT INTO bridge_errors.uniq VALUES (1)'),
             ('missing', 'SELECT * FROM bridge_errors.nope'),
             ('fine', 'INSERT INTO bridge_errors.uniq VALUES (2)')) AS t(what, statement);
SELECT zelto_test_exec('SELECT 1 UNION SELECT 2'), zelto_test_exec('UPDATE bridge_errors.uniq SET id = id + 10');

CREATE ROLE bridge_errors_nobody;
GRANT USAGE ON SCHEMA bridge_errors TO bridge_errors_nobody;
SET ROLE bridge_errors_nobody;
SELECT outcome($$SELECT zelto_test_exec('SELECT * FROM bridge_errors.secret')$$);
RESET ROLE;

-- A cancel request arriving in a guarded call stays a cancel (PL/pgSQL's OTHERS does not catch it), reported as the
-- server made it.
SET statement_timeout = '200ms';
DO $$
BEGIN
   PERFORM zelto_test_exec('SELECT pg_sleep(30)');
EXCEPTION WHEN query_canceled THEN
   RAISE NOTICE 'canceled: %', SQLERRM;
END $$;
RESET statement_timeout;

-- A trapped server error ends the call even when the C++ code swallows the exception.
SELECT outcome($$SELECT zelto_test_swallow('SELECT 1/0')$$);
SELECT zelto_test_swallow('SELECT 1');

-- An entry point failing inside another one's statement: both messages, the inner SQLSTATE.
SELECT outcome($$SELECT zelto_test_exec('SELECT bridge_errors.zelto_test_raise(''pg'', ''22023'', ''inner'')')$$);

-- Reported at top level, then a plain server error is reported normally.
SELECT zelto_test_exec('SELECT 1/0');
SELECT 1/0;

-- No object of a failed body was jumped over.
SELECT zelto_test_live_objects();

-- A failed call inside a transaction: rolled back to a savepoint, the transaction goes on and commits
-- without leftovers.
BEGIN;
SAVEPOINT before_failure;
SELECT zelto_test_exec('SELECT 1/0');
ROLLBACK TO SAVEPOINT before_failure;
SELECT zelto_test_exec('SELECT 1');
COMMIT;

-- A WARNING does not interrupt the call.
SELECT zelto_test_warn('careful');

SET client_min_messages = warning;
DROP SCHEMA bridge_errors CASCADE;
DROP ROLE bridge_errors_nobody;
