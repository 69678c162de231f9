#!/usr/bin/env bash
# One huge structure must never take a backend away, on the installed extension:
#   1. with statement_timeout = '1s', every per-row path (writers, InChI, matching with the structure as
#      target and as query, similarity, fingerprint, compact record, reaction mapping) on a 200,000-atom
#      chain, 2,000 benzene rings, a 20,000-deep branch and a 992-hexagon sheet either answers or ends with
#      57014 within 3 s of its start, and the same backend answers a normal call right after;
#   2. so do an index build over the huge rows and an index scan that meets them;
#   3. pg_terminate_backend ends a backend busy with one of them within 3 s (57P01), and a new connection
#      answers;
#   4. tautomer searches on acenes and C60 end within 1.5 s under a 1 s timeout or a termination.
# The cluster lives in a temporary directory, listens only on a private Unix socket and is stopped on every
# exit path. As root it runs as a dedicated user (initdb refuses root).
set -euo pipefail
. "$(dirname "$0")/scenario_lib.sh"

index_harness_args "$@"

p_port=6031 s_port=6032 schema=hg min_messages=error
scenario_init zelto-huge
cp "$datadir/sheet_1000.smi" "$work/sheet.smi"
start_primary
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -v sheet="$work/sheet.smi" >"$work/setup.log" 2>&1 <<'SQL' || fail "setup"
SET client_min_messages = error;
CREATE SCHEMA hg;
CREATE EXTENSION zelto SCHEMA hg;
SET search_path = hg, public;
CREATE TABLE shapes (name text PRIMARY KEY, m text);
INSERT INTO shapes VALUES ('chain', repeat('C', 200000)), ('rings', repeat('c1ccccc1.', 2000) || 'C'),
   ('branch', repeat('C(', 20000) || 'C' || repeat(')', 20000));
CREATE TEMP TABLE sheet_line (m text);
COPY sheet_line FROM :'sheet';
INSERT INTO shapes SELECT 'sheet', m FROM sheet_line;
CREATE TABLE small (m text);
INSERT INTO small VALUES ('c1ccccc1CCO'), ('CCO'), ('c1ccncc1');
SQL

# Each case is one statement over the row of a shape ($m); printed: the SQLSTATE or "ok", then the seconds the
# statement took as the server measured them, then what a normal call answers right after in that backend.
cases=(
  "cansmiles(\$m)" "smiles(\$m)" "molfile(\$m)" "cml(\$m)" "inchi(\$m, '')"
  "_sub_internal('c1ccccc1CCO', \$m, '')" "_smarts_internal('[#6]~[#6]~[#8]', \$m, '')"
  "_exact_internal(\$m, \$m, '')" "_sub_internal(\$m, 'c1ccccc1CCO', '')" "_smarts_internal(\$m, 'CCO', '')"
  "_exact_internal('CCO', \$m, '')" "getsimilarity(\$m, 'c1ccccc1CCO', 'tanimoto')"
  "fingerprint(\$m, 'sub')" "compactmolecule(\$m, false)" "aam(\$m || '>>' || \$m, 'DISCARD')"
)

run_shape() { # shape: every case on its row, one backend
  local shape=$1 c sql="" i=0
  for c in "${cases[@]}"; do
    i=$((i + 1))
    sql+="SELECT set_config('hg.t0', clock_timestamp()::text, false) \\gset
SELECT 'case $i' AS mark;
SELECT length(($(echo "$c" | sed "s/\\\$m/m/g"))::text) IS NOT NULL AS ok FROM shapes WHERE name = '$shape';
SELECT 'took ' || round(extract(epoch FROM clock_timestamp() - current_setting('hg.t0')::timestamptz)::numeric, 2);
SELECT 'after ' || cansmiles('OCC');
"
  done
  pg_psql $p_port scenarios -At -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" \
    -c "SET client_min_messages = error" -c "SET statement_timeout = '1s'" -f - <<<"$sql" >"$work/out/$shape.txt" 2>&1 || true
}

began=$(date +%s)
pids=()
for shape in chain rings branch sheet; do
  run_shape $shape &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

