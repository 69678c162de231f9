#include "molecule/formats/molecule_file_form.h"

#include "foundation/exception.h"
#include "molecule/elements.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/molecule_automorphism_search.h"

namespace tavrel
{

namespace
{
   // A copy of work with its atoms in the given order and its bonds sorted
   // by the positions of their ends, each bond leading from the earlier
   // end: whatever order the atoms and bonds of work came in, the same
   // molecule gives the same copy, and so the same first Kekulé form.
   void buildInOrder(Molecule &work, const Array<int> &order, Molecule &copy, Array<int> &copy_bond_to_work)
   {
      TAVREL_POOL_LOCAL(Array<int>, position);
      TAVREL_POOL_LOCAL(Array<long long>, keys);
      position.clear_resize(work.vertexEnd());
      position.fffill();
      copy.clear();
      for (int i = 0; i < order.size(); i++)
      {
         int v = order[i];
         position[v] = i;
         int atom = copy.addAtom(work.getAtomNumber(v));
         copy.setAtomCharge(atom, work.getAtomCharge(v));
         copy.setAtomIsotope(atom, work.getAtomIsotope(v));
      }

      keys.clear();
      int n = work.vertexEnd();
      for (int e = work.edgeBegin(); e != work.edgeEnd(); e = work.edgeNext(e))
      {
         const Edge &edge = work.getEdge(e);
         int a = position[edge.begin], b = position[edge.end];
         if (a > b)
         {
            int t = a;
            a = b;
            b = t;
         }
         keys.push(((long long)a * n + b) * (long long)work.edgeEnd() + e);
      }
      auto ascending = [](long long x, long long y) { return x < y ? -1 : (x > y ? 1 : 0); };
      keys.qsort(ascending);

      copy_bond_to_work.clear();
      for (int k = 0; k < keys.size(); k++)
      {
         int e = (int)(keys[k] % work.edgeEnd());
         const Edge &edge = work.getEdge(e);
         int a = position[edge.begin], b = position[edge.end];
         copy.addBond(a < b ? a : b, a < b ? b : a, work.getBondOrder(e));
         copy_bond_to_work.push(e);
      }

      // a new bond drops what its atoms knew: radicals and hydrogens last
      for (int i = 0; i < order.size(); i++)
      {
         int v = order[i];
         int radical = work.getAtomRadical_NoThrow(v, -1);
         if (radical > 0)
            copy.setAtomRadical(i, radical);
         int h = work.getImplicitH_NoThrow(v, -1);
         if (h >= 0)
            copy.setImplicitH(i, h);
      }
   }

   int aromaticHeteroatoms(Molecule &mol)
   {
      int n = 0;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         if (mol.getAtomNumber(v) == 6)
            continue;
         const Vertex &vertex = mol.getVertex(v);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
            if (mol.getBondOrder(vertex.neiEdge(j)) == AROMATIC_BOND_ORDER)
            {
               n++;
               break;
            }
      }
      return n;
   }

   // The bonds to which the Kekulé forms chosen per group, read back and
   // perceived again, would give another aromaticity than aromatic has:
   // marked in `other`, and counted.
   int perceivedOtherwise(Molecule &aromatic, DearomatizationsStorage &forms, const Array<int> &chosen,
                          Array<char> &other)
   {
      TAVREL_POOL_LOCAL(Molecule, probe);
      probe.clear();
      probe.clone_KeepIndices(aromatic, BaseMolecule::SKIP_ALL);
      MoleculeDearomatizer writer(probe, forms);
      for (int g = 0; g < forms.getGroupsCount(); g++)
         if (chosen[g] >= 0)
            writer.dearomatizeGroup(g, chosen[g]);
      MoleculeAromatizer::aromatizeBonds(probe);
      other.clear_resize(aromatic.edgeEnd());
      other.zerofill();
      int count = 0;
      for (int e = aromatic.edgeBegin(); e != aromatic.edgeEnd(); e = aromatic.edgeNext(e))
         if ((aromatic.getBondOrder(e) == AROMATIC_BOND_ORDER) != (probe.getBondOrder(e) == AROMATIC_BOND_ORDER))
         {
            other[e] = 1;
            count++;
         }
      return count;
   }

