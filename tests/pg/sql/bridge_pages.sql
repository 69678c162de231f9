-- Index pages through the page handle and change sets, on the relation of a test index whose access method
-- never touches its pages itself.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA bridge_pages;
SET search_path = bridge_pages, public;
CREATE FUNCTION zelto_test_pages_handler(internal) RETURNS index_am_handler
   AS :'zelto_test_module', 'zelto_test_pages_handler' LANGUAGE C;
CREATE ACCESS METHOD zelto_test_pages TYPE INDEX HANDLER zelto_test_pages_handler;
CREATE OPERATOR CLASS zelto_test_pages_ops DEFAULT FOR TYPE int4 USING zelto_test_pages AS STORAGE int4;
CREATE FUNCTION zelto_test_pages(regclass, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_pages' LANGUAGE C;
CREATE TABLE t (v int4);
CREATE INDEX t_pages ON t USING zelto_test_pages (v);
CREATE FUNCTION pages(script text, index regclass = 't_pages') RETURNS SETOF text LANGUAGE sql
   AS $$ SELECT regexp_split_to_table(zelto_test_pages(index, script), E'\n') $$;

-- New pages at the end: locked once (after one unlock the lock is free); a block beyond the end fails and
-- leaves the handle empty.
SELECT pages('blocks; new 0 0; lockfree 0; access 0 0; lockfree 0; new 1 1; access 1 0; lockfree 1;
              new 2 5; access 2 1; blocks');

-- The one tuple of a page: its data block (aligned by the server), no room for a second one.
SELECT pages('new 0 0; form 0 8150 a; data 0; form 0 100 b; data 0');
-- The data survive the handle; the block already held is neither read nor initialised again; reading it
-- again only changes the mode.
SELECT pages('read 0 0 1; data 0; access 0 2; new 0 0; data 0; access 0 0; read 0 0 1; data 0; read 0 1 1');
-- An existing block made new loses its tuple.
SELECT pages('new 0 0; data 0; empty 0 8016; data 0; clear 0; access 0 1; blocks');
SELECT pages('read 0 0 2; data 0; read 0 1 1; data 0; form 0 8 x; access 0 2; form 0 8 x; data 0');

-- Change sets: every change on the registered images, written at commit; a dropped set changes nothing.
SELECT pages('new 0 2; new 1 3; empty 0 16; empty 1 16;
              change; add 0; add 1; add 0; write 0 0 hello; write 1 4 world; setdata 0; data 0;
              commit; data 0; data 1;
              change; add 0; write 0 0 XXXXX; drop; data 0');
-- Pages must be held exclusively from registration to commit; at most four in one set.
SELECT pages('read 0 2 1; change; add 0; access 0 2; add 0; access 0 1; commit; data 0;
              new 1 3; new 2 4; new 3 5; new 4 6; access 0 2; change; add 0; add 1; add 2; add 3; add 4;
              commit; clear 4; blocks');
-- A fresh page has no tuple to change yet.
SELECT pages('new 0 7; change; add 0; setdata 0; setform 0 24 z; setdata 0; commit; data 0');

-- Every change is WAL-logged: one generic record for a new page, one for its tuple, one for a two-page set.
SELECT pg_current_wal_insert_lsn() AS wal_start \gset
SELECT pages('new 0 8; empty 0 32; new 1 9; empty 1 32; change; add 0; add 1; write 0 0 a; write 1 0 b; commit');
CHECKPOINT;
CREATE EXTENSION pg_walinspect;
SELECT resource_manager, regexp_count(block_ref, 'blkref #') AS pages, count(*)
FROM pg_get_wal_records_info(:'wal_start', pg_current_wal_flush_lsn())
WHERE resource_manager = 'Generic'
GROUP BY 1, 2 ORDER BY 2;
DROP EXTENSION pg_walinspect;

-- A range declared whole is logged by what differs: the second record carries one changed byte of 40, and
-- the page reads as written.
SELECT pg_current_wal_insert_lsn() AS wal_start \gset
SELECT pages('new 0 10; empty 0 64; change; add 0; declare 0 8 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; commit;
              change; add 0; declare 0 8 aaaaaaaaaaaaaaaaaaabaaaaaaaaaaaaaaaaaaaa; declare 0 0 hello; commit; data 0');
CHECKPOINT;
CREATE EXTENSION pg_walinspect;
SELECT l[2] - l[1] >= 25 AS only_changes_logged
FROM (SELECT array_agg(record_length ORDER BY start_lsn DESC) AS l
      FROM pg_get_wal_records_info(:'wal_start', pg_current_wal_flush_lsn())
      WHERE resource_manager = 'Generic') AS r;
DROP EXTENSION pg_walinspect;

-- A temporary index lives in backend-local buffers: no content locks, no WAL, the same handling.
CREATE TEMP TABLE tt (v int4);
CREATE INDEX tt_pages ON tt USING zelto_test_pages (v);
SELECT pages('new 0 0; empty 0 16; change; add 0; write 0 0 temp; commit; data 0; access 0 1; data 0',
             'tt_pages');

-- An unlogged index: pages changed without WAL.
CREATE UNLOGGED TABLE ut (v int4);
CREATE INDEX ut_pages ON ut USING zelto_test_pages (v);
SELECT pages('new 0 0; empty 0 8; change; add 0; write 0 0 u; commit; data 0', 'ut_pages');

-- After a failed step and the call, the server reports its own errors normally.
SELECT 1/0;

SET client_min_messages = warning;
DROP SCHEMA bridge_pages CASCADE;