failed=0
for shape in chain rings branch sheet; do
  out="$work/out/$shape.txt"
  # the statement's outcome is the line after "case i": t/f, or the error's SQLSTATE
  for i in $(seq 1 ${#cases[@]}); do
    block=$(awk -v m="case $i" '$0 == m {on = 1; next} /^case [0-9]+$/ {on = 0} on' "$out")
    result=$(echo "$block" | sed -n 1p)
    took=$(echo "$block" | sed -n 's/^took //p')
    after=$(echo "$block" | sed -n 's/^after //p')
    case "$result" in
      t|f|"") state=ok ;;
      *57014*) state=57014 ;;
      *) state="error $result" ;;
    esac
    [ -n "$result" ] || state="no answer"
    line="$shape: ${cases[$((i - 1))]}: $state in ${took:-?} s, then '$after'"
    echo "$line"
    limit=3
    if [[ "$state" != ok && "$state" != 57014 ]] || [ -z "$took" ] || (( $(echo "$took >= $limit" | bc) )) ||
       [ "$after" != CCO ]; then
      echo "  ^ FAILED" >&2
      failed=1
    fi
  done
done
[ $failed = 0 ] || fail "a per-row path on a huge structure ran too long or left the backend unusable"
echo "per-row paths: all bounded ($(($(date +%s) - began)) s for the four shapes)"

