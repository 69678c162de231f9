/*
 * Turns a molecule or a query into SMILES or SMARTS text, followed by an optional extended block
 * between bars. A save runs in fixed stages: tables per atom and bond are filled first, a
 * depth-first walk then fixes the writing order, stereo marks are worked out from that order, and
 * only then is text emitted. The walk's sequence is read twice, once for the neighbour lists and
 * once for the text, and the two passes must agree on where ring numbers and branches fall.
 * Working tables are indexed by the molecule's own vertex and edge indices, while the written
 * lists translate between those and text positions. Static helpers can load the result again and
 * fall back to a more explicit text when its bond orders differ.
 */
#include "molecule/smiles/smiles_saver.h"

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "graph/dfs_walk.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_savers.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

IMPL_ERROR(SmilesSaver, "SMILES saver")

namespace
{
   // Elements that have a lowercase aromatic symbol.
   const int ALLOWED_LOWERCASE[] = {5, 6, 7, 8, 15, 16, 34, 33};

   // Elements written without brackets when nothing else needs them.
   bool _isOrganicSubset(int number)
   {
      // Arsenic (33) and selenium (34) have a lowercase symbol but are not in this set, so
      // _writeAtom puts them in brackets. The same goes for a hydrogen written as an atom of its
      // own.
      switch (number)
      {
      case 5:
      case 6:
      case 7:
      case 8:
      case 15:
      case 16:
      case 9:
      case 17:
      case 35:
      case 53:
         return true;
      default:
         return false;
      }
   }
} // namespace

// A parent of -1 marks an atom the walk starts a component at. Chirality is 0 for no mark, 1 for
// "@" and 2 for "@@", so 3 - chirality inverts a mark that is set. branch_cnt and paren_written
// change while the text is written and belong to the branches leaving this atom.
SmilesSaver::_Atom::_Atom(_NeiPool &neipool)
    : neighbors(neipool), parent(-1), aromatic(false), lowercase(false), chirality(0), branch_cnt(0),
      paren_written(false), starts_polymer(false), ends_polymer(false)
{
}

// The option fields get their defaults here and are meant to be changed between construction and
// the save call, as saveReadingBack does through its callback.
SmilesSaver::SmilesSaver(Output &output)
    : vertex_ranks(nullptr), atom_atom_mapping(nullptr), ignore_hydrogens(false), canonize_chiralities(false),
      write_extended_block(true), separate_rsites(true), write_rsite_numbers(true), smarts_mode(false),
      ignore_invalid_hcount(false), write_aromatic_bonds(false), _output(output), _bmol(nullptr), _mol(nullptr),
      _qmol(nullptr),
      TAVREL_POOL_MEMBER_INIT(_neipool), TAVREL_POOL_MEMBER_INIT(_atoms), TAVREL_POOL_MEMBER_INIT(_hcount),
      TAVREL_POOL_MEMBER_INIT(_hcount_ignored), TAVREL_POOL_MEMBER_INIT(_ignored_vertices),
      TAVREL_POOL_MEMBER_INIT(_written_atoms), TAVREL_POOL_MEMBER_INIT(_written_atoms_inv),
      TAVREL_POOL_MEMBER_INIT(_written_bonds), TAVREL_POOL_MEMBER_INIT(_polymer_indices),
      TAVREL_POOL_MEMBER_INIT(_attachment_indices), TAVREL_POOL_MEMBER_INIT(_attachment_cycle_numbers),
      TAVREL_POOL_MEMBER_INIT(_aromatic_bonds), TAVREL_POOL_MEMBER_INIT(_dbonds), TAVREL_POOL_MEMBER_INIT(_ban_slashes),
      TAVREL_POOL_MEMBER_INIT(_complicated_cistrans), TAVREL_POOL_MEMBER_INIT(_cycle_numbers),
      _n_attachment_points(0), _written_components(0), _comma(false), _aromatic_bonds_ready(false),
      _have_complicated_cistrans(false), _touched_cistrans_bonds(0)
{
   // records of an earlier user are gone (see the destructor); new records'
   // lists must start from an empty node pool
   _atoms.clear();
   // Must come after the records are cleared: their lists hold nodes of this pool.
   _neipool.clear();
   _written_atoms.clear();
   _written_bonds.clear();
}

SmilesSaver::~SmilesSaver()
{
   // the records' lists live in _neipool: empty them while both are ours
   _atoms.clear();
}

void SmilesSaver::saveMolecule(Molecule &mol)
{
   // One of _mol and _qmol is set and the other null for the whole save; later steps tell a
   // molecule from a query by testing them. _bmol serves what both kinds share.
   _bmol = &mol;
   _mol = &mol;
   _qmol = nullptr;
   _saveMolecule();
}

void SmilesSaver::saveQueryMolecule(QueryMolecule &mol)
{
   _bmol = &mol;
   _mol = nullptr;
   _qmol = &mol;
   _saveMolecule();
}

bool SmilesSaver::aromaticBondsReadBackSurely(Molecule &mol)
{
   // a ring bond that is not aromatic at an aromatic atom is where two
   // cycle bases can differ
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      // Chain bonds do not count against the molecule. If biphenylene is stored with single bonds
      // joining its two aromatic rings, those are ring bonds at aromatic atoms and the answer is
      // false; the single bond joining the rings of biphenyl is a chain bond and does no harm.
      if (mol.getBondOrder(e) == AROMATIC_BOND_ORDER || mol.getEdgeTopology(e) != EDGE_TOPOLOGY_RING)
         continue;
      const Edge &edge = mol.getEdge(e);
      if (mol.getAtomAromaticity(edge.begin) == 1 || mol.getAtomAromaticity(edge.end) == 1)
         return false;
   }
   return true;
}

