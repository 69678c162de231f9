-- Import rate of an SD file, plain and gzipped, in records per second: the file is repeated into one
-- large file (and its gzip copy) under /tmp, then each is imported into a new temporary table.
--
--    psql -X -d DB -v sdf=/abs/path/pubchem_200.sdf -v copies=50 -f bench/sql/import_bench.sql
--
-- Run as a role that may read server files, with the extension in the search path and psql on the
-- server's host (the file is written by psql and read by the server).
\if :{?sdf}
\else
   \echo 'usage: psql -v sdf=/abs/path/file.sdf [-v copies=N] -f import_bench.sql'
   \quit
\endif
\if :{?copies}
\else
   \set copies 50
\endif
\set big /tmp/zelto_import_bench.sdf
\set made `for i in $(seq 1 :copies); do cat :sdf; done > :big && gzip -c :big > :big.gz && echo made`
SET client_min_messages = warning;

CREATE TEMP TABLE bench_plain (m text, cid int8);
CREATE TEMP TABLE bench_gzip (m text, cid int8);

SELECT clock_timestamp() AS t0 \gset
SELECT importsdf('bench_plain', 'm', 'PUBCHEM_COMPOUND_CID cid', :'big');
SELECT 'plain' AS file, count(*) AS records,
   round(count(*) / extract(epoch FROM clock_timestamp() - :'t0'::timestamptz)) AS records_per_s FROM bench_plain;

SELECT clock_timestamp() AS t0 \gset
SELECT importsdf('bench_gzip', 'm', 'PUBCHEM_COMPOUND_CID cid', :'big' || '.gz');
SELECT 'gzip' AS file, count(*) AS records,
   round(count(*) / extract(epoch FROM clock_timestamp() - :'t0'::timestamptz)) AS records_per_s FROM bench_gzip;

DROP TABLE bench_plain, bench_gzip;
\set removed `rm -f :big :big.gz && echo removed`
