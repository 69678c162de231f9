# The throwaway server of the SQL benchmarks, sourced by them (not run on its own).
#
#    bench_server_start PREFIX PORT [OPTION...]   a cluster in a new directory $work (mktemp -d /tmp/PREFIX.XXXXXX),
#                                                 its data in $data, socket in $sock, log $work/server.log;
#                                                 each OPTION goes to the server as -c OPTION; stopped and
#                                                 removed at exit, after the function bench_keep (when the
#                                                 sourcing script defines one) has saved what it wants
#    q ARG...                                     psql on it as postgres, unaligned, quiet, stopping at errors
#    bench_their_extension                        creates the other cartridge's extension when installed:
#                                                 true when it is there
#    bench_insert_rows FILE ROWS                  the tables of the insert benches: src (id, m) with the
#                                                 SMILES of FILE (first on each line) that the toolkit
#                                                 reads, their count in $distinct, and big (m) with ROWS of
#                                                 them repeated
#
# The functions after bench_server_start run their SQL through q, so a script with its own q (its own server
# and schema) may use them too.
# PG_BINDIR names the server's bin directory (default: pg_config's). As root the server runs as a dedicated
# user (initdb refuses root). When bench_dir names a directory before bench_server_start, the cluster lives
# there instead and is kept at exit; a cluster already there is started again (bench_reused=1) instead of a
# new one (bench_reused=0).

bench_server_start() {
  local prefix=$1 port=$2
  shift 2
  bindir=${PG_BINDIR:-$(pg_config --bindir 2>/dev/null || echo /usr/lib/postgresql/15/bin)}
  [ -x "$bindir/initdb" ] || bindir=/usr/lib/postgresql/15/bin
  run_as=()
  if [ "$(id -u)" = 0 ]; then
    id zelto_test >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin zelto_test ||
      id zelto_test >/dev/null
    run_as=(runuser -u zelto_test --)
  fi
  if [ -n "${bench_dir:-}" ]; then
    mkdir -p "$bench_dir"
    work=$(cd "$bench_dir" && pwd)
  else
    work=$(mktemp -d "/tmp/$prefix.XXXXXX")
  fi
  chmod 755 "$work"
  data="$work/data" sock="$work/sock" bench_port=$port
  bench_reused=0
  [ -f "$data/PG_VERSION" ] && bench_reused=1
  mkdir -p "$sock"
  chown -R "${run_as[2]:-$(id -un)}" "$work" 2>/dev/null || true
  trap bench_server_stop EXIT
  local options="-c listen_addresses='' -c unix_socket_directories=$sock -c port=$port" o
  for o in "$@"; do
    options="$options -c $o"
  done
  [ "$bench_reused" = 1 ] || "${run_as[@]}" "$bindir/initdb" -D "$data" -U postgres --auth=trust >/dev/null
  "${run_as[@]}" "$bindir/pg_ctl" -D "$data" -l "$work/server.log" -w -t 60 -o "$options" start >/dev/null
  export PGOPTIONS="-c client_min_messages=warning"
}

bench_server_stop() {
  local mode=immediate
  [ -z "${bench_dir:-}" ] || mode=fast
  [ -f "$data/postmaster.pid" ] && "${run_as[@]}" "$bindir/pg_ctl" -D "$data" -m $mode -w stop >/dev/null 2>&1 || true
  if declare -F bench_keep >/dev/null; then
    bench_keep || true
  fi
  # a kept cluster stops cleanly so that its next start needs no recovery
  [ -n "${bench_dir:-}" ] || rm -rf "$work"
}

q() { "${run_as[@]}" "$bindir/psql" -X -h "$sock" -p "$bench_port" -U postgres -d postgres -At -q -v ON_ERROR_STOP=1 "$@"; }

bench_their_extension() {
  local sharedir script
  sharedir=$("$bindir/pg_config" --sharedir 2>/dev/null || echo /usr/share/postgresql/15)
  [ -f "$sharedir/extension/rdkit.control" ] || return 1
  q -c "CREATE EXTENSION rdkit" 2> "$work/rdkit.log" && return 0
  # Debian's 4.2.0 script declares '=' and '<>' as commutator and negator of its '@=' operators, which
  # PostgreSQL 15 refuses since 15.6: load the script itself, '@=' being its own commutator.
  script=$(ls "$sharedir"/extension/rdkit--*.sql | head -n 1)
  /usr/bin/python3 - "$script" > "$work/rdkit.sql" <<'PY'
import re, sys
text = open(sys.argv[1]).read().replace("MODULE_PATHNAME", "$libdir/rdkit")
def fix(block):
    body = block.group(0).replace("COMMUTATOR = '='", "COMMUTATOR = '@='")
    return re.sub(r"\s*NEGATOR = '<>',", "", body)
sys.stdout.write(re.sub(r"CREATE OPERATOR @= \(.*?\);", fix, text, flags=re.S))
PY
  chmod 644 "$work/rdkit.sql"
  q -1 -f "$work/rdkit.sql" > /dev/null 2>> "$work/rdkit.log" && return 0
  cat "$work/rdkit.log" >&2
  return 1
}

bench_insert_rows() {
  cut -f1 "$1" | cut -d' ' -f1 | grep -v '^$' >"$work/smiles.txt"
  chmod 644 "$work/smiles.txt"
  q -c "CREATE TABLE lines (m text)" \
    -c "\\copy lines FROM '$work/smiles.txt' WITH (FORMAT csv, DELIMITER E'\\x02', QUOTE E'\\x01')"
  # rows the toolkit cannot read would only add warnings: the source keeps the others
  q -c "SET client_min_messages = error" -c "CREATE TABLE src (id serial PRIMARY KEY, m text)" \
    -c "INSERT INTO src (m) SELECT m FROM lines WHERE getmass(m) IS NOT NULL"
  distinct=$(q -c "SELECT count(*) FROM src")
  q -c "CREATE TABLE big AS SELECT s.m FROM generate_series(0, $2 - 1) g JOIN src s ON s.id = 1 + g % $distinct"
}
