#!/usr/bin/env bash
# The fixed cost of an index scan per query, on one throwaway server: queries with few or no hits, where the
# set-up of the scan (query parse and fingerprint, engine, sections walk) is most of the time.
#
#    bench/sql/scan_fixed_cost.sh FILE.smi [--rows N] [--loops N] [--sessions N] [--theirs no]
#
# FILE holds one molecule per line, SMILES first. For each query: the mean time of a query run again and
# again in one session (loops, microseconds), and the median over fresh sessions of the best of three runs
# in a session (milliseconds; how bench/sql/side_by_side.sh measures), with the same figures for the other
# cartridge's GiST index of Morgan fingerprints for the similarity queries when its extension is installed,
# and a trivial primary-key query as the server's own share. Needs the zelto extension installed; run it
# under the server lock of a shared machine, or give it a private copy of the server's installation
# (PG_BINDIR=its bin directory, the extension installed there with DESTDIR). Not a test.
set -euo pipefail

file=${1:?usage: scan_fixed_cost.sh FILE.smi [options]}
shift
rows=0
loops=2000
sessions=7
want_theirs=yes
while [ $# -gt 0 ]; do
  case $1 in
    --rows) rows=$2 ;;
    --loops) loops=$2 ;;
    --sessions) sessions=$2 ;;
    --theirs) want_theirs=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for v in "$loops" "$sessions"; do
  [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "--loops and --sessions take a positive number" >&2; exit 2; }
done

. "$(dirname "$0")/bench_server.sh"
bench_server_start zelto_scan_cost 5498 fsync=off synchronous_commit=off full_page_writes=off shared_buffers=1GB \
  maintenance_work_mem=1GB jit=off max_parallel_workers_per_gather=0

awk '{ print $1 }' "$file" | { if [ "$rows" -gt 0 ]; then head -n "$rows"; else cat; fi; } > "$work/input.smi"
chmod 644 "$work/input.smi"
q -c "CREATE SCHEMA zelto" -c "CREATE EXTENSION zelto SCHEMA zelto" -c "CREATE TABLE mols (id serial PRIMARY KEY, smiles text)" \
  -c "\\copy mols (smiles) FROM '$work/input.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
  -c "SET search_path = public, zelto" -c "CREATE INDEX mols_zelto ON mols USING zelto (smiles) WITH (nthreads = $(nproc))" \
  -c "ANALYZE mols"
n=$(q -c "SELECT count(*) FROM mols")

theirs=0
if [ "$want_theirs" != no ] && bench_their_extension; then
  theirs=1
fi
if [ "$theirs" = 1 ]; then
  q -c "SET client_min_messages = error" -c "CREATE TABLE rdfp AS SELECT id, morganbv_fp(mol_from_smiles(smiles::cstring)) AS fp FROM mols" \
    -c "DELETE FROM rdfp WHERE fp IS NULL" -c "CREATE INDEX rdfp_gist ON rdfp USING gist (fp)" -c "ANALYZE rdfp"
fi

q <<'SQL'
-- Mean microseconds of a statement run n times in one session, after one run.
CREATE FUNCTION loop_us(statement text, n int) RETURNS numeric LANGUAGE plpgsql AS $$
DECLARE t timestamptz; h bigint;
BEGIN
   EXECUTE statement INTO h;
   t := clock_timestamp();
   FOR i IN 1 .. n LOOP EXECUTE statement INTO h; END LOOP;
   RETURN round((extract(epoch FROM clock_timestamp() - t) * 1e6 / n)::numeric, 1);
END $$;
-- Best of three runs in one session: milliseconds and hits.
CREATE FUNCTION best3(statement text, OUT ms double precision, OUT hits bigint) LANGUAGE plpgsql AS $$
DECLARE t timestamptz; s double precision;
BEGIN
   FOR i IN 1 .. 3 LOOP
      t := clock_timestamp();
      EXECUTE statement INTO hits;
      s := extract(epoch FROM clock_timestamp() - t) * 1000;
      ms := least(coalesce(ms, s), s);
   END LOOP;
END $$;
SQL

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.3f", a[int((NR + 1) / 2)] }'; }
# kind, query text, our condition, their condition on rdfp (or empty)
exact=$(q -c "SELECT smiles FROM mols WHERE id = 1")
cases="$work/cases.tsv"
{
  printf 'server\tid = 1\tid = 1\t\n'
  for s in 'c1ccccc1C(=O)N' 'COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12' 'CC(=O)Nc1ccc(O)cc1'; do
    printf 'Tanimoto>=0.7\t%s\tsmiles @ (0.7, 1, %s, %s)::sim\tfp %% morganbv_fp(%s::mol)\n' "$s" "'$s'" "'tanimoto'" "'$s'"
  done
  for s in 'c1cnc2ncnc2c1' 'O=C1CCCN1'; do
    printf 'substructure\t%s\tsmiles @ (%s, %s)::sub\t\n' "$s" "'$s'" "''"
  done
  printf 'exact\t%s\tsmiles @ (%s, %s)::exact\t\n' "$exact" "'$exact'" "''"
} > "$cases"

echo "$n molecules from $file; $(nproc) processors; loops of $loops, best of 3 in $sessions fresh sessions (median)"
printf "  %-14s %-40s %6s %11s %11s %11s %11s %7s\n" kind query hits "ours loop" "ours best3" "their loop" "their best3" ratio
while IFS=$'\t' read -r kind text ours theirs_cond; do
  set_ours=(-c "SET search_path = public, zelto" -c "SET enable_seqscan = off")
  loop=$(q "${set_ours[@]}" -c "SELECT loop_us(\$q\$SELECT count(*) FROM mols WHERE $ours\$q\$, $loops)")
  best="" hits=""
  for i in $(seq "$sessions"); do
    r=$(q "${set_ours[@]}" -c "SELECT round(ms::numeric, 3) || ' ' || hits FROM best3(\$q\$SELECT count(*) FROM mols WHERE $ours\$q\$)")
    best="$best ${r% *}" hits=${r#* }
  done
  tloop="-" tbest="-"
  if [ "$theirs" = 1 ] && [ -n "$theirs_cond" ]; then
    set_theirs=(-c "SET enable_seqscan = off" -c "SET rdkit.tanimoto_threshold = 0.7")
    tloop=$(q "${set_theirs[@]}" -c "SELECT loop_us(\$q\$SELECT count(*) FROM rdfp WHERE $theirs_cond\$q\$, $loops)")
    tb=""
    for i in $(seq "$sessions"); do
      tb="$tb $(q "${set_theirs[@]}" -c "SELECT round(ms::numeric, 3) FROM best3(\$q\$SELECT count(*) FROM rdfp WHERE $theirs_cond\$q\$)")"
    done
    tbest=$(echo "$tb" | median)
  fi
  obest=$(echo "$best" | median)
  ratio=$(awk -v a="$obest" -v b="$tbest" 'BEGIN { if (b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }')
  printf "  %-14s %-40s %6s %9s us %8s ms %9s us %8s ms %7s\n" "$kind" "${text:0:40}" "$hits" "$loop" "$obest" "$tloop" "$tbest" "$ratio"
done < "$cases"
