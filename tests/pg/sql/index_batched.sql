-- Statements that insert many rows into an index store them in batches: every search answers as the
-- per-row functions do and the index counts the indexable rows, whatever the statement, its failures,
-- its subtransactions and what runs inside it.
CREATE SCHEMA index_batched;
CREATE EXTENSION zelto SCHEMA index_batched;
SET search_path = index_batched, public;

CREATE TABLE lines (n serial, m text, id text);
\copy lines (m, id) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
-- 803 rows: drug-like ones around two that cannot be loaded and a NULL
CREATE TABLE src (n serial, m text);
INSERT INTO src (m) SELECT m FROM lines WHERE n <= 550 ORDER BY n;
INSERT INTO src (m) VALUES ('not a molecule'), (NULL), ('C1CC');
INSERT INTO src (m) SELECT m FROM lines WHERE n > 550 ORDER BY n LIMIT 250;

-- The searches of every kind through the index (forced) and through the per-row functions.
CREATE FUNCTION agree(tab regclass) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   cond text;
   by_index tid[];
   by_row tid[];
   differ text := '';
   total bigint;
BEGIN
   PERFORM set_config('client_min_messages', 'error', true);
   FOREACH cond IN ARRAY ARRAY[
      $c$m @ ('c1ccccc1', '')::sub$c$, $c$m @ ('C(=O)N', '')::sub$c$, $c$m @ ('[#7;R]~[#6](=O)', '')::smarts$c$,
      format('m @ (%L, %L)::exact', (SELECT m FROM lines WHERE n = 20), ''),
      format('m @ (%L, %L)::exact', (SELECT m FROM lines WHERE n = 700), 'ALL'),
      $c$m @ ('>=', 'C20 N3')::gross$c$, $c$m > '300'::mass AND m < '400'::mass$c$,
      $c$m @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim$c$]
   LOOP
      PERFORM set_config('enable_seqscan', 'off', true);
      PERFORM set_config('enable_indexscan', 'on', true);
      EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %s WHERE %s', tab, cond) INTO by_index;
      PERFORM set_config('enable_seqscan', 'on', true);
      PERFORM set_config('enable_indexscan', 'off', true);
      EXECUTE format('SELECT array_agg(ctid ORDER BY ctid) FROM %s WHERE CASE WHEN smiles(m) IS NOT NULL THEN %s END', tab, cond)
         INTO by_row;
      IF by_index IS DISTINCT FROM by_row THEN
         differ := differ || format(' [%s: index %s, per row %s]', cond, coalesce(cardinality(by_index), 0),
                                    coalesce(cardinality(by_row), 0));
      END IF;
   END LOOP;
   PERFORM set_config('enable_indexscan', 'on', true);
   EXECUTE format('SELECT count(*) FROM %s', tab) INTO total;
   RETURN format('%s: %s rows, %s', tab, total, CASE WHEN differ = '' THEN 'every search as per row' ELSE 'DIFFERENT:' || differ END);
END $$;
-- The structures the index counts beside the rows the per-row functions can read.
CREATE FUNCTION counts(tab regclass, idx regclass) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   indexable bigint;
BEGIN
   PERFORM set_config('client_min_messages', 'error', true);
   EXECUTE format('SELECT count(*) FROM %s WHERE smiles(m) IS NOT NULL', tab) INTO indexable;
   RETURN format('%s: %s indexable rows, the index counts %s', tab, indexable, getindexstructurescount(idx));
END $$;

-- 1. INSERT ... SELECT, COPY FROM and a list of VALUES; the WARNINGs of the rows that cannot be loaded are
-- not shown.
SET client_min_messages = error;
CREATE TABLE t_select (n int, m text);
CREATE INDEX t_select_idx ON t_select USING zelto (m);
INSERT INTO t_select SELECT n, m FROM src;
CREATE TABLE t_copy (m text, id text);
CREATE INDEX t_copy_idx ON t_copy USING zelto (m);
\copy t_copy (m, id) FROM 'data/drug_like.smi' WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')
CREATE TABLE t_values (m text);
CREATE INDEX t_values_idx ON t_values USING zelto (m);
INSERT INTO t_values VALUES ('c1ccccc1C(=O)N'), ('CC(=O)Nc1ccc(O)cc1'), (NULL), ('not a molecule'), ('c1ccncc1'),
   ((SELECT m FROM lines WHERE n = 20)), ((SELECT m FROM lines WHERE n = 700));
RESET client_min_messages;
SELECT agree('t_select'), counts('t_select', 't_select_idx');
SELECT agree('t_copy'), counts('t_copy', 't_copy_idx');
SELECT agree('t_values'), counts('t_values', 't_values_idx');

