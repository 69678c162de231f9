# Sourced by the run_*_scenarios.sh harnesses: a throwaway primary with a streaming standby in a temporary
# directory, listening only on a private Unix socket and stopped on every exit path. As root the servers run
# as a dedicated user (initdb refuses root).
#
# The harness sets before calling these: bindir, outputdir, p_port, s_port, schema (its search_path head)
# and min_messages (its client_min_messages).

parse_args() { # "--option=variable ..." accepted, then the harness's arguments
  local options=$1 a var; shift
  while [ $# -gt 0 ]; do
    var=""
    for a in $options; do [ "$1" = "${a%%=*}" ] && var=${a#*=}; done
    [ -n "$var" ] || { echo "unknown argument $1" >&2; exit 2; }
    printf -v "$var" %s "$2"; shift 2
  done
}

require_installed_module() { # built module, pkglibdir: the extension the servers load must be this build
  if [ -n "$1" ] && [ -n "$2" ] && ! cmp -s "$1" "$2/zelto.so"; then
    echo "The built module differs from $2/zelto.so: install it first (cmake --install)." >&2
    exit 1
  fi
}

run_as=()
if [ "$(id -u)" = 0 ]; then
  test_user=zelto_test
  # another harness may create it at the same moment
  id "$test_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user" ||
    id "$test_user" >/dev/null
  run_as=(runuser -u "$test_user" --)
fi

scenario_init() { # temporary directory prefix
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  chmod 755 "$work"
  primary="$work/primary" standby="$work/standby" sock="$work/sock"
  mkdir -p "$sock" "$work/out"
  trap stop_all EXIT
  common=(-c "listen_addresses=''" -c "unix_socket_directories=$sock" -c fsync=off -c max_wal_senders=4
    -c wal_level=replica -c hot_standby=on -c log_min_messages=warning -c wal_retrieve_retry_interval=200ms)
}

stop_all() {
  for d in "$standby" "$primary"; do
    [ -f "$d/postmaster.pid" ] && "${run_as[@]}" "$bindir/pg_ctl" -D "$d" -m immediate -w stop >/dev/null 2>&1 || true
  done
  jobs -p | xargs -r kill 2>/dev/null || true
  mkdir -p "$outputdir"
  cp "$work"/*.log "$work"/out/* "$outputdir/" 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.log; do echo "--- $f (tail)" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

start() { # data dir, port, log, extra options
  local d=$1 port=$2 log=$3; shift 3
  "${run_as[@]}" "$bindir/pg_ctl" -D "$d" -l "$log" -w -t 60 -o "${common[*]} -c port=$port $*" start >/dev/null ||
    fail "server $d did not start"
}

stop_primary() { # shutdown mode
  local what=stop
  [ "$1" = immediate ] && what="immediate stop"
  "${run_as[@]}" "$bindir/pg_ctl" -D "$primary" -m "$1" -w stop >/dev/null || fail "$what"
}

pg_psql() { # port, database, further psql options
  local port=$1 db=$2; shift 2
  "${run_as[@]}" "$bindir/psql" -X -h "$sock" -p "$port" -U postgres -d "$db" "$@"
}

psql_at() { # port, SQL: one value per line
  pg_psql "$1" scenarios -At -q -v ON_ERROR_STOP=1 \
    -c "SET search_path = $schema, public" -c "SET client_min_messages = $min_messages" -c "$2"
}

start_primary() { # the files of the work directory are in place: initdb, start, CREATE DATABASE scenarios
  [ ${#run_as[@]} -gt 0 ] && chown -R "$test_user" "$work"
  "${run_as[@]}" "$bindir/initdb" -D "$primary" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 ||
    fail "initdb"
  start "$primary" $p_port "$work/primary.log" -c wal_consistency_checking=generic
  pg_psql $p_port postgres -q -v ON_ERROR_STOP=1 -c "CREATE DATABASE scenarios" >/dev/null
}

start_standby() { # replication slot
  "${run_as[@]}" "$bindir/pg_basebackup" -h "$sock" -p $p_port -U postgres -D "$standby" -R -X stream -c fast \
    -C -S "$1" >"$work/basebackup.log" 2>&1 || fail "pg_basebackup"
  start "$standby" $s_port "$work/standby.log"
}

crash_during() { # SQL, seconds: the SQL runs that long, then an immediate stop and a restart
  psql_at $p_port "$1" >/dev/null 2>&1 &
  local running=$!
  sleep "$2"
  stop_primary immediate
  wait $running 2>/dev/null || true
  start "$primary" $p_port "$work/primary.log"
}

wait_for_replay() { # the standby replays up to the primary's current flush position
  local target done_ i
  target=$(psql_at $p_port "SELECT pg_current_wal_flush_lsn()")
  for i in $(seq 1 300); do
    done_=$(psql_at $s_port "SELECT pg_last_wal_replay_lsn() >= '$target'::pg_lsn") || true
    [ "$done_" = t ] && break
    sleep 0.2
  done
  [ "$done_" = t ] || fail "the standby did not replay up to $target"
}

check_logs() { # pattern of problems the server logs must not show
  if grep -E "$1" "$work/primary.log" "$work/standby.log"; then
    fail "the server logs report problems"
  fi
}

# For the index harnesses, whose setup makes the table cases of search conditions on an indexed table.

index_harness_args() { # the harness's arguments; the extension must be installed from this build
  bindir="" module="" pkglibdir="" datadir="" outputdir="" testmodule=""
  parse_args "--bindir=bindir --module=module --pkglibdir=pkglibdir --datadir=datadir --outputdir=outputdir
    --test-module=testmodule" "$@"
  [ -n "$bindir" ] && [ -n "$datadir" ] && [ -n "$outputdir" ] || {
    echo "usage: $0 --bindir D --datadir D --outputdir D [--module F --pkglibdir D] [--test-module F]" >&2; exit 2; }
  require_installed_module "$module" "$pkglibdir"
}

crash_during_file() { # SQL file (statements run one by one, each committed), seconds, and more SQL files, each
                      # in a connection of its own at the same time: then an immediate stop and a restart
  local running=() file pid
  for file in "$1" "${@:3}"; do
    pg_psql $p_port scenarios -q -v ON_ERROR_STOP=1 -c "SET search_path = $schema, public" \
      -c "SET client_min_messages = $min_messages" -f "$file" >/dev/null 2>&1 &
    running+=($!)
  done
  sleep "$2"
  stop_primary immediate
  for pid in "${running[@]}"; do wait "$pid" 2>/dev/null || true; done
  start "$primary" $p_port "$work/primary.log"
}

verify_index() { # label, port, index, SQL counting the rows it should hold: the test module's consistency
                 # checks pass and the index counts exactly those rows
  local out counted
  out=$(psql_at "$2" "SELECT index_verify('$3')")
  [[ "$out" == ok* ]] || fail "$1: $3: $out"
  counted=$(psql_at "$2" "SELECT getindexstructurescount('$3'::regclass) || ' ' || ($4)")
  [ "${counted% *}" = "${counted#* }" ] || fail "$1: $3 counts ${counted% *} structures for ${counted#* } rows"
  echo "$1: $3 $out"
}

create_compare() { # indexed table with a column good: compare(cond) answers 'same' when the index gives the
                   # per-row functions' rows (those of the good rows)
  psql_at $p_port "CREATE FUNCTION compare(cond text) RETURNS text LANGUAGE plpgsql AS \$\$
DECLARE plan text; a tid[]; b tid[];
BEGIN
   EXECUTE 'EXPLAIN (COSTS OFF) SELECT ctid FROM $1 WHERE ' || cond INTO plan;
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM $1 WHERE ' || cond INTO a;
   PERFORM set_config('enable_indexscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE 'SELECT array_agg(ctid ORDER BY ctid) FROM $1 WHERE good AND (' || cond || ')' INTO b;
   PERFORM set_config('enable_indexscan', 'on', true);
   PERFORM set_config('enable_bitmapscan', 'on', true);
   RETURN CASE WHEN plan NOT LIKE 'Index Scan using %' THEN 'no index scan'
               WHEN a IS DISTINCT FROM b THEN format('different: %s by index, %s per row', cardinality(a), cardinality(b))
               ELSE 'same' END || ' ' || coalesce(cardinality(b), 0);
END \$\$" >/dev/null || fail "compare()"
}

same_answers() { # what answers, its port, what it is compared with, its database and further psql options
  local what=$1 port=$2 other=$3 mine theirs; shift 3
  theirs=$(psql_at $p_port "SELECT string_agg(compare(cond), ',' ORDER BY n) FROM cases")
  mine=$(pg_psql "$port" "$@" -At -q -c "SET search_path = $schema, public" -c "SET client_min_messages = $min_messages" \
    -c "SELECT string_agg(compare(cond), ',' ORDER BY n) FROM cases")
  [ "$theirs" = "$mine" ] || fail "$what answers $mine, $other $theirs"
}

check_all() { # label, port
  local out
  out=$(psql_at "$2" "SELECT n || ': ' || compare(cond) FROM cases ORDER BY n")
  if echo "$out" | grep -qv ': same'; then fail "$1: $out"; fi
  echo "$1: every kind answers as the per-row functions ($(echo "$out" | awk '{printf "%s ", $3}'))"
}

concurrent_writers() { # one SQL statement per connection, all on the primary at once
  local k=0 pids=() sql
  for sql in "$@"; do
    k=$((k + 1))
    psql_at $p_port "$sql" >"$work/out/writer$k.txt" 2>&1 &
    pids+=($!)
  done
  for k in $(seq 1 $#); do
    wait "${pids[k - 1]}" || fail "writer $k: $(cat "$work/out/writer$k.txt")"
  done
}

cancelled_build() { # CREATE INDEX: it shows progress, then stops soon after pg_cancel_backend
  local builder first second began ended took
  psql_at $p_port "$1" >"$work/out/build.txt" 2>&1 &
  builder=$!
  sleep 1
  first=$(psql_at $p_port "SELECT phase || ' ' || tuples_done FROM pg_stat_progress_create_index")
  sleep 1
  second=$(psql_at $p_port "SELECT phase || ' ' || tuples_done FROM pg_stat_progress_create_index")
  [[ "$first" == "building index: indexing table rows "* ]] || fail "progress shows '$first'"
  [ "${second##* }" -gt "${first##* }" ] || fail "tuples_done does not rise: $first, then $second"
  echo "progress: $first, then ${second##* }"
  began=$(date +%s.%N)
  psql_at $p_port "SELECT pg_cancel_backend(pid) FROM pg_stat_progress_create_index" >/dev/null
  wait $builder && fail "the cancelled build ended normally"
  ended=$(date +%s.%N)
  grep -q "canceling statement due to user request" "$work/out/build.txt" || fail "cancelled build: $(cat "$work/out/build.txt")"
  took=$(echo "$ended - $began" | bc)
  (( $(echo "$took < 3" | bc) )) || fail "the cancelled build took $took s to stop"
  echo "cancel: the build stopped $took s after pg_cancel_backend"
}

timed_out() { # what (build, scan), seconds allowed, psql -c options: SETs, then the statement
  local what=$1 limit=$2 began ended took out; shift 2
  began=$(date +%s.%N)
  out=$(pg_psql $p_port scenarios -At -q -c "SET search_path = $schema, public" "$@" 2>&1 || true)
  ended=$(date +%s.%N)
  took=$(echo "$ended - $began" | bc)
  [[ "$out" == *"canceling statement due to statement timeout"* ]] || fail "timed-out $what: $out"
  (( $(echo "$took < $limit" | bc) )) || fail "the timed-out $what took $took s"
  echo "statement_timeout: the $what stopped after $took s"
}

# For the harnesses that carry a database somewhere else (dump and restore, pg_upgrade) and compare its answers.

carried_answer_sql() { # SQL of answer(tab, cond, per_row) and configuration(), made in the harness's schema
  cat <<'SQL'
-- What a case answers: the rows by index (an index scan is checked), and whether the per-row functions give
-- the same ones.
CREATE FUNCTION answer(tab text, cond text, per_row boolean) RETURNS text LANGUAGE plpgsql AS $$
DECLARE plan text; a text; b text;
BEGIN
   PERFORM set_config('enable_seqscan', 'off', true);
   PERFORM set_config('enable_bitmapscan', 'off', true);
   EXECUTE format('EXPLAIN (COSTS OFF) SELECT id FROM %s WHERE %s', tab, cond) INTO plan;
   EXECUTE format('SELECT count(*) || '':'' || md5(coalesce(string_agg(id::text, '','' ORDER BY id), '''')) FROM %s WHERE %s', tab, cond) INTO a;
   IF plan NOT LIKE 'Index Scan using %' THEN
      RETURN 'no index scan';
   END IF;
   IF per_row THEN
      PERFORM set_config('enable_seqscan', 'on', true);
      PERFORM set_config('enable_indexscan', 'off', true);
      EXECUTE format('SELECT count(*) || '':'' || md5(coalesce(string_agg(id::text, '','' ORDER BY id), '''')) FROM %s WHERE %s', tab, cond) INTO b;
      PERFORM set_config('enable_indexscan', 'on', true);
      IF a IS DISTINCT FROM b THEN
         RETURN 'index ' || a || ' per row ' || b;
      END IF;
   END IF;
   RETURN a;
END $$;

-- The configuration tables, and the configuration page (block 1) of every zelto index.
CREATE FUNCTION configuration() RETURNS SETOF text LANGUAGE sql AS $$
   SELECT * FROM (SELECT format('config %s = %s', cname, cvalue) FROM zelto_config
                  UNION ALL SELECT format('rule %s: %s -> %s', rule_idx, tau_beg, tau_end) FROM zelto_tau_config
                  UNION ALL SELECT format('page of %s: %s', i.oid::regclass, md5(substring(p.raw FROM h.upper + 1 FOR h.special - h.upper)))
                  FROM pg_class i JOIN pg_am a ON a.oid = i.relam AND a.amname = 'zelto',
                  LATERAL (SELECT get_raw_page(i.oid::regclass::text, 1) AS raw) p, LATERAL page_header(p.raw) h) x
   ORDER BY 1
$$;
SQL
}
