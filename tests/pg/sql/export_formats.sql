-- Export of every stored form: each SD record holds a Molfile and each RD record an Rxnfile (or a Molfile),
-- a stored table as it is and any other form converted as molfile() and rxnfile() convert it; the files read
-- back as the same structures, row for row. A row that cannot be written is left out with a WARNING.
CREATE SCHEMA export_formats;
CREATE EXTENSION zelto SCHEMA export_formats;
SET search_path = export_formats, public;
\set out `pwd`/export
\! mkdir -p export

-- Thirty drug-like molecules in each stored form, and a text and a bytea column that mix them.
CREATE TABLE source (smi text, id text);
SELECT importsmiles('source', 'smi', 'id', :'out' || '/../data/drug_like_30.smi');
CREATE TABLE forms AS
SELECT n, smi, molfile(smi) AS mol, compactmolecule(smi, false) AS cmp,
       CASE n % 3 WHEN 0 THEN smi WHEN 1 THEN molfile(smi) ELSE cml(smi) END AS mixed,
       CASE n % 3 WHEN 0 THEN compactmolecule(smi, false) WHEN 1 THEN convert_to(molfile(smi), 'UTF8')
                  ELSE convert_to(smi, 'UTF8') END AS mixed_bytes
FROM (SELECT row_number() OVER (ORDER BY id)::int4 AS n, smi FROM source) s;
SELECT count(*) AS molecules, count(mol) AS molfiles, count(cmp) AS compact FROM forms;

-- What each record must hold: molfile() of the stored value, or a stored Molfile itself.
CREATE TABLE expected AS
SELECT 'smi' AS col, n, molfile(smi) AS m FROM forms
UNION ALL SELECT 'mol', n, mol FROM forms
UNION ALL SELECT 'cmp', n, molfile(cmp) FROM forms
UNION ALL SELECT 'mixed', n, CASE WHEN n % 3 = 1 THEN mixed ELSE molfile(mixed) END FROM forms
UNION ALL SELECT 'mixed_bytes', n, CASE WHEN n % 3 = 1 THEN convert_from(mixed_bytes, 'UTF8') ELSE molfile(mixed_bytes) END
FROM forms;

-- Each column exported and imported again: how many rows came back, how many are not Molfiles, how many
-- differ from the molecule's canonical SMILES, and how many are not what the record must hold.
CREATE FUNCTION round_trip(col text, OUT rows bigint, OUT not_molfile bigint, OUT other_molecule bigint,
                           OUT not_as_expected bigint) LANGUAGE plpgsql AS $$
DECLARE
   file text := current_setting('zelto_test.out') || '/' || col || '.sdf';
BEGIN
   PERFORM exportsdf('forms', col, 'n', file);
   DROP TABLE IF EXISTS back;
   CREATE TABLE back (m text, n int4);
   PERFORM importsdf('back', 'm', 'n n', file);
   SELECT count(*), count(*) FILTER (WHERE strpos(b.m, E'\nM  END') = 0),
          count(*) FILTER (WHERE cansmiles(b.m) IS DISTINCT FROM cansmiles(f.smi)),
          count(*) FILTER (WHERE b.m IS DISTINCT FROM e.m)
   INTO rows, not_molfile, other_molecule, not_as_expected
   FROM back b JOIN forms f USING (n) JOIN expected e ON e.n = b.n AND e.col = round_trip.col;
END $$;
SELECT set_config('zelto_test.out', :'out', false) IS NOT NULL AS set;
SELECT col, r.* FROM unnest(ARRAY['smi', 'mol', 'cmp', 'mixed', 'mixed_bytes']) AS col, LATERAL round_trip(col) AS r;
-- a SMILES record is a whole connection table, not the SMILES line
SELECT split_part(filetotext(:'out' || '/smi.sdf'), E'\n', 4) ~ '^ *[0-9]+ +[0-9]+ .* V[23]000$' AS counts_line,
       (SELECT count(*) FROM regexp_matches(filetotext(:'out' || '/smi.sdf'), E'\\$\\$\\$\\$\n', 'g')) AS records;

-- Rows that cannot be written: each one a WARNING with its row and reason, and left out of the file.
CREATE TABLE bad (m text, n int4);
-- (an empty text is the empty molecule, as molfile() has it)
INSERT INTO bad VALUES ('CCO', 1), ('C1CC', 2), (NULL, 3), ('CC>>CO', 4), (E'not\na molecule', 5),
   (molfile('c1ccccc1'), 6), (E'\n  zelto\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n', 7), ('', 8);
SELECT exportsdf('bad', 'm', 'n', :'out' || '/bad.sdf');
CREATE TABLE bad_back (m text, n int4);
SELECT importsdf('bad_back', 'm', 'n n', :'out' || '/bad.sdf');
SELECT n, cansmiles(m) FROM bad_back ORDER BY n;

-- RD files: reaction SMILES, a stored Rxnfile, CML and compact records of reactions, and a molecule, which an
-- RD file holds as a Molfile record.
CREATE TABLE reactions (r text, n int4);
INSERT INTO reactions VALUES ('CCO>>CC=O', 1), ('CC=O.O>>CC(O)=O', 2), ('OC(=O)c1ccccc1.OCC>>CCOC(=O)c1ccccc1.O', 3),
   ('C=CC=C.C=C>>C1CCC=CC1', 4), ('CC(=O)Cl.N>[Pt]>CC(N)=O.Cl', 5), (rxnfile('c1ccncc1>>C1CCNCC1'), 6),
   (rcml('CC(=O)O.OC>>CC(=O)OC.O'), 7), ('C1CC>>C', 8), ('c1ccccc1O', 9), (NULL, 10);
CREATE TABLE reaction_bytes AS SELECT compactreaction(r, false) AS r, n FROM reactions WHERE n IN (1, 3);
SELECT exportrdf('reactions', 'r', 'n', :'out' || '/reactions.rdf');
SELECT exportrdf('reaction_bytes', 'r', 'n', :'out' || '/reaction_bytes.rdf');
SELECT m[1] AS record FROM regexp_matches(filetotext(:'out' || '/reactions.rdf'), E'(\\$[RM]FMT \\$[RM]IREG [0-9]+)', 'g') AS m;
CREATE TABLE reactions_back (r text, n int4);
SELECT importrdf('reactions_back', 'r', 'n n', :'out' || '/reactions.rdf');
-- the same reaction (molecule) as stored, and what rxnfile() (molfile()) makes of the stored value; the stored
-- Rxnfile byte for byte, whose record's closing line feed comes back as a line of its own
SELECT n, CASE WHEN n = 9 THEN cansmiles(b.r) = cansmiles(a.r) ELSE _rexact_internal(b.r, a.r, '') END AS same,
       b.r = CASE WHEN n = 6 THEN a.r || E'\n' WHEN n = 9 THEN molfile(a.r) ELSE rxnfile(a.r) END AS as_converted,
       b.r LIKE '$RXN%' AS rxnfile
FROM reactions_back b JOIN reactions a USING (n) ORDER BY n;
CREATE TABLE reaction_bytes_back (r text, n int4);
SELECT importrdf('reaction_bytes_back', 'r', 'n n', :'out' || '/reaction_bytes.rdf');
SELECT n, _rexact_internal(b.r, a.r, '') AS same, b.r = rxnfile(c.r) AS as_converted
FROM reaction_bytes_back b JOIN reactions a USING (n) JOIN reaction_bytes c USING (n) ORDER BY n;

DROP SCHEMA export_formats CASCADE;
