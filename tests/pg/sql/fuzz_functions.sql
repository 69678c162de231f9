-- Every function of the extension with mutated corpus SMILES, Molfiles and compact bytes, random bytes,
-- huge and NaN numbers, empty strings and NULLs, from a fixed seed: each call ends with a value, SQL NULL
-- (after a WARNING) or an SQL error, and the backend that ran them all still answers.
CREATE SCHEMA fuzz_functions;
CREATE EXTENSION zelto SCHEMA fuzz_functions;
SET search_path = fuzz_functions, public;
SET client_min_messages = error;
SELECT pg_backend_pid() AS backend \gset

CREATE TABLE corpus (line serial, smiles text, id text);
\copy corpus (smiles, id) FROM 'data/drug_like_30.smi'

-- edits random changes: a character replaced, inserted or dropped, a piece repeated, the text cut short.
CREATE FUNCTION mutate(s text, edits int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   alphabet text := 'CNOSPFclnos()[]=#@+-0123456789/\%.H* ' || chr(10) || 'XxRr$:;,~';
   p int;
   c text;
BEGIN
   FOR i IN 1 .. edits LOOP
      p := 1 + floor(random() * greatest(length(s), 1))::int;
      c := substr(alphabet, 1 + floor(random() * length(alphabet))::int, 1);
      CASE floor(random() * 9)::int
         WHEN 0, 1 THEN s := overlay(s PLACING c FROM p FOR 1);
         WHEN 2, 3 THEN s := overlay(s PLACING c FROM p FOR 0);
         WHEN 4, 5 THEN s := overlay(s PLACING '' FROM p FOR 1);
         WHEN 6, 7 THEN s := overlay(s PLACING repeat(substr(s, p, 3), 1 + floor(random() * 4)::int) FROM p FOR 0);
         ELSE s := left(s, p);
      END CASE;
   END LOOP;
   RETURN s;
END $$;

-- edits random bytes set, or the bytes cut short.
CREATE FUNCTION mutate_bytes(b bytea, edits int) RETURNS bytea LANGUAGE plpgsql AS $$
BEGIN
   FOR i IN 1 .. edits LOOP
      IF length(b) = 0 THEN
         RETURN b;
      END IF;
      IF random() < 0.8 THEN
         b := set_byte(b, floor(random() * length(b))::int, floor(random() * 256)::int);
      ELSE
         b := substr(b, 1, floor(random() * length(b))::int);
      END IF;
   END LOOP;
   RETURN b;
END $$;

CREATE FUNCTION random_bytes(n int) RETURNS bytea LANGUAGE sql AS $$
   SELECT coalesce(decode(string_agg(lpad(to_hex(floor(random() * 256)::int), 2, '0'), ''), 'hex'), ''::bytea)
   FROM generate_series(1, n)
$$;

CREATE FUNCTION pick(choices text[]) RETURNS text LANGUAGE sql AS $$
   SELECT choices[1 + floor(random() * array_length(choices, 1))::int]
$$;

SELECT setseed(0.47);

-- Structures as text and as bytes.
CREATE TABLE inputs (n serial, t text, b bytea);
INSERT INTO inputs (t) SELECT mutate(smiles, 1 + floor(random() * 4)::int) FROM corpus, generate_series(1, 6);
INSERT INTO inputs (t) SELECT mutate(molfile(smiles), 1 + floor(random() * 6)::int) FROM corpus, generate_series(1, 3);
INSERT INTO inputs (t) SELECT mutate(cml(smiles), 1 + floor(random() * 6)::int) FROM corpus WHERE line % 3 = 0;
INSERT INTO inputs (b) SELECT mutate_bytes(compactmolecule(smiles, false), 1 + floor(random() * 3)::int) FROM corpus, generate_series(1, 3);
INSERT INTO inputs (b) SELECT mutate_bytes(convert_to(molfile(smiles), 'UTF8'), 2) FROM corpus WHERE line % 2 = 0;
INSERT INTO inputs (b) SELECT random_bytes(floor(random() * 200)::int) FROM generate_series(1, 40);
INSERT INTO inputs (b) VALUES (''), ('\x1f8b'), ('\x1f8b08000000000000ff'), (NULL);
INSERT INTO inputs (t) VALUES (''), (' '), (E'\n'), ('$$$$'), ('M  END'), ('<cml/>'), ('<molecule>'), (NULL),
   (repeat('C', 20000)), (repeat('(', 5000)), (repeat('c1', 3000)), (repeat('[13CH4]', 1000)), (repeat('C1', 200) || repeat('C', 200)),
   (repeat('9', 400)), ('C' || repeat('%99', 50)), (E'\\'), ('\x01\x02');
SELECT count(*) AS inputs FROM inputs;

-- Queries, options and numbers.
CREATE TABLE queries AS SELECT t AS q FROM inputs WHERE t IS NOT NULL AND n % 4 = 0
   UNION ALL SELECT smiles FROM corpus UNION ALL SELECT left(smiles, 8) FROM corpus UNION ALL VALUES ('c1ccccc1'), ('[#6]~*'), (''), ('*');
CREATE TABLE numbers (x real);
INSERT INTO numbers VALUES ('NaN'), ('Infinity'), ('-Infinity'), (3.4e38), (-3.4e38), (0), (-0.0), (1), (0.5), (1e-40);

-- One call; its outcome.
CREATE FUNCTION outcome(call text, VARIADIC args text[]) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   v text;
BEGIN
   EXECUTE 'SELECT (' || call || ')::text' INTO v USING args[1], args[2], args[3], args[4], args[5];
   RETURN CASE WHEN v IS NULL THEN 'null' ELSE 'value' END;
EXCEPTION WHEN OTHERS THEN
   RETURN 'error ' || SQLSTATE;
END $$;
CREATE FUNCTION outcome_bytes(call text, b bytea, VARIADIC args text[]) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   v text;
BEGIN
   EXECUTE 'SELECT (' || call || ')::text' INTO v USING b, args[1], args[2], args[3], args[4];
   RETURN CASE WHEN v IS NULL THEN 'null' ELSE 'value' END;
EXCEPTION WHEN OTHERS THEN
   RETURN 'error ' || SQLSTATE;
END $$;

CREATE TABLE outcomes (fn text, result text);

-- Conversions and properties of text and of bytes.
INSERT INTO outcomes
SELECT f, outcome(f || '($1)', t) FROM inputs, unnest(ARRAY['smiles', 'cansmiles', 'molfile', 'cml', 'gross', 'checkmolecule', 'getmass']) f
WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome_bytes(f || '($1)', b, '') FROM inputs, unnest(ARRAY['smiles', 'cansmiles', 'molfile', 'cml', 'gross', 'checkmolecule', 'getmass']) f
WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'getweight', outcome('getweight($1, $2)', t, pick(ARRAY['', 'molecular-weight', 'most-abundant-mass', 'monoisotopic-mass', 'MASS', mutate('monoisotopic-mass', 2)]))
FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'fingerprint', outcome_bytes('fingerprint($1, $2)', b, pick(ARRAY['sub', 'sim', 'tau', 'any', 'full', 'sub-res', '', mutate('sub', 2)]))
FROM inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'fingerprint', outcome('fingerprint($1, $2)', t, pick(ARRAY['sub', 'sim', 'tau', 'any', 'full', '', mutate('full', 2)]))
FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'inchi', outcome('inchi($1, $2)', t, pick(ARRAY['', '/FixedH', '-SNon', '/DoNotAddH', mutate('/FixedH /SUU', 3)])) FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'inchi', outcome_bytes('inchi($1, $2)', b, pick(ARRAY['', mutate('/RecMet', 2)])) FROM inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'inchikey', outcome('inchikey($1)', mutate('InChI=1S/C2H6O/c1-2-3/h3H,2H2,1H3', floor(random() * 4)::int)) FROM generate_series(1, 100);
INSERT INTO outcomes
SELECT 'inchikey', outcome('inchikey($1)', t) FROM inputs WHERE b IS NULL AND n % 3 = 0;
INSERT INTO outcomes
SELECT 'compactmolecule', outcome('compactmolecule($1, $2::bool)', t, pick(ARRAY['true', 'false'])) FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'compactmolecule', outcome_bytes('compactmolecule($1, $2::bool)', b, pick(ARRAY['true', 'false'])) FROM inputs WHERE t IS NULL;

-- Matches: a random query and options against every target.
INSERT INTO outcomes
SELECT f, outcome(f || '($1, $2, $3)', (SELECT q FROM queries ORDER BY random() + n * 0 LIMIT 1), t,
                  pick(ARRAY['', 'TAU', 'ALL', 'NONE', '-FRA', 'ELE MAS', 'RES', 'AFF', 'TAU R1 R2', mutate('TAU INCHI', 2)]))
FROM inputs, unnest(ARRAY['_sub_internal', '_smarts_internal', '_exact_internal']) f WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome_bytes(f || '($2, $1, $3)', b, (SELECT q FROM queries ORDER BY random() + n * 0 LIMIT 1), pick(ARRAY['', 'TAU', 'ALL', mutate('STE', 2)]))
FROM inputs, unnest(ARRAY['_sub_internal', '_smarts_internal', '_exact_internal']) f WHERE t IS NULL;
INSERT INTO outcomes
SELECT '_gross_internal', outcome('_gross_internal($1, $2, $3)', pick(ARRAY['=', '>=', '<=', '', '~', '==', mutate('>=', 1)]),
                                   pick(ARRAY['C2H6O', 'C6 H6', '', 'Xx2', 'C99999999999', mutate('C6H12O6', 3)]), t)
FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT '_gross_internal', outcome_bytes('_gross_internal($2, $3, $1)', b, pick(ARRAY['=', '>=', '<=']), pick(ARRAY['C2H6O', mutate('C6H12O6', 3)]))
FROM inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT '_sim_internal', outcome('_sim_internal($1::real, $2::real, $3, $4, $5)',
                                 (SELECT x::text FROM numbers ORDER BY random() + n * 0 LIMIT 1), (SELECT x::text FROM numbers ORDER BY random() + n * 0 LIMIT 1),
                                 (SELECT q FROM queries ORDER BY random() + n * 0 LIMIT 1), t,
                                 pick(ARRAY['', 'tanimoto', 'tversky', 'tversky 0.9 0.1', 'tversky NaN 1', 'euclid-sub', 'tversky 1e39 -1', mutate('tanimoto', 2)]))
FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'getsimilarity', outcome_bytes('getsimilarity($1, $2, $3)', b, (SELECT q FROM queries ORDER BY random() + n * 0 LIMIT 1), pick(ARRAY['', 'tversky 0 0']))
FROM inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'getsimilarity', outcome('getsimilarity($1, $2, $3)', t, (SELECT q FROM queries ORDER BY random() + n * 0 LIMIT 1), pick(ARRAY['', 'euclid-sub']))
FROM inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome(f || '($1, $2::mass)', t, pick(ARRAY['', 'NaN', 'nan', 'inf', '-Infinity', '1e999', '-0', '46.07', repeat('9', 500), ' 12', '0x10', mutate('123.456', 2)]))
FROM inputs, unnest(ARRAY['_match_mass_less', '_match_mass_great']) f WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome_bytes(f || '($1, $2::mass)', b, pick(ARRAY['', 'NaN', '46.07', mutate('123.456', 2)]))
FROM inputs, unnest(ARRAY['_match_mass_less', '_match_mass_great']) f WHERE t IS NULL;
INSERT INTO outcomes
SELECT '_mass_in', outcome('$1::mass::text', mutate('123.456', 3)) FROM generate_series(1, 50);

-- Reactions: mutated reaction SMILES, their Rxnfiles and containers, and the same random inputs.
CREATE TABLE reaction_inputs (n serial, t text, b bytea);
INSERT INTO reaction_inputs (t)
SELECT mutate(r, 1 + floor(random() * 4)::int)
FROM (VALUES ('CCO>>CC=O'), ('CC=O.O>>CC(O)=O'), ('OC(=O)c1ccccc1.OCC>>CCOC(=O)c1ccccc1.O'), ('C=CC=C.C=C>>C1CCC=CC1'),
             ('CC(=O)Cl.N>[Pt]>CC(N)=O.Cl'), ('[CH3:1][OH:2]>>[CH2:1]=[O:2]')) AS r(r), generate_series(1, 12);
INSERT INTO reaction_inputs (t) SELECT mutate(rxnfile(t), 1 + floor(random() * 6)::int) FROM reaction_inputs WHERE rxnfile(t) IS NOT NULL AND n % 2 = 0;
INSERT INTO reaction_inputs (b) SELECT mutate_bytes(compactreaction(t, false), 1 + floor(random() * 3)::int) FROM reaction_inputs
WHERE t IS NOT NULL AND compactreaction(t, false) IS NOT NULL;
INSERT INTO reaction_inputs (t) SELECT t FROM inputs WHERE b IS NULL AND n % 5 = 0;
INSERT INTO reaction_inputs (b) SELECT b FROM inputs WHERE t IS NULL AND n % 5 = 0;
INSERT INTO reaction_inputs (t) VALUES ('>>'), ('>'), ('>>>'), (repeat('C>', 2000)), (repeat('C.', 3000) || '>>C'), (E'$RXN
');
CREATE TABLE reaction_queries AS SELECT t AS q FROM reaction_inputs WHERE t IS NOT NULL AND n % 3 = 0
   UNION ALL VALUES ('C>>'), ('>>C=O'), ('[#6]>>'), ('');

INSERT INTO outcomes
SELECT f, outcome(f || '($1)', t) FROM reaction_inputs, unnest(ARRAY['rxnfile', 'rcml', 'rsmiles', 'checkreaction']) f WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome_bytes(f || '($1)', b, '') FROM reaction_inputs, unnest(ARRAY['rxnfile', 'rcml', 'rsmiles', 'checkreaction']) f WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'aam', outcome('aam($1, $2)', t, pick(ARRAY['CLEAR', 'DISCARD', 'ALTER', 'KEEP', 'keep', '', mutate('ALTER', 2)])) FROM reaction_inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'aam', outcome_bytes('aam($1, $2)', b, pick(ARRAY['DISCARD', 'KEEP'])) FROM reaction_inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'rfingerprint', outcome('rfingerprint($1, $2)', t, pick(ARRAY['sub', 'full', '', mutate('sub', 2)])) FROM reaction_inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT 'compactreaction', outcome_bytes('compactreaction($1, $2::bool)', b, pick(ARRAY['true', 'false'])) FROM reaction_inputs WHERE t IS NULL;
INSERT INTO outcomes
SELECT 'compactreaction', outcome('compactreaction($1, $2::bool)', t, pick(ARRAY['true', 'false'])) FROM reaction_inputs WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome(f || '($1, $2, $3)', (SELECT q FROM reaction_queries ORDER BY random() + n * 0 LIMIT 1), t,
                  pick(ARRAY['', 'ALL', 'AAM', 'RCT', '-AAM', 'NONE', mutate('AAM RCT', 2)]))
FROM reaction_inputs, unnest(ARRAY['_rsub_internal', '_rsmarts_internal', '_rexact_internal']) f WHERE b IS NULL;
INSERT INTO outcomes
SELECT f, outcome_bytes(f || '($2, $1, $3)', b, (SELECT q FROM reaction_queries ORDER BY random() + n * 0 LIMIT 1), pick(ARRAY['', 'AAM']))
FROM reaction_inputs, unnest(ARRAY['_rsub_internal', '_rsmarts_internal', '_rexact_internal']) f WHERE t IS NULL;

-- Every call ended in one of the allowed ways, every function was reached, and the same backend answers.
SELECT count(*) > 5000 AS many_calls, count(DISTINCT fn) AS functions,
       bool_and(result IN ('value', 'null') OR result ~ '^error [0-9A-Z]{5}$') AS only_allowed_outcomes,
       bool_or(result = 'value') AND bool_or(result = 'null') AND bool_or(result LIKE 'error %') AS all_kinds_seen
FROM outcomes;
SELECT pg_backend_pid() = :backend AS same_backend, smiles('CCO') AS still_working;

RESET client_min_messages;
DROP SCHEMA fuzz_functions CASCADE;
