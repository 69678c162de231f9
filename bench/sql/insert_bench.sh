#!/usr/bin/env bash
# Insert rates of a molecule index beside the same inserts into a plain table without index:
#    bench/sql/insert_bench.sh FILE.smi [ROWS [WRITERS [SECONDS [PARTS]]]]
# FILE.smi holds SMILES (optionally a tab and a name) per line; its lines are repeated up to ROWS (100000).
# The server is the one of the usual libpq variables (PGHOST, PGPORT, PGDATABASE, PGUSER); psql and pgbench
# must be on PATH. The extension must be installed (or its functions on the search path). Works in its own
# schema zelto_insert_bench, dropped at the start and left for a look afterwards. Prints rows per second;
# not a test.
#   1. single-row autocommit inserts (pgbench, one connection, SECONDS each, default 10) into an empty
#      indexed table and into one whose index holds ROWS structures, each beside the plain table in ROUNDS
#      (default 3) rounds on fresh tables, indexed and plain in turn: every round's rates and ratio, then
#      the medians (the machine's load moves single rounds by more than the differences looked for);
#   2. INSERT ... SELECT and COPY FROM of ROWS rows into an empty indexed table, and CREATE INDEX over the
#      same rows, in ROUNDS rounds (the build first in every other one), then the medians, and the medians of
#      each round's ratios to its build;
#   3. WRITERS (default 8) connections inserting single rows at once, and one connection alone; what the
#      indexed writers wait for (pg_stat_activity sampled every 0.1 s; the queue of single-row writers in
#      front of the index's writers' lock shows as Extension:Extension, the writers' lock as Lock:page); then
#      one connection's single-row inserts while another stores ROWS rows by INSERT ... SELECT into the same
#      index: their latency during the batch;
#   4. when pg_waldump is on PATH and the server's data directory can be read (a private cluster): the
#      write-ahead log of 1500 single-row inserts into the index of ROWS and into the plain table, records
#      and bytes per insert by resource manager, right after a checkpoint and in the next 1500;
#   5. when the other cartridge's extension is installed (Debian postgresql-15-rdkit; THEIRS=no skips it): the
#      single-row rounds of 1 into its GiST index on the same server and rows, for comparison only.
# PARTS "single" runs only parts 1, 3 and 5, "bulk" only part 2, "profile" part 2 with the core's profiling
# timers of each statement printed after it, and "perf" part 2 with the backend thread of each indexed
# statement sampled by perf (as root, the server on this host): the samples outside the chemistry (the
# database layer, the server, the C library, the kernel) per sample inside it, which the machine's load moves
# much less than the times, and the symbols that take most of them. ZELTO_INDEX_OPTIONS (e.g. "nthreads =
# 15") goes into the WITH clause of every index, whose inserts then run with it as its build does.
set -euo pipefail
file=${1:?usage: $0 FILE.smi [ROWS [WRITERS [SECONDS]]]}
rows=${2:-100000}
writers=${3:-8}
seconds=${4:-10}
parts=${5:-all}
rounds=${ROUNDS:-3}
with=${ZELTO_INDEX_OPTIONS:+ WITH ($ZELTO_INDEX_OPTIONS)}
work=$(mktemp -d /tmp/zelto_insert_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod -R a+rX "$work"

# bench_insert_rows and bench_their_extension, with this script's own q below
# shellcheck source=bench_server.sh
. "$(dirname "$0")/bench_server.sh"
bindir=$(pg_config --bindir 2>/dev/null || echo /usr/lib/postgresql/15/bin)
q() { psql -X -q -At -v ON_ERROR_STOP=1 -c "SET client_min_messages = error" -c "SET search_path = zelto_insert_bench, public, zelto" "$@"; }

q -c "DROP SCHEMA IF EXISTS zelto_insert_bench CASCADE" -c "CREATE SCHEMA zelto_insert_bench" \
  -c "DO \$\$ BEGIN IF to_regproc('getversion') IS NULL THEN CREATE EXTENSION zelto; END IF; END \$\$"
bench_insert_rows "$file" "$rows"

# One insert per transaction, a random source row each.
cat >"$work/ins_indexed.sql" <<'EOF'
\set r random(1, :distinct)
INSERT INTO zelto_insert_bench.target SELECT m FROM zelto_insert_bench.src WHERE id = :r;
EOF
sed 's/\.target/.plain/' "$work/ins_indexed.sql" >"$work/ins_plain.sql"
rate() { # clients, script: rows per second of pgbench over the run
  # the other cartridge's functions live in this script's schema
  PGOPTIONS="${PGOPTIONS:-} -c search_path=zelto_insert_bench,public" \
    pgbench -n -c "$1" -j "$1" -T "$seconds" -D distinct="$distinct" -f "$2" 2>/dev/null |
    awk '/^tps/ {printf "%d", $3}'
}
indexed=$work/ins_indexed.sql theirs=0
fresh() { # the target tables: target indexed (empty or holding the big rows), plain without index
  if [ "$theirs" = 1 ]; then
    # the other cartridge: its molecule column with its GiST index
    q -c "DROP TABLE IF EXISTS target, plain" -c "CREATE TABLE target (m mol)" -c "CREATE TABLE plain (m text)"
    if [ "$1" = full ]; then
      q -c "INSERT INTO target SELECT mol_from_smiles(m::cstring) FROM big" -c "INSERT INTO plain SELECT m FROM big"
    fi
    q -c "CREATE INDEX target_idx ON target USING gist (m)"
    return
  fi
  q -c "DROP TABLE IF EXISTS target, plain" -c "CREATE TABLE target (m text)" -c "CREATE TABLE plain (m text)"
  if [ "$1" = full ]; then q -c "INSERT INTO target SELECT m FROM big" -c "INSERT INTO plain SELECT m FROM big"; fi
  q -c "CREATE INDEX target_idx ON target USING zelto (m)$with"
}
row() { printf "%-46s %12s %12s %8s\n" "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; } # rounded, two places: bc's scale truncates
waits() { # file: counts of the wait events (or "running") of the benchmark's connections, sampled every 0.1 s
          # while the writers run
  local i
  sleep 1
  for i in $(seq 1 $((seconds * 10 - 20))); do
    q -c "SELECT coalesce(wait_event_type || ':' || wait_event, 'running') FROM pg_stat_activity
          WHERE application_name = 'pgbench' AND state = 'active'"
    sleep 0.1
  done | sort | uniq -c >"$1"
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mid() { printf "%.${2:-0}f" "$(echo "$1" | median)"; } # values, decimals: their median, rounded

if [ "$parts" = all ] || [ "$parts" = single ]; then
single() { # label, empty|full: the rounds and their medians; leaves the full tables and the medians in a, b
  local i x y rt as="" bs="" rs=""
  for i in $(seq 1 "$rounds"); do
    fresh "$2"
    # the order turns every round, so that a drift of the machine falls on both sides
    if [ $((i % 2)) = 1 ]; then x=$(rate 1 "$indexed"); y=$(rate 1 "$work/ins_plain.sql")
    else y=$(rate 1 "$work/ins_plain.sql"); x=$(rate 1 "$indexed"); fi
    rt=$(ratio "$y" "$x")
    row "   round $i" "$x" "$y" "$rt"
    as="$as $x" bs="$bs $y" rs="$rs $rt"
  done
  a=$(mid "$as") b=$(mid "$bs")
  row "$1 (medians)" "$a" "$b" "$(mid "$rs" 2)"
}
row "rows per second" indexed plain ratio
single "single-row inserts, empty index" empty
single "single-row inserts, index of $rows" full
one=$a one_plain=$b
rate "$writers" "$work/ins_indexed.sql" >"$work/writers.txt" &
waits "$work/waits.txt"
wait
a=$(cat "$work/writers.txt"); b=$(rate "$writers" "$work/ins_plain.sql")
row "$writers writers, index of $rows" "$a" "$b" "$(ratio "$b" "$a")"
row "$writers writers / one writer" "$(ratio "$a" "$one")" "$(ratio "$b" "$one_plain")" ""
echo "what the $writers indexed writers were doing, of $(awk '{n += $1} END {print n + 0}' "$work/waits.txt") samples:"
sort -rn "$work/waits.txt" | head -6 | awk '{printf "   %-40s %6d\n", $2, $1}'

# One single-row writer while another connection stores ROWS rows into the same index by INSERT ... SELECT:
# how long its inserts took, as the batch holds the index's writers' lock for the page writes of each of its
# commits (and of a new section). pgbench runs in short runs until the batch is done, each logging every
# insert; the inserts that ended while the batch ran count.
fresh full
rm -f "$work"/pgbench_log.* "$work/batch.done"
(
  cd "$work"
  while [ ! -f "$work/batch.done" ]; do
    pgbench -n -c 1 -j 1 -T 2 -D distinct="$distinct" -l -f "$work/ins_indexed.sql" >/dev/null 2>&1 || break
  done
) &
sleep 3
t0=$(date +%s.%N)
q -c "INSERT INTO target SELECT m FROM big"
t1=$(date +%s.%N)
touch "$work/batch.done"
wait
# a log line: client, transaction, latency (us), script, end (s and us since the epoch)
awk -v s="$t0" -v e="$t1" '{ t = $5 + $6 / 1e6; if (t >= s && t <= e) print $3 }' "$work"/pgbench_log.* | sort -n >"$work/beside.txt"
awk -v secs="$(awk -v s="$t0" -v e="$t1" 'BEGIN { printf "%.1f", e - s }')" -v rows="$rows" '
  { v[NR] = $1; if ($1 > 10000) ten++; if ($1 > 20000) twenty++ }
  END { if (NR == 0) { print "one writer beside INSERT ... SELECT: no insert ended during the batch"; exit }
        printf "one writer beside INSERT ... SELECT of %d rows (%s s): %d inserts, latency median %.1f ms, 99th percentile %.1f ms, max %.1f ms; over 10 ms %d, over 20 ms %d\n",
               rows, secs, NR, v[int(NR / 2) + 1] / 1000, v[int(NR * 0.99) + 1] / 1000, v[NR] / 1000, ten, twenty }' "$work/beside.txt"

fi

wal() { # table: records and bytes per insert of 1500 single-row inserts, by resource manager, right after a
          # checkpoint (every page's first change after it is logged whole) and then 1500 more
  local n=1500 from to when k
  for k in 1 2; do
    for i in $(seq $n); do
      echo "INSERT INTO zelto_insert_bench.$1 SELECT m FROM zelto_insert_bench.src WHERE id = $(((i * 7919 * k) % distinct + 1));"
    done >"$work/wal.sql"
    when="right after a checkpoint"
    if [ $k = 1 ]; then q -c "CHECKPOINT"; else when="in the next $n"; fi
    from=$(q -c "SELECT pg_current_wal_insert_lsn()")
    psql -X -q -f "$work/wal.sql" >/dev/null 2>&1
    to=$(q -c "SELECT pg_current_wal_insert_lsn()")
    echo "WAL of a single-row insert into $1, $when: $(q -c "SELECT round(pg_wal_lsn_diff('$to', '$from') / $n)") bytes"
    { pg_waldump -p "$wal_dir" -s "$from" -e "$to" --stats 2>/dev/null || true; } |
      awk -v n=$n '{gsub(/\([^)]*\)/, "")} NR > 3 && $1 != "Total" && $2 + 0 > 0 {printf "   %-12s %6.2f records %7.0f bytes\n", $1, $2 / n, $5 / n}'
  done
}
wal_dir=$(q -c "SHOW data_directory")/pg_wal
if [ "$parts" = all ] && command -v pg_waldump >/dev/null && [ -r "$wal_dir" ]; then
  wal target
  wal plain
fi

# The other cartridge's GiST index on the same server and rows, when its extension is installed (THEIRS=no
# skips it): the same single-row rounds, for comparison only. Its tables replace ours, so it comes after the
# parts that use them.
if [ "$parts" = all ] || [ "$parts" = single ]; then
  if [ "${THEIRS:-yes}" != no ] && bench_their_extension 2>/dev/null; then
    sed 's/SELECT m FROM/SELECT mol_from_smiles(m::cstring) FROM/' "$work/ins_indexed.sql" >"$work/ins_theirs.sql"
    indexed=$work/ins_theirs.sql theirs=1
    row "the other cartridge's GiST index" "" "" ""
    single "single-row inserts, empty index" empty
    single "single-row inserts, index of $rows" full
    indexed=$work/ins_indexed.sql theirs=0
  fi
  [ "$parts" != single ] || exit 0
fi

# The second part prints, beside the rates, the CPU seconds of the backend's own thread during the indexed statement
# (from /proc, when the server runs on this host): with the default nthreads 0 (no workers) nearly all of it,
# with more the part that is not spread over the workers. The shared machine moves wall times far more.
sampled_report() { # the perf samples of the last sampled statement: outside the chemistry per sample inside it
  perf report -i "$work/perf.data" --no-children --sort dso,sym -F sample,dso,sym 2>/dev/null | grep -v '^#' | grep -v '^$' |
    awk '{ n = $1; dso = $2; $1 = ""; $2 = ""
           if (dso == "zelto.so" && $0 !~ /ZeltoPg|NavloPg|TekroPg|zeltoPg|anonymous namespace\)::(compact|wanted)/) chem += n
           else { other += n; by[dso " " $0] += n } }
         END { if (chem == 0) exit
               printf "   samples outside the chemistry per sample inside it: %.3f; most of them:\n", other / chem
               k = 0; for (s in by) list[k++] = s
               for (i = 0; i < k; i++) for (j = i + 1; j < k; j++) if (by[list[j]] > by[list[i]]) { t = list[i]; list[i] = list[j]; list[j] = t }
               for (i = 0; i < k && i < 8; i++) printf "   %7.4f %s\n", by[list[i]] / chem, list[i] }' || true
}
timed() { # statement: seconds and the backend thread's CPU seconds (the profiling timers go to stderr with PARTS profile)
  local cpu="awk '{ print \$14 + \$15 }' /proc/\$PID/task/\$PID/stat 2>/dev/null"
  rm -f "$work/cpu0" "$work/cpu1"
  {
    echo "SET client_min_messages = error;"
    echo "SET search_path = zelto_insert_bench, public, zelto;"
    echo "SELECT pg_backend_pid() AS pid \\gset"
    echo "\\setenv PID :pid"
    if [ "$parts" = profile ]; then echo "SELECT _reset_profiling_info();"; fi
    echo "\\! $cpu > $work/cpu0"
    if [ "${2:-}" = sampled ]; then
      echo "\\! perf record -q -t \$PID -o $work/perf.data >/dev/null 2>&1 & echo \$! > $work/perf.pid; sleep 1"
    fi
    echo "\\timing on"
    case $1 in \\*) echo "$1" ;; *) echo "$1;" ;; esac
    echo "\\timing off"
    echo "\\! $cpu > $work/cpu1"
    if [ "${2:-}" = sampled ]; then
      echo "\\! kill -INT \$(cat $work/perf.pid); while kill -0 \$(cat $work/perf.pid) 2>/dev/null; do sleep 0.2; done"
    fi
    if [ "$parts" = profile ]; then echo "SELECT _get_profiling_info();"; fi
  } >"$work/timed.sql"
  psql -X -q -At -v ON_ERROR_STOP=1 -f "$work/timed.sql" >"$work/timed.txt"
  if [ "$parts" = profile ]; then grep -v '^Time:' "$work/timed.txt" | grep -v '^$' >&2 || true; fi
  if [ "${2:-}" = sampled ]; then sampled_report >"$work/sampled.txt"; fi
  awk -v b="$(cat "$work/cpu0" 2>/dev/null)" -v a="$(cat "$work/cpu1" 2>/dev/null)" -v k="$(getconf CLK_TCK)" '/^Time:/ {
      if (b != "" && a != "") printf "%.3f %.2f", $2 / 1000, (a - b) / k; else printf "%.3f -", $2 / 1000; exit }' "$work/timed.txt"
}
sample=""
if [ "$parts" = perf ]; then sample=sampled; fi
sampled() { if [ -n "$sample" ]; then cat "$work/sampled.txt" 2>/dev/null || true; fi; }
q -c "\\copy big TO '$work/big.txt' WITH (FORMAT csv, DELIMITER E'\\x02', QUOTE E'\\x01')"
copy="FROM '$work/big.txt' WITH (FORMAT csv, DELIMITER E'\\x02', QUOTE E'\\x01')"
bulk() { # insert|copy|build: one statement of ROWS rows, its row, and its rate in r
  local a ac b bc
  q -c "DROP TABLE IF EXISTS built"
  fresh empty
  case $1 in
  insert | copy)
    # the statement for a table TABLE
    local label="INSERT ... SELECT of $rows rows" into="INSERT INTO TABLE SELECT m FROM big"
    if [ "$1" = copy ]; then label="COPY of $rows rows" into="\\copy TABLE $copy"; fi
    read -r a ac <<<"$(timed "${into/TABLE/target}" "$sample")"; read -r b bc <<<"$(timed "${into/TABLE/plain}")"
    r=$(echo "$rows / $a" | bc)
    row "   $label" "$r ($ac)" "$(echo "$rows / $b" | bc)" "$(ratio "$a" "$b")" ;;
  build)
    q -c "CREATE TABLE built AS SELECT m FROM big"
    read -r a ac <<<"$(timed "CREATE INDEX built_idx ON built USING zelto (m)$with" "$sample")"
    r=$(echo "$rows / $a" | bc)
    row "   CREATE INDEX over the same rows" "$r ($ac)" "" "" ;;
  esac
  sampled
  local idx=target_idx n
  if [ "$1" = build ]; then idx=built_idx; fi
  n=$(q -c "SELECT getindexstructurescount('$idx'::regclass)")
  [ "$n" = "$rows" ] || echo "   the index holds $n structures, not $rows"
}
row "bulk rows per second (backend CPU s)" indexed plain ratio
ins="" cop="" bui="" insr="" copr=""
for i in $(seq 1 "$rounds"); do
  echo "round $i"
  # the build goes first every other round: the first statement after the single rows should not always be
  # the same one
  if [ $((i % 2)) = 0 ]; then bulk build; bui="$bui $r"; fi
  bulk insert; ins="$ins $r" ri=$r
  bulk copy; cop="$cop $r" rc=$r
  if [ $((i % 2)) = 1 ]; then bulk build; bui="$bui $r"; fi
  insr="$insr $(ratio "$ri" "$r")" copr="$copr $(ratio "$rc" "$r")"
done
a=$(mid "$ins") b=$(mid "$cop") c=$(mid "$bui")
row "medians: INSERT ... SELECT, COPY, CREATE INDEX" "$a" "$b" "$c"
row "INSERT ... SELECT / CREATE INDEX, COPY / CREATE INDEX" "$(ratio "$a" "$c")" "$(ratio "$b" "$c")" ""
# each round's statements ran next to each other: the ratios within rounds move less with the machine's load
row "   the same, medians of the rounds' ratios" "$(mid "$insr" 2)" "$(mid "$copr" 2)" ""