// The comparison relies on the reader numbering its atoms in text order, so atom k of the loaded
// molecule is written[k] of the original. The list therefore has to come from the same save that
// produced the text.
bool SmilesSaver::readsBackAlike(Molecule &mol, const Array<char> &text, const Array<int> &written)
{
   // Skips the cost of a full load when the reader has no choice of cycles to make.
   if (aromaticBondsReadBackSurely(mol))
      return true;

   TAVREL_POOL_LOCAL(Molecule, back);
   try
   {
      BufferScanner scanner(text);
      SmilesLoader loader(scanner);
      loader.loadMolecule(back);
   }
   catch (Exception &)
   {
      // A text the loader rejects counts as a mismatch, so the caller moves on to the explicit
      // form instead of failing.
      return false;
   }
   if (back.vertexCount() != written.size())
      return false;
   for (int e = back.edgeBegin(); e != back.edgeEnd(); e = back.edgeNext(e))
   {
      const Edge &edge = back.getEdge(e);
      if (edge.begin >= written.size() || edge.end >= written.size())
         return false;
      // Each loaded bond is looked up between the matching original atoms and must exist there
      // with the same order. An aromatic bond that came back single is caught here.
      int ours = mol.findEdgeIndex(written[edge.begin], written[edge.end]);
      if (ours == -1 || mol.getBondOrder(ours) != back.getBondOrder(e))
         return false;
   }
   return true;
}

void SmilesSaver::saveReadingBack(Molecule &mol, Array<char> &text, const std::function<void(SmilesSaver &)> &setup)
{
   // The first round leaves out the aromatic bond symbols that the reader is expected to infer;
   // the second writes them all and is accepted without a check. The callback runs on a new saver
   // in each round, so it must give the same settings when called twice. Its value for
   // write_aromatic_bonds is overwritten.
   for (bool all_aromatic_bonds : {false, true})
   {
      ArrayOutput output(text);
      SmilesSaver saver(output);
      setup(saver);
      saver.write_aromatic_bonds = all_aromatic_bonds;
      saver.saveMolecule(mol);
      if (all_aromatic_bonds || readsBackAlike(mol, text, saver.writtenAtoms()))
         break;
   }
}

const Array<int> &SmilesSaver::writtenAtoms() const
{
   // Holds vertex indices of the saved molecule in text order, without folded hydrogens. The
   // reference is to the saver's own array, which the next save clears and refills.
   return _written_atoms;
}

const Array<int> &SmilesSaver::writtenBonds() const
{
   // Bonds are in the order the text reaches them; a ring bond stands where its ring is closed,
   // not where its number first appears.
   return _written_bonds;
}

int SmilesSaver::writtenComponents() const
{
   // Counts the pieces started by the walk. An R-site forced to be a root adds a piece even when
   // it is bonded to the rest, while the attachment point atoms added by the trailer are not
   // counted.
   return _written_components;
}

void SmilesSaver::_saveMolecule()
{
   // Has to run first: the hydrogen counts, the walk and the tetrahedral marks all read which
   // atoms are left out of the text.
   _markIgnoredHydrogens();

   _countAttachmentPoints();
   // Each attachment point opens a ring number in the text that only the trailer closes. Without
   // the trailer the number would stay open and the text would not be readable.
   if (_n_attachment_points > 0 && !write_extended_block)
      throw Error("can not write attachment points without permission to write the Extended SMILES block "
                  "(probably because you are saving reaction SMILES)");
   // Runs even for a structure without repeating units, because later steps read the unit index of
   // atoms and expect -1 there.
   _checkPolymers();

   _have_complicated_cistrans = false;
   _touched_cistrans_bonds = 0;
   _ban_slashes.clear_resize(_bmol->edgeEnd());
   _ban_slashes.zerofill();
   _complicated_cistrans.clear_resize(_bmol->edgeEnd());
   _complicated_cistrans.zerofill();
   _markCisTrans();

   _prepareAtoms();

   DfsWalk walk(*_bmol);
   walk.ignored_vertices = _ignored_vertices.data();
   walk.vertex_ranks = vertex_ranks;
   if (_bmol->repeating_units.size() > 0)
      walk.vertex_classes = _polymer_indices.data();
   // an R-site inside a repeating unit stays in line: written on its own it
   // would split the unit's text, which the reader takes as nested units
   if (separate_rsites)
      for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
         if (_bmol->isRSite(i) && _polymer_indices[i] < 0)
            walk.mustBeRootVertex(i);
   walk.walk();

   // The order of these steps matters. The tetrahedral marks need parents and neighbours in
   // written order, the allene marks need text positions, and the canonizing step inverts marks
   // that must already be final.
   _buildNeighborLists(walk);
   _calcTetrahedralMarks();
   _calcAlleneMarks();
   if (canonize_chiralities)
      _canonizeChiralities();

   _writeText(walk);
   _writeTrailer();
}

// --- steps before the walk -------------------------------------------------------------------------------------

void SmilesSaver::_markIgnoredHydrogens()
{
   // Sized and zeroed before the early return, since later steps read this table whether or not
   // hydrogens are folded.
   _ignored_vertices.clear_resize(_bmol->vertexEnd());
   _ignored_vertices.zerofill();

   if (!ignore_hydrogens)
      return;
   if (_qmol != nullptr)
      throw Error("ignore_hydrogens does not make sense for query molecules");

   for (int i = _mol->vertexBegin(); i != _mol->vertexEnd(); i = _mol->vertexNext(i))
      if (foldsHydrogen(*_mol, i))
         _ignored_vertices[i] = 1;
}

