-- Index options through CREATE INDEX ... WITH on the test access method that takes them, the configuration
-- that the tables and the options of a new index give, its page form, and the planner's cost estimate.
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE SCHEMA functions_options;
SET search_path = functions_options, public;
CREATE FUNCTION zelto_test_options_handler(internal) RETURNS index_am_handler
   AS :'zelto_test_module', 'zelto_test_options_handler' LANGUAGE C;
CREATE ACCESS METHOD zelto_test_options TYPE INDEX HANDLER zelto_test_options_handler;
CREATE OPERATOR CLASS zelto_test_options_ops DEFAULT FOR TYPE int4 USING zelto_test_options AS OPERATOR 1 = (int4, int4);
CREATE FUNCTION zelto_test_config_page(text, regclass) RETURNS bytea
   AS :'zelto_test_module', 'zelto_test_config_page' LANGUAGE C;
CREATE FUNCTION zelto_test_config_describe(bytea) RETURNS text
   AS :'zelto_test_module', 'zelto_test_config_describe' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_index_options(regclass) RETURNS text
   AS :'zelto_test_module', 'zelto_test_index_options' LANGUAGE C STRICT;
CREATE FUNCTION zelto_test_default_options() RETURNS text
   AS :'zelto_test_module', 'zelto_test_default_options' LANGUAGE C;
CREATE FUNCTION zelto_test_print_bits(bytea, int4) RETURNS void
   AS :'zelto_test_module', 'zelto_test_print_bits' LANGUAGE C STRICT;
