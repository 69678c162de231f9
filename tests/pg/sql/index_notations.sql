-- One molecule in four notations (the set's own SMILES, two aromatic SMILES of another toolkit's model in other
-- atom orders, one Kekulé SMILES): every search through the index finds all four rows of the molecule from a
-- query in any of the notations, and answers as the per-row functions do.
CREATE SCHEMA index_notations;
CREATE EXTENSION zelto SCHEMA index_notations;
SET search_path = index_notations, public;

CREATE TABLE notations (id text, smiles text, aromatic_1 text, aromatic_2 text, kekule text);
\copy notations FROM 'data/drug_like_notations.tsv' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01', HEADER true)
CREATE TABLE mols AS
SELECT id, col, m FROM notations, LATERAL (VALUES ('smiles', smiles), ('aromatic_1', aromatic_1),
   ('aromatic_2', aromatic_2), ('kekule', kekule)) AS v(col, m);
SELECT count(*) AS rows, count(DISTINCT id) AS molecules FROM mols;
CREATE INDEX mols_idx ON mols USING zelto (m);

-- Canonical SMILES, gross formula and mass do not depend on the notation; the one molecule whose own SMILES
-- differs is a perchlorate that the other toolkit writes charge-separated: another structure under our rules.
CREATE TABLE answers AS SELECT id, col, cansmiles(m) AS can, gross(m) AS gross, getmass(m) AS mass FROM mols;
SELECT id, count(DISTINCT can) AS canonical, count(DISTINCT gross) AS gross, count(DISTINCT mass) AS mass
FROM answers GROUP BY id HAVING count(DISTINCT can) > 1 OR count(DISTINCT gross) > 1 OR count(DISTINCT mass) > 1
ORDER BY id;
SELECT count(*) AS molecules_with_one_answer FROM (
   SELECT id FROM answers WHERE col <> 'smiles' GROUP BY id HAVING count(DISTINCT can) = 1) s;

-- Rows of the query's own molecule found through the index, and all rows found.
CREATE FUNCTION found(cond text, own text, OUT own_rows bigint, OUT all_rows bigint) LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE 'SELECT count(*) FILTER (WHERE id = $1), count(*) FROM mols WHERE ' || cond INTO own_rows, all_rows USING own;
END $$;

-- The ring classes that aromaticity models disagree on (pyridones, quinazolinones, coumarins, thiones,
-- N-oxides, fused tautomers) and a few plain molecules.
CREATE TABLE sample AS SELECT * FROM mols WHERE id IN ('ChEMBL_11265_A_1', 'ChEMBL_11265_A_6', 'CHEMBL2321810_1516241',
   'CHEMBL1592027', 'CHEMBL1460477', 'CHEMBL2170898', 'CHEMBL3928632', 'CHEMBL2170726', 'CHEMBL1563174', 'CHEMBL603452',
   'ZINC21984717', 'ZINC03830255', 'ZINC00403617', 'ZINC05966679', 'ZINC03650334', 'ZINC12446789', 'ZINC04617745');
CREATE TABLE kinds (kind text, template text);
INSERT INTO kinds VALUES
   ('exact', 'm @ (%L, '''')::exact'),
   ('exact TAU', 'm @ (%L, ''TAU'')::exact'),
   ('substructure', 'm @ (%L, '''')::sub'),
   ('similarity', 'm @ (1, 1, %L, ''tanimoto'')::sim');
SELECT kind, count(*) AS queries, count(*) FILTER (WHERE (f).own_rows = 4) AS finding_all_four
FROM (SELECT kind, found(format(template, s.m), s.id) AS f FROM sample s, kinds
      WHERE kind <> 'exact TAU' OR s.id IN ('ChEMBL_11265_A_6', 'CHEMBL1460477', 'ZINC03830255')) r
GROUP BY kind ORDER BY kind;

-- The index answers as the per-row functions do, for a query in each notation of one molecule.
CREATE FUNCTION compare(cond text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text;
   by_index text[];
   by_row text[];
BEGIN
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT id FROM mols WHERE ' || cond INTO plan;
   EXECUTE 'SELECT array_agg(id || '' '' || col ORDER BY id, col) FROM mols WHERE ' || cond INTO by_index;
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE 'SELECT array_agg(id || '' '' || col ORDER BY id, col) FROM mols WHERE ' || cond INTO by_row;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   RETURN CASE WHEN plan NOT LIKE 'Index Scan using %' THEN 'no index scan: ' || plan
               WHEN by_index IS DISTINCT FROM by_row THEN format('DIFFERENT: index %s, per row %s', cardinality(by_index), cardinality(by_row))
               ELSE format('same, %s rows', coalesce(cardinality(by_row), 0)) END;
END $$;
SELECT s.col, k.kind, compare(format(k.template, s.m))
FROM sample s, kinds k WHERE s.id = 'CHEMBL1592027' ORDER BY s.col, k.kind;
SELECT compare($$m @ ('O=c1cccc[nH]1', '')::sub$$) AS pyridone_aromatic,
       compare($$m @ ('O=C1C=CC=CN1', '')::sub$$) AS pyridone_kekule,
       compare($$m @ ('C(=O)O', '')::sub$$) AS acid_or_ester,
       compare($$m @ ('[#6](=O)[#7;R]', '')::smarts$$) AS ring_amide_smarts;

SET client_min_messages = warning;
DROP SCHEMA index_notations CASCADE;
