-- Structures whose valence their aromatic form alone does not tell, and structures that no form makes valid,
-- among ordinary molecules: the index stores exactly the structures that the per-row functions take, so that
-- an index scan answers as a sequential scan and as the per-row functions for every search kind, and no
-- per-row function raises an ERROR for a structure the index refuses.
CREATE SCHEMA index_refused;
CREATE EXTENSION zelto SCHEMA index_refused;
SET search_path = index_refused, public;

CREATE TABLE mols (id int, what text, m text);
INSERT INTO mols VALUES
   (1, 'aromatic S+ with S=O and S-O-', '[O-][s+]1(=O)[nH]c2c(ccc3cccnc23)c4ccccc14'),
   (2, 'aromatic Se with two Se=O', 'O=[se]1(=O)cccc1'),
   (3, 'aromatic Se+ with Se=O', '[O-][se+]1(=O)[nH]c2ccccc2c2ccccc12'),
   (4, 'telluropyrylium', '[te+]1ccccc1'),
   (5, 'benzotelluropyrylium', 'c1ccc2[te+]cccc2c1'),
   (6, 'Te(IV) ring atom', 'C[te]1ccccc1'),
   (7, 'aromatic S with one aromatic bond', 'CN1/C(=N/C(=O)C)/sc2ccccc12'),
   (8, 'cyclic iodonium', '[I+]1c2ccccc2-c2ccccc12'),
   (9, 'neutral two-bonded iodine', 'I1c2ccccc2c3ccccc13'),
   (10, 'neutral four-bonded iodine', 'CC(=O)OI1(OC(C)=O)c2ccccc2C(=O)O1'),
   (11, 'Te+ with no closed-shell form', 'c1ccc2c(c1)[te+]c1ccccc12'),
   (12, 'five-bonded carbon', 'CC(C)(C)(C)C'),
   (13, 'not a structure', 'C1CC('),
   (14, 'benzene', 'c1ccccc1'),
   (15, 'pyridine', 'c1ccncc1'),
   (16, 'thiopyrylium', '[s+]1ccccc1'),
   (17, 'dibenzothiophene dioxide', 'O=S1(=O)c2ccccc2-c2ccccc21');
CREATE TEMP TABLE drug_like (m text, name text);
\copy drug_like FROM 'data/drug_like_30.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
-- the hand-made rows have ids below 100
INSERT INTO mols SELECT 100 + row_number() OVER (), name, m FROM drug_like;

-- The build refuses a row with a WARNING naming its ctid; the rows it stores (those an index scan for any
-- atom finds) are the consistent ones.
SET client_min_messages = error;
CREATE INDEX mols_idx ON mols USING zelto (m);
RESET client_min_messages;
CREATE FUNCTION stored() RETURNS SETOF int LANGUAGE plpgsql AS $$
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   RETURN QUERY SELECT id FROM mols WHERE m @ ('*', '')::smarts;
END $$;
SELECT id, what, checkmolecule(m) IS NULL AS consistent, id IN (SELECT stored()) AS stored
FROM mols WHERE id < 100 ORDER BY id;
SELECT count(*) AS drug_like_rows, count(*) FILTER (WHERE id IN (SELECT stored())) AS stored
FROM mols WHERE id > 100;

-- Every per-row match function answers all rows it is asked about, or NULL (with a WARNING) for all of them.
SET client_min_messages = error;
SELECT id, what,
   CASE count(*) FILTER (WHERE answer IS NULL) WHEN 0 THEN 'all answer' WHEN count(*) THEN 'all NULL'
      ELSE 'NULL from ' || string_agg(fn, ', ' ORDER BY fn) FILTER (WHERE answer IS NULL) END AS matchers
FROM mols, LATERAL (VALUES
   ('sub', _sub_internal('C', m, '')::text),
   ('sub tau', _sub_internal('C', m, 'TAU')::text),
   ('smarts', _smarts_internal('[#6]', m, '')::text),
   ('exact', _exact_internal('C', m, '')::text),
   ('gross', _gross_internal('>=', 'C', m)::text),
   ('sim', _sim_internal(0, 1, 'c1ccccc1', m, '')::text),
   ('getsimilarity', getsimilarity(m, 'c1ccccc1', '')::text),
   ('mass less', _match_mass_less(m, '300')::text),
   ('mass great', _match_mass_great(m, '300')::text)) AS f(fn, answer)
WHERE id < 100 GROUP BY id, what ORDER BY id;

-- The conversion and property functions give a value or NULL, never an ERROR.
SELECT count(*) AS rows_converted FROM mols, LATERAL (SELECT smiles(m), cansmiles(m), molfile(m), cml(m), gross(m),
   getmass(m), getweight(m, 'monoisotopic-mass'), fingerprint(m, 'sim'), compactmolecule(m, false), inchi(m, ''))
   AS c(a, b, c, d, e, f, g, h, i, j);
RESET client_min_messages;

-- What a refused row says: the mass conditions answer NULL with the reason.
SELECT m < '300'::mass AS lighter FROM mols WHERE id = 9;
SELECT m @ ('>=', 'C')::gross AS has_carbon FROM mols WHERE id = 9;

