-- Export to SD and RD files: record layout byte for byte, column lists, NULLs, empty tables, refused
-- arguments, and export followed by import.
CREATE SCHEMA export_files;
CREATE EXTENSION zelto SCHEMA export_files;
SET search_path = export_files, public;
\set out `pwd`/export
\! mkdir -p export

-- A one-carbon Molfile named by its first line: stored Molfiles are written byte for byte.
CREATE FUNCTION ctab(name text) RETURNS text LANGUAGE sql AS $$
   SELECT name || E'\n  zelto\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n'
      '    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n' $$;
CREATE TABLE small (m text, "A" int4, b text);
INSERT INTO small VALUES (ctab('first'), 1, 'one'), (ctab('second'), NULL, 'two%s'), (ctab('third'), 3, NULL);
CREATE TABLE empty (m text, n int4);

-- The items of a record in the order of their names ignoring case, whatever the order of the list.
SELECT exportsdf('small', 'm', 'b, A', :'out' || '/small.sdf');
SELECT filetotext(:'out' || '/small.sdf') = ctab('first') || E'\n>  <A>\n1\n\n>  <b>\none\n\n\n$$$$\n'
   || ctab('second') || E'\n>  <A>\n\n\n>  <b>\ntwo%s\n\n\n$$$$\n'
   || ctab('third') || E'\n>  <A>\n3\n\n>  <b>\n\n\n\n$$$$\n' AS sdf_bytes;
SELECT exportrdf('small', 'm', ' b ,A ', :'out' || '/small.rdf');
SELECT filetotext(:'out' || '/small.rdf') = E'$RDFILE 1\n'
   '$MFMT $MIREG 1\n' || ctab('first') || E'\n$DTYPE A\n$DATUM 1\n$DTYPE b\n$DATUM one\n'
   '$MFMT $MIREG 2\n' || ctab('second') || E'\n$DTYPE A\n$DATUM \n$DTYPE b\n$DATUM two%s\n'
   '$MFMT $MIREG 3\n' || ctab('third') || E'\n$DTYPE A\n$DATUM 3\n$DTYPE b\n$DATUM \n' AS rdf_bytes;
-- No list: the structures alone.
SELECT exportsdf('small', 'm', NULL, :'out' || '/bare.sdf');
SELECT filetotext(:'out' || '/bare.sdf') = ctab('first') || E'\n\n$$$$\n' || ctab('second') || E'\n\n$$$$\n'
   || ctab('third') || E'\n\n$$$$\n' AS bare;
-- An empty table: an empty SD file, an RD file with its header alone.
SELECT exportsdf('empty', 'm', 'n', :'out' || '/empty.sdf');
SELECT exportrdf('empty', 'm', 'n', :'out' || '/empty.rdf');
SELECT filetotext(:'out' || '/empty.sdf') = '' AS empty_sdf, filetotext(:'out' || '/empty.rdf') = E'$RDFILE 1\n' AS empty_rdf;

-- Refused lists and arguments; a refused call leaves the file as it was.
CREATE FUNCTION try(q text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE q;
   RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ': ' || SQLERRM;
END $$;
SELECT set_config('zelto_test.out', :'out', false) IS NOT NULL AS set;
SELECT q, replace(try(replace(q, 'OUT', o)), o, 'OUT') AS result FROM current_setting('zelto_test.out') AS o, (VALUES
   ($$SELECT exportsdf('small', 'm', 'b, B', 'OUT/small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', 'b, M', 'OUT/small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', 'b A', 'OUT/small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', 'nosuch', 'OUT/small.sdf')$$),
   ($$SELECT exportsdf('nosuch', 'm', '', 'OUT/small.sdf')$$),
   ($$SELECT exportrdf('small', NULL, '', 'OUT/small.sdf')$$),
   ($$SELECT exportrdf('', 'm', '', 'OUT/small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', '', NULL)$$),
   ($$SELECT exportsdf('small', 'm', '', 'small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', '', 'OUT/nosuch/small.sdf')$$),
   ($$SELECT exportsdf('small', 'm', 'b', '/dev/full')$$)) AS c (q);
SELECT length(filetotext(:'out' || '/small.sdf')) AS small_sdf_unchanged;

-- Export then import: the same rows.
CREATE TABLE pubchem (m text, cid int8);
SELECT importsdf('pubchem', 'm', 'PUBCHEM_COMPOUND_CID cid', :'out' || '/../data/pubchem_200.sdf');
SELECT exportsdf('pubchem', 'm', 'cid', :'out' || '/pubchem.sdf');
CREATE TABLE pubchem_back (m text, cid int8);
SELECT importsdf('pubchem_back', 'm', 'cid cid', :'out' || '/pubchem.sdf');
SELECT (SELECT count(*) FROM pubchem_back) AS rows,
   (SELECT count(*) FROM (SELECT * FROM pubchem EXCEPT SELECT * FROM pubchem_back) d) AS missing,
   (SELECT count(*) FROM (SELECT * FROM pubchem_back EXCEPT SELECT * FROM pubchem) d) AS extra;

DROP SCHEMA export_files CASCADE;
