-- Shadow tables have statistics as soon as a build, REINDEX, TRUNCATE or a large batch has filled them, so
-- that the first searches are planned from them rather than from defaults.
CREATE SCHEMA index_statistics;
CREATE EXTENSION zelto SCHEMA index_statistics;
SET search_path = index_statistics, public;

-- Rows counted in pg_class and columns with statistics, per shadow table of the index.
CREATE FUNCTION shadow_statistics(idx regclass) RETURNS TABLE (shadow_table text, counted real, columns_with_statistics bigint)
LANGUAGE sql AS $$
   SELECT regexp_replace(s.relname, '^.*_shadow', '_shadow'), s.reltuples,
          (SELECT count(*) FROM pg_statistic t WHERE t.starelid = s.oid)
   FROM pg_class i
   JOIN pg_depend d ON d.refobjid = i.oid AND d.deptype = 'i' AND d.classid = 'pg_class'::regclass
   JOIN pg_depend e ON e.refobjid = d.objid AND e.deptype = 'i' AND e.classid = 'pg_class'::regclass
   JOIN pg_class s ON s.oid = e.objid AND s.relkind = 'r'
   WHERE i.oid = idx ORDER BY 1 $$;

CREATE TABLE mols (id int, m text);
INSERT INTO mols SELECT i, repeat('C', 1 + i % 40) || (ARRAY['c1ccccc1', 'O', 'N', 'c1ccncc1'])[1 + i % 4] FROM generate_series(1, 400) i;
CREATE INDEX mols_idx ON mols USING zelto (m);
SELECT * FROM shadow_statistics('mols_idx');
-- An empty table after TRUNCATE, then one large statement: counted again.
TRUNCATE mols;
SELECT * FROM shadow_statistics('mols_idx');
INSERT INTO mols SELECT i, repeat('C', 1 + i % 40) || (ARRAY['c1ccccc1', 'O', 'N', 'c1ccncc1'])[1 + i % 4] FROM generate_series(1, 3000) i;
SELECT shadow_table, counted >= 3000 AS all_counted, columns_with_statistics FROM shadow_statistics('mols_idx');
-- A few more rows leave the counts as they are until the tables have grown by a fifth.
INSERT INTO mols VALUES (0, 'CCO'), (-1, 'CCN');
SELECT shadow_table, counted < 3100 AS not_counted_again FROM shadow_statistics('mols_idx');
REINDEX INDEX mols_idx;
SELECT shadow_table, counted >= 3002 AS all_counted, columns_with_statistics FROM shadow_statistics('mols_idx');
-- VACUUM FULL rebuilds the index inside the vacuum, where the ANALYZE statement is refused.
DELETE FROM mols WHERE id > 2000;
SET client_min_messages = warning;
VACUUM FULL mols;
RESET client_min_messages;
SELECT shadow_table, counted = 2002 AS all_counted, columns_with_statistics FROM shadow_statistics('mols_idx');
SELECT count(*) FROM mols WHERE m @ ('CCO', '')::exact;

DROP SCHEMA index_statistics CASCADE;