-- The index scan, the sequential scan and the per-row function find the same rows, for every search kind.
CREATE FUNCTION compare(tab text, cond text, per_row text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan text := '';
   line text;
   by_index int[];
   by_seq int[];
   by_row int[];
BEGIN
   PERFORM set_config('client_min_messages', 'error', true);
   PERFORM set_config('enable_seqscan', 'off', true);
   FOR line IN EXECUTE format('EXPLAIN (COSTS OFF) SELECT id FROM %I WHERE ', tab) || cond LOOP
      plan := plan || line || ' ';
   END LOOP;
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %I WHERE ', tab) || cond INTO by_index;
   PERFORM set_config('enable_seqscan', 'on', true);
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %I WHERE ', tab) || cond INTO by_seq;
   EXECUTE format('SELECT array_agg(id ORDER BY id) FROM %I WHERE ', tab) || per_row INTO by_row;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   PERFORM set_config('client_min_messages', 'notice', true);
   RETURN CASE WHEN plan NOT LIKE '%' || tab || '_idx%' THEN 'no index scan: ' || plan
               WHEN by_index IS DISTINCT FROM by_seq OR by_seq IS DISTINCT FROM by_row
                  THEN format('DIFFERENT: index %s, sequential %s, per row %s', by_index, by_seq, by_row)
               ELSE format('same, %s rows, %s of them hand-made', coalesce(cardinality(by_seq), 0),
                           (SELECT count(*) FROM unnest(by_seq) AS i WHERE i < 100)) END;
END $$;
SELECT kind, compare('mols', cond, per_row) FROM (VALUES
   ('substructure benzene', $$m @ ('c1ccccc1', '')::sub$$, $$_sub_internal('c1ccccc1', m, '')$$),
   ('substructure pyridine', $$m @ ('c1ccncc1', '')::sub$$, $$_sub_internal('c1ccncc1', m, '')$$),
   ('substructure carbon', $$m @ ('C', '')::sub$$, $$_sub_internal('C', m, '')$$),
   ('SMARTS Te', $$m @ ('[#52]', '')::smarts$$, $$_smarts_internal('[#52]', m, '')$$),
   ('tautomer substructure', $$m @ ('O=C1C=CC=CN1', 'TAU')::sub$$, $$_sub_internal('O=C1C=CC=CN1', m, 'TAU')$$),
   ('SMARTS ring S or Se', $$m @ ('[#16,#34;R]', '')::smarts$$, $$_smarts_internal('[#16,#34;R]', m, '')$$),
   ('SMARTS any atom', $$m @ ('*', '')::smarts$$, $$_smarts_internal('*', m, '')$$),
   ('exact S+', $$m @ ('[O-][S+]1(=O)NC2=C(C=CC3=CC=CN=C23)C2=CC=CC=C12', '')::exact$$,
      $$_exact_internal('[O-][S+]1(=O)NC2=C(C=CC3=CC=CN=C23)C2=CC=CC=C12', m, '')$$),
   ('exact telluropyrylium', $$m @ ('C1=CC=[Te+]C=C1', '')::exact$$, $$_exact_internal('C1=CC=[Te+]C=C1', m, '')$$),
   ('exact benzene', $$m @ ('c1ccccc1', '')::exact$$, $$_exact_internal('c1ccccc1', m, '')$$),
   ('similarity', $$m @ (0, 1, 'c1ccccc1', '')::sim$$, $$_sim_internal(0, 1, 'c1ccccc1', m, '')$$),
   ('similarity above 0.3', $$m @ (0.3, 1, 'c1ccncc1', '')::sim$$, $$_sim_internal(0.3, 1, 'c1ccncc1', m, '')$$),
   ('gross with carbon', $$m @ ('>=', 'C')::gross$$, $$_gross_internal('>=', 'C', m)$$),
   ('gross C5 H5 Te', $$m @ ('=', 'C5 H5 Te')::gross$$, $$_gross_internal('=', 'C5 H5 Te', m)$$),
   ('mass below 300', $$m < '300'::mass$$, $$_match_mass_less(m, '300')$$),
   ('mass above 100', $$m > '100'::mass$$, $$_match_mass_great(m, '100')$$)) AS q(kind, cond, per_row)
ORDER BY kind;

-- Reactions: the index stores the reactions that the reaction matchers take (1 and 4 here).
CREATE TABLE rxn (id int, r text);
INSERT INTO rxn VALUES
   (1, 'CCO.OC(=O)C>>CCOC(C)=O'),
   (2, 'I1c2ccccc2c3ccccc13>>Ic1ccccc1-c1ccccc1'),
   (3, 'CC>>CC(C)(C)(C)C'),
   (4, 'c1ccccc1Br>>c1ccccc1C#N'),
   (5, 'C1CC(>>C');
SET client_min_messages = error;
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);
SELECT id, _rsub_internal('C>>', r, '') AS rsub,
   _rsmarts_internal('[#6]>>', r, '') AS rsmarts, _rexact_internal('c1ccccc1Br>>c1ccccc1C#N', r, '') AS rexact
FROM rxn ORDER BY id;
RESET client_min_messages;
SELECT kind, compare('rxn', cond, per_row) FROM (VALUES
   ('substructure', $$r @ ('C>>', '')::rsub$$, $$_rsub_internal('C>>', r, '')$$),
   ('SMARTS', $$r @ ('[#6]>>', '')::rsmarts$$, $$_rsmarts_internal('[#6]>>', r, '')$$),
   ('exact', $$r @ ('c1ccccc1Br>>c1ccccc1C#N', '')::rexact$$, $$_rexact_internal('c1ccccc1Br>>c1ccccc1C#N', r, '')$$))
   AS q(kind, cond, per_row) ORDER BY kind;

SET client_min_messages = warning;
DROP SCHEMA index_refused CASCADE;
