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
   ('import field list with an empty entry', format($$SELECT importsdf('mols', 'm', 'A a, , B b', %L)$$, :'sdf'));

SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT n, what, failure(statement) FROM cases ORDER BY n;
RESET enable_seqscan;
RESET enable_bitmapscan;
-- Nothing was imported by the refused lists.
SELECT count(*) FROM mols;

-- A property that records lack: one WARNING for the statement with the count, NULL in those rows.
CREATE TABLE imported (m text, cid int8, nope text);
SELECT importsdf('imported', 'm', 'PUBCHEM_COMPOUND_CID cid, NO_SUCH_PROPERTY nope', :'sdf');
SELECT count(*), count(cid), count(nope) FROM imported;

DROP SCHEMA messages_input CASCADE;
