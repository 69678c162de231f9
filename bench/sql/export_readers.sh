#!/usr/bin/env bash
# How many of the molecules we export other programs read as the same molecule: the shared drug-like set
# goes through exportsdf on a throwaway server, and each record of the SD file is read by an independent
# toolkit (RDKit under /usr/bin/python3, when installed) and by the InChI CLI (inchi_main, when installed);
# a record counts when its InChIKey equals the committed reference key. Not a test: the product never
# depends on these programs.
#
#    bench/sql/export_readers.sh [SMILES_FILE]     (default: ../shared/data/drug_like.smi)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
file=${1:-$root/../shared/data/drug_like.smi}
refs=$root/tests/core_api/data/molfile_reference_inchikeys.tsv

. "$(dirname "$0")/bench_server.sh"
bench_server_start zelto_export_readers "${PGPORT:-5496}"

awk -F'\t' '{ sub(/\r$/, ""); gsub(/\\/, "\\\\\\\\", $1); if ($0 != "") print NR "\t" $1 }' "$file" > "$work/input.tsv"
chmod 644 "$work/input.tsv"
out=$work/out
mkdir -p "$out" && chmod 777 "$out"
q -c "CREATE EXTENSION zelto"
q -c "CREATE TABLE t (id int, smi text)"
q -c "COPY t FROM '$work/input.tsv'"
q -c "SELECT exportsdf('t', 'smi', 'id', '$out/t.sdf')" >/dev/null

count_fields() { # the records whose molecule block holds a query-only bond type or all atoms on one point
  awk 'BEGIN { q = 0; flat = 0 }
       /^\$\$\$\$/ { n = 0; next }
       { n++ }
       n == 4 { na = substr($0, 1, 3) + 0; nb = substr($0, 4, 3) + 0; same = 1; fx = ""; aromatic = 0 }
       n > 4 && n <= 4 + na { xy = substr($0, 1, 20); if (fx == "") fx = xy; else if (xy != fx) same = 0 }
       n > 4 + na && n <= 4 + na + nb { t = substr($0, 7, 3) + 0; if (t >= 4 && t <= 8) aromatic = 1 }
       n == 4 + na + nb { q += aromatic; if (na > 1 && same) flat++ }
       END { printf "records with bond types 4-8: %d; with all atoms on one point: %d\n", q, flat }' "$1"
}

records=$(grep -c '^\$\$\$\$' "$out/t.sdf")
echo "exported records: $records of $(wc -l < "$work/input.tsv")"
count_fields "$out/t.sdf"
awk -F'\t' '$1 == "drug_like" { print $2 "\t" $4 }' "$refs" | sort -n > "$work/ref.tsv"

# inchi_main's results of an SD file whose records carry an id item: the records with the reference key
inchi_count() { # FILE LABEL
  local dir base
  dir=$(dirname "$1") base=$(basename "$1" .sdf)
  (cd "$dir" && inchi_main "$base.sdf" "$base.txt" "$base.log" "$base.prb" -Key -SDF:id >/dev/null 2>&1 || true)
  awk -v refs="$work/ref.tsv" -v label="$2" '
       BEGIN { while ((getline l < refs) > 0) { split(l, f, "\t"); ref[f[1]] = f[2] } }
       /^Structure:/ { id = $0; sub(/.*id=/, "", id) }
       /^InChIKey=/ { n++; if (substr($0, 10) == ref[id]) same++ }
       END { printf "%s: %d records converted, %d with the reference InChIKey\n", label, n, same }' "$dir/$base.txt"
}

if /usr/bin/python3 -c 'import rdkit' 2>/dev/null; then
  # RDKit reads and sanitizes each record and writes it again; the InChI CLI then judges its molecule
  /usr/bin/python3 - "$out/t.sdf" "$work/rd.sdf" <<'PY'
import sys
from rdkit import Chem, RDLogger
RDLogger.DisableLog('rdApp.*')
w = Chem.SDWriter(sys.argv[2])
read = 0
for m in Chem.SDMolSupplier(sys.argv[1]):
    if m is not None:
        read += 1
        w.write(m)
w.close()
print(f"RDKit: {read} records read and sanitized")
PY
  chmod 644 "$work/rd.sdf"
  command -v inchi_main >/dev/null && inchi_count "$work/rd.sdf" "RDKit then inchi_main"
fi
command -v inchi_main >/dev/null && inchi_count "$out/t.sdf" "inchi_main"
exit 0
