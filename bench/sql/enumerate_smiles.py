#!/usr/bin/python3
"""Writes a large benchmark set of distinct drug-like SMILES, enumerated from a small one.

    /usr/bin/python3 bench/sql/enumerate_smiles.py [--count N] < ../shared/data/drug_like.smi > set.smi

Every molecule of the input, then its analogues with one hydrogen of an aromatic or aliphatic carbon
replaced by a small substituent, then with two, until N distinct canonical SMILES (by the independent
toolkit of Debian's python3-rdkit) are written. Only for benchmarks: the product never needs this.
"""
import argparse
import sys

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")

SUBSTITUENTS = ["F", "Cl", "C", "O", "N", "C#N", "OC", "C(=O)O", "C(F)(F)F", "Br", "CC", "S(C)(=O)=O"]


def analogues(mol):
    subs = [Chem.MolFromSmiles(s) for s in SUBSTITUENTS]
    sites = [a.GetIdx() for a in mol.GetAtoms() if a.GetSymbol() == "C" and a.GetTotalNumHs() > 0]
    for site in sites:
        for sub in subs:
            combo = Chem.RWMol(Chem.CombineMols(mol, sub))
            combo.AddBond(site, mol.GetNumAtoms(), Chem.BondType.SINGLE)
            atom = combo.GetAtomWithIdx(site)
            atom.SetNoImplicit(False)
            atom.SetNumExplicitHs(0)
            try:
                Chem.SanitizeMol(combo)
            except Exception:
                continue
            yield combo.GetMol()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=150000)
    args = parser.parse_args()
    seen = set()
    out = sys.stdout

    def emit(smiles):
        if smiles in seen or len(seen) >= args.count:
            return
        seen.add(smiles)
        out.write("%s\tgen_%d\n" % (smiles, len(seen)))

    parents = []
    for line in sys.stdin:
        smiles = line.split()[0] if line.strip() else ""
        mol = Chem.MolFromSmiles(smiles) if smiles else None
        if mol is not None:
            parents.append(mol)
            emit(Chem.MolToSmiles(mol))
    generation = parents
    while len(seen) < args.count and generation:
        children = []
        for mol in generation:
            for child in analogues(mol):
                smiles = Chem.MolToSmiles(child)
                if smiles not in seen:
                    emit(smiles)
                    if len(children) < 4 * args.count:
                        children.append(child)
                if len(seen) >= args.count:
                    break
            if len(seen) >= args.count:
                break
        # the next round substitutes the analogues; a spread over all parents comes first
        generation = children[:: max(1, len(children) // max(1, len(parents) * 20))]
    sys.stderr.write("%d distinct molecules\n" % len(seen))


if __name__ == "__main__":
    main()
