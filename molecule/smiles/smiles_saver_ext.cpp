// The writer's side of the extended block: ring cis-trans, stereo groups,
// radicals, labels and highlighting, always in this order, numbered by
// written atom and bond positions.

#include "foundation/output.h"
#include "molecule/base_molecule.h"
#include "molecule/smiles/smiles_saver.h"

namespace tavrel
{

// The first call opens the block with " |" and sets _comma; later calls write only the comma that
// separates one section from the next. A section therefore calls this only once it knows it has
// something to write, or the block would open empty or gain a stray comma.
void SmilesSaver::_startExtension()
{
   if (_comma)
      _output.writeChar(',');
   else
   {
      _output.writeString(" |");
      _comma = true;
   }
}

// Hands a caller the same lists that _writeRingCisTrans() prints, without touching the output.
void SmilesSaver::writtenRingCisTrans(Array<int> &cis_bonds, Array<int> &trans_bonds)
{
   _ringCisTrans(cis_bonds, trans_bonds);
}

// Sorts the flagged bonds into cis and trans. The lists receive positions in _written_bonds, not
// bond indices of the molecule, in ascending order.
void SmilesSaver::_ringCisTrans(Array<int> &cis_bonds, Array<int> &trans_bonds)
{
   cis_bonds.clear();
   trans_bonds.clear();
   // Both lists are already cleared here, so an early return leaves the caller with empty lists
   // rather than old positions.
   if (_bmol == nullptr || !_have_complicated_cistrans)
      return;

   MoleculeCisTrans &cis_trans = _bmol->cis_trans;

   for (int i = 0; i < _written_bonds.size(); i++)
   {
      int bond = _written_bonds[i];
      if (!_complicated_cistrans[bond])
         continue;
      // a query bond that is not surely double (-,=) is written without
      // its order outside SMARTS: the reader would take the parity on a
      // single bond
      if (_qmol != nullptr && !smarts_mode && _bmol->getBondOrder(bond) != 2)
         continue;

      // the parity is stated between the first written neighbours
      const Edge &edge = _bmol->getEdge(bond);
      // For each end, the neighbour with the lowest written position, leaving out the opposite end
      // and atoms that were not written. With neighbours written at 7 and 3, the one at 3 is
      // taken.
      int firsts[2] = {-1, -1};
      int ends[2] = {edge.begin, edge.end};
      for (int e = 0; e < 2; e++)
      {
         const Vertex &vertex = _bmol->getVertex(ends[e]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int nei = vertex.neiVertex(j);
            if (nei == ends[1 - e] || _written_atoms_inv[nei] < 0)
               continue;
            if (firsts[e] == -1 || _written_atoms_inv[nei] < _written_atoms_inv[firsts[e]])
               firsts[e] = nei;
         }
      }
      if (firsts[0] == -1 || firsts[1] == -1)
         throw Error("_writeRingCisTrans(): internal");

      int parity = cis_trans.getParity(bond);
      // No parity is stored, so it is derived from the ring: substituents that both lie in the
      // ring, or both outside it, are on the same side (cis), while one in and one out are trans.
      if (parity == 0)
      {
         // a query has no ring rule to take the parity from
         if (_mol == nullptr || _ringBondsDrawn(edge.begin) != 2 || _ringBondsDrawn(edge.end) != 2)
            continue;
         int side0 = _bmol->findEdgeIndex(firsts[0], edge.begin);
         int side1 = _bmol->findEdgeIndex(firsts[1], edge.end);
         parity = _bmol->getEdgeTopology(side0) == _bmol->getEdgeTopology(side1) ? MoleculeCisTrans::CIS_PARITY
                                                                                 : MoleculeCisTrans::TRANS_PARITY;
      }
      else
      {
         // Entries 0 and 1 belong to edge.begin, 2 and 3 to edge.end, and the stored parity holds
         // between entries 0 and 2.
         const int *subst = cis_trans.getSubstituents(bond);
         if ((firsts[0] != subst[0] && firsts[0] != subst[1]) || (firsts[1] != subst[2] && firsts[1] != subst[3]))
            throw Error("_writeRingCisTrans(): internal (substituent not found)");
         // Each end whose first written neighbour is the other substituent flips the parity; 3 -
         // parity swaps cis and trans because the two values add up to 3. Entries 1 and 2 flip it
         // once, entries 1 and 3 twice, which restores the stored value.
         if (firsts[0] == subst[1])
            parity = 3 - parity;
         if (firsts[1] == subst[3])
            parity = 3 - parity;
      }

      if (parity == MoleculeCisTrans::CIS_PARITY)
         cis_bonds.push(i);
      else
         trans_bonds.push(i);
   }
}

void SmilesSaver::_writeRingCisTrans()
{
   TAVREL_POOL_LOCAL(Array<int>, cis_bonds);
   TAVREL_POOL_LOCAL(Array<int>, trans_bonds);
   _ringCisTrans(cis_bonds, trans_bonds);

   // One call serves both lists, so the comma between them is written separately below. Cis bonds
   // 2 and 5 with trans bond 7 give "c:2,5,t:7".
   if (cis_bonds.size() + trans_bonds.size() > 0)
      _startExtension();
   for (int i = 0; i < cis_bonds.size(); i++)
   {
      _output.writeString(i == 0 ? "c:" : ",");
      _output.printf("%d", cis_bonds[i]);
   }
   if (trans_bonds.size() > 0 && cis_bonds.size() > 0)
      _output.writeChar(',');
   for (int i = 0; i < trans_bonds.size(); i++)
   {
      _output.writeString(i == 0 ? "t:" : ",");
      _output.printf("%d", trans_bonds[i]);
   }
}

void SmilesSaver::_writeStereogroups()
{
   MoleculeStereocenters &stereo = _bmol->stereocenters;

   bool have_relative = false;
   for (int pos = stereo.begin(); pos != stereo.end(); pos = stereo.next(pos))
      if (stereo.getType(stereo.getAtomIndex(pos)) != MoleculeStereocenters::STEREO_TYPE_ABS)
         have_relative = true;
   // Centres that are all absolute need no section; once one is not, the absolute ones are listed
   // too, under "a:".
   if (!have_relative)
      return;

   TAVREL_POOL_LOCAL(Array<int>, marked);
   marked.clear_resize(_written_atoms.size());
   marked.zerofill();
   // Stored group numbers only decide which atoms belong together. The text numbers groups afresh
   // from 1 in written order, so AND groups 5 and 2, met in that order, become &1 and &2.
   int and_group = 1, or_group = 1;

   for (int i = 0; i < _written_atoms.size(); i++)
   {
      if (marked[i])
         continue;
      int atom = _written_atoms[i];
      int type = stereo.getType(atom);
      if (type == 0)
         continue;
      int group = stereo.getGroup(atom);

      _startExtension();
      switch (type)
      {
      case MoleculeStereocenters::STEREO_TYPE_ANY:
         _output.printf("w:%d", i);
         break;
      case MoleculeStereocenters::STEREO_TYPE_ABS:
         _output.printf("a:%d", i);
         break;
      case MoleculeStereocenters::STEREO_TYPE_AND:
         _output.printf("&%d:%d", and_group++, i);
         break;
      default:
         _output.printf("o%d:%d", or_group++, i);
         break;
      }

      // Only AND and OR centres are split by group; the other types are gathered by type alone, so
      // "w:" and "a:" each appear at most once.
      bool grouped = type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR;
      for (int j = i + 1; j < _written_atoms.size(); j++)
      {
         int other = _written_atoms[j];
         if (marked[j] || stereo.getType(other) != type)
            continue;
         if (grouped && stereo.getGroup(other) != group)
            continue;
         // Marked positions are skipped by the outer loop, so an atom is listed in one group only.
         marked[j] = 1;
         _output.printf(",%d", j);
      }
   }
}

// Gathers atoms of equal radical value into one section, opened at the first such atom. Value 2 at
// positions 1 and 4 and value 1 at position 3 give "^1:1,4,^3:3".
void SmilesSaver::_writeRadicals()
{
   TAVREL_POOL_LOCAL(Array<int>, marked);
   marked.clear_resize(_written_atoms.size());
   marked.zerofill();

   for (int i = 0; i < _written_atoms.size(); i++)
   {
      int atom = _written_atoms[i];
      if (marked[i] || _bmol->isRSite(atom) || _bmol->isPseudoAtom(atom))
         continue;
      int radical = _bmol->getAtomRadical_NoThrow(atom, 0);
      if (radical <= 0)
         continue;

      _startExtension();
      // The number after "^" is a code of the format, not the stored value: 1 becomes ^3, 2
      // becomes ^1 and anything higher ^4.
      if (radical == 1)
         _output.writeString("^3:");
      else if (radical == 2)
         _output.writeString("^1:");
      else
         _output.writeString("^4:");
      _output.printf("%d", i);

      for (int j = i + 1; j < _written_atoms.size(); j++)
      {
         int other = _written_atoms[j];
         if (marked[j] || _bmol->isRSite(other) || _bmol->isPseudoAtom(other))
            continue;
         if (_bmol->getAtomRadical_NoThrow(other, 0) != radical)
            continue;
         marked[j] = 1;
         _output.printf(",%d", j);
      }
   }
}

// Labels are matched to atoms by position, so every written atom gets a field, even an empty one.
// Three atoms with "Pol" on the last give "$;;Pol$".
void SmilesSaver::_writePseudoAtoms()
{
   bool needed = _attachment_indices.size() > 0;
   for (int i = 0; i < _written_atoms.size() && !needed; i++)
   {
      int atom = _written_atoms[i];
      needed = _bmol->isPseudoAtom(atom) || (_bmol->isRSite(atom) && _bmol->getRSiteBits(atom) != 0);
   }
   if (!needed)
      return;

   _startExtension();
   _output.writeChar('$');
   for (int i = 0; i < _written_atoms.size(); i++)
   {
      int atom = _written_atoms[i];
      if (i > 0)
         _output.writeChar(';');
      if (_bmol->isPseudoAtom(atom))
         writePseudoAtom(_bmol->getPseudoAtom(atom), _output);
      else if (_bmol->isRSite(atom) && _bmol->getRSiteBits(atom) != 0)
         _output.printf("_R%d", _bmol->getSingleAllowedRGroup(atom));
   }
   // Attachment points take the fields after the last atom, so one with index 1 turns that example
   // into "$;;Pol;_AP1$".
   for (int i = 0; i < _attachment_indices.size(); i++)
      _output.printf(";_AP%d", _attachment_indices[i]);
   _output.writeChar('$');
}

void SmilesSaver::writePseudoAtom(const char *label, Output &output)
{
   if (label == nullptr || *label == 0)
      throw Error("empty pseudo-atom");

   for (const char *p = label; *p != 0; p++)
   {
      char c = *p;
      if (c == '\t' || c == '\n' || c == '\r')
         throw Error("character 0x%x is not allowed inside pseudo-atom", (unsigned)(unsigned char)c);
      // "$" ends the label list and ";" separates its fields, so either one inside a label would
      // shift or cut off the labels after it.
      if (c == '$' || c == ';')
         throw Error("'%c' not allowed inside pseudo-atom", c);
      output.writeChar(c);
   }
}

void SmilesSaver::_writeHighlighting()
{
   if (!_bmol->hasHighlighting())
      return;

   bool started = false;
   for (int i = 0; i < _written_atoms.size(); i++)
   {
      if (!_bmol->isAtomHighlighted(_written_atoms[i]))
         continue;
      // The section opens at the first highlighted atom, since the highlighting may be on bonds
      // alone.
      if (!started)
      {
         _startExtension();
         _output.writeString("ha:");
         started = true;
      }
      else
         _output.writeChar(',');
      _output.printf("%d", i);
   }

   // Reset so that bonds open their own section: atoms 0 and 1 with bond 0 give "ha:0,1,hb:0".
   started = false;
   for (int i = 0; i < _written_bonds.size(); i++)
   {
      if (!_bmol->isBondHighlighted(_written_bonds[i]))
         continue;
      if (!started)
      {
         _startExtension();
         _output.writeString("hb:");
         started = true;
      }
      else
         _output.writeChar(',');
      _output.printf("%d", i);
   }
}

} // namespace tavrel