CREATE FUNCTION failure(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
   EXECUTE statement;
   RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
   RETURN SQLSTATE || ' ' || SQLERRM;
END $$;
CREATE TABLE t (v int4);

-- Options as given, -1 for those not given; names are folded to lower case like any other word.
CREATE INDEX t_none ON t USING zelto_test_options (v);
CREATE INDEX t_threads ON t USING zelto_test_options (v) WITH (NTHREADS = 4);
CREATE INDEX t_all ON t USING zelto_test_options (v) WITH (treat_x_as_pseudoatom = 0, ignore_closing_bond_direction_mismatch = 1,
   fp_ord_size = 16, fp_any_size = 0, fp_tau_size = 64, fp_sim_size = 8, sub_screening_max_bits = 2000000000,
   sim_screening_pass_mark = 0, nthreads = 64);
SELECT relname, reloptions, zelto_test_index_options(oid) FROM pg_class WHERE relname IN ('t_none', 't_threads', 't_all') ORDER BY 1;

-- Refused options: out of bounds (with the bounds), unknown, given twice, not a number.
SELECT s, failure(format('CREATE INDEX t_bad ON t USING zelto_test_options (v) WITH (%s)', s)) AS refused
FROM (VALUES ('treat_x_as_pseudoatom = 2'), ('fp_ord_size = 65'), ('nthreads = 1000'), ('nthreads = -1'), ('fillfactor = 50'),
             ('no_such_option = 1'), ('nthreads = 1, nthreads = 2'), ('nthreads = many')) AS t(s);
-- The bounds in the DETAIL; options of an existing index are checked the same way.
CREATE INDEX t_bad ON t USING zelto_test_options (v) WITH (treat_x_as_pseudoatom = 2);
CREATE INDEX t_bad ON t USING zelto_test_options (v) WITH (nthreads = 65);
ALTER INDEX t_threads SET (nthreads = 8);
SELECT zelto_test_index_options('t_threads');
ALTER INDEX t_threads SET (nthreads = 80);

-- A configuration of the tables alone, and overridden by the options of an index: the option's own
-- spelling sorts after the table's, so it is pushed last and wins; -1 leaves the table's value, 0 overrides.
CREATE TABLE zelto_config (cname text NOT NULL, cvalue text NOT NULL);
CREATE TABLE zelto_tau_config (rule_idx integer NOT NULL, tau_beg text NOT NULL, tau_end text NOT NULL);
INSERT INTO zelto_config VALUES ('FP_ORD_SIZE', '25'), ('FP_ANY_SIZE', '15'), ('FP_TAU_SIZE', '10'), ('FP_SIM_SIZE', '8'),
   ('treat-x-as-pseudoatom', '1'), ('nthreads', '2'), ('unknown_key', '7');
INSERT INTO zelto_tau_config VALUES (1, 'N,O', 'N,O'), (2, '0C', 'N,O,P,S'), (32, 'N', 'O'), (0, 'N', 'O');
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options', NULL));
CREATE INDEX t_override ON t USING zelto_test_options (v) WITH (fp_ord_size = 16, treat_x_as_pseudoatom = 0);
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options', 't_override'));
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options', 't_none')) =
       zelto_test_config_describe(zelto_test_config_page('functions_options', NULL)) AS no_options_no_change;

-- Two rows of one name leave one entry; the page of one parameter and no rules is 26 bytes.
DELETE FROM zelto_config;
DELETE FROM zelto_tau_config;
INSERT INTO zelto_config VALUES ('nthreads', '1');
SELECT zelto_test_config_page('functions_options', NULL) AS page, length(zelto_test_config_page('functions_options', NULL)) AS bytes;
INSERT INTO zelto_config VALUES ('nthreads', '1');
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options', NULL));
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options', 't_threads'));

-- Damaged pages: truncated, lengths beyond the page, repeated names and rules, texts without their zero.
SELECT what, failure(format('SELECT zelto_test_config_describe(%L::bytea)', p)) AS damaged
FROM (VALUES ('truncated', '\x01000000'),
             ('name beyond page', '\x01000000640000006e7468726561647300'),
             ('huge name length', '\x01000000ffffff7f'),
             ('negative count', '\xffffffff'),
             ('repeated name', '\x020000000200000061000100000031020000006100010000003200000000'),
             ('repeated rule', '\x000000000200000001000000020000004e00020000004f0001000000020000004e00020000004f00'),
             ('rule text without zero', '\x00000000010000000100000001000000410100000042'),
             ('name without zero', '\x010000000100000078010000003100000000')) AS t(what, p);
SELECT zelto_test_config_describe('\x00000000000000000000') AS no_parameters;

-- The built-in configuration, which the seed of the installed tables repeats.
SELECT zelto_test_default_options();

-- Bits printed by hand: of a byte buffer (below the count) and of an external bitset.
SELECT zelto_test_print_bits('\x0581ff', 20);
SELECT zelto_test_print_bits('\x00', 0);

-- Missing tables and NULL values end the read.
SELECT failure($q$ SELECT zelto_test_config_page('no_such_schema', NULL) $q$);
ALTER TABLE zelto_config ALTER cvalue DROP NOT NULL;
INSERT INTO zelto_config VALUES ('timeout', NULL);
SELECT failure($q$ SELECT zelto_test_config_page('functions_options', NULL) $q$);

-- The cost estimate of an index whose own estimates can not be read (of another method here): a scan's
-- setup and the walk of a condition of the default share, which the page costs do not change (the heap's
-- pages and the small size term follow them), and each scan within a nested loop pays its walk again.
INSERT INTO t SELECT g FROM generate_series(1, 1000) g;
ANALYZE t;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
CREATE FUNCTION index_cost(statement text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   plan json;
BEGIN
   EXECUTE 'EXPLAIN (FORMAT JSON) ' || statement INTO plan;
   RETURN (WITH RECURSIVE nodes(n) AS (SELECT plan -> 0 -> 'Plan' UNION ALL SELECT jsonb_array_elements(n::jsonb -> 'Plans')::json FROM nodes WHERE n::jsonb ? 'Plans')
           SELECT string_agg((n ->> 'Node Type') || ' ' || (n ->> 'Startup Cost') || '..' || (n ->> 'Total Cost'), ', ')
           FROM nodes WHERE n ->> 'Node Type' = 'Index Scan');
END $$;
SELECT index_cost('SELECT * FROM t WHERE v = 5') AS plain;
SET random_page_cost = 8;
SELECT index_cost('SELECT * FROM t WHERE v = 5') AS dearer_pages;
RESET random_page_cost;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_material = off;
SELECT index_cost('SELECT * FROM generate_series(1, 1000) g JOIN t ON t.v = g') AS nested_loop;
RESET ALL;
SET search_path = functions_options, public;

-- The same options on the extension's own access method, and the configuration its index builds with:
-- the installed tables' "FP_ORD_SIZE" 25 and the option's "fp_ord_size" 16, pushed in that order.
CREATE SCHEMA functions_options_am;
CREATE EXTENSION zelto SCHEMA functions_options_am;
CREATE TABLE functions_options_am.m (s text);
CREATE INDEX m_plain ON functions_options_am.m USING zelto (s);
CREATE INDEX m_options ON functions_options_am.m USING zelto (s) WITH (NTHREADS = 4, fp_ord_size = 16);
SELECT relname, reloptions, zelto_test_index_options(c.oid) FROM pg_class c WHERE relname IN ('m_plain', 'm_options') ORDER BY 1;
SELECT zelto_test_config_describe(zelto_test_config_page('functions_options_am', 'functions_options_am.m_options'));
CREATE INDEX m_bad ON functions_options_am.m USING zelto (s) WITH (treat_x_as_pseudoatom = 2);
CREATE INDEX m_bad ON functions_options_am.m USING zelto (s) WITH (fillfactor = 50);
DROP SCHEMA functions_options_am CASCADE;

DROP SCHEMA functions_options CASCADE;
