-- Rows per second of sequential scans that call one molecule function per row.
--
--    psql -d DB [-v rounds=3] -f bench/sql/molecule_functions_rate.sql < file.smi
--
-- The file holds one molecule per line, SMILES first, optionally followed by a blank or tab and an id. The
-- zelto extension must be installed in a schema on the search path. Rows that the functions cannot read
-- count as rows and as null results; their WARNINGs are not shown.
\set ON_ERROR_STOP on
\if :{?rounds}
\else
\set rounds 3
\endif

SET client_min_messages = error;
CREATE TEMP TABLE bench_lines (line text);
-- CSV with delimiter and quote bytes that SMILES never hold: backslashes of stereo bonds stay as they are.
\copy bench_lines FROM pstdin WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02')
CREATE TEMP TABLE bench_molecules AS
   SELECT split_part(regexp_replace(line, '^\s+', ''), ' ', 1) AS smiles FROM bench_lines WHERE line ~ '\S';
UPDATE bench_molecules SET smiles = split_part(smiles, E'\t', 1);
ANALYZE bench_molecules;
SELECT count(*) AS molecules FROM bench_molecules;

CREATE FUNCTION pg_temp.bench_rate(label text, expr text, rounds int)
RETURNS TABLE (function text, round int, rows bigint, null_results bigint, seconds numeric, rows_per_second numeric) LANGUAGE plpgsql AS $$
DECLARE
   started timestamptz;
   n bigint;
   nulls bigint;
BEGIN
   FOR r IN 1 .. rounds LOOP
      started := clock_timestamp();
      EXECUTE format('SELECT count(*), count(*) FILTER (WHERE (%s) IS NULL) FROM bench_molecules', expr) INTO n, nulls;
      function := label;
      round := r;
      rows := n;
      null_results := nulls;
      seconds := round(extract(epoch FROM clock_timestamp() - started)::numeric, 6);
      rows_per_second := CASE WHEN seconds > 0 THEN round(n / seconds) END;
      RETURN NEXT;
   END LOOP;
END $$;

-- A plain scan first, so that the functions' rates can be read against the scan's own.
SELECT * FROM pg_temp.bench_rate('length (no core)', 'length(smiles)', :rounds)
UNION ALL SELECT * FROM pg_temp.bench_rate('smiles', 'smiles(smiles)', :rounds)
UNION ALL SELECT * FROM pg_temp.bench_rate('cansmiles', 'cansmiles(smiles)', :rounds)
UNION ALL SELECT * FROM pg_temp.bench_rate('getmass', 'getmass(smiles)', :rounds)
UNION ALL SELECT * FROM pg_temp.bench_rate('_sub_internal benzene', $q$_sub_internal('c1ccccc1', smiles, '')$q$, :rounds)
UNION ALL SELECT * FROM pg_temp.bench_rate('_sub_internal amide', $q$_sub_internal('NC(=O)', smiles, '')$q$, :rounds);
