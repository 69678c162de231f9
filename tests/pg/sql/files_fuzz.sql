-- The file functions with damaged, cut and foreign files, directories, devices, missing and relative
-- paths, odd field lists and odd column names, from a fixed seed: each call ends with a value or an SQL
-- error well before the statement timeout, and the backend that ran them all still answers.
CREATE SCHEMA files_fuzz;
CREATE EXTENSION zelto SCHEMA files_fuzz;
SET search_path = files_fuzz, public;
SET client_min_messages = error;
SELECT pg_backend_pid() AS backend \gset
\set datadir `pwd`/data
\! mkdir -p fuzz
\! gzip -c data/pubchem_200.sdf > fuzz/whole.sdf.gz
\! head -c 30000 fuzz/whole.sdf.gz > fuzz/cut.sdf.gz
\! head -c 30000 fuzz/whole.sdf.gz | tail -c 20000 > fuzz/middle.bin
\! head -c 5000 data/pubchem_200.sdf > fuzz/cut.sdf
\! head -c 40000 data/pubchem_200.sdf | tr '>$' '$>' > fuzz/swapped.sdf
\! head -c 40000 data/pubchem_200.sdf | tr '\n' '\r' > fuzz/cr.sdf
\! gzip -c data/drug_like_30.smi | head -c 300 > fuzz/cut.smi.gz
\! printf '\037\213' > fuzz/magic_only.gz
\set fuzzdir `pwd`/fuzz

CREATE FUNCTION outcome(call text, VARIADIC args text[]) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   v text;
BEGIN
   EXECUTE 'SELECT (' || call || ')::text' INTO v USING args[1], args[2], args[3], args[4];
   RETURN CASE WHEN v IS NULL THEN 'null' ELSE 'value' END;
EXCEPTION WHEN OTHERS THEN
   RETURN 'error ' || SQLSTATE;
END $$;
CREATE FUNCTION pick(choices text[]) RETURNS text LANGUAGE sql AS $$
   SELECT choices[1 + floor(random() * array_length(choices, 1))::int]
$$;
-- A word list of fragments of field lists: names, separators, quotes and blanks.
CREATE FUNCTION odd_list() RETURNS text LANGUAGE sql AS $f$
   SELECT string_agg(pick(ARRAY['n', 'name', 'N', 'cid', 'PUBCHEM_COMPOUND_CID', 'm', 'id', ',', ', ', ' ', E'\t', '"',
                                '"x"', ';', '''', '>', '$$$$', repeat('a', 70)]), '')
   FROM generate_series(1, floor(random() * 7)::int)
$f$;

CREATE TABLE target (m text, id text, n int4, name text, cid int8, "M" bytea);
CREATE TABLE outcomes (fn text, result text);
SELECT set_config('zelto_test.data', :'datadir', false) || set_config('zelto_test.fuzz', :'fuzzdir', false) IS NOT NULL AS set;
CREATE TABLE paths AS
SELECT replace(replace(p, 'DATA', current_setting('zelto_test.data')), 'FUZZ', current_setting('zelto_test.fuzz')) AS p
FROM unnest(ARRAY['DATA/pubchem_200.sdf', 'DATA/drug_like_30.smi', 'DATA/import_items.sdf', 'FUZZ/whole.sdf.gz',
                  'FUZZ/cut.sdf.gz', 'FUZZ/middle.bin', 'FUZZ/cut.sdf', 'FUZZ/swapped.sdf', 'FUZZ/cr.sdf',
                  'FUZZ/cut.smi.gz', 'FUZZ/magic_only.gz', 'DATA', 'FUZZ/', '/dev/null', '/dev/zero', 'DATA/nosuch',
                  'pubchem_200.sdf', '', '/']) AS p;

SELECT setseed(0.31);
SET statement_timeout = '60s';
INSERT INTO outcomes
SELECT f, outcome(f || '($1, $2, $3, $4)', pick(ARRAY['target', 'target', 'target', 'TARGET', 'nosuch', '', 'target"']),
                  pick(ARRAY['m', 'm', 'm', 'M', 'id', 'n', '', 'nosuch', 'm"', 'a b']),
                  CASE WHEN f = 'importsmiles' THEN pick(ARRAY['id', 'id', 'name', 'n', 'M', '', NULL, 'nosuch', odd_list()])
                       ELSE odd_list() END, p)
FROM paths, unnest(ARRAY['importsdf', 'importrdf', 'importsmiles']) f, generate_series(1, 4);
INSERT INTO outcomes
SELECT f, outcome(f || '($1)', p) FROM paths, unnest(ARRAY['filetotext', 'filetoblob']) f;
INSERT INTO outcomes
SELECT f, outcome(f || '($1, $2, $3, $4)', 'target', pick(ARRAY['m', 'M', 'id', '', 'nosuch']), odd_list(),
                  current_setting('zelto_test.fuzz') || pick(ARRAY['/out.sdf', '/', '/nosuch/out.sdf', '']))
FROM unnest(ARRAY['exportsdf', 'exportrdf']) f, generate_series(1, 40);
RESET statement_timeout;

-- Every call ended in one of the allowed ways (a statement timeout is not one), every function was
-- reached, and the same backend answers.
SELECT count(*) AS calls, count(DISTINCT fn) AS functions,
       bool_and(result IN ('value', 'null') OR (result ~ '^error [0-9A-Z]{5}$' AND result <> 'error 57014')) AS only_allowed_outcomes,
       bool_or(result IN ('value', 'null')) AND bool_or(result LIKE 'error %') AS both_kinds_seen
FROM outcomes;
SELECT pg_backend_pid() = :backend AS same_backend, smiles('CCO') AS still_working;

RESET client_min_messages;
DROP SCHEMA files_fuzz CASCADE;
