-- Molecule functions of one row: conversions, properties, matches and the mass type.
CREATE SCHEMA functions_molecule;
CREATE EXTENSION zelto SCHEMA functions_molecule;
SET search_path = functions_molecule, public;

-- The SQLSTATE and message of a statement's ERROR.
CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

CREATE TABLE corpus (line serial, smiles text, id text);
\copy corpus (smiles, id) FROM 'data/drug_like_30.smi'

-- Corpus molecules through every notation and back, and their properties.
SELECT line, id, gross(smiles), round(getmass(smiles)::numeric, 2) AS mass,
       cansmiles(molfile(smiles)) = cansmiles(smiles) AS molfile_trip,
       cansmiles(cml(smiles)) = cansmiles(smiles) AS cml_trip,
       cansmiles(compactmolecule(smiles, false)) = cansmiles(smiles) AS compact_trip,
       cansmiles(smiles(smiles)) = cansmiles(smiles) AS smiles_trip,
       checkmolecule(smiles) AS problem
FROM corpus ORDER BY line;

-- Binary input: compact containers and text as bytea.
SELECT smiles(compactmolecule('OC(=O)c1ccccc1', false)) AS from_compact,
       cansmiles(convert_to('OC(=O)c1ccccc1', 'UTF8')) AS from_bytes,
       getmass(compactmolecule('CCO', false)) = getmass('CCO') AS same_mass,
       gross(molfile('CCO')::bytea) AS gross_of_molfile_bytes;

-- A molecule with coordinates keeps them in its container; one without has none to keep.
CREATE TABLE drawn (m text);
INSERT INTO drawn VALUES (E'ethanol\n  zelto\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n'
   '    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n'
   '    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n'
   '    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n'
   '  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\nM  END\n');
SELECT length(compactmolecule(m, true)) > length(compactmolecule(m, false)) AS with_xyz_longer,
       cansmiles(compactmolecule(m, true)) AS back, compactmolecule('CCO', true) IS NULL AS no_xyz
FROM drawn;

-- Masses: the empty kind is the molecular weight; an unknown kind is a WARNING, not an ERROR.
SELECT getweight('CCO', '') = getmass('CCO') AS empty_kind,
       round(getweight('CCO', 'molecular-weight')::numeric, 3) AS mw,
       round(getweight('CCO', 'monoisotopic-mass')::numeric, 3) AS mono,
       round(getweight('CCO', 'most-abundant-mass')::numeric, 3) AS abundant,
       getweight('CCO', 'nope') AS unknown_kind;

-- Fingerprints are bytea of the core's size; an unknown type is a WARNING.
SELECT length(fingerprint('CCO', 'sub')) AS sub_bytes, fingerprint('CCO', 'sub') = fingerprint(convert_to('OCC', 'UTF8'), 'sub') AS same,
       fingerprint('CCO', 'nope') AS unknown_type;

-- Consistency: NULL without a WARNING for a good molecule, the problem for a bad or unreadable one.
SELECT checkmolecule('CCO') AS good, checkmolecule('C(C)(C)(C)(C)C') AS bad_valence, checkmolecule('C1CC') AS unreadable;

-- Rows that cannot be converted give a WARNING and NULL, and the query goes on.
SELECT s, smiles(s) AS smiles, cansmiles(s) AS cansmiles, molfile(s) IS NULL AS no_molfile, gross(s) AS gross, getmass(s) AS mass
FROM (VALUES ('C1CC'), ('[Xx]'), ('not a molecule'), ('CCO')) AS t(s);
SELECT smiles(decode('2525252500', 'hex')) AS random_bytes, cml(decode('1f8b0800', 'hex')) AS broken_gzip;

-- InChI and its key, of text and of bytes; refusals are WARNINGs.
SELECT inchi('CCO', '') AS inchi, inchikey(inchi('CCO', '')) AS key, inchi(compactmolecule('CCO', false), '') = inchi('OCC', '') AS from_bytes,
       inchi('Oc1ccccc1', '/FixedH') AS fixed_h;
SELECT line, inchikey(inchi(smiles, '')) AS key FROM corpus WHERE line % 10 = 1 ORDER BY line;
SELECT inchi('C1CC', '') AS unreadable, inchi('CCO', '-NoSuchOption') AS bad_option, inchikey('garbage') AS bad_inchi, inchikey('') AS empty;

-- Substructure, SMARTS, exact and tautomer matches; targets as text and bytea.
SELECT q, t, _sub_internal(q, t, '') AS sub, _sub_internal(q, convert_to(t, 'UTF8'), '') AS sub_bytes,
       _smarts_internal(q, t, '') AS smarts, _exact_internal(q, t, '') AS exact
FROM (VALUES ('c1ccccc1', 'Oc1ccccc1'), ('OC', 'CCO'), ('CCO', 'OCC'), ('[OH]c', 'Oc1ccccc1'), ('N', 'CCO')) AS t(q, t);
SELECT _sub_internal('O=C1CCCCC1', 'OC1=CCCCC1', 'TAU') AS tautomer_sub, _exact_internal('O=C1CCCCC1', 'OC1=CCCCC1', 'TAU') AS tautomer_exact,
       _exact_internal('O=C1CCCCC1', 'OC1=CCCCC1', '') AS plain_exact;

