-- Reaction functions of one row: conversions, properties and matches.
CREATE SCHEMA functions_reaction;
CREATE EXTENSION zelto SCHEMA functions_reaction;
SET search_path = functions_reaction, public;

CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;

CREATE TABLE reactions (n int, r text);
INSERT INTO reactions VALUES (1, 'CCO>>CC=O'), (2, 'CC=O.O>>CC(O)=O'), (3, 'OC(=O)c1ccccc1.OCC>>CCOC(=O)c1ccccc1.O'),
   (4, 'C=CC=C.C=C>>C1CCC=CC1'), (5, 'CC(=O)Cl.N>[Pt]>CC(N)=O.Cl');

-- Every notation and back (the container keeps the atoms in its own order, so it is compared as a
-- structure); text as bytes.
SELECT n, rsmiles(r) AS rsmiles, _rexact_internal(r, rxnfile(r), '') AS rxnfile_trip, rsmiles(rcml(r)) = rsmiles(r) AS cml_trip,
       _rexact_internal(r, compactreaction(r, false), '') AS compact_trip, rsmiles(convert_to(r, 'UTF8')) = rsmiles(r) AS bytes_trip,
       length(rfingerprint(r, 'sub')) AS fp_bytes, checkreaction(r) AS problem
FROM reactions ORDER BY n;

-- Atom-to-atom mapping by mode; an unknown mode is a WARNING tagged in upper case.
SELECT mode, rsmiles(aam('CCO>>CC=O', mode)) AS mapped FROM (VALUES ('CLEAR'), ('ALTER'), ('discard')) AS t(mode);
SELECT rsmiles(aam('[CH3:5][CH2:7]O>>[CH3:5][CH:7]=O', 'KEEP')) AS kept, aam('CCO>>CC=O', 'NOPE') AS unknown_mode;

-- Structures that cannot be read: WARNING and NULL; the check names the problem without a WARNING.
SELECT rsmiles('C1CC>>C') AS rsmiles, rxnfile('C1CC>>C') AS rxnfile, rfingerprint('CCO>>CC=O', 'nope') AS fingerprint,
       compactreaction('CCO>>CC=O', true) AS no_xyz, checkreaction('C1CC>>C') AS problem;

-- Matches; targets as text and bytes; a target that cannot be read is a WARNING and NULL.
SELECT q, _rsub_internal(q, 'CCO>>CC=O', '') AS sub, _rsub_internal(q, convert_to('CCO>>CC=O', 'UTF8'), '') AS sub_bytes,
       _rsmarts_internal(q, 'CCO>>CC=O', '') AS smarts, _rexact_internal(q, 'CCO>>CC=O', '') AS exact
FROM (VALUES ('C>>'), ('>>C=O'), ('OCC>>O=CC'), ('N>>')) AS t(q);
SELECT _rsub_internal('C>>', 'C1CC>>C', '') AS unreadable_target, _rexact_internal('C>>C', E'$RXN\n\nbroken', '') AS broken_rxnfile;

-- A query that cannot be read, or options the core does not take: ERROR with the setup text.
SELECT failure($q$ SELECT _rsub_internal('C1CC>>', 'CCO>>CC=O', '') $q$);
SELECT failure($q$ SELECT _rexact_internal('CCO>>CC=O', 'CCO>>CC=O', 'NOPE') $q$);

DROP SCHEMA functions_reaction CASCADE;
