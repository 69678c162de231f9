#!/usr/bin/env bash
# Runs SQL regression files against a throwaway PostgreSQL cluster with the zelto extension.
# The cluster lives in a temporary directory, listens only on a private Unix socket and is
# stopped on every exit path. initdb refuses root, so as root the cluster runs as a dedicated user.
# A test-only module (--test-module) is copied into the cluster's directory, never installed; SQL files
# reach it by its absolute path: \getenv zelto_test_module ZELTO_TEST_MODULE, then AS :'zelto_test_module'.
set -euo pipefail

bindir="" module="" pkglibdir="" inputdir="" outputdir="" testmodule=""
tests=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bindir) bindir=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --pkglibdir) pkglibdir=$2; shift 2 ;;
    --inputdir) inputdir=$2; shift 2 ;;
    --outputdir) outputdir=$2; shift 2 ;;
    --test-module) testmodule=$2; shift 2 ;;
    *) tests+=("$1"); shift ;;
  esac
done
[ -n "$bindir" ] && [ -n "$inputdir" ] && [ -n "$outputdir" ] || { echo "usage: $0 --bindir D --inputdir D --outputdir D [--module F --pkglibdir D] [--test-module F] test..." >&2; exit 2; }
[ ${#tests[@]} -gt 0 ] || { echo "no SQL tests given" >&2; exit 2; }

# The installed module must be the one just built, or the tests would check a stale library.
if [ -n "$module" ] && [ -n "$pkglibdir" ]; then
  if ! cmp -s "$module" "$pkglibdir/zelto.so"; then
    echo "The built module differs from $pkglibdir/zelto.so: install it first (cmake --install)." >&2
    exit 1
  fi
fi

run_as=()
if [ "$(id -u)" = 0 ]; then
  test_user=zelto_test
  # another harness may create it at the same moment
  id "$test_user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$test_user" ||
    id "$test_user" >/dev/null
  run_as=(runuser -u "$test_user" --)
fi

work=$(mktemp -d /tmp/zelto-pgtest.XXXXXX)
chmod 755 "$work"
data="$work/data" sock="$work/sock" run="$work/run"
mkdir -p "$sock" "$run"
cp -r "$inputdir/sql" "$inputdir/expected" "$run/"
[ -d "$inputdir/data" ] && cp -r "$inputdir/data" "$run/"
test_module_path=""
if [ -n "$testmodule" ]; then
  mkdir -p "$work/lib"
  cp "$testmodule" "$work/lib/"
  test_module_path="$work/lib/$(basename "$testmodule")"
fi
[ ${#run_as[@]} -gt 0 ] && chown -R "$test_user" "$work"

stop_cluster() {
  if [ -f "$data/postmaster.pid" ]; then
    "${run_as[@]}" "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  mkdir -p "$outputdir"
  rm -rf "$outputdir/regression.diffs" "$outputdir/regression.out" "$outputdir/results" "$outputdir/server.log"
  for f in regression.diffs regression.out; do
    [ -f "$run/out/$f" ] && cp "$run/out/$f" "$outputdir/" || true
  done
  [ -d "$run/out/results" ] && cp -r "$run/out/results" "$outputdir/" || true
  [ -f "$work/server.log" ] && cp "$work/server.log" "$outputdir/" || true
  rm -rf "$work"
}
trap stop_cluster EXIT

"${run_as[@]}" "$bindir/initdb" -D "$data" -A trust -U postgres --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log" >&2; exit 1; }
# No autovacuum: a worker vacuuming an earlier test's tables writes WAL under a test that measures the WAL
# of its own statements, and moves the free slots that a test's VACUUM left.
"${run_as[@]}" "$bindir/pg_ctl" -D "$data" -l "$work/server.log" -w \
  -o "-c listen_addresses='' -c unix_socket_directories='$sock' -c fsync=off -c max_prepared_transactions=2 -c autovacuum=off" start >/dev/null \
  || { cat "$work/server.log" >&2; exit 1; }

regress="$(dirname "$bindir")/lib/pgxs/src/test/regress/pg_regress"
[ -x "$regress" ] || regress="$($bindir/pg_config --pkglibdir 2>/dev/null)/pgxs/src/test/regress/pg_regress"

cd "$run"
status=0
"${run_as[@]}" env ZELTO_TEST_MODULE="$test_module_path" "$regress" --host="$sock" --user=postgres --dbname=zelto_regress \
  --inputdir="$run" --outputdir="$run/out" --bindir="$bindir" "${tests[@]}" || status=$?
if [ $status -ne 0 ] && [ -f "$run/out/regression.diffs" ]; then
  cat "$run/out/regression.diffs" >&2
fi
# A backend that died (a crash the postmaster recovered from) fails the run even when every output matched.
if grep -E "terminated by signal|was terminated by exception|terminating any other active server processes" "$work/server.log" >&2; then
  echo "a server process died during the tests (see server.log)" >&2
  status=1
fi
exit $status
