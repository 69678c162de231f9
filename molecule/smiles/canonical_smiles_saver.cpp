#include "molecule/smiles/canonical_smiles_saver.h"

#include <algorithm>
#include <cstring>

#include "foundation/cancellation_handler.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/molecule_parts.h"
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
         // an explicit valence (a Molfile's, a compact record's) fixes the
         // hydrogens, but the bracket form says nothing of it: the reader
         // takes the radical from the hydrogens alike
         if (conn < 0 || h < 0 || mol.isNitrogenV5(v))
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

   // The reader states the hydrogens of every aromatic atom it reads; a
   // count derived from the bonds (a compact record's, a Molfile's) is
   // stated alike, so that the Kekulé forms the perception tries are those
   // of the molecule the text reads back as.
   void stateAromaticHydrogens(Molecule &mol)
   {
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         if (mol.isPseudoAtom(v) || mol.isRSite(v) || mol.isImplicitHSet(v) || mol.getAtomAromaticity(v) != 1)
            continue;
         int h = mol.getImplicitH_NoThrow(v, -1);
         if (h >= 0)
            mol.setImplicitH(v, h);
      }
   }

   // A centre on an aromatic bond (a pyramidal nitrogen of 3D coordinates
   // in what is perceived as an aromatic ring) is one the reader refuses:
   // it is not written.
   void removeImpossibleCentres(Molecule &mol)
   {
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         if (mol.stereocenters.getType(v) != 0 && !mol.stereocenters.isPossibleStereocenter(v))
            mol.stereocenters.remove(v);
   }

   // The aromaticity model on mol, repeated until it gives back what it was
   // given.
   void perceiveToFixedPoint(Molecule &mol)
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

   // Whether the model leaves some aromatic bond of mol single or double: a
   // group with a Kekulé form that is no aromatic ring of ours (a
   // cyclobutadiene, a chain), whose form the dearomatizer picks by the atom
   // order.
   bool perceiveLeavesKekule(Molecule &mol)
   {
      bool aromatic = false;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd() && !aromatic; e = mol.edgeNext(e))
         aromatic = mol.getBondOrder(e) == AROMATIC_BOND_ORDER;
      if (!aromatic)
         return false;
      TAVREL_POOL_LOCAL(Molecule, trial);
      trial.clone(mol, nullptr, nullptr, 0);
      perceiveToFixedPoint(trial);
      // clone keeps the edge order of a molecule without holes
      for (int e = mol.edgeBegin(), t = trial.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e), t = trial.edgeNext(t))
         if (mol.getBondOrder(e) == AROMATIC_BOND_ORDER && trial.getBondOrder(t) != AROMATIC_BOND_ORDER)
            return true;
      return false;
   }

   void numberCanonically(Molecule &mol, const Array<int> &ignored, bool find_invalid_stereo, Array<int> &order);

   // mol renumbered in its canonical order, atoms and bonds, with ignored
   // following it, so that whatever depends on the order (the Kekulé form
   // of a group the model does not make aromatic) depends on the molecule
   // alone.
   void putInCanonicalOrder(Molecule &mol, Array<int> &ignored)
   {
      TAVREL_POOL_LOCAL(Molecule, numbered);
      TAVREL_POOL_LOCAL(Molecule, ordered);
      TAVREL_POOL_LOCAL(Array<int>, atoms);
      TAVREL_POOL_LOCAL(Array<int>, rank);
      TAVREL_POOL_LOCAL(Array<int>, edges);
      TAVREL_POOL_LOCAL(Array<int>, mapping);
      TAVREL_POOL_LOCAL(Array<int>, moved);

      numbered.clone(mol, nullptr, nullptr, 0);
      numberCanonically(numbered, ignored, false, atoms);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (ignored[i])
            atoms.push(i);
      rank.clear_resize(mol.vertexEnd());
      rank.fffill();
      for (int i = 0; i < atoms.size(); i++)
         rank[atoms[i]] = i;

      edges.clear();
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         edges.push(e);
      auto key = [&](int e) {
         const Edge &edge = mol.getEdge(e);
         int a = rank[edge.begin], b = rank[edge.end];
         return a < b ? (long long)a * mol.vertexEnd() + b : (long long)b * mol.vertexEnd() + a;
      };
      std::sort(edges.data(), edges.data() + edges.size(), [&](int x, int y) { return key(x) < key(y); });

      ordered.makeEdgeSubmolecule(mol, atoms, edges, &mapping, 0);
      moved.clear_resize(ordered.vertexEnd());
      moved.zerofill();
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         moved[mapping[i]] = ignored[i];
      mol.clone(ordered, nullptr, nullptr, 0);
      ignored.copy(moved);
   }

   // The canonical numbering of the atoms that ignored leaves in; the stereo
   // that symmetry makes meaningless is taken from mol.
   void numberCanonically(Molecule &mol, const Array<int> &ignored, bool find_invalid_stereo, Array<int> &order)
   {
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
   }

   // The SMILES of mol written in the given atom order; order is used up.
   void writeInOrder(Molecule &mol, const Array<int> &ignored, Array<int> &order, bool ignore_invalid_hcount,
                     Array<char> &text)
   {
      // The writer leaves a bond between aromatic atoms unwritten where the
      // smallest rings of the molecule make the reader take it aromatic; where
      // those rings are not unique (a fullerene cage) they depend on the atom
      // order. Written from a copy in canonical order, the text depends only
      // on the molecule.
      Molecule *written_mol = &mol;
      TAVREL_POOL_LOCAL(Molecule, ordered);
      TAVREL_POOL_LOCAL(Array<int>, atoms);
      if (!SmilesSaver::aromaticBondsReadBackSurely(mol))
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
      TAVREL_POOL_LOCAL(Array<int>, ranks);
      ranks.clear_resize(written_mol->vertexEnd());
      for (int i = 0; i < ranks.size(); i++)
         ranks[i] = written_mol->vertexEnd();
      for (int i = 0; i < order.size(); i++)
         ranks[order[i]] = i;

      SmilesSaver::saveReadingBack(*written_mol, text, [&](SmilesSaver &saver) {
         saver.vertex_ranks = ranks.data();
         saver.ignore_hydrogens = true;
         saver.canonize_chiralities = true;
         saver.ignore_invalid_hcount = ignore_invalid_hcount;
      });
   }

   // The units that are numbered on their own: the connected components,
   // joined where an AND or OR group has centres in several of them, since
   // the group ties their configurations together. Fills unit_of per atom
   // and returns the number of units.
   int findUnits(Molecule &mol, Array<int> &unit_of, bool join_groups)
   {
      int n = mol.countComponents();
      TAVREL_POOL_LOCAL(Array<int>, parent);
      parent.clear_resize(n);
      for (int c = 0; c < n; c++)
         parent[c] = c;
      auto root = [&](int c) {
         while (parent[c] != c)
            c = parent[c] = parent[parent[c]];
         return c;
      };

      // (type, group, component) of every grouped centre, sorted so that
      // the centres of one group lie together
      struct Member
      {
         int type, group, component;
      };
      TAVREL_POOL_LOCAL(Array<Member>, members);
      members.clear();
      MoleculeStereocenters &stereo = mol.stereocenters;
      for (int pos = stereo.begin(); join_groups && pos != stereo.end(); pos = stereo.next(pos))
      {
         int atom = stereo.getAtomIndex(pos);
         int type = stereo.getType(atom);
         if (type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR)
            members.push(Member{type, stereo.getGroup(atom), mol.vertexComponent(atom)});
      }
      auto by_group = [](const Member &a, const Member &b) {
         return a.type != b.type ? a.type - b.type : (a.group > b.group) - (a.group < b.group);
      };
      members.qsort(by_group);
      for (int i = 1; i < members.size(); i++)
         if (by_group(members[i - 1], members[i]) == 0)
            parent[root(members[i].component)] = root(members[i - 1].component);

      TAVREL_POOL_LOCAL(Array<int>, unit_of_root);
      unit_of_root.clear_resize(n);
      unit_of_root.fffill();
      int units = 0;
      unit_of.clear_resize(mol.vertexEnd());
      unit_of.fffill();
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         int r = root(mol.vertexComponent(v));
         if (unit_of_root[r] < 0)
            unit_of_root[r] = units++;
         unit_of[v] = unit_of_root[r];
      }
      return units;
   }

   // What the numbering of the units gathers for the whole molecule, unit
   // after unit in unit order.
   struct UnitNumbering
   {
      Molecule &top;
      const Array<int> &top_ignored;
      bool find_invalid_stereo;
      bool ignore_invalid_hcount;
      Array<int> &orders;     // canonical order of each unit, in the whole molecule's atoms
      Array<int> &order_ends; // per unit, where its part of orders ends
      Array<char> &keys;      // the text of each unit alone
      Array<int> &key_ends;
   };

   void numberUnit(UnitNumbering &all, Molecule &m, const Array<int> &to_top)
   {
      // the search of a small unit is too short to reach a poll of its own
      CancellationHandler *cancellation = getCancellationHandler();
      if (cancellation != nullptr && cancellation->isCancelled())
         throw CanonicalSmilesSaver::Error("%s", cancellation->cancelledRequestMessage());

      TAVREL_POOL_LOCAL(Array<int>, ignored);
      TAVREL_POOL_LOCAL(Array<int>, order);
      TAVREL_POOL_LOCAL(Array<char>, text);
      ignored.clear_resize(m.vertexEnd());
      ignored.zerofill();
      for (int v = m.vertexBegin(); v != m.vertexEnd(); v = m.vertexNext(v))
         ignored[v] = all.top_ignored[to_top[v]];

      numberCanonically(m, ignored, all.find_invalid_stereo, order);

      // the stereo found meaningless in the unit is dropped from the whole
      Molecule &top = all.top;
      for (int v = m.vertexBegin(); v != m.vertexEnd(); v = m.vertexNext(v))
         if (top.stereocenters.getType(to_top[v]) > MoleculeStereocenters::STEREO_TYPE_ANY &&
             m.stereocenters.getType(v) == 0)
            top.stereocenters.remove(to_top[v]);
      for (int e = m.edgeBegin(); e != m.edgeEnd(); e = m.edgeNext(e))
      {
         if (m.cis_trans.getParity(e) != 0)
            continue;
         const Edge &edge = m.getEdge(e);
         int te = top.findEdgeIndex(to_top[edge.begin], to_top[edge.end]);
         if (top.cis_trans.getParity(te) != 0)
            top.cis_trans.setParity(te, 0);
      }

      for (int i = 0; i < order.size(); i++)
         all.orders.push(to_top[order[i]]);
      all.order_ends.push(all.orders.size());

      writeInOrder(m, ignored, order, all.ignore_invalid_hcount, text);
      int at = all.keys.size();
      all.keys.resize(at + text.size());
      if (text.size() > 0)
         memcpy(all.keys.data() + at, text.data(), (size_t)text.size());
      all.key_ends.push(all.keys.size());
   }

   // Numbers every unit of unit_of (units of them) into all, unit after unit.
   void numberAllUnits(UnitNumbering &all, const Array<int> &unit_of, int units)
   {
      all.orders.clear();
      all.order_ends.clear();
      all.keys.clear();
      all.key_ends.clear();
      MoleculeParts::forEach(all.top, unit_of, units,
                             [&all](BaseMolecule &unit, const Array<int> &to_top, int) {
                                numberUnit(all, unit.asMolecule(), to_top);
                             });
   }

   // Orders units by their texts, byte by byte, a prefix first.
   struct KeyOrder
   {
      const Array<char> &keys;
      const Array<int> &ends;
      int operator()(int a, int b) const
      {
         int a0 = a > 0 ? ends[a - 1] : 0, b0 = b > 0 ? ends[b - 1] : 0;
         int la = ends[a] - a0, lb = ends[b] - b0;
         int common = la < lb ? la : lb;
         int r = common > 0 ? memcmp(keys.data() + a0, keys.data() + b0, (size_t)common) : 0;
         return r != 0 ? r : la - lb;
      }
   };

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

   if (source.repeating_units.size() > 0)
      throw Error("can not canonicalize a polymer");

   mol.clone(source, nullptr, nullptr, 0);

   // allene configurations are never part of canonical SMILES
   mol.allene_stereo.clear();
   // before the hydrogens are chosen: a centre's hydrogen stays an atom
   removeImpossibleCentres(mol);

   // An explicit valence the bonds exceed (a Molfile's) leaves the
   // hydrogens unknown; the text cannot state it, and reads back as the atom
   // of the element's valences: the rings are perceived again on that atom.
   bool valence_dropped = false;
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      if (mol.isExplicitValenceSet(v) && !mol.isPseudoAtom(v) && !mol.isRSite(v) &&
          mol.getImplicitH_NoThrow(v, -1) < 0)
      {
         mol.resetExplicitValence(v);
         valence_dropped = true;
      }

   ignored.clear_resize(mol.vertexEnd());
   ignored.zerofill();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (SmilesSaver::foldsHydrogen(mol, i))
         ignored[i] = 1;
   // A centre with two hydrogens (a CH2 of an "either" bond drawn to a
   // hydrogen), or fewer than three neighbours with its hydrogens folded
   // into the atom, is one the reader refuses: it is not written.
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      if (mol.stereocenters.getType(v) == 0)
         continue;
      const Vertex &vertex = mol.getVertex(v);
      int kept = 0, hydrogens = mol.getImplicitH_NoThrow(v, 0);
      for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         if (ignored[vertex.neiVertex(i)])
            hydrogens++;
         else
            kept++;
      if (hydrogens > 1 || kept + hydrogens < 3)
         mol.stereocenters.remove(v);
   }
   stateAromaticHydrogens(mol);
   // a radical brings an electron to a ring: the rings are perceived again
   bool perceive = giveRadicalsAsRead(mol, ignored) || valence_dropped;
   // The text is read back as the aromatic molecule it shows, and perceived
   // again from a Kekulé form of its own; in a cage such as a fullerene that
   // form may make other rings aromatic. The perception is repeated until it
   // gives back what it was given, so that the text reads back as itself.
   // An aromatic atom the perception leaves in no aromatic ring (aromatic
   // bonds along a chain) may have electrons over in its Kekulé form: it
   // gets its radical as read then, and the rings are perceived again.
   for (int pass = 0; pass < 2 && (perceive || !MoleculeDearomatizer::groupsStayAsWritten(mol)); pass++)
   {
      if (perceiveLeavesKekule(mol))
         putInCanonicalOrder(mol, ignored);
      perceiveToFixedPoint(mol);
      perceive = giveRadicalsAsRead(mol, ignored);
      if (!perceive)
         break;
   }

   removeImpossibleCentres(mol);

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

   TAVREL_POOL_LOCAL(Array<int>, unit_of);
   TAVREL_POOL_LOCAL(Array<char>, text);
   int units = findUnits(mol, unit_of, false);
   if (units == 1)
   {
      numberCanonically(mol, ignored, find_invalid_stereo, order);
      writeInOrder(mol, ignored, order, ignore_invalid_hcount, text);
   }
   else
   {
      // Numbered as one graph, n identical components make a search tree
      // that grows with n squared. Each unit is numbered and written on its
      // own instead, and the units follow in the order of their texts: a
      // text says all of its unit, so units of equal text can be swapped
      // without changing the whole.
      TAVREL_POOL_LOCAL(Array<int>, unit_orders);
      TAVREL_POOL_LOCAL(Array<int>, order_ends);
      TAVREL_POOL_LOCAL(Array<char>, keys);
      TAVREL_POOL_LOCAL(Array<int>, key_ends);
      UnitNumbering numbering{mol, ignored, find_invalid_stereo, ignore_invalid_hcount,
                              unit_orders, order_ends, keys, key_ends};
      numberAllUnits(numbering, unit_of, units);
      // A stereo group that keeps centres in several components once the
      // meaningless ones are gone ties their configurations: such
      // components are numbered again together.
      int joined = findUnits(mol, unit_of, true);
      if (joined != units)
      {
         units = joined;
         numberAllUnits(numbering, unit_of, units);
      }

      TAVREL_POOL_LOCAL(Array<int>, sorted);
      sorted.clear_resize(units);
      for (int u = 0; u < units; u++)
         sorted[u] = u;
      KeyOrder by_key{keys, key_ends};
      sorted.qsort(by_key);

      order.clear();
      for (int k = 0; k < units; k++)
      {
         int u = sorted[k];
         for (int i = u > 0 ? order_ends[u - 1] : 0; i < order_ends[u]; i++)
            order.push(unit_orders[i]);
      }
      writeInOrder(mol, ignored, order, ignore_invalid_hcount, text);
   }
   _output.write(text.data(), text.size());
}

} // namespace tavrel