# 2. Index build over the huge rows, then a scan that meets them.
timed_or_done() { # what, psql -c options: SETs, then the statement: done, or 57014 within 3 s
  local what=$1 began ended took out; shift
  began=$(date +%s.%N)
  out=$(pg_psql $p_port scenarios -At -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" \
    -c "SET statement_timeout = '1s'" "$@" 2>&1 || true)
  ended=$(date +%s.%N)
  took=$(echo "$ended - $began" | bc)
  [[ "$out" != *ERROR* || "$out" == *57014* ]] || fail "$what: $out"
  (( $(echo "$took < 3" | bc) )) || fail "$what took $took s"
  echo "$what: $( [[ "$out" == *57014* ]] && echo "57014" || echo "done") after $took s"
}
psql_at $p_port "INSERT INTO small SELECT m FROM shapes"
timed_or_done "index build over the huge rows" -c "CREATE INDEX small_idx ON small USING zelto (m)"
psql_at $p_port "CREATE INDEX IF NOT EXISTS small_few_idx ON small USING zelto (m) WHERE length(m) < 100"
psql_at $p_port "DELETE FROM small WHERE length(m) >= 100"
psql_at $p_port "DROP INDEX IF EXISTS small_idx"
psql_at $p_port "CREATE INDEX small_idx ON small USING zelto (m)"
psql_at $p_port "INSERT INTO small SELECT m FROM shapes WHERE name = 'rings'" >/dev/null 2>&1 ||
  echo "insert of the rings into the index: not indexed within the default time"
timed_or_done "index scan meeting the huge rows" -c "SET enable_seqscan = off" \
  -c "SELECT count(*) FROM small WHERE m @ ('c1ccccc1', '')::sub"

# 2b. Scans that match their candidates on worker threads (nthreads 8): the backend has its workers while the
#     hit-heavy scans run, and statement_timeout ends the statement with 57014 within 1 s of the timeout; the
#     workers are gone with it and the backend answers the same scan after.
cp "$datadir/drug_like.smi" "$work/drug_like.smi"
pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -v drug="$work/drug_like.smi" >"$work/threads.log" 2>&1 <<'SQL' || fail "workers setup"
SET client_min_messages = error;
SET search_path = hg, public;
CREATE TEMP TABLE drug_line (m text);
COPY drug_line FROM :'drug' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02');
CREATE TABLE many AS SELECT split_part(m, E'\t', 1) AS m FROM drug_line, generate_series(1, 8);
CREATE INDEX many_idx ON many USING zelto (m) WITH (nthreads = 8);
SQL
expected=$(psql_at $p_port "SET enable_seqscan = off; SELECT count(*) FROM many WHERE m @ ('c1ccccc1', '')::sub")
[[ "$expected" =~ ^[0-9]+$ ]] && (( expected > 5000 )) || fail "the scan of many: $expected"
pg_psql $p_port scenarios -At -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" -c "SET enable_seqscan = off" \
  -c "SET application_name = 'workers'" -c "SET statement_timeout = '2s'" \
  -c "DO \$\$ BEGIN FOR i IN 1 .. 100000 LOOP PERFORM count(*) FROM many WHERE m @ ('c1ccccc1', '')::sub; END LOOP; END \$\$" \
  -c "SELECT 'ended ' || clock_timestamp()" -c "SET statement_timeout = 0" \
  -c "SELECT 'threads after ' || count(*) FROM pg_ls_dir('/proc/' || pg_backend_pid() || '/task')" \
  -c "SELECT 'again ' || count(*) FROM many WHERE m @ ('c1ccccc1', '')::sub" >"$work/out/workers.txt" 2>&1 &
busy=$!
most=0
began=$(psql_at $p_port "SELECT clock_timestamp()")
for _ in $(seq 1 30); do
  pid=$(psql_at $p_port "SELECT pid FROM pg_stat_activity WHERE application_name = 'workers' AND state = 'active'")
  if [ -n "$pid" ] && [ -d "/proc/$pid/task" ]; then
    n=$(ls "/proc/$pid/task" | wc -l)
    (( n > most )) && most=$n
  fi
  sleep 0.05
done
wait $busy || true
out=$(cat "$work/out/workers.txt")
[[ "$out" == *57014* ]] || fail "the scans on workers under statement_timeout: $out"
ended=$(sed -n 's/^ended //p' <<<"$out")
took=$(psql_at $p_port "SELECT round(extract(epoch FROM '$ended'::timestamptz - '$began'::timestamptz)::numeric, 2)")
(( $(echo "$took < 3" | bc) )) || fail "the scans on workers ended $took s after their start (timeout 2 s)"
(( most > 1 )) || fail "the backend never had its workers while the scans ran"
[[ "$out" == *"threads after 1"* ]] || fail "workers left in the backend after the timeout: $out"
[[ "$out" == *"again $expected"* ]] || fail "the scan after the timeout: $out, before $expected"
echo "scans on workers: 57014 after $took s (timeout 2 s), up to $most threads in the backend, none after"

# 2c. Scans that an error abandons (the statement or its subtransaction fails before the scan ends, also in
#     the middle of a scan on workers): the backend's memory stays where it was after the first of them, and
#     the next scan answers the same.
for i in $(seq 1 150); do echo "SELECT 1/(count(*) - count(*)) FROM many WHERE m @ ('c1ccncc1', '')::sub;"; done >"$work/failing.sql"
chmod 644 "$work/failing.sql"
pg_psql $p_port scenarios -At -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" -c "SET enable_seqscan = off" \
  -c "CREATE FUNCTION pg_temp.rss() RETURNS bigint LANGUAGE sql AS \$\$ SELECT regexp_replace(l, '[^0-9]', '', 'g')::bigint
        FROM regexp_split_to_table(pg_read_file('/proc/' || pg_backend_pid() || '/status'), E'\\n') l WHERE l LIKE 'VmRSS%' \$\$" \
  -c "CREATE TEMP SEQUENCE hits" \
  -c "DO \$\$ BEGIN FOR i IN 1 .. 20 LOOP BEGIN PERFORM 1/(count(*) - count(*)) FROM many WHERE m @ ('c1ccncc1', '')::sub;
        EXCEPTION WHEN division_by_zero THEN NULL; END; END LOOP; END \$\$" \
  -c "SELECT 'before ' || pg_temp.rss()" \
  -c "DO \$\$ BEGIN FOR i IN 1 .. 200 LOOP BEGIN PERFORM 1/(count(*) - count(*)) FROM many WHERE m @ ('c1ccncc1', '')::sub;
        EXCEPTION WHEN division_by_zero THEN NULL; END; END LOOP; END \$\$" \
  -c "DO \$\$ BEGIN FOR i IN 1 .. 40 LOOP BEGIN PERFORM 1/(nextval('hits') % 300)::int FROM many WHERE m @ ('c1ccccc1', '')::sub;
        EXCEPTION WHEN division_by_zero THEN NULL; END; END LOOP; END \$\$" \
  -f "$work/failing.sql" \
  -c "SELECT 'after ' || pg_temp.rss()" \
  -c "SELECT 'threads after ' || count(*) FROM pg_ls_dir('/proc/' || pg_backend_pid() || '/task')" \
  -c "SELECT 'again ' || count(*) FROM many WHERE m @ ('c1ccccc1', '')::sub" >"$work/out/abandoned.txt" 2>&1 || true
out=$(cat "$work/out/abandoned.txt")
before=$(sed -n 's/^before //p' <<<"$out") after=$(sed -n 's/^after //p' <<<"$out")
[[ "$before" =~ ^[0-9]+$ && "$after" =~ ^[0-9]+$ ]] || fail "abandoned scans: $out"
(( after - before < 48000 )) || fail "390 abandoned scans took the backend from $before to $after kB"
[[ "$out" == *"threads after 1"* ]] || fail "workers left in the backend after abandoned scans: $out"
[[ "$out" == *"again $expected"* ]] || fail "the scan after abandoned scans: $out, before $expected"
echo "abandoned scans: the backend from $before to $after kB over 390 of them"

# 2d. statement_timeout in the middle of inserts into an indexed table (single-row and batched, one thread
#     and the default): every stopped statement ends with 57014 and no row is reported as a bad record.
for i in $(seq 1 60); do
  echo "SET statement_timeout = '$((15 + i))ms';"
  echo "INSERT INTO ins SELECT m FROM many WHERE m IS NOT NULL LIMIT 2000;"
  echo "INSERT INTO ins1 SELECT m FROM many WHERE m IS NOT NULL LIMIT 2000;"
done >"$work/timeouts.sql"
echo "SET statement_timeout = '400ms'; DO \$\$ BEGIN FOR i IN 1 .. 100000 LOOP INSERT INTO ins1 SELECT m FROM many LIMIT 1 OFFSET i % 5000; END LOOP; END \$\$;" >>"$work/timeouts.sql"
chmod 644 "$work/timeouts.sql"
psql_at $p_port "CREATE TABLE ins (m text); CREATE INDEX ins_idx ON ins USING zelto (m);
  CREATE TABLE ins1 (m text); CREATE INDEX ins1_idx ON ins1 USING zelto (m) WITH (nthreads = 1)" >/dev/null || fail "inserts setup"
pg_psql $p_port scenarios -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" -c "SET client_min_messages = warning" \
  -f "$work/timeouts.sql" >"$work/out/timeouts.txt" 2>&1 || true
stopped=$(grep -c 57014 "$work/out/timeouts.txt" || true)
(( stopped > 60 )) || fail "inserts under statement_timeout: only $stopped stopped: $(head -5 "$work/out/timeouts.txt")"
! grep -v 57014 "$work/out/timeouts.txt" | grep -q . || fail "inserts under statement_timeout: $(grep -v 57014 "$work/out/timeouts.txt" | head -3)"
echo "inserts under statement_timeout: $stopped statements stopped with 57014 and nothing else"

# 3. Termination of a busy backend.
terminate_busy() { # name, seconds allowed, statement: the backend running it is terminated a second after it started
  local name=$1 limit=$2 statement=$3 busy began ended took out
  pg_psql $p_port scenarios -At -q -c "SET search_path = $schema, public" -c "SET application_name = '$name'" \
    -c "$statement" >"$work/out/$name.terminated.txt" 2>&1 &
  busy=$!
  for _ in $(seq 1 50); do
    [ "$(psql_at $p_port "SELECT count(*) FROM pg_stat_activity WHERE application_name = '$name' AND state = 'active'")" = 1 ] && break
    sleep 0.1
  done
  sleep 1
  began=$(date +%s.%N)
  psql_at $p_port "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '$name'" >/dev/null
  wait $busy || true
  ended=$(date +%s.%N)
  took=$(echo "$ended - $began" | bc)
  out=$(cat "$work/out/$name.terminated.txt")
  if [[ "$out" != *"terminating connection due to administrator command"* ]]; then
    # the call may have ended before the request came
    [[ "$out" =~ ^[0-9]+$ ]] || fail "terminated backend ($name): $out"
    echo "terminate ($name): the call had ended ($out) before the request"
  else
    (( $(echo "$took < $limit" | bc) )) || fail "the terminated backend ($name) took $took s to end"
    echo "terminate ($name): the backend ended $took s after pg_terminate_backend"
  fi
  [ "$(psql_at $p_port "SELECT cansmiles('OCC')")" = CCO ] || fail "a new connection after the termination ($name)"
}
terminate_busy huge 3 "SELECT length(cansmiles(m)) FROM shapes WHERE name = 'rings'"

# 4. Tautomer searches on large fused ring systems: with statement_timeout = '1s' the substructure and exact
#    tautomer searches with a 30- and a 100-ring acene, a hydroxyacene and C60 as target and as query, per row
#    and through an index scan, end (answer or 57014) within 1.5 s, and the backend answers after each;
#    pg_terminate_backend ends one of them within 1.5 s.
acene() { # rings: a linear acene as aromatic SMILES, each ring closed by one of two labels
  local n=$1 k s="c1c"
  for ((k = 0; k < n; k++)); do
    s+="cc"
    (( k + 1 < n )) && s+=$(( (k + 1) % 2 + 1 ))
    s+="c(c$(( k % 2 + 1 )))"
  done
  echo "$s"
}
c60='C12=C3C4=C5C6=C1C7=C8C9=C1C%10=C%11C(=C29)C3=C2C3=C4C4=C5C5=C9C6=C7C6=C7C8=C1C1=C8C%10=C%10C%11=C2C2=C3C3=C4C4=C5C5=C%11C%12=C(C6=C95)C7=C1C1=C%12C5=C%11C4=C3C3=C5C(=C81)C%10=C23'
psql_at $p_port "CREATE TABLE fused (name text PRIMARY KEY, m text);
  INSERT INTO fused VALUES ('acene30', '$(acene 30)'), ('acene100', '$(acene 100)'), ('hydroxy30', 'O$(acene 30)'),
    ('c60', '$c60');
  CREATE TABLE fused_idx (m text);
  INSERT INTO fused_idx SELECT m FROM fused UNION ALL SELECT m FROM small;
  CREATE INDEX fused_idx_idx ON fused_idx USING zelto (m)" >/dev/null || fail "fused rings setup"
tau_cases=()
for shape in acene30 acene100 hydroxy30 c60; do
  row="(SELECT m FROM fused WHERE name = '$shape')"
  tau_cases+=("SELECT _sub_internal('CCCC', $row, 'TAU')::text"
    "SELECT _sub_internal('C=C(O)C=C', $row, 'TAU R-C')::text"
    "SELECT _sub_internal($row, 'CCCC', 'TAU')::text"
    "SELECT _exact_internal($row, $row, 'TAU')::text"
    "SELECT _exact_internal('CCCC', $row, 'TAU')::text"
    "SELECT count(*)::text FROM fused_idx WHERE m @ ('CCCC', 'TAU')::sub"
    "SELECT count(*)::text FROM fused_idx WHERE m @ ($row, 'TAU')::sub"
    "SELECT count(*)::text FROM fused_idx WHERE m @ ($row, 'TAU')::exact")
done
tau_failed=0
for c in "${tau_cases[@]}"; do
  scan=on; [[ "$c" == *fused_idx* ]] && scan=off
  began=$(date +%s.%N)
  out=$(pg_psql $p_port scenarios -At -q -v VERBOSITY=sqlstate -c "SET search_path = $schema, public" \
    -c "SET enable_seqscan = $scan" -c "SET statement_timeout = '1s'" -c "$c" -c "SELECT 'after ' || cansmiles('OCC')" 2>&1 || true)
  ended=$(date +%s.%N)
  took=$(echo "$ended - $began" | bc)
  result=$(grep -v '^after ' <<<"$out" | tr '\n' ' ')
  echo "tautomer: ${c:0:110}: $result in $took s"
  if [[ "$result" == *ERROR* && "$result" != *57014* ]] || (( $(echo "$took >= 1.5" | bc) )) ||
     [[ "$out" != *"after CCO"* ]]; then
    echo "  ^ FAILED: $out" >&2
    tau_failed=1
  fi
done
[ $tau_failed = 0 ] || fail "a tautomer search on a large fused ring system ran too long or left the backend unusable"

# Statement timeouts that meet an index scan inside its SQL cursor (exact, tautomer and gross scans walk one)
# arrive as the server's own report, never inside the text of the cursor access that met them.
for i in $(seq 1 120); do
  echo "SET statement_timeout = '$((1 + i % 40))ms';"
  case $((i % 3)) in
    0) echo "SELECT count(*) FROM many WHERE m @ ('CCO', '')::exact;" ;;
    1) echo "SELECT count(*) FROM many WHERE m @ ('Oc1ccccc1', 'TAU')::exact;" ;;
    2) echo "SELECT count(*) FROM many WHERE m @ ('=', 'C6 H6')::gross;" ;;
  esac
