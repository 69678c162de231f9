-- Index storage on the pages of a scratch index (an access method that never touches its own pages):
-- page caches, sections, the index file. REINDEX gives the scratch index an empty relation again.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA storage;
SET search_path = storage, public;
CREATE EXTENSION IF NOT EXISTS pageinspect;
CREATE FUNCTION zelto_test_pages_handler(internal) RETURNS index_am_handler
   AS :'zelto_test_module', 'zelto_test_pages_handler' LANGUAGE C;
CREATE ACCESS METHOD zelto_test_storage TYPE INDEX HANDLER zelto_test_pages_handler;
CREATE OPERATOR CLASS storage_ops DEFAULT FOR TYPE int4 USING zelto_test_storage AS STORAGE int4;
CREATE FUNCTION caches(regclass) RETURNS text
   AS :'zelto_test_module', 'zelto_test_storage_caches' LANGUAGE C STRICT;
CREATE FUNCTION section(regclass, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_storage_section' LANGUAGE C STRICT;
CREATE FUNCTION index_file(regclass, text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_storage_index' LANGUAGE C STRICT;
CREATE FUNCTION lines(text) RETURNS SETOF text LANGUAGE sql AS $$ SELECT regexp_split_to_table($1, E'\n') $$;
-- the little-endian int32 at a byte offset of a page
CREATE FUNCTION int4_at(page bytea, offset_ int) RETURNS int LANGUAGE sql AS $$
   SELECT get_byte(page, offset_) | (get_byte(page, offset_ + 1) << 8) | (get_byte(page, offset_ + 2) << 16)
          | (get_byte(page, offset_ + 3) << 24) $$;
CREATE TABLE t (v int4);
CREATE INDEX scratch ON t USING zelto_test_storage (v);

-- Blob pages: offsets 0/104/208, the room rule U + L < 8140, raw writes up to 8140 bytes; map pages of 440
-- entries; bitset pages of 64000 bits on the page's memory, and of several columns side by side.
SELECT lines(caches('scratch'));

-- Sections of 18 + 146 + F pages before the first blob page; blob pointers; the room rule; a full section
-- (map and bit-count arithmetic at 439/440, 3999/4000, 63999); removal and its flag; an update's slot that
-- never became visible.
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'first'));
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'both'));
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'room'));
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'full'));
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'removed'));
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'empty'));
-- The fingerprint backlog: a list as earlier versions left it is read and flushed, then a ring takes over,
-- wraps around, fills up and is flushed by the insert that finds it full.
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'backlog'));
-- A run of structures added at once: past the backlog into the bit pages, invisible until committed, and a
-- structure after it inherits none of its bits.
REINDEX INDEX scratch;
SELECT lines(section('scratch', 'run'));

-- The head of a new index, blocks 0 to 12, and section 0 at block 13.
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'layout'));
SELECT array_agg(int4_at(get_raw_page('scratch', 0), 24 + 4 * n) ORDER BY n) AS meta_words
FROM generate_series(0, 11) AS n;
SELECT min(b) AS first, max(b) AS last, h.lower, h.upper, count(*) AS pages
FROM generate_series(0, 13) AS b, page_header(get_raw_page('scratch', b)) AS h
GROUP BY h.lower, h.upper ORDER BY first;
SELECT b, int4_at(get_raw_page('scratch', b), 8192 - 8000) AS first_offset
FROM generate_series(2, 2) AS b;

-- Dictionaries: 8140 bytes take one page, 8141 two, 814000 all 100; one byte more is refused and leaves the
-- stored dictionary alone; an update rewrites only the chunks whose bytes changed.
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'dict'));
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'rewrite'));

-- The 64001st structure opens section 1; the directory ends at section 19999 (20000 sections of 64000).
REINDEX INDEX scratch;
SET client_min_messages = warning; -- a NOTICE every 1000 structures
SELECT lines(index_file('scratch', 'sections'));
RESET client_min_messages;
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'limit'));

-- Handles: a reading one refuses sections out of bounds and every change, an updating one appends
-- sections; removals lower the count once per structure, also after a reopen; a reader keeps the view of
-- its meta read.
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'bounds'));
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'removed'));
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'view'));
-- Sections that grow with the index, one capacity at a time: filled by a build, single inserts and a
-- batch across their boundaries, every bit column screening exactly its structures.
REINDEX INDEX scratch;
SELECT lines(index_file('scratch', 'growth'));

-- Unlogged and temporary indexes log nothing, and their pages work the same (a temporary one in the
-- backend's local buffers).
CREATE UNLOGGED TABLE u (v int4);
CREATE INDEX scratch_unlogged ON u USING zelto_test_storage (v);
CREATE TEMPORARY TABLE tt (v int4);
CREATE INDEX scratch_temporary ON tt USING zelto_test_storage (v);
SELECT pg_current_wal_insert_lsn() AS wal_start \gset
SELECT lines(index_file('scratch_unlogged', 'removed'));
SELECT lines(index_file('scratch_temporary', 'view'));
SELECT pg_wal_lsn_diff(pg_current_wal_insert_lsn(), :'wal_start') < 8192 AS little_wal;
