-- The functions of the search operators: what the per-row functions answer on the fields of the query row,
-- with their NULLs, WARNINGs and errors, and a new session's first searches load no procedural language.
CREATE SCHEMA operator_functions;
CREATE EXTENSION zelto SCHEMA operator_functions;
SET search_path = operator_functions, public;
\pset null '(null)'

CREATE TABLE mols (id serial, m text);
INSERT INTO mols (m) VALUES ('c1ccccc1O'), ('CCO'), ('OC(=O)c1ccccc1'), ('CCN'), ('c1ccncc1'), ('C1CC');
CREATE INDEX mols_zelto ON mols USING zelto (m);
CREATE TABLE rxn (id serial, r text);
INSERT INTO rxn (r) VALUES ('CCO>>CC=O'), ('CC(=O)O.OCC>>CC(=O)OCC'), ('c1ccccc1>>c1ccccc1Br');
CREATE INDEX rxn_zelto ON rxn USING zelto (r reaction);
ANALYZE mols;
ANALYZE rxn;

-- Every operator's function, with what the planner and remote servers see of it.
SELECT o.oprcode::regprocedure AS function, l.lanname, p.provolatile, p.proisstrict, p.proparallel, p.procost
FROM pg_operator o JOIN pg_proc p ON p.oid = o.oprcode JOIN pg_language l ON l.oid = p.prolang
WHERE o.oprnamespace = 'operator_functions'::regnamespace ORDER BY 1::text;

-- A new session: searches of every kind, through the indexes and row by row.
\c
SET search_path = operator_functions, public;
SET enable_seqscan = off;
SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub;
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact;
SELECT count(*) FROM mols WHERE m @ ('[OX2H]', '')::smarts;
SELECT count(*) FROM mols WHERE m @ ('>=', 'C6')::gross;
SELECT count(*) FROM mols WHERE m @ (0.5, 1, 'c1ccccc1O', '')::sim;
SELECT count(*) FROM rxn WHERE r @ ('CO>>C=O', '')::rsub;
SELECT count(*) FROM rxn WHERE r @ ('CCO>>CC=O', '')::rexact;
SELECT count(*) FROM rxn WHERE r @ ('[OH]>>[O]', '')::rsmarts;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT count(*) FROM mols WHERE m @ ('c1ccccc1', '')::sub AND m @ ('[OX2H]', '')::smarts AND m @ ('>=', 'C6')::gross;
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact OR m @ (0.5, 1, 'c1ccccc1O', '')::sim;
SELECT count(*) FROM rxn WHERE r @ ('CO>>C=O', '')::rsub OR r @ ('CCO>>CC=O', '')::rexact OR r @ ('[OH]>>[O]', '')::rsmarts;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT strpos(pg_read_file('/proc/' || pg_backend_pid() || '/maps'), 'plpgsql.so') > 0 AS procedural_language_loaded;

-- The operators answer what the per-row functions answer on the row's fields, on text and on bytes: NULL
-- for a NULL field, and NULL with the same WARNING for a target that cannot be read.
CREATE TABLE cases (target text, query text, options text);
INSERT INTO cases VALUES
   ('c1ccccc1O', 'c1ccccc1', ''), ('CCO', 'CCO', ''), ('CCO', 'CCN', ''), ('OC(=O)c1ccccc1', 'C(=O)O', ''),
   ('CCO', NULL, ''), ('CCO', 'CCO', NULL), ('C1CC', 'C', ''), ('c1ccccc1O', 'Oc1ccccc1', '');
SELECT target, query, options,
       target @ (query, options)::sub AS sub,
       target @ (query, options)::sub IS NOT DISTINCT FROM _sub_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::sub IS NOT DISTINCT FROM _sub_internal(query, target, options) AS sub_same,
       target @ (query, options)::exact AS exact,
       target @ (query, options)::exact IS NOT DISTINCT FROM _exact_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::exact IS NOT DISTINCT FROM _exact_internal(query, target, options) AS exact_same,
       target @ (query, options)::smarts AS smarts,
       target @ (query, options)::smarts IS NOT DISTINCT FROM _smarts_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::smarts IS NOT DISTINCT FROM _smarts_internal(query, target, options) AS smarts_same
FROM cases ORDER BY target, query, options;

CREATE TABLE sim_cases (target text, low real, high real, query text, options text);
INSERT INTO sim_cases VALUES
   ('c1ccccc1O', 0.5, 1, 'c1ccccc1O', ''), ('CCO', 0.9, 1, 'c1ccccc1O', ''), ('CCO', 0, 0.1, 'c1ccccc1O', ''),
   ('CCO', NULL, 1, 'CCO', ''), ('CCO', 0, NULL, 'CCO', ''), ('CCO', 0, 1, NULL, ''), ('CCO', 0, 1, 'CCO', NULL),
   ('c1ccccc1O', 0.1, 1, 'c1ccccc1', 'euclid-sub'), ('C1CC', 0, 1, 'C', '');