   // The first Kekulé form of every group, or, where the molecule keeps
   // rings aromatic that not every form makes aromatic again (a group only
   // partly aromatic in our model), the forms that a reader of the file
   // perceives as the same molecule. A group without such a form stays
   // aromatic: a file that read back as another molecule would be worse.
   void writeKekuleForms(Molecule &mol)
   {
      DearomatizationsStorage forms;
      TAVREL_POOL_LOCAL(Array<int>, chosen);
      TAVREL_POOL_LOCAL(Array<char>, other);
      int wrong = 0;
      // the first form found is enough where it reads back as the molecule;
      // all of them are looked at only then, and only for few heteroatoms,
      // whose states the enumeration goes through one by one
      for (int pass = 0; pass < 2; pass++)
      {
         forms.clear();
         {
            Dearomatizer dearomatizer(mol, nullptr);
            if (pass == 0)
               dearomatizer.findFirstDearomatizations(forms);
            else
               dearomatizer.enumerateDearomatizations(forms);
         }
         chosen.clear_resize(forms.getGroupsCount());
         for (int g = 0; g < forms.getGroupsCount(); g++)
            chosen[g] = forms.getGroupDearomatizationsCount(g) > 0 ? 0 : -1;
         wrong = perceivedOtherwise(mol, forms, chosen, other);
         if (wrong == 0 || aromaticHeteroatoms(mol) > 16)
            break;
      }
      // bounded: each group's forms are tried once, with the others fixed
      const int max_trials = 256;
      int trials = 0;
      for (int g = 0; g < forms.getGroupsCount() && wrong > 0 && trials < max_trials; g++)
      {
         int best = chosen[g];
         for (int f = 1; f < forms.getGroupDearomatizationsCount(g) && wrong > 0 && trials < max_trials; f++)
         {
            trials++;
            chosen[g] = f;
            int now = perceivedOtherwise(mol, forms, chosen, other);
            if (now < wrong)
            {
               wrong = now;
               best = f;
            }
         }
         chosen[g] = best;
      }
      if (wrong > 0)
      {
         perceivedOtherwise(mol, forms, chosen, other);
         for (int g = 0; g < forms.getGroupsCount(); g++)
         {
            const int *bonds = forms.getGroupBonds(g);
            for (int j = 0; j < forms.getGroupBondsCount(g) && chosen[g] >= 0; j++)
               if (other[bonds[j]])
                  chosen[g] = -1;
         }
      }

      MoleculeDearomatizer writer(mol, forms);
      for (int g = 0; g < forms.getGroupsCount(); g++)
         if (chosen[g] >= 0)
            writer.dearomatizeGroup(g, chosen[g]);
   }

   bool hadAromaticBond(Molecule &mol, int atom)
   {
      const Vertex &vertex = mol.getVertex(atom);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         if (mol.getBondOrder(vertex.neiEdge(j)) == AROMATIC_BOND_ORDER)
            return true;
      return false;
   }

   bool hasAromaticBond(Molecule &mol)
   {
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         if (mol.getBondOrder(e) == AROMATIC_BOND_ORDER)
            return true;
      return false;
   }

   // A group our model does not make aromatic (a cyclobutadiene, aromatic
   // bonds along a chain) keeps the Kekulé form the dearomatizer finds
   // first, which follows the atom order: the model runs on a copy in
   // canonical order and its bond orders are taken over. False when the
   // molecule needs no such copy or has no canonical numbering.
   bool perceiveInCanonicalOrder(Molecule &work)
   {
      if (!hasAromaticBond(work) || MoleculeDearomatizer::groupsStayAsWritten(work))
         return false;
      for (int v = work.vertexBegin(); v != work.vertexEnd(); v = work.vertexNext(v))
         if (work.isPseudoAtom(v) || work.isRSite(v))
            return false;
      TAVREL_POOL_LOCAL(Array<int>, order);
      TAVREL_POOL_LOCAL(Molecule, ordered);
      TAVREL_POOL_LOCAL(Array<int>, ordered_to_work);
      try
      {
         MoleculeAutomorphismSearch search;
         search.find_canonical_ordering = true;
         search.process(work);
         search.getCanonicalNumbering(order);
         if (order.size() != work.vertexCount())
            return false;
         buildInOrder(work, order, ordered, ordered_to_work);
         MoleculeDearomatizer::aromatizeByModel(ordered);
      }
      catch (Exception &)
      {
         return false;
      }
      for (int e = ordered.edgeBegin(); e != ordered.edgeEnd(); e = ordered.edgeNext(e))
      {
         int target = ordered_to_work[e];
         if (work.getBondOrder(target) != ordered.getBondOrder(e))
            work.setBondOrder(target, ordered.getBondOrder(e), true);
      }
      return true;
   }

} // namespace

MoleculeFileForm::MoleculeFileForm()
    : TAVREL_POOL_MEMBER_INIT(_orders), TAVREL_POOL_MEMBER_INIT(_valence), TAVREL_POOL_MEMBER_INIT(_aromatic_atom)
{
}

int MoleculeFileForm::hydrogensAsRead(int number, int charge, int radical, int conn)
{
   if (number <= 0)
      return -1;
   int electrons = Element::radicalElectrons(radical);
   if (number == 7 && charge == 0 && ((electrons == 0 && conn == 5) || (electrons == 1 && conn == 4)))
      return 0;
   int valence, h;
   if (!Element::calcValence(number, charge, radical, conn, valence, h, false))
      return -1;
   return h;
}

