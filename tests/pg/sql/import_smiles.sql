-- Bulk import of SMILES files: the line and its identifier, progress notices, gzip input.
CREATE SCHEMA import_smiles;
CREATE EXTENSION zelto SCHEMA import_smiles;
SET search_path = import_smiles, public;
\set datadir `pwd`/data
\set smi :datadir/drug_like.smi
\set ids :datadir/import_ids.smi
\! gzip -c data/drug_like.smi > data/drug_like.smi.gz
\! printf C > data/one_byte.smi

-- 1374 lines: one NOTICE at the 1000th; the identifier column is optional.
CREATE TABLE with_id (m text, id text);
CREATE TABLE without_id (m text, id text);
CREATE TABLE from_gz (m text, id text);
SELECT importsmiles('with_id', 'm', 'id', :'smi');
SELECT importsmiles('without_id', 'm', NULL, :'smi');
SELECT importsmiles('without_id', 'm', '', :'datadir' || '/drug_like.smi.gz');
SELECT importsmiles('from_gz', 'm', 'id', :'datadir' || '/drug_like.smi.gz');
SELECT 'with id' AS t, count(*), count(id) FROM with_id
UNION ALL SELECT 'without id', count(*), count(id) FROM without_id
UNION ALL SELECT 'gzip', count(*), count(id) FROM from_gz;
-- The structure column holds the whole line; the identifier is what follows the SMILES.
CREATE TABLE lines (m text, id text);
\copy lines FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
SELECT count(*) FROM with_id w JOIN lines l ON w.m = l.m || E'\t' || l.id AND w.id = l.id;
SELECT count(*) FROM with_id w JOIN from_gz g USING (m, id);
SELECT count(*) AS loaded FROM with_id WHERE gross(m) IS NOT NULL;

-- A bar block before the identifier is skipped; a line without one gives NULL and a WARNING.
CREATE TABLE ids (m text, id text);
SELECT importsmiles('ids', 'm', 'id', :'ids');
SELECT m, id FROM ids ORDER BY m;
-- An int8 identifier column takes no names.
CREATE TABLE int_ids (m text, id int8);
SELECT importsmiles('int_ids', 'm', 'id', :'ids');
SELECT count(*) FROM int_ids;

-- Identifiers into integer columns: the server's integer input rules, record by record.
CREATE TABLE numbers4 (m text, id int4);
CREATE TABLE numbers8 (m text, id int8);
CREATE TABLE numbers (m text, id text);
SET client_min_messages = error;
SELECT importsmiles('numbers4', 'm', 'id', :'datadir' || '/import_numbers.smi');
SELECT importsmiles('numbers8', 'm', 'id', :'datadir' || '/import_numbers.smi');
SELECT importsmiles('numbers', 'm', 'id', :'datadir' || '/import_numbers.smi');
RESET client_min_messages;
SELECT n.id AS text, n4.id AS int4, n8.id AS int8
FROM numbers n LEFT JOIN numbers4 n4 ON n4.m = n.m LEFT JOIN numbers8 n8 ON n8.m = n.m ORDER BY n.m;

-- Refused.
SELECT importsmiles('ids', 'm', 'id', :'datadir' || '/one_byte.smi');
SELECT importsmiles('ids', 'm', 'id', '/nonexistent/file.smi');
SELECT importsmiles('ids', NULL, 'id', :'ids');
SELECT importsmiles('ids', 'm', 'nosuch', :'ids');

DROP SCHEMA import_smiles CASCADE;