bool SmilesSaver::foldsHydrogen(Molecule &mol, int idx)
{
   if (!mol.convertableToImplicitHydrogen(idx))
      return false;
   // a pseudo-atom or an R-site is written without hydrogens, and an atom
   // the element rules reject without a count: the hydrogen stays an atom
   const Vertex &vertex = mol.getVertex(idx);
   // Looks only at the first neighbour, so it depends on the test above having turned down a
   // hydrogen that is bonded to nothing.
   int nei = vertex.neiVertex(vertex.neiBegin());
   return !mol.isPseudoAtom(nei) && !mol.isRSite(nei) && mol.getImplicitH_NoThrow(nei, -1) >= 0;
}

void SmilesSaver::_countAttachmentPoints()
{
   // Several atoms may share one order; -1 ends the list of each. Each atom is counted separately
   // because each takes a ring number of its own.
   _n_attachment_points = 0;
   for (int order = 1; order <= _bmol->attachmentPointCount(); order++)
      for (int k = 0; _bmol->getAttachmentPoint(order, k) != -1; k++)
         _n_attachment_points++;
}

void SmilesSaver::_checkPolymers()
{
   // Filling with 0xFF bytes gives -1, meaning "in no unit". The first pass assigns atoms to units
   // and throws when an atom is claimed twice or a unit spans two components.
   _polymer_indices.clear_resize(_bmol->vertexEnd());
   _polymer_indices.fffill();

   ObjPool<BaseMolecule::RepeatingUnit> &units = _bmol->repeating_units;
   for (int i = units.begin(); i != units.end(); i = units.next(i))
   {
      const Array<int> &atoms = units[i].atoms;
      for (int k = 0; k < atoms.size(); k++)
      {
         int atom = atoms[k];
         if (_polymer_indices[atom] != -1)
            throw Error("overlapping (nested?) repeating units can not be saved");
         _polymer_indices[atom] = i;
         if (_bmol->vertexComponent(atom) != _bmol->vertexComponent(atoms[0]))
            throw Error("disconnected repeating units not supported");
      }
   }

   // Needs a second pass, as a neighbour's unit is known only after all units are entered. A bond
   // between two adjoining units counts as outgoing for both; a bond inside a unit counts for
   // neither.
   for (int i = units.begin(); i != units.end(); i = units.next(i))
   {
      const Array<int> &atoms = units[i].atoms;
      int outgoing = 0;
      for (int k = 0; k < atoms.size(); k++)
      {
         const Vertex &vertex = _bmol->getVertex(atoms[k]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
            if (_polymer_indices[vertex.neiVertex(j)] != i)
               outgoing++;
      }
      // The linear text has one place to enter a unit and one to leave it, so end groups with one
      // bond and branching units with three are turned down.
      if (outgoing != 2)
         throw Error("repeating units must have exactly two outgoing bonds, has %d", outgoing);
   }
}

bool SmilesSaver::_isLowercaseAtom(int number) const
{
   for (int allowed : ALLOWED_LOWERCASE)
      if (allowed == number)
         return true;
   return false;
}

void SmilesSaver::_prepareAtoms()
{
   _atoms.clear();
   _neipool.clear();
   // Pushes a record for every index up to vertexEnd, gaps from removed atoms included, so that a
   // vertex index can be used directly as a record index.
   for (int i = 0; i < _bmol->vertexEnd(); i++)
      _atoms.push(_neipool);

   _written_atoms.clear();
   _written_bonds.clear();
   _aromatic_bonds.clear();
   // The cached result depends on the lowercase flags set below and on the current molecule, so it
   // is dropped here.
   _aromatic_bonds_ready = false;
   _written_components = 0;

   _hcount.clear_resize(_bmol->vertexEnd());
   _hcount_ignored.clear_resize(_bmol->vertexEnd());

   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      _hcount[i] = 0;
      _hcount_ignored[i] = 0;
      bool special = _bmol->isPseudoAtom(i) || _bmol->isRSite(i);
      int number = special ? -1 : _bmol->getAtomNumber(i);

      if (_mol != nullptr)
      {
         // A count of -1 means it could not be determined; _writeAtom decides whether that is an
         // error.
         if (!special)
            _hcount[i] = _mol->getImplicitH_NoThrow(i, -1);
      }
      else
         _hcount[i] = MoleculeSavers::getHCount(*_bmol, i, number, _bmol->getAtomCharge(i));

      // Folded hydrogens go back into the count of the atom they hang on: a carbon with one
      // implicit hydrogen and two folded ones gets 3. An unknown count stays -1, since adding to
      // it would make it look known.
      if (ignore_hydrogens && _hcount[i] >= 0)
      {
         const Vertex &vertex = _bmol->getVertex(i);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int nei = vertex.neiVertex(j);
            if (_ignored_vertices[nei] && _bmol->getAtomNumber(nei) == 1 && _bmol->getAtomIsotope(nei) == 0)
               _hcount_ignored[i]++;
         }
         _hcount[i] += _hcount_ignored[i];
      }

      if (_bmol->getAtomAromaticity(i) == 1)
      {
         // The two flags differ for an aromatic atom without a lowercase symbol: it is still
         // aromatic when _writeBond decides on "-", but its aromatic bonds cannot be left for the
         // reader to infer.
         _atoms[i].aromatic = true;
         if (!special && _isLowercaseAtom(number))
            _atoms[i].lowercase = true;
      }
   }
}