SELECT target, low, high, query, options,
       target @ (low, high, query, options)::sim AS sim,
       target @ (low, high, query, options)::sim IS NOT DISTINCT FROM _sim_internal(low, high, query, target, options)
          AND convert_to(target, 'UTF8') @ (low, high, query, options)::sim
              IS NOT DISTINCT FROM _sim_internal(low, high, query, target, options) AS same
FROM sim_cases ORDER BY target, low, high, query, options;

CREATE TABLE gross_cases (target text, sign text, formula text);
INSERT INTO gross_cases VALUES
   ('c1ccccc1O', '=', 'C6 H6 O'), ('c1ccccc1O', '>=', 'C6'), ('CCO', '<=', 'C1'), ('CCO', NULL, 'C2'), ('CCO', '=', NULL),
   ('C1CC', '=', 'C3');
SELECT target, sign, formula,
       target @ (sign, formula)::gross AS gross,
       target @ (sign, formula)::gross IS NOT DISTINCT FROM _gross_internal(sign, formula, target)
          AND convert_to(target, 'UTF8') @ (sign, formula)::gross IS NOT DISTINCT FROM _gross_internal(sign, formula, target) AS same
FROM gross_cases ORDER BY target, sign, formula;

CREATE TABLE rcases (target text, query text, options text);
INSERT INTO rcases VALUES
   ('CCO>>CC=O', 'CO>>C=O', ''), ('CCO>>CC=O', 'CCO>>CC=O', ''), ('CC(=O)O.OCC>>CC(=O)OCC', '[OH]>>[O]', ''),
   ('CCO>>CC=O', NULL, ''), ('CCO>>CC=O', 'CO>>C=O', NULL), ('C1CC>>CC', 'C>>C', '');
SELECT target, query, options,
       target @ (query, options)::rsub AS rsub,
       target @ (query, options)::rsub IS NOT DISTINCT FROM _rsub_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::rsub IS NOT DISTINCT FROM _rsub_internal(query, target, options) AS rsub_same,
       target @ (query, options)::rexact AS rexact,
       target @ (query, options)::rexact IS NOT DISTINCT FROM _rexact_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::rexact IS NOT DISTINCT FROM _rexact_internal(query, target, options) AS rexact_same,
       target @ (query, options)::rsmarts AS rsmarts,
       target @ (query, options)::rsmarts IS NOT DISTINCT FROM _rsmarts_internal(query, target, options)
          AND convert_to(target, 'UTF8') @ (query, options)::rsmarts IS NOT DISTINCT FROM _rsmarts_internal(query, target, options) AS rsmarts_same
FROM rcases ORDER BY target, query, options;

-- A NULL row is a NULL match.
SELECT 'CCO' @ NULL::sub IS NULL AS sub, 'CCO' @ NULL::exact IS NULL AS exact, 'CCO' @ NULL::smarts IS NULL AS smarts,
       'CCO' @ NULL::gross IS NULL AS gross, 'CCO' @ NULL::sim IS NULL AS sim, 'C>>C' @ NULL::rsub IS NULL AS rsub,
       'C>>C' @ NULL::rexact IS NULL AS rexact, 'C>>C' @ NULL::rsmarts IS NULL AS rsmarts;

-- The same errors, with their SQLSTATEs.
CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;
SELECT kind, target, query, options,
       failure(format('SELECT %L::text @ (%L, %L)::%s', target, query, options, kind)) AS via_operator,
       failure(format('SELECT %L::text @ (%L, %L)::%s', target, query, options, kind))
          = failure(format('SELECT _%s_internal(%L, %L::text, %L)', kind, query, target, options))
          AND failure(format('SELECT convert_to(%L, ''UTF8'') @ (%L, %L)::%s', target, query, options, kind))
          = failure(format('SELECT _%s_internal(%L, convert_to(%L, ''UTF8''), %L)', kind, query, target, options)) AS same
FROM (VALUES ('sub', 'CCO', 'C1CC', ''), ('exact', 'CCO', 'CC>>CO', ''), ('smarts', 'CCO', '[C', ''), ('sub', 'CCO', 'C', 'NOSUCHOPTION'),
             ('sub', 'CC>>CO', 'C', ''), ('rsub', 'CC>>CO', 'CCO', ''), ('rexact', 'CCO', 'C>>C', ''), ('rsmarts', 'C>>C', '[C>>C', ''))
     AS e (kind, target, query, options)
ORDER BY kind, target, query;
SELECT failure('SELECT ''CCO'' @ (''~'', ''C2'')::gross') AS via_operator,
       failure('SELECT ''CCO'' @ (''~'', ''C2'')::gross') = failure('SELECT _gross_internal(''~'', ''C2'', ''CCO'')') AS same,
       failure('SELECT ''CCO'' @ (0, 1, ''CCO'', ''nosuchmetric'')::sim') AS sim_via_operator,
       failure('SELECT ''CCO'' @ (0, 1, ''CCO'', ''nosuchmetric'')::sim')
          = failure('SELECT _sim_internal(0, 1, ''CCO'', ''CCO'', ''nosuchmetric'')') AS sim_same;

DROP SCHEMA operator_functions CASCADE;
