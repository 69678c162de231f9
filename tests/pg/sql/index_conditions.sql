-- The gross-formula conditions of the core go into statements only in their own grammar; shadow-table
-- names stay within an identifier.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA index_conditions;
SET search_path = index_conditions, public;
CREATE FUNCTION gross_condition(text) RETURNS text
   AS :'zelto_test_module', 'zelto_test_gross_condition' LANGUAGE C STRICT;
CREATE FUNCTION shadow_base(text, oid) RETURNS text
   AS :'zelto_test_module', 'zelto_test_shadow_base' LANGUAGE C STRICT;

SELECT c AS condition, gross_condition(c) FROM (VALUES
   (''), ('   '), ('TRUE'),
   ('cnt_C >= 6'), ('cnt_C >= 6 AND cnt_N >= 1'), ('cnt_C <= 10 AND cnt_N <= 0 AND cnt_O <= 2 AND cnt_P <= 0 AND cnt_S <= 0 AND cnt_H <= 12'),
   ('gross = ''C6 H6'''), ('gross = ''C2 O H6'''),
   ('cnt_Cl >= 1'), ('cnt_X >= 1'), ('cnt_C >= -1'), ('cnt_C = 6'), ('cnt_C >= 6 OR TRUE'), ('cnt_C >= 6 AND'),
   ('cnt_C >= 6; DROP TABLE x'), ('gross = ''C6'' OR ''1'' = ''1'''), ('gross = ''C6; --'''), ('TRUE AND cnt_C >= 1'),
   ('gross = ''C6')) AS t(c);

SELECT n, shadow_base(repeat('a', n), 4294967295) AS base, length(shadow_base(repeat('a', n), 4294967295)) + 21 <= 63 AS fits
FROM unnest(ARRAY[1, 41, 42, 60, 63]) AS n;
SELECT shadow_base(repeat('é', 30), 12345) AS multibyte_cut, octet_length(shadow_base(repeat('é', 30), 12345)) AS bytes;

SET client_min_messages = warning;
DROP SCHEMA index_conditions CASCADE;
