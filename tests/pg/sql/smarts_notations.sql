-- SMARTS count primitives find a molecule in every notation alike, per row and through the index: an aromatic
-- atom counts as in the molecule's Kekulé form.
CREATE SCHEMA smarts_notations;
CREATE EXTENSION zelto SCHEMA smarts_notations;
SET search_path = smarts_notations, public;

CREATE TABLE mols (name text, notation text, m text);
INSERT INTO mols VALUES
   ('benzene', 'aromatic', 'c1ccccc1'), ('benzene', 'kekule', 'C1=CC=CC=C1'),
   ('pyridine', 'aromatic', 'c1ccncc1'), ('pyridine', 'kekule', 'C1=CC=NC=C1'),
   ('pyrrole', 'aromatic', 'c1cc[nH]c1'), ('pyrrole', 'kekule', 'C1=CNC=C1'),
   ('naphthalene', 'aromatic', 'c1ccc2ccccc2c1'), ('naphthalene', 'kekule', 'C1=CC2=CC=CC=C2C=C1');
INSERT INTO mols SELECT name, 'molfile', molfile(m) FROM mols WHERE notation = 'aromatic';
CREATE INDEX mols_m ON mols USING zelto (m);

-- The molecules each query finds (with the notations that found them when not all did), per row and by the
-- index scan.
CREATE FUNCTION found(q text, OUT per_row text, OUT by_index text) LANGUAGE plpgsql AS $$
DECLARE
   answer text := $a$SELECT string_agg(name || CASE WHEN n = 3 THEN '' ELSE ' (' || notations || ')' END, ', ' ORDER BY name)
      FROM (SELECT name, count(*) AS n, string_agg(notation, ' ' ORDER BY notation) AS notations
            FROM mols WHERE m @ ($1, '')::smarts GROUP BY name) s$a$;
   plan text;
BEGIN
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE answer INTO per_row USING q;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_seqscan', 'off', true);
   EXECUTE format('EXPLAIN (COSTS OFF) SELECT * FROM mols WHERE m @ (%L, '''')::smarts', q) INTO plan;
   EXECUTE answer INTO by_index USING q;
   PERFORM set_config('enable_seqscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   IF plan NOT LIKE 'Index Scan using %' THEN
      by_index := 'no index scan: ' || plan;
   END IF;
END $$;
SELECT q, f.* FROM unnest(ARRAY['[#6v4]', '[#6v3]', '[#7v3]', '[#7v4]', '[#7X2]', '[#7X3]', '[#7D2]', '[#6D3]',
   '[#7H1]', '[#6H0]', '[#6x3]', '[#7x2]', '[#6R2]', '[#7R1]']) AS q, LATERAL found(q) AS f;

DROP SCHEMA smarts_notations CASCADE;
