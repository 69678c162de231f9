-- Exact search of structures of several components, where one component (a counter-ion) is shared by
-- many rows: the index answers as the per-row function, and a salt's candidates are taken by its rare
-- component, not by every row that holds the common one.
CREATE SCHEMA index_exact_salts;
CREATE EXTENSION zelto SCHEMA index_exact_salts;
SET search_path = index_exact_salts, public;

-- 300 bromides and 100 chlorides of distinct quaternary ammonium cations, the cations alone, the
-- counter-ions alone, a salt written counter-ion last, a salt twice, and salts with two counter-ions.
CREATE TABLE salts (id serial PRIMARY KEY, m text);
INSERT INTO salts (m) SELECT '[Br-].' || repeat('C', g) || '[N+](C)(C)C' FROM generate_series(1, 300) g;
INSERT INTO salts (m) SELECT '[Cl-].' || repeat('C', g) || '[N+](C)(C)C' FROM generate_series(1, 100) g;
INSERT INTO salts (m) SELECT repeat('C', g) || '[N+](C)(C)C' FROM generate_series(1, 5) g;
INSERT INTO salts (m) VALUES ('[Br-]'), ('[Br-]'), ('[Cl-]'), ('CCC[N+](C)(C)C.[Br-]'), ('[Br-].CCC[N+](C)(C)C'),
   ('[Br-].[Br-].C[N+](C)(C)CCCC[N+](C)(C)C'), ('[Br-].C[N+](C)(C)CCCC[N+](C)(C)C.[Cl-]'),
   ('[Br-].[Na+]'), ('O.[Br-].CC[N+](C)(C)C');
CREATE INDEX salts_idx ON salts USING zelto (m);
ANALYZE salts;

CREATE TABLE queries (q text);
INSERT INTO queries VALUES ('[Br-].CCC[N+](C)(C)C'), ('CCC[N+](C)(C)C.[Br-]'), ('[Cl-].CCC[N+](C)(C)C'),
   ('[Br-].' || repeat('C', 250) || '[N+](C)(C)C'), ('[Cl-].' || repeat('C', 250) || '[N+](C)(C)C'),
   ('[Br-].[Br-].C[N+](C)(C)CCCC[N+](C)(C)C'), ('[Br-].C[N+](C)(C)CCCC[N+](C)(C)C'), ('[Br-]'), ('[Cl-]'),
   ('[Br-].[Na+]'), ('[Na+]'), ('CCC[N+](C)(C)C'), ('O.[Br-].CC[N+](C)(C)C'), ('[Br-].CC[N+](C)(C)C'), ('[I-].CC[N+](C)(C)C');

-- every query: the rows through the index equal the rows of the per-row function
SET enable_seqscan = off;
SELECT left(q.q, 40) AS query, array(SELECT id FROM salts WHERE m @ (q.q, '')::exact ORDER BY id) AS by_index,
       array(SELECT id FROM salts WHERE m @ (q.q, '')::exact ORDER BY id)
          = array(SELECT id FROM salts WHERE _exact_internal(q.q, m, '') ORDER BY id) AS as_per_row
FROM queries q ORDER BY q.q;

-- A salt's candidates come from the rows of its cation: the rows of the component-hash table that the
-- search reads (counted for this transaction) are a few, where 300 rows hold the bromide, and all of
-- those for the counter-ion alone.
CREATE FUNCTION hash_rows_read(query text) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE before bigint; after bigint; n bigint;
BEGIN
   SELECT coalesce(idx_tup_fetch, 0) + coalesce(seq_tup_read, 0) INTO before FROM pg_stat_xact_user_tables
   WHERE relid = 'pg_zelto.salts_idx_shadow_hash'::regclass;
   SELECT count(*) INTO n FROM salts WHERE m @ (query, '')::exact;
   SELECT coalesce(idx_tup_fetch, 0) + coalesce(seq_tup_read, 0) INTO after FROM pg_stat_xact_user_tables
   WHERE relid = 'pg_zelto.salts_idx_shadow_hash'::regclass;
   RETURN after - before;
END $$;
SELECT hash_rows_read('[Br-].' || repeat('C', 120) || '[N+](C)(C)C') BETWEEN 1 AND 3 AS salt_by_cation,
       hash_rows_read('[Br-].CCC[N+](C)(C)C') BETWEEN 1 AND 8 AS shared_cation,
       hash_rows_read('[Br-].C[N+](C)(C)CCCC[N+](C)(C)C.[Cl-]') BETWEEN 1 AND 4 AS three_components,
       hash_rows_read('[Br-]') >= 300 AS counter_ion_alone;
RESET enable_seqscan;
DROP SCHEMA index_exact_salts CASCADE;
