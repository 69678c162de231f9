#include "molecule/smiles/canonical_smiles_saver.h"

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/molecule_automorphism_search.h"
#include "molecule/smiles/smiles_saver.h"

namespace tavrel
{

IMPL_ERROR(CanonicalSmilesSaver, "canonical SMILES saver")

namespace
{
   // The radical the reader gives an atom written in brackets with h
   // hydrogens and conn bond orders: the first that one of the element's
   // valences allows, as Molecule computes it for a given hydrogen count.
   int radicalAsRead(int number, int charge, int conn, int h)
   {
      int valence, hh;
      for (int r = 0; r <= 2; r++)
         if (Element::calcValence(number, charge, r, conn, valence, hh, false) && hh == h)
            return r;
      for (int r = 0; r <= 2; r++)
         if (Element::calcValence(number, charge, r, conn + h, valence, hh, false) && hh == 0)
            return r;
      return 0;
   }

   // An atom without radical whose bonds and hydrogens leave electrons over
   // (a lone "s", a carbon of three single bonds read as "c") is written in
   // brackets, and SMILES has no way to say "no radical" there: it gets the
   // radical it will be read with, so that the text describes the molecule
   // it reads back as. True when some atom got one.
   bool giveRadicalsAsRead(Molecule &mol, const Array<int> &ignored)
   {
      bool changed = false;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         // an aromatic atom in brackets is read without radical
         if (ignored[v] || mol.isPseudoAtom(v) || mol.isRSite(v) || mol.getAtomAromaticity(v) == 1 ||
             mol.getAtomRadical_NoThrow(v, -1) != 0)
            continue;
         int conn = mol.getAtomConnectivity_noImplH(v);
         int h = mol.getImplicitH_NoThrow(v, -1);
         if (conn < 0 || h < 0 || mol.isNitrogenV5(v) || mol.isExplicitValenceSet(v))
            continue;
         // hydrogens folded into the atom by the writer count as implicit
         const Vertex &vertex = mol.getVertex(v);
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            if (ignored[vertex.neiVertex(i)])
            {
               conn--;
               h++;
            }
         int radical = radicalAsRead(mol.getAtomNumber(v), mol.getAtomCharge(v), conn, h);
         if (radical > 0)
         {
            mol.setAtomRadical(v, radical);
            changed = true;
         }
      }
      return changed;
   }

   bool hasAromaticBond(Molecule &mol)
   {
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         if (mol.getBondOrder(e) == AROMATIC_BOND_ORDER)
            return true;
      return false;
   }


} // namespace

CanonicalSmilesSaver::CanonicalSmilesSaver(Output &output)
    : find_invalid_stereo(true), ignore_invalid_hcount(false), _output(output)
{
}

CanonicalSmilesSaver::~CanonicalSmilesSaver()
{
}

