-- Reaction index searches with mutated queries, from a fixed seed: each one either answers the rows of the
-- per-row functions or fails as they do, and the backend that ran them all still answers.
CREATE SCHEMA rindex_fuzz;
CREATE EXTENSION zelto SCHEMA rindex_fuzz;
SET search_path = rindex_fuzz, public;

CREATE TABLE mols (line serial, m text, id text);
\copy mols (m, id) FROM 'data/drug_like_30.smi'
CREATE TABLE rxn (r text);
INSERT INTO rxn SELECT a.m || '>>' || b.m FROM mols a JOIN mols b ON b.line = a.line + 1 ORDER BY a.line;
INSERT INTO rxn SELECT a.m || '.' || b.m || '>>' || c.m FROM mols a JOIN mols b ON b.line = a.line + 1
   JOIN mols c ON c.line = a.line + 2 WHERE a.line % 3 = 0 ORDER BY a.line;
INSERT INTO rxn VALUES ('CCO>>CC=O'), ('CC=O.N>>CC(=O)N'), ('[CH3:1][OH:2]>>[CH2:1]=[O:2]');
CREATE INDEX rxn_idx ON rxn USING zelto (r reaction);

CREATE FUNCTION mutate(s text, edits int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   alphabet text := 'CNOclno()[]=#@+-0123456789.H*';
   p int;
   c text;
BEGIN
   FOR i IN 1 .. edits LOOP
      p := 1 + floor(random() * greatest(length(s), 1))::int;
      c := substr(alphabet, 1 + floor(random() * length(alphabet))::int, 1);
      CASE floor(random() * 7)::int
         WHEN 0, 1 THEN s := overlay(s PLACING c FROM p FOR 1);
         WHEN 2, 3 THEN s := overlay(s PLACING c FROM p FOR 0);
         WHEN 4, 5 THEN s := overlay(s PLACING '' FROM p FOR 1);
         ELSE s := left(s, p);
      END CASE;
   END LOOP;
   RETURN s;
END $$;

-- 'same', 'both failed', or what differed.
CREATE FUNCTION outcome(kind text, query text, options text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   cond text := format('r @ (%L, %L)::%s', query, options, kind);
   by_index tid[];
   by_row tid[];
   index_failed boolean := false;
   row_failed boolean := false;
BEGIN
   BEGIN
      PERFORM set_config('enable_seqscan', 'off', true);
      EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE ' || cond INTO by_index;
   EXCEPTION WHEN OTHERS THEN
      index_failed := true;
   END;
   PERFORM set_config('enable_seqscan', 'on', true);
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   BEGIN
      EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM rxn WHERE ' || cond INTO by_row;
   EXCEPTION WHEN OTHERS THEN
      row_failed := true;
   END;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   RETURN CASE WHEN index_failed AND row_failed THEN 'both failed'
               WHEN index_failed OR row_failed THEN format('only %s failed', CASE WHEN index_failed THEN 'the index' ELSE 'the rows' END)
               WHEN by_index IS DISTINCT FROM by_row THEN 'different rows'
               ELSE 'same' END;
END $$;

SET client_min_messages = error;
SELECT setseed(0.5);
CREATE TABLE queries AS
SELECT k.kind, mutate(q.query, 1 + (n % 2)) AS query,
       CASE WHEN k.kind = 'rexact' THEN (ARRAY['', 'ALL', '-STE', '-AAM'])[1 + n % 4] ELSE '' END AS options
FROM generate_series(1, 60) AS n,
     LATERAL (SELECT r AS query FROM rxn ORDER BY length(r) LIMIT 1 OFFSET n % 12) q,
     (VALUES ('rsub'), ('rsmarts'), ('rexact')) AS k(kind);
CREATE TABLE outcomes AS SELECT kind, query, options, outcome(kind, query, options) AS result FROM queries;
RESET client_min_messages;
-- Every query agrees; a good part of them load.
SELECT kind, count(*) FILTER (WHERE result IN ('same', 'both failed')) = count(*) AS all_agree,
       count(*) FILTER (WHERE result = 'same') AS loaded, count(*) AS queries
FROM outcomes GROUP BY kind ORDER BY kind;
SELECT kind, query, options, result FROM outcomes WHERE result NOT IN ('same', 'both failed') ORDER BY 1, 2, 3;
SELECT 1 AS still_answers;

SET client_min_messages = warning;
DROP SCHEMA rindex_fuzz CASCADE;
