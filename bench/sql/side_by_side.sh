#!/usr/bin/env bash
# Side-by-side benchmark of the zelto index and, when its extension is installed, the other cartridge's GiST
# index (Debian postgresql-15-rdkit), on one throwaway server, data and query set:
#
#    bench/sql/side_by_side.sh FILE.smi [--threads "1 4 8 15"] [--rows N] [--percall N] [--out DIR]
#                              [--only builds|queries] [--theirs no] [--runs N] [--loops K] [--sessions S]
#                              [--data DIR] [--sizes "FILE2 ..."]
#
# FILE holds one molecule per line, SMILES first (a tab or blank and a name may follow; CRLF line ends and a
# last line without one are read too). Prints build times per thread count, the size of an index of an empty
# table, bytes per molecule of FILE's (split by relation) and of each --sizes file's, each query's time and hits for both and the ratio ours / theirs
# (the exact queries: three rows of FILE and its first bromide salt), and the per-row function cost. A
# query's time is the best of --runs runs in one session; a query faster than 20 ms is also run in S fresh
# sessions per side (default 10), ours and theirs taking turns, each session one first run and K timed runs
# (default 30; fewer when they would take more than half a second), and shows the median of the first runs (the first search of a new session, the module's load included) and
# the median and the minimum of all the later runs, and as its ratio the median over the turns of the
# ratio of the two sessions' medians: the steadier figures for sub-millisecond queries, whose best of three
# moves 2-3x between runs, and a ratio that the load of a shared machine moves less. The "floor" row times a primary-key query without hits on each side's table the same way:
# the server's own share of every query. --only queries builds only the index the queries use (the last
# thread count) and skips the per-row figures. --data DIR keeps the cluster, with its tables and indexes, in
# DIR; run again with the same DIR, the script starts that cluster, builds nothing and only runs the queries
# (on whichever build of the extension is installed now). Needs the zelto extension installed (cmake --install); run it under the server
# lock of a shared machine, or give it a private copy of the server's installation (PG_BINDIR=its bin
# directory, the extension installed there with DESTDIR). The server listens on a private socket at port PGPORT
# (default 5499), so that several runs, or other servers, need not share one. Not a test: the other cartridge
# is only measured against, never needed.
set -euo pipefail

file=${1:?usage: side_by_side.sh FILE.smi [options]}
shift
threads="1 4 8 $(nproc)"
rows=0
percall=20000
runs=3
outdir=""
only=""
want_theirs=yes
loops=30
sessions=10
bench_dir=""
sizes=""
while [ $# -gt 0 ]; do
  case $1 in
    --threads) threads=$2 ;;
    --rows) rows=$2 ;;
    --percall) percall=$2 ;;
    --runs) runs=$2 ;;
    --out) outdir=$2 ;;
    --only) only=$2 ;;
    --theirs) want_theirs=$2 ;;
    --loops) loops=$2 ;;
    --sessions) sessions=$2 ;;
    --data) bench_dir=$2 ;;
    --sizes) sizes=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

for v in "$runs" "$loops" "$sessions"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "--runs, --loops and --sessions take a positive number" >&2; exit 2; }
done
[ "$only" = queries ] && threads=$(set -- $threads; eval echo "\${$#}")

