#!/usr/bin/env bash
# Whether the planner's choice around a zelto index can be trusted, on one throwaway server: queries that
# mix a zelto condition with a B-tree condition of 0.1 %, 10 % and 100 % of the rows, with ORDER BY ... LIMIT
# and with OR. For each query the time of the plan the planner picks and of every plan that can be forced
# (the zelto index alone, the B-tree alone, a bitmap scan, a sequential scan), and the picked plan's ratio
# to the fastest forced one (goal: within 2x); then the estimated against the actual rows of each search
# kind (goal: within 10x where over 100 rows match), and the planning time the estimates add.
#
#    bench/sql/planner_bench.sh FILE.smi [--rows N] [--timeout SECONDS] [--dir DIR]
#
# FILE holds one molecule per line, SMILES first (bench/sql/enumerate_smiles.py --count 500000 writes a
# set of 500,000). A forced plan that fails (a condition the index does not take yet) or that the server
# will not make is printed as "skipped"; a plan still running at the timeout counts with the timeout as
# its time (a lower bound). --dir keeps the cluster (table and indexes) there for the next run. Needs the
# zelto extension installed (PG_BINDIR=the server's bin directory for a private copy). Not a test.
set -euo pipefail

file=${1:?usage: planner_bench.sh FILE.smi [--rows N] [--timeout SECONDS] [--dir DIR]}
shift
rows=500000
timeout=120
while [ $# -gt 0 ]; do
  case $1 in
    --rows) rows=$2 ;;
    --timeout) timeout=$2 ;;
    --dir) bench_dir=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

. "$(dirname "$0")/bench_server.sh"
bench_server_start zelto_planner 5497 fsync=off synchronous_commit=off full_page_writes=off shared_buffers=1GB \
  maintenance_work_mem=1GB jit=off max_parallel_workers_per_gather=0

if [ "$bench_reused" = 0 ] || [ "$(q -c "SELECT to_regclass('mols') IS NOT NULL")" != t ]; then
  awk '{ print $1 }' "$file" | head -n "$rows" > "$work/input.smi"
  chmod 644 "$work/input.smi"
  threads=$(nproc)
  [ "$threads" -le 4 ] || threads=4
  q -c "CREATE EXTENSION IF NOT EXISTS zelto" -c "CREATE TABLE mols (id serial, smi text)" \
    -c "\\copy mols (smi) FROM '$work/input.smi' WITH (FORMAT csv, DELIMITER E'\\x01', QUOTE E'\\x02')" \
    -c "CREATE INDEX mols_id ON mols (id)" \
    -c "SET client_min_messages = error" -c "CREATE INDEX mols_zelto ON mols USING zelto (smi) WITH (nthreads = $threads)" \
    -c "VACUUM ANALYZE mols"
fi

psql_cmd=("${run_as[@]}" "$bindir/psql" -X -h "$sock" -p "$bench_port" -U postgres -d postgres -At -q)
BENCH_TIMEOUT=$timeout /usr/bin/python3 - "${psql_cmd[@]}" <<'PY'
import os, re, subprocess, sys

psql = sys.argv[1:]
timeout_ms = int(os.environ["BENCH_TIMEOUT"]) * 1000