-- The same with the records prepared one at a time in the backend (nthreads 1) and on worker threads.
SET client_min_messages = error;
CREATE TABLE t_one (n int, m text);
CREATE INDEX t_one_idx ON t_one USING zelto (m) WITH (nthreads = 1);
INSERT INTO t_one SELECT n, m FROM src;
CREATE TABLE t_threads (n int, m text);
CREATE INDEX t_threads_idx ON t_threads USING zelto (m) WITH (nthreads = 3);
INSERT INTO t_threads SELECT n, m FROM src;
RESET client_min_messages;
SELECT agree('t_one'), counts('t_one', 't_one_idx');
SELECT agree('t_threads'), counts('t_threads', 't_threads_idx');

-- A reaction index: pairs "A>>B" of the rows, and one that cannot be loaded.
CREATE TABLE t_rxn (r text);
CREATE INDEX t_rxn_idx ON t_rxn USING zelto (r reaction);
SET client_min_messages = error;
INSERT INTO t_rxn SELECT a.m || '>>' || b.m FROM src a JOIN src b ON b.n = a.n + 1 WHERE a.n <= 700 ORDER BY a.n;
RESET client_min_messages;
CREATE FUNCTION ragree() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   cond text;
   by_index tid[];
   by_row tid[];
   differ text := '';
BEGIN
   PERFORM set_config('client_min_messages', 'error', true);
   FOREACH cond IN ARRAY ARRAY[$c$r @ ('c1ccccc1>>', '')::rsub$c$, $c$r @ ('>>C(=O)N', '')::rsub$c$,
      $c$r @ ('[#7;R]>>[#8]', '')::rsmarts$c$,
      format('r @ (%L, %L)::rexact', (SELECT r FROM t_rxn WHERE r LIKE (SELECT m FROM src WHERE n = 20) || '>>%'), '')]
   LOOP
      PERFORM set_config('enable_seqscan', 'off', true);
      PERFORM set_config('enable_indexscan', 'on', true);
      EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM t_rxn WHERE ' || cond INTO by_index;
      PERFORM set_config('enable_seqscan', 'on', true);
      PERFORM set_config('enable_indexscan', 'off', true);
      EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM t_rxn WHERE CASE WHEN rsmiles(r) IS NOT NULL THEN ' || cond || ' END'
         INTO by_row;
      IF by_index IS DISTINCT FROM by_row THEN
         differ := differ || format(' [%s: index %s, per row %s]', cond, coalesce(cardinality(by_index), 0),
                                    coalesce(cardinality(by_row), 0));
      END IF;
   END LOOP;
   PERFORM set_config('enable_indexscan', 'on', true);
   RETURN format('t_rxn: %s rows, %s indexable, the index counts %s, %s', (SELECT count(*) FROM t_rxn),
      (SELECT count(*) FROM t_rxn WHERE rsmiles(r) IS NOT NULL), getindexstructurescount('t_rxn_idx'),
      CASE WHEN differ = '' THEN 'every search as per row' ELSE 'DIFFERENT:' || differ END);
END $$;
SELECT ragree();

-- Rows routed into the partitions of a table, each with its index; and the first statement of a new
-- session, during which the module is loaded.
CREATE TABLE t_parts (n int, m text) PARTITION BY RANGE (n);
CREATE TABLE t_low PARTITION OF t_parts FOR VALUES FROM (0) TO (400);
CREATE TABLE t_high PARTITION OF t_parts FOR VALUES FROM (400) TO (1000);
CREATE INDEX t_low_idx ON t_low USING zelto (m);
CREATE INDEX t_high_idx ON t_high USING zelto (m);
CREATE TABLE t_fresh (n int, m text);
CREATE INDEX t_fresh_idx ON t_fresh USING zelto (m);
\c
SET client_min_messages = error;
INSERT INTO index_batched.t_fresh SELECT n, m FROM index_batched.src;
SET search_path = index_batched, public;
INSERT INTO t_parts SELECT n, m FROM src;
RESET client_min_messages;
SELECT agree('t_fresh'), counts('t_fresh', 't_fresh_idx');
SELECT agree('t_low'), counts('t_low', 't_low_idx');
SELECT agree('t_high'), counts('t_high', 't_high_idx');

-- 2. A statement that fails on a later row (within the first batch and after one) leaves no row that a
-- search finds; VACUUM takes the entries of its rows out of the index.
SET client_min_messages = error;
INSERT INTO t_select SELECT n, CASE WHEN n = 300 THEN (1 / (n - 300))::text ELSE m END FROM src;
INSERT INTO t_select SELECT n, CASE WHEN c = 3 AND n = 400 THEN (1 / (n - 400))::text ELSE m END
   FROM src, generate_series(1, 3) c ORDER BY c, n;
RESET client_min_messages;
SELECT agree('t_select');
VACUUM t_select;
SELECT counts('t_select', 't_select_idx');

