-- Errors that name the user's mistake: each from the input that produces it, per-row and through an index.
CREATE SCHEMA messages_input;
CREATE EXTENSION zelto SCHEMA messages_input;
SET search_path = messages_input, public;
\set sdf `pwd`/data/pubchem_200.sdf

CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

CREATE TABLE mols (id int, m text);
INSERT INTO mols VALUES (1, 'CCO'), (2, 'c1ccccc1O'), (3, 'CC(=O)O');
CREATE INDEX mols_idx ON mols USING zelto (m);
CREATE TABLE rxns (id int, r text);
INSERT INTO rxns VALUES (1, 'CCO>>CC=O');
CREATE INDEX rxns_idx ON rxns USING zelto (r reaction);

CREATE TABLE cases (n serial, what text, statement text);
INSERT INTO cases (what, statement) VALUES
   ('exact option, per row', $$SELECT matchexact('CCO', ('CCO', 'ALL XYZ')::exact)$$),
   ('exact option, index', $$SELECT id FROM mols WHERE m @ ('CCO', 'XYZ')::exact$$),
   ('tautomer option, index', $$SELECT id FROM mols WHERE m @ ('CCO', 'TAU R99')::exact$$),
   ('reaction exact option, index', $$SELECT id FROM rxns WHERE r @ ('CCO>>CC=O', 'FRA')::rexact$$),
   ('mass, per row', $$SELECT 'CCO'::text < 'abc'::mass$$),
   ('mass, index', $$SELECT id FROM mols WHERE m > 'heavy'::mass$$),
   ('empty mass', $$SELECT 'CCO'::text > ''::mass$$),
   ('similarity bound', $$SELECT id FROM mols WHERE m @ ('x', 1, 'CCO', 'tanimoto')::sim$$),
   ('import field list without a column', format($$SELECT importsdf('mols', 'm', 'PUBCHEM_COMPOUND_CID=id', %L)$$, :'sdf')),
   ('import field list with an empty entry', format($$SELECT importsdf('mols', 'm', 'A a, , B b', %L)$$, :'sdf')),
   ('tautomer options after HYD, per row', $$SELECT matchsub('CCO', ('CCO', 'HYD TAU')::sub)$$),
   ('tautomer options after HYD, index', $$SELECT id FROM mols WHERE m @ ('CCO', 'HYD TAU')::exact$$),
   ('tautomer options to SMARTS, index', $$SELECT id FROM mols WHERE m @ ('[#6][#8]', 'TAU')::smarts$$),
   ('reaction query with one >, index', $$SELECT id FROM rxns WHERE r @ ('CCO>CC=O', '')::rexact$$),
   ('reaction target with no >, per row', $$SELECT matchrsub('CCO', ('CCO>>', '')::rsub)$$);

SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT n, what, failure(statement) FROM cases ORDER BY n;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- Nothing was imported by the refused lists.
SELECT count(*) FROM mols;

-- A configuration value that is no number, and an empty one, for a per-row function and an index build.
CREATE TABLE settings (n serial, name text, value text, statement text);
INSERT INTO settings (name, value, statement) VALUES
   ('FP_ORD_SIZE', 'abc', $$SELECT smiles('CCO')$$),
   ('SUB_SCREENING_MAX_BITS', '', $$SELECT matchsub('CCO', ('C', '')::sub)$$),
   ('nthreads', 'two', $$CREATE INDEX ON mols USING zelto (m)$$);
CREATE FUNCTION setting_failure(setting text, bad text, statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE was text; answer text;
BEGIN
   SELECT cvalue INTO was FROM zelto_config WHERE cname = setting;
   DELETE FROM zelto_config WHERE cname = setting;
   INSERT INTO zelto_config VALUES (setting, bad);
   answer := failure(statement);
   DELETE FROM zelto_config WHERE cname = setting;
   IF was IS NOT NULL THEN
      INSERT INTO zelto_config VALUES (setting, was);
   END IF;
   RETURN answer;
END $$;
SELECT n, name, value, setting_failure(name, value, statement) FROM settings ORDER BY n;
SELECT count(*) AS rows_as_before FROM zelto_config WHERE (cname, cvalue) IN (('FP_ORD_SIZE', '25'), ('SUB_SCREENING_MAX_BITS', '8'))
   AND NOT EXISTS (SELECT 1 FROM zelto_config WHERE cname = 'nthreads');

-- A molecule where a reaction is expected: WARNING and NULL, naming what is missing.
SELECT rsmiles('CCO') IS NULL AS no_arrow, rsmiles('CCO>O') IS NULL AS one_arrow, rsmiles('CCO>>CC=O') AS reaction;

-- A property that records lack: one WARNING for the statement with the count, NULL in those rows.
CREATE TABLE imported (m text, cid int8, nope text);
SELECT importsdf('imported', 'm', 'PUBCHEM_COMPOUND_CID cid, NO_SUCH_PROPERTY nope', :'sdf');
SELECT count(*), count(cid), count(nope) FROM imported;

DROP SCHEMA messages_input CASCADE;
