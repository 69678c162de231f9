-- The configuration tables behind every call: their seed, checks, rights, and the declarations of the
-- functions that read them.
CREATE SCHEMA functions_config;
CREATE EXTENSION zelto SCHEMA functions_config;
SET search_path = functions_config, public;

CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

-- The seed.
SELECT cname, cvalue FROM zelto_config ORDER BY cname;
SELECT rule_idx, tau_beg, tau_end FROM zelto_tau_config ORDER BY rule_idx;

-- No column takes NULL.
SELECT failure($q$ INSERT INTO zelto_config VALUES ('nthreads', NULL) $q$);
SELECT failure($q$ INSERT INTO zelto_tau_config VALUES (NULL, 'N', 'O') $q$);

-- PUBLIC reads the tables and calls the functions, but cannot change the configuration.
CREATE ROLE functions_config_user;
GRANT USAGE ON SCHEMA functions_config TO functions_config_user;
SET ROLE functions_config_user;
SELECT count(*) AS rows FROM zelto_config;
SELECT smiles('OCC') AS smiles_as_user;
SELECT failure($q$ INSERT INTO zelto_config VALUES ('nthreads', '1') $q$);
SELECT failure($q$ UPDATE zelto_config SET cvalue = '64' $q$);
SELECT failure($q$ DELETE FROM zelto_tau_config $q$);
RESET ROLE;
-- Without the right to read them, calls end with the server's own SQLSTATE.
REVOKE SELECT ON zelto_config FROM PUBLIC;
SET ROLE functions_config_user;
SELECT failure($q$ SELECT smiles('OCC') $q$);
RESET ROLE;
GRANT SELECT ON zelto_config TO PUBLIC;

-- Unknown names and rule numbers outside 1..31 are passed over; text after the digits is ignored.
BEGIN;
INSERT INTO zelto_config VALUES ('no_such_setting', '5'), ('nthreads', '1 thread');
INSERT INTO zelto_tau_config VALUES (0, 'N', 'O'), (32, 'N', 'O');
SELECT smiles('OCC') AS passed_over;
ROLLBACK;

-- The calls of one statement share one configured core session: a change of the configuration is seen by
-- the next statement, and by the next command of the same statement, as is each row's own query.
BEGIN;
SELECT _sub_internal('C', 'CCO', '') AS before_the_change;
INSERT INTO zelto_config VALUES ('nthreads', '1000');
SELECT failure($q$ SELECT _sub_internal('C', 'CCO', '') $q$) AS after_the_change;
ROLLBACK;
CREATE FUNCTION match_then_change() RETURNS text LANGUAGE plpgsql AS $$
DECLARE before boolean;
BEGIN
   before := _sub_internal('C', 'CCO', '');
   INSERT INTO zelto_config VALUES ('nthreads', '1000');
   RETURN before || ', then ' || failure($q$ SELECT _sub_internal('C', 'CCO', '') $q$);
END $$;
BEGIN;
SELECT match_then_change() AS within_one_statement;
ROLLBACK;
SELECT q, o, _sub_internal(q, 'c1ccccc1[18OH]', '') AS sub, _exact_internal(q, 'c1ccccc1[18OH]', o) AS exact, smiles(q) AS smiles,
       _gross_internal('=', 'C6H6O', q) AS gross
FROM (VALUES (1, 'O', ''), (2, 'N', ''), (3, 'O', ''), (4, 'Oc1ccccc1', ''), (5, 'Oc1ccccc1', 'ELE'), (6, 'O', ''), (7, 'Oc1ccccc1', ''))
   AS t(i, q, o)
ORDER BY i;

-- A value the core refuses for a setting it knows, or no number at all: 22023, for every kind of call. (The
-- calls are not all-constant: those would be computed when the SELECT is planned, before the INSERT is seen.)
SELECT name, value, failure(format($q$ INSERT INTO zelto_config VALUES (%L, %L); SELECT smiles('CCO' || left('', i)) FROM generate_series(1, 1) i; $q$, name, value)) AS smiles,
       failure(format($q$ INSERT INTO zelto_config VALUES (%L, %L); SELECT _sub_internal('C', 'CCO' || left('', i), '') FROM generate_series(1, 1) i; $q$, name, value)) AS sub