// --- the walk's results ------------------------------------------------------------------------------------------

void SmilesSaver::_buildNeighborLists(const DfsWalk &walk)
{
   // Each list ends up in the order the text names the neighbours: the atom it is entered from,
   // then its ring openings, then its branches. For a three-ring a, b, c closed from c back to a,
   // the list of a starts as (-1), becomes (-1, b), and the closure turns it into (c, b). Stereo
   // marks depend on this order.
   const Array<DfsWalk::SeqElem> &seq = walk.getSequence();

   for (int i = 0; i < seq.size(); i++)
   {
      int v = seq[i].vertex;
      int from = seq[i].from_vertex;
      int edge = seq[i].from_edge;
      bool closure = edge >= 0 && walk.isClosure(edge);

      if (edge >= 0)
      {
         if (closure)
         {
            // For a closure, v is the atom that opened the ring and "from" the one closing it. The
            // far atom was unknown at the opening, so it now takes the first place still held by
            // -1.
            List<int> &nei = _atoms[v].neighbors;
            int k = nei.begin();
            for (; k != nei.end(); k = nei.next(k))
               if (nei[k] == -1)
                  break;
            if (k == nei.end())
               throw Error("internal: can not put closing bond to its place");
            nei[k] = from;
         }
         else
         {
            _atoms[v].neighbors.add(from);
            _atoms[v].parent = from;
         }
         _atoms[from].neighbors.add(v);
      }

      // Reserves places before any branch is added, matching _writeText, which prints ring numbers
      // right after the atom.
      if (!closure)
         for (int k = walk.numOpenings(v); k > 0; k--)
            _atoms[v].neighbors.add(-1);

      // a ring closure neither enters nor leaves a unit in the text: the
      // reader goes by the written order of the atoms
      int unit = _polymer_indices[v];
      // For a chain a-b-c-d whose unit is b and c, b is entered from outside and starts the unit,
      // and stepping to d marks c as its end. The text then has "{-}" after b and "{+n}" after c.
      if (!closure && unit >= 0 && (from < 0 || _polymer_indices[from] != unit))
         _atoms[v].starts_polymer = true;
      if (!closure && from >= 0 && _polymer_indices[from] >= 0 && _polymer_indices[from] != unit)
         _atoms[from].ends_polymer = true;
   }

   // a unit left only through a ring closure (an R-site written on its own
   // is joined that way) ends at its last written atom
   if (_bmol->repeating_units.size() > 0)
   {
      TAVREL_POOL_LOCAL(Array<int>, last_atom);
      TAVREL_POOL_LOCAL(Array<char>, ended);
      // Sized by the pool's end, so unit indices work even with gaps; an unused index keeps -1 and
      // is passed over below.
      last_atom.clear_resize(_bmol->repeating_units.end());
      last_atom.fffill();
      ended.clear_resize(_bmol->repeating_units.end());
      ended.zerofill();
      for (int i = 0; i < seq.size(); i++)
      {
         int v = seq[i].vertex;
         int edge = seq[i].from_edge;
         if (edge >= 0 && walk.isClosure(edge))
            continue;
         int unit = _polymer_indices[v];
         if (unit < 0)
            continue;
         last_atom[unit] = v;
         if (_atoms[v].ends_polymer)
            ended[unit] = 1;
      }
      for (int u = 0; u < last_atom.size(); u++)
         if (last_atom[u] >= 0 && !ended[u])
            _atoms[last_atom[u]].ends_polymer = true;
   }

   // The inverse of the written list, with -1 for atoms that are not in the text. _calcAlleneMarks
   // relies on that -1 to notice a folded hydrogen.
   _written_atoms_inv.clear_resize(_bmol->vertexEnd());
   _written_atoms_inv.fffill();
   for (int i = 0; i < seq.size(); i++)
   {
      int edge = seq[i].from_edge;
      // A closure element returns to an atom already written, so it adds a bond but no atom.
      if (edge < 0 || !walk.isClosure(edge))
      {
         _written_atoms_inv[seq[i].vertex] = _written_atoms.size();
         _written_atoms.push(seq[i].vertex);
      }
      if (edge >= 0)
         _written_bonds.push(edge);
   }
}

