-- Server files as values, the roles that every file function needs, index structure counts, structure
-- names and the profiling counters.
CREATE SCHEMA files_access;
CREATE EXTENSION zelto SCHEMA files_access;
SET search_path = files_access, public;
\set datadir `pwd`/data
\set sdf :datadir/pubchem_200.sdf
\set sdf_md5 `md5sum data/pubchem_200.sdf | cut -c1-32`
\! printf '' > data/empty.txt
\! printf '\377ab' > data/latin1.txt
\! printf 'a\000b' > data/nul.txt
\! printf 'caf\303\251\n' > data/utf8.txt
\! truncate -s 1100M data/huge.bin
SELECT set_config('zelto_test.data', :'datadir', false) IS NOT NULL AS set;
CREATE FUNCTION try(q text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   d text := current_setting('zelto_test.data');
   r text;
BEGIN
   EXECUTE replace(q, 'DATA', d) INTO r;
   RETURN coalesce(r, 'ok');
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ': ' || replace(SQLERRM, d, 'DATA');
END $$;

-- Exactly the file's bytes.
SELECT md5(filetoblob(:'sdf')) = :'sdf_md5' AS blob_bytes, md5(filetotext(:'sdf')) = :'sdf_md5' AS text_bytes;
SELECT q, try(q) FROM (VALUES
   ($$SELECT filetotext('DATA/utf8.txt')$$),
   ($$SELECT filetoblob('DATA/utf8.txt')::text$$),
   ($$SELECT '[' || filetotext('DATA/empty.txt') || ']'$$),
   ($$SELECT filetoblob('DATA/empty.txt')::text$$),
   ($$SELECT filetotext('DATA/latin1.txt')$$),
   ($$SELECT filetoblob('DATA/latin1.txt')::text$$),
   ($$SELECT filetotext('DATA/nul.txt')$$),
   ($$SELECT filetoblob('DATA/nul.txt')::text$$),
   ($$SELECT length(filetoblob('DATA/huge.bin'))::text$$),
   ($$SELECT length(filetotext('DATA/huge.bin'))::text$$),
   ($$SELECT length(filetoblob('/dev/null'))::text$$),
   ($$SELECT length(filetoblob('DATA'))::text$$),
   ($$SELECT length(filetoblob('DATA/nosuch.txt'))::text$$),
   ($$SELECT coalesce(filetotext(NULL), 'null')$$)) AS c (q);
\! rm -f data/huge.bin

-- Every file function needs EXECUTE, which only the server file roles have, and the role itself.
CREATE ROLE files_access_plain;
CREATE ROLE files_access_reader IN ROLE pg_read_server_files;
CREATE ROLE files_access_writer IN ROLE pg_write_server_files;
CREATE ROLE files_access_granted;
GRANT USAGE ON SCHEMA files_access TO PUBLIC;
GRANT EXECUTE ON FUNCTION filetotext(text), importsmiles(text, text, text, text), exportsdf(text, text, text, text)
   TO files_access_granted;
CREATE TABLE target (m text, id text);
CREATE TABLE source (m text, id text);
INSERT INTO source VALUES ('CCO', 'ethanol');
GRANT SELECT, INSERT ON target, source TO PUBLIC;
-- The rows are read and inserted with the caller's rights.
CREATE TABLE locked (m text, id text);
GRANT SELECT ON locked TO files_access_reader;
SELECT exportrdf('source', 'm', 'id', :'datadir' || '/source.rdf');
CREATE TABLE calls (n int, q text);
INSERT INTO calls VALUES
   (1, $$SELECT length(filetotext('DATA/utf8.txt'))::text$$),
   (2, $$SELECT length(filetoblob('DATA/utf8.txt'))::text$$),
   (3, $$SELECT importsdf('target', 'm', '', 'DATA/pubchem_200.sdf')$$),
   (4, $$SELECT importrdf('target', 'm', '', 'DATA/source.rdf')$$),
   (5, $$SELECT importsmiles('target', 'm', 'id', 'DATA/drug_like_30.smi')$$),
   (6, $$SELECT exportsdf('source', 'm', 'id', 'DATA/out.sdf')$$),
   (7, $$SELECT exportrdf('source', 'm', 'id', 'DATA/out.rdf')$$),
   (8, $$SELECT exportsdf('source', 'm', 'id', 'out.sdf')$$),
   (9, $$SELECT importsmiles('locked', 'm', 'id', 'DATA/drug_like_30.smi')$$),
   (10, $$SELECT exportsdf('locked', 'm', 'id', 'DATA/locked.sdf')$$);
SELECT r.rolname, c.n, c.q, (SELECT try(c.q) FROM (SELECT set_config('role', r.rolname, true)) s) AS result
FROM (VALUES ('files_access_plain'), ('files_access_reader'), ('files_access_writer'), ('files_access_granted')) AS r (rolname),
   calls c ORDER BY 1, 2;
RESET ROLE;
SELECT count(*) FROM target;

-- Structure counts of zelto indexes only, for roles that may read the table.
CREATE TABLE indexed (m text, k int);
INSERT INTO indexed SELECT m, row_number() OVER () FROM target;
CREATE INDEX indexed_m ON indexed USING zelto (m);
CREATE INDEX indexed_k ON indexed (k);
CREATE TABLE hidden (m text);
INSERT INTO hidden VALUES ('CCO'), ('CCN');
CREATE INDEX hidden_m ON hidden USING zelto (m);
REVOKE ALL ON hidden FROM PUBLIC;
GRANT SELECT ON indexed TO files_access_plain;
SELECT getindexstructurescount('indexed_m');
DELETE FROM indexed WHERE k <= 40;
SET client_min_messages = warning;
VACUUM indexed;
RESET client_min_messages;
INSERT INTO indexed VALUES ('c1ccccc1', 0);
SELECT getindexstructurescount('indexed_m') AS after_delete_and_insert;
-- A concurrent build that failed before it wrote anything leaves an index without pages.
CREATE TABLE saved_config AS SELECT * FROM zelto_config;
DELETE FROM zelto_config;
CREATE INDEX CONCURRENTLY unbuilt_m ON indexed USING zelto (m);
INSERT INTO zelto_config SELECT * FROM saved_config;
SELECT getindexstructurescount('unbuilt_m');
DROP INDEX unbuilt_m;
SET ROLE files_access_plain;
SELECT q, try(q) FROM (VALUES
   ($$SELECT getindexstructurescount('files_access.indexed_m')::text$$),
   ($$SELECT getindexstructurescount('files_access.indexed_k')::text$$),
   ($$SELECT getindexstructurescount('files_access.indexed')::text$$),
   ($$SELECT getindexstructurescount('files_access.hidden_m')::text$$),
   ($$SELECT getindexstructurescount(0)::text$$)) AS c (q);
RESET ROLE;

-- Names stored in structures; the profiling counters.
SELECT getname(E'ethanol\n  zelto\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n') AS molfile_name,
   getname(convert_to(E'named\n  zelto\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n', 'UTF8')) AS bytea_name;
SELECT getname('') IS NULL AS no_name;
SELECT _reset_profiling_info();
SELECT importsdf('target', 'm', '', :'sdf');
SELECT position('sdf_loader.readNext' IN _get_profiling_info()::text) > 0 AS profiled;
SET client_min_messages = warning;
SELECT _print_profiling_info();
RESET client_min_messages;

DROP SCHEMA files_access CASCADE;
DROP ROLE files_access_plain, files_access_reader, files_access_writer, files_access_granted;
