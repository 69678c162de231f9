-- The per-row functions are immutable, so indexes may be built over them: a zelto index over an expression
-- that calls the module, a partial zelto index whose predicate calls it, a B-tree over canonical SMILES, and a
-- generated column. Each call opens its own core session beside the index's; builds and inserts answer as
-- the per-row functions.
CREATE SCHEMA index_expressions;
CREATE EXTENSION zelto SCHEMA index_expressions;
SET search_path = index_expressions, public;

CREATE TABLE mols (id serial, m text, name text, can text GENERATED ALWAYS AS (cansmiles(m)) STORED);
\copy mols (m, name) FROM 'data/drug_like_30.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE INDEX mols_smiles ON mols USING zelto (smiles(m));
CREATE INDEX mols_light ON mols USING zelto (m) WHERE getmass(m) < 400;
CREATE INDEX mols_can ON mols (cansmiles(m));
-- grown after the builds: each row's index entries are made with calls of the module in between
INSERT INTO mols (m) VALUES ('c1ccncc1CCO'), ('OCCc1ccncc1'), ('C1=CC=NC=C1'), ('OCC');

CREATE FUNCTION ids(q text) RETURNS integer[] LANGUAGE plpgsql AS $$
DECLARE a integer[];
BEGIN
   EXECUTE 'SELECT array_agg(id ORDER BY id) FROM mols WHERE ' || q INTO a;
   RETURN coalesce(a, '{}');
END $$;
CREATE FUNCTION index_of(q text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE l text;
BEGIN
   FOR l IN EXECUTE 'EXPLAIN (COSTS OFF) SELECT id FROM mols WHERE ' || q LOOP
      IF l ~ 'Index Scan (using|on) mols_' THEN RETURN substring(l FROM 'Index Scan (?:using|on) (mols_\w+)'); END IF;
   END LOOP;
   RETURN 'none';
END $$;
CREATE TABLE searches (n serial, q text);
INSERT INTO searches (q) VALUES
   ($$smiles(m) @ ('c1ccncc1', '')::sub$$),
   ($$smiles(m) @ ('OCCc1ccncc1', '')::exact$$),
   ($$smiles(m) @ (0.5, 1, 'c1ccncc1CCO', 'tanimoto')::sim$$),
   ($$m @ ('c1ccncc1', '')::sub AND getmass(m) < 400$$),
   ($$cansmiles(m) = cansmiles('OCCc1ccncc1')$$),
   ($$can = cansmiles('c1ccncc1CCO')$$);
SET enable_seqscan = off;
CREATE TABLE indexed AS SELECT n, index_of(q) AS index, ids(q) AS hits FROM searches;
RESET enable_seqscan;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SELECT s.q, i.index, cardinality(i.hits) AS hits, i.hits = ids(s.q) AS as_per_row
FROM searches s JOIN indexed i USING (n) ORDER BY n;
RESET enable_indexscan;
RESET enable_bitmapscan;

SET client_min_messages = warning;
DROP SCHEMA index_expressions CASCADE;