void CanonicalSmilesSaver::saveMolecule(Molecule &source) const
{
   if (source.vertexCount() == 0)
      return;

   TAVREL_POOL_LOCAL(Molecule, mol);
   TAVREL_POOL_LOCAL(Array<int>, ignored);
   TAVREL_POOL_LOCAL(Array<int>, order);
   TAVREL_POOL_LOCAL(Array<int>, ranks);

   if (source.repeating_units.size() > 0)
      throw Error("can not canonicalize a polymer");

   mol.clone(source, nullptr, nullptr, 0);

   // allene configurations are never part of canonical SMILES
   mol.allene_stereo.clear();

   ignored.clear_resize(mol.vertexEnd());
   ignored.zerofill();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (mol.convertableToImplicitHydrogen(i))
         ignored[i] = 1;
   // a radical brings an electron to a ring: the rings are perceived again
   bool perceive = giveRadicalsAsRead(mol, ignored);
   // The text is read back as the aromatic molecule it shows, and perceived
   // again from a Kekulé form of its own; in a cage such as a fullerene that
   // form may make other rings aromatic. The perception is repeated until it
   // gives back what it was given, so that the text reads back as itself.
   if (perceive || (hasAromaticBond(mol) && !MoleculeDearomatizer::groupsStayAsWritten(mol)))
   {
      TAVREL_POOL_LOCAL(Array<int>, before);
      for (int round = 0; round < 4; round++)
      {
         Molecule::saveBondOrders(mol, before);
         MoleculeDearomatizer::aromatizeByModel(mol);
         bool same = true;
         for (int e = mol.edgeBegin(); e != mol.edgeEnd() && same; e = mol.edgeNext(e))
            same = mol.getBondOrder(e) == before[e];
         if (same)
            break;
      }
   }

   // a ring double bond keeps its parity only inside one plain ring with a
   // single bond at each end
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      if (mol.getBondTopology(e) != EDGE_TOPOLOGY_RING || mol.cis_trans.getParity(e) == 0)
         continue;
      const Edge &edge = mol.getEdge(e);
      bool keep = true;
      for (int end : {edge.begin, edge.end})
      {
         if (mol.getAtomRingBondsCount(end) != 2)
         {
            keep = false;
            break;
         }
         const Vertex &v = mol.getVertex(end);
         bool has_single = false;
         for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
            if (mol.getBondOrder(v.neiEdge(j)) == 1)
               has_single = true;
         if (!has_single)
         {
            keep = false;
            break;
         }
      }
      if (!keep)
         mol.cis_trans.setParity(e, 0);
   }

   MoleculeAutomorphismSearch search;
   search.detect_invalid_stereocenters = find_invalid_stereo;
   search.detect_invalid_cistrans_bonds = find_invalid_stereo;
   search.find_canonical_ordering = true;
   search.ignored_vertices = ignored.data();
   search.process(mol);
   search.getCanonicalNumbering(order);

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (mol.cis_trans.getParity(e) != 0 && search.invalidCisTransBond(e))
         mol.cis_trans.setParity(e, 0);

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (mol.stereocenters.getType(i) > MoleculeStereocenters::STEREO_TYPE_ANY && search.invalidStereocenter(i))
         mol.stereocenters.remove(i);

   // The writer leaves a bond between aromatic atoms unwritten where the
   // smallest rings of the molecule make the reader take it aromatic; where
   // those rings are not unique (a fullerene cage) they depend on the atom
   // order. Written from a copy in canonical order, the text depends only
   // on the molecule.
   Molecule *written_mol = &mol;
   TAVREL_POOL_LOCAL(Molecule, ordered);
   TAVREL_POOL_LOCAL(Array<int>, atoms);
   bool check = !SmilesSaver::aromaticBondsReadBackSurely(mol);
   if (check)
   {
      // the hydrogens the writer folds away come last
      atoms.copy(order);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (ignored[i])
            atoms.push(i);
      ordered.makeSubmolecule(mol, atoms, nullptr, 0);
      for (int i = 0; i < order.size(); i++)
         order[i] = i;
      written_mol = &ordered;
   }

   // the pooled array comes back dirty: excluded hydrogens get a rank past
   // every real one, so nothing can depend on old contents
   ranks.clear_resize(written_mol->vertexEnd());
   for (int i = 0; i < ranks.size(); i++)
      ranks[i] = written_mol->vertexEnd();
   for (int i = 0; i < order.size(); i++)
      ranks[order[i]] = i;

   TAVREL_POOL_LOCAL(Array<char>, text);
   TAVREL_POOL_LOCAL(Array<int>, written);
   for (bool all_aromatic_bonds : {false, true})
   {
      text.clear();
      ArrayOutput output(text);
      SmilesSaver saver(output);
      saver.vertex_ranks = ranks.data();
      saver.ignore_hydrogens = true;
      saver.canonize_chiralities = true;
      saver.ignore_invalid_hcount = ignore_invalid_hcount;
      saver.write_aromatic_bonds = all_aromatic_bonds;
      saver.saveMolecule(*written_mol);
      written.copy(saver.writtenAtoms());
      if (all_aromatic_bonds || !check || SmilesSaver::readsBackAlike(*written_mol, text, written))
         break;
   }
   _output.write(text.data(), text.size());
}

} // namespace tavrel