-- 3. Savepoints: the rows of one rolled back are gone, also when its statement failed with rows queued
-- and when its statement had stored a batch; the rows around it stay.
CREATE TABLE t_save (n int, m text);
CREATE INDEX t_save_idx ON t_save USING zelto (m);
BEGIN;
SET LOCAL client_min_messages = error;
INSERT INTO t_save SELECT n, m FROM src WHERE n <= 400;
SAVEPOINT a;
INSERT INTO t_save SELECT n, m FROM src WHERE n > 400;
ROLLBACK TO a;
SAVEPOINT b;
INSERT INTO t_save SELECT n, CASE WHEN n = 700 THEN (1 / (n - 700))::text ELSE m END FROM src WHERE n > 400;
ROLLBACK TO b;
INSERT INTO t_save SELECT n, m FROM src WHERE n > 750;
RELEASE b;
SAVEPOINT c;
INSERT INTO t_save SELECT n, m FROM src, generate_series(1, 3) ORDER BY n;
ROLLBACK TO c;
COMMIT;
SELECT agree('t_save');
VACUUM t_save;
SELECT counts('t_save', 't_save_idx');

-- 4. A function with an EXCEPTION block called for every row, whose subtransaction rolls back for a third
-- of the rows, some of them after a search of the index the statement fills (which stores the rows queued
-- so far inside the subtransaction): the statement's rows stay, searchable by every kind.
CREATE TABLE t_sub (n int, m text);
CREATE INDEX t_sub_idx ON t_sub USING zelto (m);
CREATE TABLE t_side (m text);
CREATE INDEX t_side_idx ON t_side USING zelto (m);
CREATE FUNCTION guarded(n int, m text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
   k bigint;
BEGIN
   BEGIN
      INSERT INTO t_side VALUES (m);
      IF n % 7 = 0 THEN
         PERFORM set_config('enable_seqscan', 'off', true);
         SELECT count(*) INTO k FROM t_sub WHERE t_sub.m @ ('c1ccccc1', '')::sub;
      END IF;
      IF n % 3 = 0 THEN
         RAISE EXCEPTION 'undone';
      END IF;
   EXCEPTION WHEN raise_exception THEN
      NULL;
   END;
   RETURN m;
END $$;
SET client_min_messages = error;
INSERT INTO t_sub SELECT n, guarded(n, m) FROM src;
RESET client_min_messages;
SELECT agree('t_sub'), counts('t_sub', 't_sub_idx');
VACUUM t_side;
SELECT agree('t_side'), counts('t_side', 't_side_idx');

-- 5. A volatile function called for every row searches the index that its statement fills and finds the
-- rows inserted before it: each copy of a structure sees the same number more than the copy before.
CREATE TABLE t_seen (c int, n int, m text, seen bigint);
CREATE INDEX t_seen_idx ON t_seen USING zelto (m);
CREATE FUNCTION seen(q text) RETURNS bigint VOLATILE LANGUAGE plpgsql AS $$
DECLARE
   k bigint;
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   SELECT count(*) INTO k FROM t_seen WHERE m @ (q, '')::exact;
   PERFORM set_config('enable_seqscan', 'on', true);
   RETURN k;
END $$;
INSERT INTO t_seen SELECT c, n, m, seen(m) FROM src, generate_series(1, 3) c WHERE n <= 150 ORDER BY c, n;
SELECT count(*) AS structures, count(*) FILTER (WHERE s2 - s1 >= 1 AND s3 - s2 = s2 - s1) AS each_copy_sees_the_earlier
FROM (SELECT n, sum(seen) FILTER (WHERE c = 1) s1, sum(seen) FILTER (WHERE c = 2) s2, sum(seen) FILTER (WHERE c = 3) s3
      FROM t_seen GROUP BY n) s;
SELECT agree('t_seen'), counts('t_seen', 't_seen_idx');

-- 6. A row trigger and a statement trigger (over the transition table) insert into other indexed tables.
CREATE TABLE t_main (n int, m text);
CREATE INDEX t_main_idx ON t_main USING zelto (m);
CREATE TABLE t_by_row (m text);
CREATE INDEX t_by_row_idx ON t_by_row USING zelto (m);
CREATE TABLE t_by_statement (m text);
CREATE INDEX t_by_statement_idx ON t_by_statement USING zelto (m);
CREATE FUNCTION by_row() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
   INSERT INTO t_by_row VALUES (NEW.m);
   RETURN NEW;
END $$;
CREATE FUNCTION by_statement() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
   INSERT INTO t_by_statement SELECT m FROM fresh;
   RETURN NULL;
END $$;
CREATE TRIGGER t_main_row AFTER INSERT ON t_main FOR EACH ROW EXECUTE FUNCTION by_row();
CREATE TRIGGER t_main_statement AFTER INSERT ON t_main REFERENCING NEW TABLE AS fresh
   FOR EACH STATEMENT EXECUTE FUNCTION by_statement();
SET client_min_messages = error;
INSERT INTO t_main SELECT n, m FROM src;
RESET client_min_messages;
SELECT agree('t_main'), counts('t_main', 't_main_idx');
SELECT agree('t_by_row'), counts('t_by_row', 't_by_row_idx');
SELECT agree('t_by_statement'), counts('t_by_statement', 't_by_statement_idx');

-- 7. TRUNCATE, REINDEX and DROP of the index in the transaction that filled it.
CREATE TABLE t_ddl (n int, m text);
CREATE INDEX t_ddl_idx ON t_ddl USING zelto (m);
BEGIN;
SET LOCAL client_min_messages = error;
INSERT INTO t_ddl SELECT n, m FROM src WHERE n <= 600;
TRUNCATE t_ddl;
INSERT INTO t_ddl SELECT n, m FROM src WHERE n > 500;
REINDEX INDEX t_ddl_idx;
INSERT INTO t_ddl SELECT n, m FROM src WHERE n <= 100;
COMMIT;
SELECT agree('t_ddl'), counts('t_ddl', 't_ddl_idx');
BEGIN;
SET LOCAL client_min_messages = error;
INSERT INTO t_ddl SELECT n, m FROM src;
DROP INDEX t_ddl_idx;
COMMIT;
SELECT count(*) FROM t_ddl;

-- 8. A prepared transaction: its rows are stored before it is prepared.
CREATE TABLE t_prepared (n int, m text);
CREATE INDEX t_prepared_idx ON t_prepared USING zelto (m);
BEGIN;
SET LOCAL client_min_messages = error;
INSERT INTO t_prepared SELECT n, m FROM src;
PREPARE TRANSACTION 'index_batched';
COMMIT PREPARED 'index_batched';
SELECT agree('t_prepared'), counts('t_prepared', 't_prepared_idx');

-- 9. Long runs of a batch go into the fingerprint pages at once, short ones through the backlog: a run into
-- an index whose backlog holds the entries of single-row inserts, a short batch after it, a statement of
-- several batches; each kind finds every structure as the per-row functions.
CREATE TABLE t_runs (n int, m text);
CREATE INDEX t_runs_idx ON t_runs USING zelto (m);
SET client_min_messages = error;
DO $$ BEGIN FOR i IN 1..20 LOOP INSERT INTO t_runs SELECT n, m FROM src WHERE n = i; END LOOP; END $$;
INSERT INTO t_runs SELECT n, m FROM src WHERE n > 20;
INSERT INTO t_runs SELECT n, m FROM src WHERE n <= 100;
INSERT INTO t_runs SELECT n, m FROM src, generate_series(1, 3) ORDER BY n;
RESET client_min_messages;
SELECT agree('t_runs'), counts('t_runs', 't_runs_idx');

-- 10. The fingerprint bit pages of batched runs hold what a build over the same rows writes there: a run
-- from structure 0 and one from a structure inside a word of 64 structures, both over rows that store
-- nothing (also the first row of each statement, which takes the single insert).
CREATE EXTENSION pageinspect;
-- the structures of each fingerprint bit in the order of the index, whatever the sizes of its sections
\getenv zelto_test_module ZELTO_TEST_MODULE
CREATE FUNCTION fp_columns(regclass) RETURNS text AS :'zelto_test_module', 'zelto_test_fp_columns' LANGUAGE C STRICT;
CREATE FUNCTION fp_pages_digest(idx regclass) RETURNS text LANGUAGE sql AS $$ SELECT md5(fp_columns(idx)) $$;
CREATE TABLE t_bits (n int, m text);
CREATE INDEX t_bits_idx ON t_bits USING zelto (m);
SET client_min_messages = error;
INSERT INTO t_bits SELECT n, m FROM src WHERE n = 551 OR n <= 300 ORDER BY n = 551 DESC, n;
INSERT INTO t_bits SELECT n, m FROM src WHERE n > 300 ORDER BY n = 553 DESC, n;
CREATE TABLE t_bits_built AS SELECT n, m FROM t_bits;
CREATE INDEX t_bits_built_idx ON t_bits_built USING zelto (m);
RESET client_min_messages;
SELECT fp_pages_digest('t_bits_idx') = fp_pages_digest('t_bits_built_idx') AS same_bit_pages,
       fp_pages_digest('t_bits_idx') <> fp_pages_digest('t_runs_idx') AS others_differ,
       counts('t_bits', 't_bits_idx');
DROP EXTENSION pageinspect;

DROP SCHEMA index_batched CASCADE;