. "$(dirname "$0")/bench_server.sh"
bench_keep() { [ -z "$outdir" ] || { mkdir -p "$outdir" && cp "$work"/*.log "$work"/*.tsv "$outdir/" 2>/dev/null; }; }
bench_server_start zelto_side_by_side "${PGPORT:-5499}" fsync=off synchronous_commit=off full_page_writes=off shared_buffers=1GB \
  maintenance_work_mem=1GB work_mem=64MB max_wal_size=8GB jit=off max_parallel_workers_per_gather=0

if [ "$bench_reused" = 1 ]; then
  only=queries
  echo "queries on the cluster kept in $work" >&2
else
# The molecules, as text, once for both cartridges; a carriage return before a line end is not part of it.
awk '{ sub(/\r$/, "") } NF > 0 { print $1 }' "$file" | { if [ "$rows" -gt 0 ]; then head -n "$rows"; else cat; fi; } > "$work/input.smi"
chmod 644 "$work/input.smi"
q -c "CREATE SCHEMA zelto" -c "CREATE EXTENSION zelto SCHEMA zelto" -c "CREATE TABLE mols (id serial PRIMARY KEY, smiles text)" \
  -c "\\copy mols (smiles) FROM '$work/input.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
  -c "ANALYZE mols"
zs=$(q -c "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto'")
theirs=0
if [ "$want_theirs" != no ] && bench_their_extension; then
  theirs=1
fi
fi
n=$(q -c "SELECT count(*) FROM mols")
zs=$(q -c "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'zelto'")
if [ "$bench_reused" = 1 ]; then
  theirs=0
  [ "$want_theirs" != no ] && [ "$(q -c "SELECT count(*) FROM pg_class WHERE relname IN ('rd_gist', 'rdfp_gist')")" = 2 ] && theirs=1
fi

q <<SQL
CREATE OR REPLACE FUNCTION timed(statement text) RETURNS double precision LANGUAGE plpgsql AS \$\$
DECLARE t timestamptz := clock_timestamp();
BEGIN
   EXECUTE statement;
   RETURN extract(epoch FROM clock_timestamp() - t);
END \$\$;
-- Best of up to $runs runs in one session (one when a run takes more than a second): milliseconds and hits.
CREATE OR REPLACE FUNCTION timed_count(statement text, OUT ms double precision, OUT hits bigint) LANGUAGE plpgsql AS \$\$
DECLARE t timestamptz; s double precision;
BEGIN
   ms := NULL;
   FOR i IN 1 .. $runs LOOP
      t := clock_timestamp();
      EXECUTE statement INTO hits;
      s := extract(epoch FROM clock_timestamp() - t) * 1000;
      ms := least(coalesce(ms, s), s);
      EXIT WHEN s > 1000;
   END LOOP;
END \$\$;
-- The first run, then up to k timed runs (fewer when they add up to half a second): milliseconds of each,
-- the first run's first. In a new session the first run pays the module's load and the session's set-up.
CREATE OR REPLACE FUNCTION timed_runs(statement text, k int) RETURNS SETOF double precision LANGUAGE plpgsql AS \$\$
DECLARE t timestamptz; s double precision; total double precision := 0; h bigint;
BEGIN
   t := clock_timestamp();
   EXECUTE statement INTO h;
   RETURN NEXT extract(epoch FROM clock_timestamp() - t) * 1000;
   FOR i IN 1 .. k LOOP
      t := clock_timestamp();
      EXECUTE statement INTO h;
      s := extract(epoch FROM clock_timestamp() - t) * 1000;
      RETURN NEXT s;
      total := total + s;
      EXIT WHEN total > 500;
   END LOOP;
END \$\$;
SQL

# An index's bytes with its shadow tables.
q <<SQL2
CREATE OR REPLACE FUNCTION zelto_bytes(idx regclass) RETURNS bigint LANGUAGE sql AS \$\$
   SELECT pg_relation_size(idx) + coalesce((SELECT sum(pg_total_relation_size(c.oid)) FROM pg_class c
      WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r'
        AND c.relname LIKE replace((SELECT relname FROM pg_class WHERE oid = idx), '_', '\\_') || '\\_shadow%'), 0)::bigint
\$\$;
SQL2

results="$work/results.tsv"
: > "$results"
row() { local IFS=$'\t'; echo "$*" >> "$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

# An index of an empty table: what each small table pays.
if [ "$bench_reused" = 0 ]; then
  s=$(q -c "SET search_path = public, $zs" -c "CREATE TABLE empty_mols (smiles text)" \
        -c "SELECT timed('CREATE INDEX empty_zelto ON empty_mols USING zelto (smiles)')")
  b=$(q -c "SELECT zelto_bytes('empty_zelto')")
  row size "ours, empty table: index + shadow tables" "$(awk -v b="$b" 'BEGIN { printf "%d kB", b / 1024 }')" \
    "index alone $(q -c "SELECT pg_relation_size('empty_zelto') / 1024") kB, built in $(awk -v s="$s" 'BEGIN { printf "%.1f ms", s * 1000 }')" "" ""
  q -c "DROP TABLE empty_mols"
  # Other sets, each in a table of its own: bytes per molecule of the index with its shadow tables.
  k=0
  for f in $sizes; do
    k=$((k + 1))
    awk '{ sub(/\r$/, "") } NF > 0 { print $1 }' "$f" > "$work/sizes_$k.smi"
    chmod 644 "$work/sizes_$k.smi"
    q -c "SET search_path = public, $zs" -c "CREATE TABLE sizes_mols (smiles text)" \
      -c "\\copy sizes_mols (smiles) FROM '$work/sizes_$k.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
      -c "SET client_min_messages = error" -c "CREATE INDEX sizes_zelto ON sizes_mols USING zelto (smiles)"
    sn=$(q -c "SELECT count(*) FROM sizes_mols")
    b=$(q -c "SELECT zelto_bytes('sizes_zelto')")
    row size "ours, $(basename "$f") ($sn rows): index + shadow tables" "$(awk -v b="$b" -v n="$sn" 'BEGIN { printf "%d B/mol", b / n }')" \
      "index alone $(q -c "SELECT pg_relation_size('sizes_zelto') / 1024") kB; $(awk -v b="$b" 'BEGIN { printf "%.2f MB", b / 1048576 }') in all" "" ""
    q -c "DROP TABLE sizes_mols"
  done
fi

# Builds: ours at each thread count, the last one kept; theirs once (the server builds a GiST index on one
# thread). A kept cluster has them all.
last=""
[ "$bench_reused" = 1 ] && threads=""
for t in $threads; do
  [ -n "$last" ] && q -c "DROP INDEX mols_zelto"
  s=$(q -c "SET search_path = public, $zs" -c "SELECT _reset_profiling_info()" \
        -c "SELECT timed('CREATE INDEX mols_zelto ON mols USING zelto (smiles) WITH (nthreads = $t)')" \
        -c "SELECT _get_profiling_info()" | tee "$work/profile_$t.log" | sed -n 2p)
  row build "nthreads=$t" "$(printf %.1f "$s")" "$(awk -v n="$n" -v s="$s" 'BEGIN { printf "%d", n / s }')/s" "" ""
  last=$t
done
ours_bytes=$(q -c "SELECT zelto_bytes('mols_zelto')")
ours_idx=$(q -c "SELECT pg_relation_size('mols_zelto')")
their_s="-" their_bytes="-" their_fp_s="-"
if [ "$theirs" = 1 ] && [ "$bench_reused" = 0 ]; then
  conv=$(q -c "SELECT timed('CREATE TABLE rd AS SELECT id, mol_from_smiles(smiles::cstring) AS m FROM mols')")
  q -c "SET client_min_messages = error" -c "DELETE FROM rd WHERE m IS NULL" -c "ALTER TABLE rd ADD PRIMARY KEY (id)"
  their_s=$(q -c "SELECT timed('CREATE INDEX rd_gist ON rd USING gist (m)')")
  their_bytes=$(q -c "SELECT pg_relation_size('rd_gist')")
  their_fp_s=$(q -c "SELECT timed('CREATE TABLE rdfp AS SELECT id, morganbv_fp(m) AS fp FROM rd')
                      + timed('CREATE INDEX rdfp_gist ON rdfp USING gist (fp)')")
  q -c "ANALYZE rd" -c "ANALYZE rdfp"
  row build "theirs: mol_from_smiles" "$(printf %.1f "$conv")" "" "" ""
  row build "theirs: GiST on mol" "$(printf %.1f "$their_s")" "$(awk -v n="$n" -v s="$their_s" 'BEGIN { printf "%d", n / s }')/s" "" ""
  row build "theirs: Morgan fp + GiST" "$(printf %.1f "$their_fp_s")" "" "" ""
fi
ours_build=$(awk -F'\t' -v t="nthreads=$last" '$1 == "build" && $2 == t { print $3 }' "$results")
first_build=$(awk -F'\t' -v t="nthreads=$(set -- $threads x; echo "$1")" '$1 == "build" && $2 == t { print $3 }' "$results")
row size "ours: index + shadow tables" "$(awk -v b="$ours_bytes" -v n="$n" 'BEGIN { printf "%d B/mol", b / n }')" \
  "index alone $(awk -v b="$ours_idx" -v n="$n" 'BEGIN { printf "%d B/mol", b / n }'); $(awk -v b="$ours_bytes" 'BEGIN { printf "%.1f MB", b / 1048576 }') in all" "" ""
# Where the bytes go: the index, and each shadow table's heap, indexes and TOAST, per molecule.
split=$(q -c "SELECT string_agg(format('%s %s', name, round(bytes::numeric / $n)), ', ' ORDER BY k)
   FROM (SELECT 0 AS k, 'index' AS name, pg_relation_size('mols_zelto') AS bytes
         UNION ALL SELECT 1, replace(c.relname, 'mols_zelto_', '') || ' ' || part, bytes
         FROM pg_class c, LATERAL (VALUES ('heap', pg_relation_size(c.oid)), ('indexes', pg_indexes_size(c.oid)),
              ('toast', pg_total_relation_size(c.oid) - pg_relation_size(c.oid) - pg_indexes_size(c.oid))) AS v(part, bytes)
         WHERE c.relnamespace = 'pg_zelto'::regnamespace AND c.relkind = 'r' AND c.relname LIKE 'mols\\_zelto\\_shadow%') s")
row size "ours: B/mol by relation" "$split" "" "" ""
[ "$theirs" = 1 ] && their_bytes=$(q -c "SELECT pg_relation_size('rd_gist')") &&
  row size "theirs: GiST on mol" "$(awk -v b="$their_bytes" -v n="$n" 'BEGIN { printf "%d B/mol", b / n }')" "" "" ""

# Queries: kind, query, our condition, their condition (when they have one).
exact_ids="1 $((n / 3 + 1)) $((2 * n / 3 + 1))"
queries="$work/queries.tsv"
{
  for s in 'c1ccccc1' 'c1ccncc1' 'C(=O)O' 'S(=O)(=O)N' 'c1ccc2ccccc2c1' 'C1CCNCC1' 'c1ccc(F)cc1' 'c1ccc2[nH]ccc2c1' \
           'C(=O)N' 'c1ccc(Cl)cc1Cl' 'O=C1CCCN1' 'c1cnc2ncnc2c1' 'CC(C)(C)OC(=O)N'; do
    printf 'substructure\t%s\tsmiles @ (%s, %s)::sub\tm @> %s::mol\n' "$s" "'$s'" "''" "'$s'"
  done
  for s in 'c1[o,s]ncn1' '[#7;R]~[#6](=O)' '[CX3](=O)[OX2H1]' '[NX3;H2,H1;!$(NC=O)]' '[Cl,Br,I]c1ccccc1' \
           '[C;$(C(=O)[OH1]),$(C(=O)[O-])]' '[N,O]C(=O)c1ccc[n,o,s]1'; do
    printf 'SMARTS\t%s\tsmiles @ (%s, %s)::smarts\tm @> %s::qmol\n' "$s" "'$s'" "''" "'$s'"
  done
  for id in $exact_ids; do
    s=$(q -c "SELECT smiles FROM mols WHERE id = $id")
    printf 'exact\t%s\tsmiles @ (%s, %s)::exact\tm @= %s::mol\n' "$s" "'$s'" "''" "'$s'"
  done
  # a salt whose counter-ion many rows share
  s=$(q -c "SELECT smiles FROM mols WHERE strpos(smiles, '[Br-]') > 0 AND strpos(smiles, '.') > 0 ORDER BY id LIMIT 1")
  [ -z "$s" ] || printf 'exact salt\t%s\tsmiles @ (%s, %s)::exact\tm @= %s::mol\n' "$s" "'$s'" "''" "'$s'"
  for s in 'c1ccccc1C(=O)N' 'COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12' 'CC(=O)Nc1ccc(O)cc1'; do
    printf 'Tanimoto>=0.7\t%s\tsmiles @ (0.7, 1, %s, %s)::sim\tfp %% morganbv_fp(%s::mol)\n' "$s" "'$s'" "'tanimoto'" "'$s'"
  done
  # the server's own share: an index scan of the primary key that finds nothing
  printf 'floor\tprimary key, no hits\tid = 0\tid = 0\n'
} > "$queries"

# Median and minimum of the milliseconds on stdin (one a line), to three decimals.
median_min() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "- -"; else
  printf "%.3f %.3f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2, a[1] }'; }
ours_set=(-c "SET search_path = public, $zs" -c "SET enable_seqscan = off")
theirs_set=(-c "SET enable_seqscan = off" -c "SET rdkit.tanimoto_threshold = 0.7")
[ "$only" = builds ] && : > "$queries"
while IFS=$'\t' read -r kind text ours theirs_cond; do
  table=rd
  [ "$kind" = "Tanimoto>=0.7" ] && table=rdfp
  ours_q="SELECT count(*) FROM mols WHERE $ours" theirs_q="SELECT count(*) FROM $table WHERE $theirs_cond"
  o=$(q "${ours_set[@]}" -c "SELECT round(ms::numeric, 2) || ' ' || hits FROM timed_count(\$q\$$ours_q\$q\$)")
  t="- -"
  [ "$theirs" = 1 ] &&
    t=$(q "${theirs_set[@]}" -c "SELECT round(ms::numeric, 2) || ' ' || hits FROM timed_count(\$q\$$theirs_q\$q\$)")
  # fast queries again, in fresh sessions taking turns
  os="- -" ts="- -" of="- -" tf="- -"
  if awk -v a="${o% *}" -v b="${t% *}" 'BEGIN { exit !(a < 20 && (b == "-" || b < 20)) }'; then
    : > "$work/ours_runs" ; : > "$work/theirs_runs" ; : > "$work/pair_ratios"
    : > "$work/ours_first" ; : > "$work/theirs_first"
    for i in $(seq "$sessions"); do
      r=$(q "${ours_set[@]}" -c "SELECT * FROM timed_runs(\$q\$$ours_q\$q\$, $loops)")
      echo "$r" | head -n 1 >> "$work/ours_first"
      r=$(echo "$r" | tail -n +2)
      echo "$r" >> "$work/ours_runs"
      if [ "$theirs" = 1 ]; then
        u=$(q "${theirs_set[@]}" -c "SELECT * FROM timed_runs(\$q\$$theirs_q\$q\$, $loops)")
        echo "$u" | head -n 1 >> "$work/theirs_first"
        u=$(echo "$u" | tail -n +2)
        echo "$u" >> "$work/theirs_runs"
        # the two sessions of a turn ran under the same load of the machine: their ratio drifts less
        a=$(echo "$r" | median_min) b=$(echo "$u" | median_min)
        awk -v a="${a% *}" -v b="${b% *}" 'BEGIN { if (b + 0 > 0) printf "%.4f\n", a / b }' >> "$work/pair_ratios"
      fi
    done
    os=$(median_min < "$work/ours_runs")
    of=$(median_min < "$work/ours_first")
    if [ "$theirs" = 1 ]; then
      ts=$(median_min < "$work/theirs_runs")
      tf=$(median_min < "$work/theirs_first")
      pr=$(median_min < "$work/pair_ratios")
      pr=${pr% *}
    fi
  fi
  row "$kind" "$text" ${o% *} ${o#* } ${t% *} ${t#* } ${os% *} ${os#* } ${ts% *} ${ts#* } "${pr:--}" ${of% *} ${tf% *}
  pr=
done < "$queries"

# Per-row functions: milliseconds per call of the cheapest call (a one-atom target, so the cost is the
# call's fixed part) and of a substructure match of every row against benzene, both without an index.
[ -n "$only" ] && percall=0
if [ "$percall" -gt 0 ]; then
# the row-based figures divide by the rows there are
perrow=$(( percall < n ? percall : n ))
pc=$(q -c "SET search_path = public, $zs" -c "SELECT round((1000 * (timed(\$q\$SELECT count(*) FROM generate_series(1, $percall) g WHERE _sub_internal('C', 'C' || substr('', g), '')\$q\$)
          - timed(\$q\$SELECT count(*) FROM generate_series(1, $percall) g WHERE length('C' || substr('', g)) > 0\$q\$)) / $percall * 1000)::numeric, 1)")
row per-row "_sub_internal('C', 'C'): fixed cost" "$pc us/call" "" "" ""
pc=$(q -c "SET search_path = public, $zs" -c "SELECT round((1000 * timed(\$q\$SELECT count(*) FROM (SELECT smiles FROM mols LIMIT $perrow) t WHERE _sub_internal('c1ccccc1', smiles, '')\$q\$) / $perrow * 1000)::numeric, 1)")
row per-row "_sub_internal(benzene, row)" "$pc us/row" "" "" ""
pc=$(q -c "SET search_path = public, $zs" -c "SELECT round((1000 * timed(\$q\$SELECT count(cansmiles(smiles)) FROM (SELECT smiles FROM mols LIMIT $perrow) t\$q\$) / $perrow * 1000)::numeric, 1)")
row per-row "cansmiles(row)" "$pc us/row" "" "" ""
if [ "$theirs" = 1 ]; then
  pc=$(q -c "SELECT round((1000 * timed(\$q\$SELECT count(*) FROM (SELECT smiles FROM mols LIMIT $perrow) t WHERE substruct(mol_from_smiles(smiles::cstring), 'c1ccccc1'::mol)\$q\$) / $perrow * 1000)::numeric, 1)")
  row per-row "theirs: substruct(mol_from_smiles(row), benzene)" "$pc us/row" "" "" ""
fi
fi

# The table.
echo "$n molecules from $file; $(nproc) processors; ours = zelto, theirs = $([ "$theirs" = 1 ] && echo "GiST of the rdkit cartridge" || echo "not installed")"
echo
if [ "$bench_reused" = 1 ]; then
  echo "Builds: none, the cluster kept in $work"
else
echo "Builds"
awk -F'\t' '$1 == "build" { printf "  %-28s %8s s  %s\n", $2, $3, $4 }' "$results"
echo "  ours nthreads=$last vs nthreads=$(set -- $threads x; echo "$1"): $(ratio "$first_build" "$ours_build")x faster;" \
     "vs their GiST build: $(ratio "$their_s" "$ours_build")x faster"
echo "  build stages (profiling timers of the backend, seconds in total):"
for t in $threads; do
  printf '    nthreads=%-3s %s\n' "$t" "$(grep -E 'zelto_pg\.(flush|insert_idx|insert) |parallel\.(setupCommand|handleResult)|createFingerprint|zelto_pg\.shadow_(row|write)' "$work/profile_$t.log" |
    awk -F'|' '{ gsub(/ /, "", $2); split($3, f, " "); printf "%s %s (%s)  ", $2, f[1], f[2] }')"
done
fi
echo
echo "Size"
awk -F'\t' '$1 == "size" { printf "  %-28s %s  %s\n", $2, $3, $4 }' "$results"
echo
echo "Queries: best of $runs in one session; then median / minimum of up to $loops runs after the first in each of $sessions fresh sessions per side, ratio: median of the turns' ratios; first: median of the sessions' first runs"
printf "  %-14s %-40s %9s %8s %9s %8s %6s | %15s %15s %6s | %15s\n" kind query "ours ms" hits "theirs ms" hits ratio \
  "ours med/min" "theirs med/min" ratio "first ours/th."
awk -F'\t' '$1 != "build" && $1 != "size" && $1 != "per-row" { print }' "$results" |
  while IFS=$'\t' read -r kind text om oh tm th osm osn tsm tsn pr ofm tfm; do
  printf "  %-14s %-40s %9s %8s %9s %8s %6s | %15s %15s %6s | %15s\n" "$kind" "${text:0:40}" "$om" "$oh" "$tm" "$th" "$(ratio "$om" "$tm")" \
    "$osm/$osn" "$tsm/$tsn" "$(awk -v p="$pr" 'BEGIN { if (p == "-" || p == "") print "-"; else printf "%.2f", p }')" "$ofm/$tfm"
done
# per kind, the median and the largest ratio of the best-of figures and of the session medians
awk -F'\t' '$1 != "build" && $1 != "size" && $1 != "per-row" && $1 != "floor" && $6 != "" && $5 + 0 > 0 {
    print $1 "\tbest of " "'"$runs"'" "\t" $3 / $5; if ($11 + 0 > 0) print $1 "\tsession turns\t" $11 }' "$results" |
  sort -t$'\t' -k1,1 -k2,2 -k3,3g | awk -F'\t' '{ k = $1 "\t" $2; v[k] = v[k] " " $3; c[k]++ } END { for (k in v) {
    split(substr(v[k], 2), a, " "); split(k, name, "\t");
    m = (c[k] % 2) ? a[(c[k] + 1) / 2] : (a[c[k] / 2] + a[c[k] / 2 + 1]) / 2;
    printf "  median ratio %-14s %-16s %.2f (max %.2f)\n", name[1], name[2], m, a[c[k]] } }' | sort
[ "$percall" -gt 0 ] || exit 0
echo
echo "Per-row functions"
awk -F'\t' '$1 == "per-row" { printf "  %-50s %s\n", $2, $3 }' "$results"