void SmilesSaver::_calcTetrahedralMarks()
{
   MoleculeStereocenters &stereo = _bmol->stereocenters;
   static const int identity[4] = {0, 1, 2, 3};

   for (int pos = stereo.begin(); pos != stereo.end(); pos = stereo.next(pos))
   {
      int atom_idx, type, group, pyramid[4];
      stereo.get(pos, atom_idx, type, group, pyramid);
      // Stereo types ordered below AND get no mark; the record's chirality stays 0.
      if (type < MoleculeStereocenters::STEREO_TYPE_AND)
         continue;

      // Finds the pyramid slot of a hydrogen that is not written as an atom: either the empty last
      // slot or a folded neighbour. Testing the last slot first also keeps -1 from being used as
      // an index in the loop.
      int implicit_h = -1;
      if (pyramid[3] == -1)
         implicit_h = 3;
      else
         for (int j = 0; j < 4; j++)
            if (_ignored_vertices[pyramid[j]])
            {
               implicit_h = j;
               break;
            }

      _Atom &atom = _atoms[atom_idx];
      int slots[4];
      int count = 0;

      // The slots are collected as a SMILES reader meets them: the preceding atom, then the
      // bracket hydrogen, then the other neighbours in written order.
      if (atom.parent != -1)
         for (int j = 0; j < 4; j++)
            if (pyramid[j] == atom.parent)
            {
               slots[count++] = j;
               break;
            }

      if (implicit_h != -1)
         slots[count++] = implicit_h;

      for (int k = atom.neighbors.begin(); k != atom.neighbors.end(); k = atom.neighbors.next(k))
      {
         int nei = atom.neighbors[k];
         // The parent is already in the slots, and a negative entry is a ring place that was never
         // filled.
         if (nei < 0 || nei == atom.parent)
            continue;
         for (int j = 0; j < 4; j++)
            if (pyramid[j] == nei)
            {
               if (count >= 4)
                  throw Error("internal: pyramid overflow");
               slots[count++] = j;
               break;
            }
      }

      bool rigid;
      if (count == 4)
      {
         // the first neighbour is the one the centre is looked at from
         int first = slots[0];
         // Moves the viewing neighbour to the end, where the stored pyramid order expects it:
         // slots 2, 0, 1, 3 become 0, 1, 3, 2. The loader makes the same rotation when it reads a
         // centre.
         slots[0] = slots[1];
         slots[1] = slots[2];
         slots[2] = slots[3];
         slots[3] = first;
         rigid = MoleculeStereocenters::isPyramidMappingRigid(slots);
      }
      else if (count == 3)
         rigid = MoleculeStereocenters::isPyramidMappingRigid(slots, 3, identity);
      else
         throw Error("cannot calculate chirality");

      // A rigid mapping keeps the stored handedness and is written "@"; otherwise the written
      // order mirrors it and "@@" is needed.
      atom.chirality = rigid ? 1 : 2;
   }
}

void SmilesSaver::_calcAlleneMarks()
{
   MoleculeAlleneStereo &allenes = _bmol->allene_stereo;

   for (int pos = allenes.begin(); pos != allenes.end(); pos = allenes.next(pos))
   {
      int atom_idx, left, right, subst[4], parity;
      allenes.get(pos, atom_idx, left, right, subst, parity);

      // Replaces substituents by their text positions. A side with one substituent missing or
      // folded uses the position of the end atom itself, because the hydrogen is written within
      // that atom. A side lacking both stays negative and throws.
      int s[4];
      for (int k = 0; k < 4; k++)
         s[k] = subst[k] >= 0 ? _written_atoms_inv[subst[k]] : -1;

      if (s[0] < 0)
         s[0] = _written_atoms_inv[left];
      else if (s[1] < 0)
         s[1] = _written_atoms_inv[left];
      if (s[2] < 0)
         s[2] = _written_atoms_inv[right];
      else if (s[3] < 0)
         s[3] = _written_atoms_inv[right];

      for (int k = 0; k < 4; k++)
         if (s[k] < 0)
            throw Error("internal: allene subsituent not mapped");

      // Each side whose second substituent is written before its first inverts the parity. With
      // parity 1 and positions 2, 5, 9, 7 only the second side is reversed, giving 2, and the
      // final inversion yields 1, written "@".
      if (s[1] < s[0])
         parity = 3 - parity;
      if (s[3] < s[2])
         parity = 3 - parity;

      _atoms[atom_idx].chirality = 3 - parity;
   }
}

void SmilesSaver::_canonizeChiralities()
{
   TAVREL_POOL_LOCAL(Array<int>, marked);
   TAVREL_POOL_LOCAL(Array<int>, group_list);
   MoleculeStereocenters &stereo = _bmol->stereocenters;

   // Indexed by text position, not by vertex.
   marked.clear_resize(_written_atoms.size());
   marked.zerofill();

   for (int i = 0; i < _written_atoms.size(); i++)
   {
      if (marked[i])
         continue;
      int atom = _written_atoms[i];
      if (_atoms[atom].chirality == 0)
         continue;
      // AND and OR groups state only how their centres relate to each other, so inverting a whole
      // group keeps its meaning. Absolute centres must not be touched.
      int type = stereo.getType(atom);
      if (type != MoleculeStereocenters::STEREO_TYPE_AND && type != MoleculeStereocenters::STEREO_TYPE_OR)
         continue;
      int group = stereo.getGroup(atom);

      group_list.clear();
      group_list.push(atom);
      // Earlier positions need no look: a member there would have gathered this atom and marked
      // it.
      for (int j = i + 1; j < _written_atoms.size(); j++)
      {
         int other = _written_atoms[j];
         if (marked[j] || _atoms[other].chirality == 0)
            continue;
         if (stereo.getType(other) != type || stereo.getGroup(other) != group)
            continue;
         group_list.push(other);
         marked[j] = 1;
      }

      // Makes the first written centre of each group "@@". A group written "@", "@@", "@" becomes
      // "@@", "@", "@@", so mirrored inputs of the same group give the same marks.
      if (_atoms[group_list[0]].chirality == 1)
         for (int k = 0; k < group_list.size(); k++)
            _atoms[group_list[k]].chirality = 3 - _atoms[group_list[k]].chirality;
   }
}

// --- ring numbers --------------------------------------------------------------------------------------------------

int SmilesSaver::_highRangeStart()
{
   // Bonds to R-sites and attachment points take ring numbers from the top of the two-digit range,
   // leaving low numbers to ordinary rings. Up to nine of them start at 91; twelve start at 87,
   // which leaves 87 to 99. With 99 or more the result is zero or negative, and _writeText raises
   // it to 1.
   int special = _n_attachment_points;
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
      if (_bmol->isRSite(i))
         special += _bmol->getVertex(i).degree();
   if (special > 9)
      return 99 - special;
   return 91;
}