FROM (VALUES ('nthreads', '1000'), ('FP_ORD_SIZE', '100'), ('fp_sim_size', '-1'), ('timeout', ''), ('timeout', 'soon'),
             ('nthreads', '99999999999'), ('nthreads', ' 99999999999'), ('timeout', '-99999999999')) AS t(name, value);
SELECT count(*) AS rows_left FROM zelto_config;

-- An empty configuration: "configuration not set yet" (55000), and the failing calls give their core
-- sessions back, so calls work again afterwards.
CREATE TABLE saved_config AS SELECT * FROM zelto_config;
DELETE FROM zelto_config;
SELECT failure($q$ SELECT smiles('CCO') $q$);
SELECT failure($q$ SELECT getsimilarity('CCO', 'CCO', '') $q$);
SELECT count(*) AS failures FROM generate_series(1, 200) i
WHERE failure(format($q$ SELECT smiles('C%s') $q$, repeat('C', i % 5))) LIKE '55000 %';
INSERT INTO zelto_config SELECT * FROM saved_config;
SELECT smiles('OCC') AS smiles, _exact_internal('CCO', 'OCC', '') AS exact, getmass('O') > 18 AS mass;

-- A cancelled call ends with the cancel's own SQLSTATE, wherever the cancel meets it.
CREATE FUNCTION cancelled(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'not cancelled';
EXCEPTION WHEN query_canceled THEN
   RETURN SQLSTATE;
END $$;
SET statement_timeout = '300ms';
SELECT cancelled($q$ SELECT count(*) FROM generate_series(1, 10000000) i WHERE _sub_internal('c1ccccc1', 'Oc1ccccc1' || left('', i), '') $q$);
SELECT cancelled($q$ SELECT count(*) FROM generate_series(1, 10000000) i WHERE smiles('c1ccccc1' || left('', i)) IS NULL $q$);
-- A single long search inside the core (uncancelled, half a minute and more) stops at the cancel too: alike
-- components that one stereo group ties together are numbered as one structure.
SET client_min_messages = error;
SELECT clock_timestamp() AS started \gset
SELECT cancelled($q$ SELECT length(cansmiles(string_agg('C[C@H](N)O', '.') || ' |&1:' || string_agg((4 * i + 1)::text, ',') || '|'))
                    FROM generate_series(0, 1499) i $q$);
SELECT clock_timestamp() - :'started'::timestamptz < interval '5 s' AS stopped_inside_the_call;
RESET client_min_messages;
RESET statement_timeout;

-- Declarations of the functions of one row and the utilities: immutable (each call reads the configuration,
-- which changes only with a REINDEX), strict, parallel safe, costed as a core session per row (the match
-- functions as long as one row's match takes), executable by PUBLIC but for the token check.
SELECT p.proname, pg_get_function_identity_arguments(p.oid) AS args, p.provolatile, p.proisstrict, p.proparallel, p.procost,
       has_function_privilege('public', p.oid, 'EXECUTE') AS public_execute
FROM pg_proc p JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'zelto'
WHERE p.proname = ANY (ARRAY['_sub_internal', '_smarts_internal', '_exact_internal', '_gross_internal', '_sim_internal', 'getsimilarity',
   '_match_mass_less', '_match_mass_great', '_mass_in', '_mass_out', 'smiles', 'cansmiles', 'molfile', 'cml', 'gross', 'checkmolecule',
   'getmass', 'getweight', 'fingerprint', 'compactmolecule', 'inchi', 'inchikey', '_rsub_internal', '_rsmarts_internal', '_rexact_internal',
   'rxnfile', 'rcml', 'rsmiles', 'checkreaction', 'aam', 'rfingerprint', 'compactreaction', 'getversion', '_internal_func_check'])
ORDER BY 1, 2;
SELECT relname, relacl FROM pg_class WHERE relname IN ('zelto_config', 'zelto_tau_config') ORDER BY 1;
SELECT typname, typlen, typalign, typinput, typoutput FROM pg_type WHERE typname = 'mass';

DROP SCHEMA functions_config CASCADE;
DROP ROLE functions_config_user;