-- A target that cannot be loaded: WARNING and NULL, with its name when it has one.
SELECT _sub_internal('C', 'C1CC', '') AS sub, _exact_internal('C', 'C1CC', '') AS exact;
SELECT _sub_internal('C', E'named\n  zelto\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\nbroken', '') AS named_target;

-- A query that cannot be read, or options the core does not take: ERROR with the setup text.
SELECT failure($q$ SELECT _sub_internal('c1ccc', 'CCO', '') $q$);
SELECT failure($q$ SELECT _exact_internal('CCO', 'CCO', 'NOPE') $q$);
SELECT failure($q$ SELECT _smarts_internal('[C', 'CCO', '') $q$);
SELECT failure($q$ SELECT _sim_internal(0, 1, 'CCO', 'CCO', 'no-such-metric') $q$);

-- Gross formula: sign, one blank, formula; the target is the third argument.
SELECT sign, formula, _gross_internal(sign, formula, 'CCO') AS text_target, _gross_internal(sign, formula, convert_to('CCO', 'UTF8')) AS bytes_target
FROM (VALUES ('=', 'C2H6O'), ('=', 'C2 H6 O'), ('>=', 'C2'), ('<=', 'C1'), ('=', 'C3H8')) AS t(sign, formula);
SELECT _gross_internal('=', 'C2H6O', 'C1CC') AS unreadable_target;
SELECT failure($q$ SELECT _gross_internal('~', 'C2H6O', 'CCO') $q$);

-- Similarity: getsimilarity takes the target first; the bounds of _sim_internal include the score.
SELECT getsimilarity('Oc1ccccc1', 'c1ccccc1', '') AS phenol_against_benzene,
       getsimilarity('c1ccccc1', 'Oc1ccccc1', '') AS benzene_against_phenol,
       getsimilarity('Oc1ccccc1', 'c1ccccc1', 'tversky 1 0') AS tversky_target_first,
       getsimilarity('c1ccccc1', 'Oc1ccccc1', 'tversky 1 0') AS tversky_query_first;
SELECT getsimilarity('Oc1ccccc1', 'c1ccccc1', '') AS score \gset
SELECT _sim_internal(:score, :score, 'c1ccccc1', 'Oc1ccccc1', '') AS at_score,
       _sim_internal(0, :score, 'c1ccccc1', 'Oc1ccccc1', '') AS max_is_score,
       _sim_internal(:score, 1, 'c1ccccc1', 'Oc1ccccc1', '') AS min_is_score,
       _sim_internal(0.9, 1, 'c1ccccc1', 'Oc1ccccc1', '') AS above,
       _sim_internal('NaN', 1, 'c1ccccc1', 'Oc1ccccc1', '') AS nan_bound,
       _sim_internal(0, 1, 'c1ccccc1', 'C1CC', '') AS unreadable_target,
       getsimilarity('C1CC', 'c1ccccc1', '') AS unreadable_score;

-- The mass type keeps its text; it is read as a number only when compared, and both comparisons are strict.
SELECT '12.5'::mass AS mass, ''::mass AS empty, 'abc'::mass AS letters, ('  7 '::mass)::text AS blanks;
SELECT getmass('CCO')::text AS weight \gset
SELECT _match_mass_less('CCO', :'weight') AS less_equal, _match_mass_great('CCO', :'weight') AS great_equal,
       _match_mass_less('CCO', '46.1') AS less, _match_mass_great('CCO', '46') AS great,
       _match_mass_less(convert_to('CCO', 'UTF8'), '100') AS bytes_less;
SELECT failure($q$ SELECT _match_mass_less('CCO', '') $q$);
SELECT failure($q$ SELECT _match_mass_great('CCO', 'abc') $q$);
-- a molecule that cannot be read has no weight: NULL with a WARNING, as the index leaves it out
SELECT failure($q$ SELECT _match_mass_less('C1CC', '10') $q$);
SELECT _match_mass_less('C1CC', '10') IS NULL AS unknown;
CREATE TABLE masses (m mass);
INSERT INTO masses VALUES ('1.5'), (''), ('x');
SELECT m, length(m::text) FROM masses ORDER BY 2;

-- The same answers from parallel workers.
SET force_parallel_mode = regress;
SELECT count(*) FILTER (WHERE _sub_internal('c1ccccc1', smiles, '')) AS benzene_rings, count(DISTINCT cansmiles(smiles)) AS distinct_smiles,
       round(sum(getmass(smiles))::numeric, 1) AS total_mass
FROM corpus;
RESET force_parallel_mode;
SELECT count(*) FILTER (WHERE _sub_internal('c1ccccc1', smiles, '')) AS benzene_rings, count(DISTINCT cansmiles(smiles)) AS distinct_smiles,
       round(sum(getmass(smiles))::numeric, 1) AS total_mass
FROM corpus;

DROP SCHEMA functions_molecule CASCADE;