int SmilesSaver::_openCycle(int opening_atom, int high_start)
{
   // Takes the lowest free number from the start given; a high_start of 0 means an ordinary ring.
   // Skipped slots are filled with -1, so ordinary rings can still use them later.
   int from = 1;
   if (high_start > 0)
   {
      from = high_start;
      while (_cycle_numbers.size() < high_start)
         _cycle_numbers.push(-1);
   }
   for (int i = from; i < _cycle_numbers.size(); i++)
      if (_cycle_numbers[i] == -1)
      {
         _cycle_numbers[i] = opening_atom;
         return i;
      }
   _cycle_numbers.push(opening_atom);
   return _cycle_numbers.size() - 1;
}

int SmilesSaver::_closeCycle(int opening_atom)
{
   // Starts at 1 because slot 0 holds the value 0, which would match a ring opened by atom 0. The
   // freed slot can be reused by a later ring.
   for (int i = 1; i < _cycle_numbers.size(); i++)
      if (_cycle_numbers[i] == opening_atom)
      {
         _cycle_numbers[i] = -1;
         return i;
      }
   throw Error("cycle number not found");
}

void SmilesSaver::_writeCycleNumber(int number)
{
   // 7 is written "7" and 12 is written "%12"; without the percent sign a reader would take "12"
   // as rings 1 and 2. The notation ends at 99, so a larger number throws.
   if (number > 0 && number < 10)
      _output.printf("%d", number);
   else if (number >= 10 && number < 100)
      _output.printf("%%%2d", number);
   else
      throw Error("bad cycle number: %d", number);
}

// --- the text ------------------------------------------------------------------------------------------------------

void SmilesSaver::_writeText(const DfsWalk &walk)
{
   TAVREL_POOL_LOCAL(Array<int>, closing);
   const Array<DfsWalk::SeqElem> &seq = walk.getSequence();

   _attachment_indices.clear();
   _attachment_cycle_numbers.clear();
   // slot 0 stands for no number
   _cycle_numbers.clear();
   _cycle_numbers.push(0);

   int high_start = _highRangeStart();
   // a start below 1 still has to leave ring number 0 alone
   if (high_start < 1)
      high_start = 1;

   for (int i = 0; i < seq.size(); i++)
   {
      int v = seq[i].vertex;
      int from = seq[i].from_vertex;
      int edge = seq[i].from_edge;
      bool closure = edge >= 0 && walk.isClosure(edge);

      // No preceding atom means a new component, set off from the one before by a dot.
      if (from < 0)
      {
         if (_written_components > 0)
            _output.writeChar('.');
         _written_components++;
      }
      else
      {
         _Atom &parent = _atoms[from];
         int branches = walk.numBranches(from);
         // All branches but the last are put in parentheses: three branches give X(A)(B)C. Each
         // new branch first closes the parenthesis of the one before, if that one had any.
         if (branches > 1)
         {
            if (parent.branch_cnt > 0 && parent.paren_written)
               _output.writeChar(')');
            if (parent.branch_cnt < branches - 1)
            {
               // A ring closure counts as a branch but is only a number after the atom, so it gets
               // no parentheses, and clearing the flag keeps the next branch from closing one that
               // was never opened.
               if (closure)
                  parent.paren_written = false;
               else
               {
                  _output.writeChar('(');
                  parent.paren_written = true;
               }
            }
         }
         parent.branch_cnt++;
         if (parent.branch_cnt > branches)
            throw Error("unexpected branch");

         // For a ring bond the symbol is written here, at the closing end, just before the number;
         // the opening end shows the number alone.
         _writeBond(edge, from);
      }

      if (closure)
      {
         _writeCycleNumber(_closeCycle(v));
         continue;
      }

      const _Atom &atom = _atoms[v];
      if (smarts_mode && _qmol != nullptr)
         _writeSmartsAtom(v, atom.chirality);
      else
         _writeAtom(v, atom.lowercase, atom.chirality);

      // the reader takes polymer marks only right after the atom text
      if (atom.starts_polymer)
         _output.writeString("{-}");
      if (atom.ends_polymer)
         _output.writeString("{+n}");

      // Ring openings must come before any branch, in the places _buildNeighborLists reserved;
      // otherwise the chirality marks would no longer fit the text.
      walk.getNeighborsClosing(v, closing);
      for (int k = 0; k < closing.size(); k++)
      {
         // The same condition that makes an R-site a root of the walk, so the high numbers go to
         // the bonds by which such an R-site is joined.
         bool rsite_ring = separate_rsites && _bmol->isRSite(closing[k]) && _polymer_indices[closing[k]] < 0;
         _writeCycleNumber(_openCycle(v, rsite_ring ? high_start : 0));
      }

      for (int order = 1; order <= _bmol->attachmentPointCount(); order++)
         for (int k = 0; _bmol->getAttachmentPoint(order, k) != -1; k++)
         {
            if (_bmol->getAttachmentPoint(order, k) != v)
               continue;
            // The walk knows nothing of this bond, so the number stays taken through the rest of
            // the text. Order and number are stored at the same index in the two arrays for
            // _writeTrailer.
            int number = _openCycle(v, high_start);
            _attachment_indices.push(order);
            _attachment_cycle_numbers.push(number);
            _writeCycleNumber(number);
         }

   }
}

