#!/usr/bin/env bash
# Sets everything up, then starts a local PostgreSQL server with the zelto extension in the
# directory given as the first argument (default: ./zelto-demo) and runs a few queries.
# The server keeps running afterwards; stop it with: pg_ctl -D <dir>/data stop
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$PWD/zelto-demo}")
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
bindir=$(pg_config --bindir)

run_as=()
if [ "$(id -u)" = 0 ]; then
  # initdb refuses root: the server runs as the postgres system user that the Debian package creates.
  run_as=(runuser -u postgres --)
fi
mkdir -p "$dir/sock"
if [ ${#run_as[@]} -gt 0 ]; then
  chown -R postgres "$dir"
  "${run_as[@]}" test -w "$dir" || { echo "The postgres user cannot reach $dir: choose another directory, e.g. /tmp/zelto-demo" >&2; exit 1; }
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C >/dev/null
fi
if ! "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
  "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/sock'" start
fi
psql=("${run_as[@]}" "$bindir/psql" -h "$dir/sock" -U postgres -v ON_ERROR_STOP=1 -X)
"${psql[@]}" -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'zelto'" | grep -q 1 \
  || "${psql[@]}" -d postgres -c "CREATE DATABASE zelto"
"${psql[@]}" -d zelto -f "$root/scripts/demo.sql"

# The drug-like corpus (a committed copy; origin in tests/pg/data/README.md), its index and one query of
# each kind.
"${psql[@]}" -d zelto -q -c "DROP TABLE IF EXISTS demo_molecules" \
  -c "CREATE TABLE demo_molecules (id serial, smiles text, name text)"
"${psql[@]}" -d zelto -q -c "\copy demo_molecules (smiles, name) FROM pstdin WITH (FORMAT csv, DELIMITER E'\t', QUOTE E'\x01')" \
  <"$root/tests/pg/data/drug_like.smi"
"${psql[@]}" -d zelto <<'SQL'
\timing on
CREATE INDEX demo_molecules_idx ON demo_molecules USING zelto (smiles);
\timing off
SELECT count(*) AS molecules FROM demo_molecules;
-- substructure: a pyridine ring
SELECT count(*) AS pyridines FROM demo_molecules WHERE smiles @ ('c1ccncc1', '')::sub;
-- SMARTS: an oxazole or thiazole ring
SELECT name, smiles FROM demo_molecules WHERE smiles @ ('c1[o,s]ncn1', '')::smarts ORDER BY id LIMIT 3;
-- exact, and the same structure as any tautomer
SELECT name FROM demo_molecules WHERE smiles @ ('COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12', '')::exact;
SELECT count(*) AS tautomers FROM demo_molecules WHERE smiles @ ('Oc1ccccc1', 'TAU')::sub;
-- gross formula: at least 20 carbons and 3 nitrogens
SELECT count(*) AS big_ones FROM demo_molecules WHERE smiles @ ('>=', 'C20 N3')::gross;
-- molecular weight between 300 and 310
SELECT name, round(getmass(smiles)::numeric, 2) AS mass FROM demo_molecules
WHERE smiles > '300'::mass AND smiles < '310'::mass ORDER BY id LIMIT 3;
-- similarity: Tanimoto at least 0.5 to benzamide
SELECT name, round(getsimilarity(smiles, 'c1ccccc1C(=O)N', 'tanimoto')::numeric, 3) AS score FROM demo_molecules
WHERE smiles @ (0.5, 1, 'c1ccccc1C(=O)N', 'tanimoto')::sim ORDER BY score DESC, id LIMIT 3;
-- conversions
SELECT cansmiles(smiles) AS canonical, gross(smiles) AS formula FROM demo_molecules WHERE id = 1;
SQL

# Reactions made of neighbouring sample molecules ("A.B>>C"), their index and one query of each kind.
"${psql[@]}" -d zelto <<'SQL'
DROP TABLE IF EXISTS demo_reactions;
CREATE TABLE demo_reactions AS
SELECT a.id, a.smiles || '.' || b.smiles || '>>' || c.smiles AS rxn FROM demo_molecules a
JOIN demo_molecules b ON b.id = a.id + 1 JOIN demo_molecules c ON c.id = a.id + 2 WHERE a.id % 3 = 1;
CREATE INDEX demo_reactions_idx ON demo_reactions USING zelto (rxn reaction);
SELECT count(*) AS reactions FROM demo_reactions;
-- reaction substructure: an amide among the products
SELECT count(*) AS amide_products FROM demo_reactions WHERE rxn @ ('>>C(=O)N', '')::rsub;
-- reaction SMARTS: a ring nitrogen among the reactants and a halogen among the products
SELECT count(*) AS smarts_hits FROM demo_reactions WHERE rxn @ ('[#7;R]>>[Cl,Br]', '')::rsmarts;
-- exact: the first reaction
SELECT id FROM demo_reactions WHERE rxn @ ((SELECT rxn FROM demo_reactions ORDER BY id LIMIT 1), '')::rexact;
SQL
echo
echo "Server running: psql -h $dir/sock -U postgres zelto   (stop: pg_ctl -D $dir/data stop)"