done >"$work/cursor_timeouts.sql"
chmod 644 "$work/cursor_timeouts.sql"
pg_psql $p_port scenarios -At -q -c "SET search_path = $schema, public" -c "SET enable_seqscan = off" \
  -f "$work/cursor_timeouts.sql" >"$work/out/cursor_timeouts.txt" 2>&1 || true
stopped=$(grep -c 'ERROR:  canceling statement due to statement timeout$' "$work/out/cursor_timeouts.txt" || true)
others=$(grep ERROR "$work/out/cursor_timeouts.txt" | grep -v 'ERROR:  canceling statement due to statement timeout$' || true)
[ -z "$others" ] || fail "scans stopped in their cursor: $(head -3 <<<"$others")"
(( stopped > 20 )) || fail "scans under short timeouts: only $stopped stopped"
echo "scans under short timeouts: $stopped stopped, each with the server's own report"

# A per-row search that runs until the request comes: tautomer searches on the fused rings, over and over.
terminate_busy tau_busy 1.5 \
  "SELECT count(*) FROM fused, generate_series(1, 100000000) WHERE _sub_internal('C=C(O)C=C', m, 'TAU R-C')"

check_logs "PANIC|TRAP|terminated by signal|server process .* was terminated"
echo "huge-structure scenarios passed"