def run(sql):
    p = subprocess.run(psql + ["-v", "ON_ERROR_STOP=1"], input=sql, capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def one(sql):
    rc, out, err = run(sql)
    if rc != 0:
        raise SystemExit(err)
    return out.strip()


n = int(one("SELECT count(*) FROM mols"))
t1, t10 = max(1, n // 1000), max(1, n // 10)
exact = one("SELECT smi FROM mols WHERE id = %d" % (n // 2)).replace("'", "''")
simq = one("SELECT smi FROM mols WHERE id = %d" % (n // 3)).replace("'", "''")
benzene = "smi @ ('c1ccccc1','')::sub"
piperazine = "smi @ ('C1CNCCN1','')::sub"
indole = "smi @ ('c1ccc2[nH]ccc2c1','')::sub"
thiazole = "smi @ ('c1cscn1','')::sub"

queries = [
    ("benzene, id 0.1%", "SELECT id FROM mols WHERE %s AND id <= %d" % (benzene, t1)),
    ("benzene, id 10%", "SELECT id FROM mols WHERE %s AND id <= %d" % (benzene, t10)),
    ("piperazine, id 10%", "SELECT id FROM mols WHERE %s AND id <= %d" % (piperazine, t10)),
    ("piperazine, id 100%", "SELECT id FROM mols WHERE %s AND id > 0" % piperazine),
    ("exact, id 10%", "SELECT id FROM mols WHERE smi @ ('%s','')::exact AND id <= %d" % (exact, t10)),
    ("similarity, id 10%", "SELECT id FROM mols WHERE smi @ (0.8,1,'%s','')::sim AND id <= %d" % (simq, t10)),
    ("indole + mass range, id 100%",
     "SELECT id FROM mols WHERE %s AND smi > '300'::mass AND smi < '400'::mass AND id > 0" % indole),
    ("benzene ORDER BY id LIMIT 10 OFFSET 20",
     "SELECT id FROM mols WHERE %s ORDER BY id LIMIT 10 OFFSET 20" % benzene),
    ("piperazine ORDER BY id LIMIT 10", "SELECT id FROM mols WHERE %s ORDER BY id LIMIT 10" % piperazine),
    ("indole OR thiazole, id 10%",
     "SELECT id FROM mols WHERE (%s OR %s) AND id <= %d" % (indole, thiazole, t10)),
]

# How each plan is forced, and what its plan must show to count as that plan.
modes = [
    ("zelto", "DROP INDEX mols_id; SET LOCAL enable_seqscan = off; SET LOCAL enable_bitmapscan = off;",
     lambda plan: "Index Scan using mols_zelto" in plan),
    ("btree", "DROP INDEX mols_zelto; SET LOCAL enable_seqscan = off; SET LOCAL enable_bitmapscan = off;",
     lambda plan: "using mols_id" in plan and "Bitmap" not in plan),
    ("bitmap", "SET LOCAL enable_seqscan = off; SET LOCAL enable_indexscan = off;",
     lambda plan: "Bitmap" in plan),
    ("seq", "SET LOCAL enable_indexscan = off; SET LOCAL enable_bitmapscan = off;",
     lambda plan: "Seq Scan" in plan and "Index" not in plan),
]


def shape(plan):
    if "Bitmap" in plan:
        return "bitmap"
    if "Index Scan using mols_zelto" in plan:
        return "zelto"
    if "using mols_id" in plan:
        return "btree"
    return "seq"


def timed(setup, sql, runs):
    """Best execution time (ms) of sql after setup in a transaction that is rolled back, and its plan;
    None with the reason when it fails; the timeout as the time when it runs that long."""
    best, plan = None, ""
    for _ in range(runs):
        rc, out, err = run("BEGIN; SET LOCAL statement_timeout = %d; %s EXPLAIN (ANALYZE, TIMING OFF, SUMMARY ON) %s; ROLLBACK;"
                           % (timeout_ms, setup, sql))
        if rc != 0:
            if "statement timeout" in err:
                return float(timeout_ms), plan or "(timeout)", True
            return None, err.strip().splitlines()[-1] if err.strip() else "error", False
        plan = out
        m = re.search(r"Execution Time: ([0-9.]+) ms", out)
        t = float(m.group(1))
        best = t if best is None else min(best, t)
        if t > 5000:
            break
    return best, plan, False


print("%d rows; B-tree conditions id <= %d (0.1%%), id <= %d (10%%), id > 0 (100%%); timeout %d s" % (n, t1, t10, timeout_ms // 1000))
print()
print("%-40s %-7s %10s %10s %10s %10s %10s %7s" % ("query", "picked", "picked ms", "zelto", "btree", "bitmap", "seq", "ratio"))
worst = 0.0
worst_name = ""
for name, sql in queries:
    picked, plan, late = timed("", sql, 2)
    row = [name[:40]]
    picked_shape = shape(plan) if picked is not None else "error"
    forced = {}
    for mode, setup, check in modes:
        t, p, t_late = timed(setup, sql, 2)
        if t is None or not check(p):
            forced[mode] = None
        else:
            forced[mode] = (t, t_late)
    cells = []
    for mode, _, _ in modes:
        f = forced[mode]
        cells.append("skipped" if f is None else ((">%.0f" % f[0]) if f[1] else "%.1f" % f[0]))
    times = [f[0] for f in forced.values() if f is not None]
    if picked is None:
        ratio_text = "-"
        print("%-40s %-7s %10s %10s %10s %10s %10s %7s" % (name[:40], "error", "skipped", *cells, ratio_text))
        print("    picked plan failed: %s" % plan)
        continue
    fastest = min(times) if times else picked
    ratio = picked / fastest if fastest > 0 else 1.0
    if ratio > worst:
        worst, worst_name = ratio, name
    print("%-40s %-7s %10s %10s %10s %10s %10s %7.2f" % (name[:40], picked_shape, (">%.0f" % picked) if late else "%.1f" % picked,
                                                        *cells, ratio))
print()
print("worst ratio of the picked plan to the fastest forced plan: %.2f (%s); goal 2.00" % (worst, worst_name))

print()
print("estimated against actual rows per search kind (the plan's scan node)")
kinds = [
    ("sub", benzene), ("sub", indole), ("sub", piperazine), ("sub", "smi @ ('C1CCC2C(C1)CCC1C2CCC2CCCC12','')::sub"),
    ("smarts", "smi @ ('[#7]-[#6](=O)','')::smarts"), ("smarts", "smi @ ('[F,Cl,Br]c1ccccc1','')::smarts"),
    ("exact", "smi @ ('%s','')::exact" % exact), ("exact tau", "smi @ ('%s','TAU')::exact" % exact),
    ("gross", "smi @ ('>=','C30')::gross"), ("gross", "smi @ ('<=','C12')::gross"),
    ("mass <", "smi < '300'::mass"), ("mass >", "smi > '500'::mass"),
    ("sim", "smi @ (0.6,1,'%s','')::sim" % simq), ("sim", "smi @ (0.8,1,'%s','')::sim" % simq),
]
print("%-10s %-44s %10s %10s %8s %s" % ("kind", "condition", "estimated", "actual", "ratio", ""))
worst_est = 1.0
for kind, cond in kinds:
    rc, out, err = run("SET statement_timeout = %d; EXPLAIN (ANALYZE, TIMING OFF) SELECT 1 FROM mols WHERE %s;" % (timeout_ms, cond))
    m = re.search(r"rows=(\d+) width=\d+\) \(actual rows=(\d+)", out) if rc == 0 else None
    if m is None:
        print("%-10s %-44s %10s" % (kind, cond[:44], "skipped"))
        continue
    est, act = int(m.group(1)), int(m.group(2))
    ratio = max(est, 1) / max(act, 1)
    ratio = max(ratio, 1 / ratio)
    goal = ""
    if act > 100:
        worst_est = max(worst_est, ratio)
        goal = "ok" if ratio <= 10 else "OVER 10x"
    print("%-10s %-44s %10d %10d %8.2f %s" % (kind, cond[:44], est, act, ratio, goal))
print("worst estimate ratio where over 100 rows match: %.2f; goal 10" % worst_est)

# Planning time that the estimates add: distinct conditions in one session (each estimated afresh), against
# the same statement with a plain condition.
print()
print("planning time in one session, distinct conditions of each kind, beside the plain statement's")
sample = one("SELECT string_agg(smi, E'\\n') FROM (SELECT smi FROM mols WHERE id %% %d = 7 LIMIT 40) s" % max(1, n // 40)).split("\n")
plans = {
    "plain": ["SELECT id FROM mols WHERE id < %d" % (i + 2) for i in range(len(sample))],
    "sub": ["SELECT id FROM mols WHERE smi @ ('%s','')::sub" % s.replace("'", "''") for s in sample],
    "exact": ["SELECT id FROM mols WHERE smi @ ('%s','')::exact" % s.replace("'", "''") for s in sample],
    "sim": ["SELECT id FROM mols WHERE smi @ (0.7,1,'%s','')::sim" % s.replace("'", "''") for s in sample],
    "mass": ["SELECT id FROM mols WHERE smi < '%d'::mass" % (250 + i) for i in range(len(sample))],
    "gross": ["SELECT id FROM mols WHERE smi @ ('>=','C%d')::gross" % (5 + i) for i in range(len(sample))],
}
# Each kind twice, in a new session each time: the first pass reads the index pages it samples into the
# server's buffers (as cold as the run leaves them), the second finds them there.
for kind, statements in plans.items():
    # the first statement of the session sets its caches (and the estimating core session) up
    script = "EXPLAIN (SUMMARY ON, COSTS OFF) SELECT id FROM mols WHERE smi @ ('CCO','')::sub AND id < 1;\n"
    script += "".join("EXPLAIN (SUMMARY ON, COSTS OFF) %s;\n" % s for s in statements)
    cells = []
    for _ in range(2):
        out = one(script)
        times = sorted(float(x) for x in re.findall(r"Planning Time: ([0-9.]+) ms", out)[1:])
        cells.append("mean %.3f median %.3f max %.3f" % (sum(times) / len(times), times[len(times) // 2], times[-1]))
    print("%-6s first pass %s; second pass %s (ms, %d statements)" % (kind, cells[0], cells[1], len(statements)))
PY