void MoleculeFileForm::_kekulize(Molecule &work, bool keep_given_orders)
{
   if (keep_given_orders)
   {
      if (hasAromaticBond(work))
         writeKekuleForms(work);
      return;
   }
   // the aromatic rings of our model, whatever model wrote the molecule
   if (!perceiveInCanonicalOrder(work))
      MoleculeDearomatizer::aromatizeByModel(work);
   if (!hasAromaticBond(work))
      return;

   TAVREL_POOL_LOCAL(Array<int>, order);
   TAVREL_POOL_LOCAL(Molecule, ordered);
   TAVREL_POOL_LOCAL(Array<int>, ordered_to_work);
   bool canonical = true;
   for (int v = work.vertexBegin(); v != work.vertexEnd() && canonical; v = work.vertexNext(v))
      canonical = !work.isPseudoAtom(v) && !work.isRSite(v);
   if (canonical)
   {
      try
      {
         MoleculeAutomorphismSearch search;
         search.find_canonical_ordering = true;
         search.process(work);
         search.getCanonicalNumbering(order);
      }
      catch (Exception &)
      {
         // an aromatic atom whose hydrogens are not known has no place in a
         // canonical numbering
         canonical = false;
      }
   }
   if (!canonical || order.size() != work.vertexCount())
   {
      order.clear();
      for (int v = work.vertexBegin(); v != work.vertexEnd(); v = work.vertexNext(v))
         order.push(v);
   }

   try
   {
      buildInOrder(work, order, ordered, ordered_to_work);
      writeKekuleForms(ordered);
   }
   catch (Exception &)
   {
      // the copy states every hydrogen count the molecule knows; where the
      // dearomatizer finds those counts contradictory, the molecule's own
      // form is taken as it stands
      writeKekuleForms(work);
      return;
   }
   for (int e = ordered.edgeBegin(); e != ordered.edgeEnd(); e = ordered.edgeNext(e))
   {
      int target = ordered_to_work[e];
      int kekule = ordered.getBondOrder(e);
      if (work.getBondOrder(target) == AROMATIC_BOND_ORDER && kekule != AROMATIC_BOND_ORDER)
         work.setBondOrder(target, kekule, true);
   }
}

void MoleculeFileForm::build(Molecule &mol, bool keep_given_orders)
{
   _orders.clear_resize(mol.edgeEnd());
   _valence.clear_resize(mol.vertexEnd());
   _valence.fffill();
   _aromatic_atom.clear_resize(mol.vertexEnd());
   _aromatic_atom.zerofill();

   const int skip = BaseMolecule::SKIP_XYZ | BaseMolecule::SKIP_RGROUPS | BaseMolecule::SKIP_STEREOCENTERS |
                    BaseMolecule::SKIP_CIS_TRANS;
   TAVREL_POOL_LOCAL(Molecule, work);
   work.clear();
   work.clone_KeepIndices(mol, skip);
   try
   {
      _kekulize(work, keep_given_orders);
   }
   catch (Exception &)
   {
      // a molecule whose aromatic atoms the dearomatizer cannot work on is
      // written with its aromatic bonds, as it was given
      work.clear();
      work.clone_KeepIndices(mol, skip);
   }

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      int order = work.getBondOrder(e);
      // a ring our model finds aromatic but cannot give a Kekulé form (a
      // radical on it) keeps the form it came in
      if (order == AROMATIC_BOND_ORDER)
         order = mol.getBondOrder(e);
      _orders[e] = order;
      if (order == AROMATIC_BOND_ORDER)
      {
         _aromatic_atom[mol.getEdge(e).begin] = 1;
         _aromatic_atom[mol.getEdge(e).end] = 1;
      }
   }

   // attachment points count as bonds of their atoms
   TAVREL_POOL_LOCAL(Array<int>, points);
   points.clear_resize(mol.vertexEnd());
   points.zerofill();
   for (int k = 1; k <= mol.attachmentPointCount(); k++)
      for (int j = 0; mol.getAttachmentPoint(k, j) != -1; j++)
         points[mol.getAttachmentPoint(k, j)]++;

   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      if (_aromatic_atom[v] || mol.isPseudoAtom(v) || mol.isRSite(v))
         continue;
      // the hydrogens of the molecule as it was given; a count nobody set
      // follows from the element's rules, as it will for the reader, unless
      // it came from aromatic bonds
      if (!mol.isImplicitHSet(v) && !hadAromaticBond(mol, v))
      {
         if (mol.isExplicitValenceSet(v))
            _valence[v] = mol.getExplicitValence(v);
         continue;
      }
      int h = mol.getImplicitH_NoThrow(v, -1);
      if (h < 0)
      {
         // a valence given that no count follows from: kept as given
         if (mol.isExplicitValenceSet(v))
            _valence[v] = mol.getExplicitValence(v);
         continue;
      }
      int conn = points[v];
      const Vertex &vertex = mol.getVertex(v);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         conn += _orders[vertex.neiEdge(j)];
      int radical = mol.getAtomRadical_NoThrow(v, 0);
      if (radical < 0 || radical > 3)
         radical = 0;
      if (hydrogensAsRead(mol.getAtomNumber(v), mol.getAtomCharge(v), radical, conn) != h)
         _valence[v] = conn + h;
   }
}

} // namespace tavrel
