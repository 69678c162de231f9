-- Bulk import of SD and RD files: value kinds, per-record warnings and skips, refused arguments and
-- columns, gzip input, an indexed target table.
CREATE SCHEMA import_sdf;
CREATE EXTENSION zelto SCHEMA import_sdf;
SET search_path = import_sdf, public;
\set datadir `pwd`/data
\set sdf :datadir/pubchem_200.sdf
\set sdfgz :datadir/pubchem_200.sdf.gz
\set items :datadir/import_items.sdf
\! gzip -c data/pubchem_200.sdf > data/pubchem_200.sdf.gz

-- The one data item of the PubChem records into each kind of column, plain and gzipped.
CREATE TABLE t_text (m text, cid text);
CREATE TABLE t_bytea (m bytea, cid bytea);
CREATE TABLE t_int4 (m text, cid int4);
CREATE TABLE t_int8 (m text, cid int8);
CREATE TABLE t_gz (m text, cid int8);
SELECT importsdf('t_text', 'm', 'PUBCHEM_COMPOUND_CID cid', :'sdf');
SELECT importsdf('t_bytea', 'm', 'PUBCHEM_COMPOUND_CID cid', :'sdf');
SELECT importsdf('t_int4', 'm', ' PUBCHEM_COMPOUND_CID  cid ', :'sdf');
SELECT importsdf('t_int8', 'm', 'PUBCHEM_COMPOUND_CID cid,', :'sdf');
SELECT importsdf('t_gz', 'm', 'PUBCHEM_COMPOUND_CID cid', :'sdfgz');
SELECT 'text' AS kind, count(*), count(cid), count(DISTINCT cid) FROM t_text
UNION ALL SELECT 'bytea', count(*), count(cid), count(DISTINCT cid) FROM t_bytea
UNION ALL SELECT 'int4', count(*), count(cid), count(DISTINCT cid) FROM t_int4
UNION ALL SELECT 'int8', count(*), count(cid), count(DISTINCT cid) FROM t_int8
UNION ALL SELECT 'gzip', count(*), count(cid), count(DISTINCT cid) FROM t_gz;
-- The same records in every table: the structure texts and the numbers agree.
SELECT count(*) FROM t_text a
   JOIN t_bytea b ON convert_to(a.m, 'UTF8') = b.m AND convert_to(a.cid, 'UTF8') = b.cid
   JOIN t_int4 c ON c.m = a.m AND c.cid = a.cid::int4
   JOIN t_int8 d ON d.m = a.m AND d.cid = a.cid::int8
   JOIN t_gz g ON g.m = a.m AND g.cid = a.cid::int8;
-- Records are whole Molfiles that load.
SELECT count(*) AS molfiles, count(gross(m)) AS loaded FROM t_text WHERE m LIKE '%M  END' || chr(10);
SELECT cid, gross(m) FROM t_int8 ORDER BY cid LIMIT 3;

-- Item values: "0" is 0; a word and a number beyond int4 skip their record; a missing item is NULL.
CREATE TABLE items4 (m text, n int4, name text);
CREATE TABLE items8 (m text, n int8, name text);
SELECT importsdf('items4', 'm', 'n n, name name', :'items');
SELECT importsdf('items8', 'm', 'n n, name name', :'items');
SELECT 'int4' AS kind, name, n FROM items4 UNION ALL SELECT 'int8', name, n FROM items8 ORDER BY 1, 2;

-- A text column takes characters of the database encoding only; bytea takes any bytes.
\! printf 'caf\351\n  zelto\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n>  <name>\ncaf\351\n\n$$$$\nplain\n  zelto\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n>  <name>\nplain\n\n$$$$\n' > data/latin1.sdf
CREATE TABLE latin_text (m text, name text);
CREATE TABLE latin_bytea (m bytea, name bytea);
SELECT importsdf('latin_text', 'm', 'name name', :'datadir' || '/latin1.sdf');
SELECT importsdf('latin_bytea', 'm', 'name name', :'datadir' || '/latin1.sdf');
SELECT 'text' AS kind, name::text FROM latin_text UNION ALL SELECT 'bytea', name::text FROM latin_bytea ORDER BY 1, 2;

-- Field lists: one the core cannot parse is refused with what is wrong in it; names are case-sensitive.
CREATE TABLE lists (m text, n text, name text);
CREATE FUNCTION import_with(list text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   result text;
BEGIN
   TRUNCATE lists;
   PERFORM importsdf('lists', 'm', list, current_setting('zelto_test.items'));
   SELECT count(*) || ' structures, ' || count(lists.n) || ' n, ' || count(lists.name) || ' names' INTO result FROM lists;
   RETURN result;
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ': ' || SQLERRM;
END $$;
SELECT set_config('zelto_test.items', :'items', false) IS NOT NULL AS set;
SET client_min_messages = error;
SELECT list, import_with(list) FROM (VALUES (NULL), (''), ('   '), ('name name'), ('n n name name'), ('n'),
   ('n n,, name name'), ('NAME name'), ('name "name"')) AS l (list);
RESET client_min_messages;

-- Refused before any record is read.
CREATE TABLE odd (m text, v varchar, r real);
SELECT importsdf('odd', 'm', 'name v', :'items');
SELECT importsdf('odd', 'm', 'name r', :'items');
SELECT importsdf('odd', 'r', '', :'items');
SELECT importsdf('odd', 'm', 'name nosuch', :'items');
SELECT importsdf('nosuch', 'm', '', :'items');
SELECT importsdf('odd', 'm', '', '/nonexistent/file.sdf');
SELECT importsdf('odd', 'm', '', NULL);
SELECT importsdf('odd', 'm', '', '');
SELECT importsdf(NULL, 'm', '', :'items');
SELECT importsdf('odd', '', '', :'items');
SELECT count(*) FROM odd;

-- A failing INSERT ends the import and nothing stays.
CREATE TABLE uniq (m text, name text UNIQUE CHECK (name <> 'min'));
SELECT importsdf('uniq', 'm', 'name name', :'items');
SELECT count(*) FROM uniq;

-- An indexed table: every imported row is in the index.
CREATE TABLE indexed (m text, cid int4);
CREATE INDEX indexed_m ON indexed USING zelto (m);
SELECT importsdf('indexed', 'm', 'PUBCHEM_COMPOUND_CID cid', :'sdfgz');
SELECT getindexstructurescount('indexed_m');
SET enable_seqscan = off;
SELECT count(*) AS indexed FROM indexed WHERE m @ ('c1ccccc1', '')::sub;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*) AS per_row FROM indexed WHERE m @ ('c1ccccc1', '')::sub;
RESET enable_indexscan;
RESET enable_bitmapscan;

-- RD files: reactions with their data items, written by the export and read back.
CREATE TABLE reactions (r text, label text, n int4);
INSERT INTO reactions SELECT rxnfile(s), s, i FROM (VALUES ('CC>>CO', 1), ('C=C.O>>CCO', 2), ('c1ccccc1>>C1CCCCC1', 3)) AS v (s, i);
SELECT exportrdf('reactions', 'r', 'label, n', :'datadir' || '/reactions.rdf');
CREATE TABLE reactions_back (r text, label text, n int8);
SELECT importrdf('reactions_back', 'r', 'label label, n n', :'datadir' || '/reactions.rdf');
-- the record's closing line feed comes back as a line of its own
SELECT a.label, a.n, b.r = a.r || chr(10) AS same_reaction FROM reactions a JOIN reactions_back b USING (label) ORDER BY a.n;

DROP SCHEMA import_sdf CASCADE;