void SmilesSaver::_writeTrailer()
{
   if (!write_extended_block)
      return;

   // Closes the numbers left open for attachment points, for example ".[*:1]%91". These pieces are
   // still structure text and have to come before the bar that opens the extended block.
   for (int i = 0; i < _attachment_indices.size(); i++)
   {
      _output.printf(".[*:%d]", _attachment_indices[i]);
      _writeCycleNumber(_attachment_cycle_numbers[i]);
   }

   // Shared by the section writers below; if none of them sets it, no block was begun and no
   // closing bar is due.
   _comma = false;
   _writeRingCisTrans();
   _writeStereogroups();
   _writeRadicals();
   _writePseudoAtoms();
   _writeHighlighting();
   if (_comma)
      _output.writeChar('|');
}

// --- atoms and bonds -----------------------------------------------------------------------------------------------

// An unbracketed aromatic carbon reads back with one hydrogen when it has at
// most two neighbours and none otherwise, an oxygen with none: a count the
// structure states otherwise ([cH2] in a ring) must be written.
bool SmilesSaver::_aromaticHCountNotRead(int idx)
{
   // A charge already forces brackets, and _writeAtom then writes the count anyway.
   if (_mol->getAtomAromaticity(idx) != 1 || _mol->getAtomCharge(idx) != 0 || _hcount_ignored[idx] != 0)
      return false;
   int number = _mol->getAtomNumber(idx);
   if (number != 6 && number != 8)
      return false;
   int h = _mol->getImplicitH_NoThrow(idx, -1);
   if (h < 0)
      return false;
   // the attachment points are written as bonds to atoms of their own
   int neighbors = _mol->getVertex(idx).degree();
   for (int k = 1; k <= _mol->attachmentPointCount(); k++)
      for (int j = 0, a; (a = _mol->getAttachmentPoint(k, j)) != -1; j++)
         if (a == idx)
            neighbors++;
   // Mirrors the rule of SmilesLoader::_setAtomHydrogens and must change with it. A ring carbon
   // with two neighbours reads back with one hydrogen, so a count of 2 has to be written; a fusion
   // carbon with three neighbours reads back with none, so a count of 0 need not be.
   int read = number == 6 && neighbors <= 2 ? 1 : 0;
   return h != read;
}

void SmilesSaver::_writeAtom(int idx, bool lowercase, int chirality)
{
   if (_bmol->isRSite(idx))
   {
      if (write_rsite_numbers && _bmol->getRSiteBits(idx) != 0)
         _output.printf("[*:%d]", _bmol->getSingleAllowedRGroup(idx));
      else
         _output.writeString("[*]");
      return;
   }
   // the label goes to the extended block, which the reader applies after
   // the stereo: in a query a stereocentre keeps its mark on the "*", and
   // an allene centre, read only on a carbon, is written as one that the
   // label then replaces (a molecule's reader takes no centre on "*")
   if (_bmol->isPseudoAtom(idx))
   {
      if (_qmol == nullptr)
         chirality = 0;
      const char *mark = chirality == 1 ? "@" : (chirality == 2 ? "@@" : "");
      if (chirality > 0 && _bmol->allene_stereo.isCenter(idx))
      {
         // the ends must read as atoms an allene can have, too
         int left, right, subst[4], parity;
         _bmol->allene_stereo.getByAtomIdx(idx, left, right, subst, parity);
         bool plain_ends = !_bmol->isPseudoAtom(left) && !_bmol->isRSite(left) && !_bmol->isPseudoAtom(right) &&
                           !_bmol->isRSite(right);
         _output.printf(plain_ends ? "[C%s]" : "[*]", mark);
      }
      else
      {
         // a centre of three neighbours reads back only with its hydrogen
         bool implicit = chirality > 0 && _bmol->stereocenters.getPyramid(idx)[3] == -1;
         _output.printf("[*%s%s]", mark, implicit ? "H" : "");
      }
      return;
   }

   int number = _bmol->getAtomNumber(idx);
   if (number <= 0)
   {
      // an atom of no constraint (the ends the reader gives a repeating
      // unit) is the star atom too
      int excluded;
      if (_qmol != nullptr && (_qmol->getAtom(idx).type == QueryMolecule::OP_NONE ||
                               (_qmol->getAtom(idx).sureValueInv(QueryMolecule::ATOM_ELEMENT, excluded) && excluded == 1)))
      {
         _output.writeString("[*]");
         return;
      }
      throw Error("undefined atom number");
   }

   // An unknown charge is written as no charge.
   int charge = _bmol->getAtomCharge(idx);
   if (charge == BaseMolecule::CHARGE_UNKNOWN)
      charge = 0;
   int isotope = _bmol->getAtomIsotope(idx);
   int aam = atom_atom_mapping != nullptr ? atom_atom_mapping[idx] : 0;

   bool brackets = !_isOrganicSubset(number) || charge != 0 || chirality > 0 || isotope > 0 || aam > 0;

   // -1 means the count is not written. Zero is a real answer here: it forces brackets below, and
   // brackets without an "H" tell the reader there are no hydrogens.
   int hydro = -1;
   if (_mol != nullptr)
   {
      if (Molecule::shouldWriteHCountEx(*_mol, idx, _hcount_ignored[idx]) || _aromaticHCountNotRead(idx))
      {
         hydro = _hcount[idx];
         // Brackets with no count would be read as zero hydrogens, silently turning an unknown
         // count into a definite one, so this throws unless the caller allows it.
         if (hydro < 0 && brackets && !ignore_invalid_hcount)
         {
            // the element rules name the reason when they have one
            _mol->getImplicitH(idx);
            throw Error("unsure hydrogen count on atom #%d", idx);
         }
      }
   }
   else
   {
      // A hydrogen count fixed by the query's own constraint takes precedence over the computed
      // one.
      hydro = _hcount[idx];
      int sure;
      if (_qmol->getAtom(idx).sureValue(QueryMolecule::ATOM_H_COUNT, sure))
         hydro = sure;
   }

   if (hydro >= 0)
      brackets = true;

   // Something other than hydrogens called for brackets, and inside them the reader no longer
   // fills in hydrogens, so the count has to be supplied now.
   if (brackets && hydro < 0 && _mol != nullptr)
   {
      hydro = _hcount[idx];
      if (hydro < 0 && !ignore_invalid_hcount)
         throw Error("unsure hydrogen count on atom #%d", idx);
   }

   if (brackets)
   {
      // The parts of a bracket atom have a fixed order: isotope, symbol, chirality, hydrogens,
      // charge, mapping number. Isotope 13, three hydrogens and mapping number 2 on a carbon give
      // "[13CH3:2]".
      _output.writeChar('[');
      if (isotope > 0)
         _output.printf("%d", isotope);
   }

   for (const char *p = Element::toString(number); *p != 0; p++)
      _output.writeChar(lowercase && *p >= 'A' && *p <= 'Z' ? (char)(*p - 'A' + 'a') : *p);

   if (!brackets)
      return;

   if (chirality == 1)
      _output.writeChar('@');
   else if (chirality == 2)
      _output.writeString("@@");

   if (hydro == 1)
      _output.writeChar('H');
   else if (hydro > 1)
      _output.printf("H%d", hydro);

   if (charge == 1)
      _output.writeChar('+');
   else if (charge == -1)
      _output.writeChar('-');
   else if (charge > 1)
      _output.printf("+%d", charge);
   else if (charge < -1)
      _output.printf("-%d", -charge);

   if (aam > 0)
      _output.printf(":%d", aam);
   _output.writeChar(']');
}

void SmilesSaver::_writeBond(int bond, int from_atom)
{
   int order = _bmol->getBondOrder(bond);

   if (order == 1)
   {
      int dir = _calcBondDirection(bond, from_atom);
      if (dir != 0)
      {
         // The direction is relative to the text, so it depends on which end is written first.
         // Direction 1 gives "/" when the bond is written from its stored begin atom and "\" when
         // written from the other end.
         bool forward = _bmol->getEdge(bond).begin == from_atom;
         bool slash = (dir == 1) == forward;
         _output.writeChar(slash ? '/' : '\\');
         return;
      }
   }

   if (smarts_mode && _qmol != nullptr)
   {
      // Comes after the direction test, so a slash is written in place of the query's bond
      // expression.
      _writeSmartsBond(_qmol->getBond(bond), 0);
      return;
   }

   // An unwritten bond between two aromatic atoms may be read as aromatic, so a single one there
   // gets an explicit "-". Other single bonds are left unwritten.
   const Edge &edge = _bmol->getEdge(bond);
   if (order == 2)
      _output.writeChar('=');
   else if (order == 3)
      _output.writeChar('#');
   else if (order == AROMATIC_BOND_ORDER)
   {
      if (_shouldWriteAromaticBond(bond))
         _output.writeChar(':');
   }
   else if (order == 1 && _atoms[edge.begin].aromatic && _atoms[edge.end].aromatic)
      _output.writeChar('-');
}

bool SmilesSaver::_shouldWriteAromaticBond(int bond)
{
   if (_mol == nullptr || write_aromatic_bonds)
      return true;
   const Edge &edge = _bmol->getEdge(bond);
   // Without two lowercase symbols the reader has no sign of aromaticity and would take the
   // unwritten bond as single.
   if (!_atoms[edge.begin].lowercase || !_atoms[edge.end].lowercase)
      return true;
   // The reader infers aromatic bonds only on cycles, so one outside a ring has to be spelled out.
   if (_bmol->getEdgeTopology(bond) != EDGE_TOPOLOGY_RING)
      return true;

   // Computed on first need and kept until the next save; it reads the lowercase flags, so it
   // cannot run before _prepareAtoms.
   if (!_aromatic_bonds_ready)
      _calcAromaticBonds();
   return !_aromatic_bonds[bond];
}

void SmilesSaver::_calcAromaticBonds()
{
   _aromatic_bonds.clear_resize(_bmol->edgeEnd());
   _aromatic_bonds.zerofill();
   _aromatic_bonds_ready = true;

   // the reader makes an unwritten bond aromatic only inside such a cycle;
   // the molecule keeps its cycle basis, so a warm save computes nothing
   for (int i = 0; i < _bmol->sssrCount(); i++)
   {
      // A cycle counts only if all its atoms are lowercase and all its bonds aromatic, and then
      // all its bonds may go unwritten. In naphthalene both six-membered rings qualify, so none of
      // the bonds needs a ":". A bond is left out as soon as one of its cycles qualifies.
      const List<int> &cycle = _bmol->sssrEdges(i);
      bool all = true;
      for (int k = cycle.begin(); k != cycle.end() && all; k = cycle.next(k))
      {
         const Edge &edge = _bmol->getEdge(cycle[k]);
         all = _atoms[edge.begin].lowercase && _atoms[edge.end].lowercase &&
               _bmol->getBondOrder(cycle[k]) == AROMATIC_BOND_ORDER;
      }
      if (all)
         for (int k = cycle.begin(); k != cycle.end(); k = cycle.next(k))
            _aromatic_bonds[cycle[k]] = 1;
   }
}

} // namespace tavrel
