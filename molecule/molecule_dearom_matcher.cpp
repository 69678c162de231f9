/*
 * Decides bond by bond whether an aromatic bond can be single or double while the earlier fixes
 * hold. Per group it keeps two bit rows, mask (the bond is fixed) and state (its order), and an
 * active stored form that agrees with the fixed bonds. A query looks at the active form, then
 * tries to flip an alternating cycle in it, then tries to repair the other stored forms. fixBond
 * records the last accepted answer, so a query followed by a fix costs one search. The tables are
 * built on first use, from a store that already has groups.
 */
#include "foundation/bitarray.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{

IMPL_ERROR(DearomatizationMatcher, "Dearomatization matcher")

DearomatizationMatcher::GraphMatchingEdgeFixed::GraphMatchingEdgeFixed(BaseMolecule &molecule)
    : GraphPerfectMatching(molecule, EXTERNAL_MATCHING_EDGES | EXTERNAL_EDGES_MAPPING | EXTERNAL_VERTICES_SET),
      _edgesExcluded(nullptr)
{
}

DearomatizationMatcher::GraphMatchingEdgeFixed::~GraphMatchingEdgeFixed()
{
}

bool DearomatizationMatcher::GraphMatchingEdgeFixed::checkEdge(int edge)
{
   // The mapping turns a molecule bond index into the bond's position in its group, which is how
   // the form and exclusion bits are numbered.
   return bitGetBit(_edgesExcluded, _edgesMapping[edge]) == 0;
}

void DearomatizationMatcher::GraphMatchingEdgeFixed::setExtraInfo(const byte *edges_excluded)
{
   // Only the pointer is kept, so bits the caller changes later, as _tryToChangeActiveIndex does
   // after a flip, count in the next search.
   _edgesExcluded = edges_excluded;
}

DearomatizationMatcher::DearomatizationMatcher(DearomatizationsStorage &dearomatizations, BaseMolecule &molecule,
                                               const int *atom_external_conn)
    : _molecule(molecule), _dearomatizations(dearomatizations), _graphMatchingFixedEdges(molecule),
      _aromaticGroups(molecule), TAVREL_POOL_MEMBER_INIT(_matchedEdges), TAVREL_POOL_MEMBER_INIT(_matchedEdgesState),
      TAVREL_POOL_MEMBER_INIT(_groupExInfo), TAVREL_POOL_MEMBER_INIT(_edges2GroupMapping),
      TAVREL_POOL_MEMBER_INIT(_edges2IndexInGroupMapping), TAVREL_POOL_MEMBER_INIT(_correctEdgesArray),
      _needPrepare(true), _lastAcceptedEdge(-1), _lastAcceptedEdgeState(-1)
{
   _aromaticGroups.detectAromaticGroups(atom_external_conn);
}

DearomatizationMatcher::~DearomatizationMatcher()
{
}

void DearomatizationMatcher::_prepare()
{
   // Running the rest again would zero the masks and so lose the fixes made so far.
   if (!_needPrepare)
      return;

   _aromaticGroups.constructGroups(_dearomatizations);

   int groups = _dearomatizations.getGroupsCount();
   _groupExInfo.resize(groups);
   _edges2GroupMapping.resize(_molecule.edgeEnd());
   // Bonds outside the aromatic groups keep -1, which the public methods take as "cannot be
   // fixed".
   _edges2GroupMapping.fffill();
   _edges2IndexInGroupMapping.resize(_molecule.edgeEnd());
   _edges2IndexInGroupMapping.fffill();

   int offset = 0;
   for (int g = 0; g < groups; g++)
   {
      _groupExInfo[g].offset = offset;
      _groupExInfo[g].active_form = 0;

      const int *bonds = _dearomatizations.getGroupBondsCount(g) > 0 ? _dearomatizations.getGroupBonds(g) : nullptr;
      for (int j = 0; j < _dearomatizations.getGroupBondsCount(g); j++)
      {
         _edges2GroupMapping[bonds[j]] = g;
         _edges2IndexInGroupMapping[bonds[j]] = j;
      }
      // Offsets count bytes: groups of 6 and 10 bonds take 1 and 2 bytes, so they start at 0 and 1
      // and the rows are 3 bytes long.
      offset += bitGetSize(_dearomatizations.getGroupBondsCount(g));
   }

   _matchedEdges.resize(offset);
   _matchedEdges.zerofill();
   _matchedEdgesState.resize(offset);
   _matchedEdgesState.zerofill();
   _correctEdgesArray.resize(offset);
   _correctEdgesArray.zerofill();

   // a stored form covers every atom it has to, so the flips below start
   // and end with all atoms covered
   _graphMatchingFixedEdges.setAllVerticesInMatching();

   _lastAcceptedEdge = -1;
   _lastAcceptedEdgeState = -1;
   _needPrepare = false;
}

void DearomatizationMatcher::_pointMatchingAt(byte *form, const byte *excluded)
{
   // The matcher works on the stored bits themselves, so a flip changes the form in the store.
   _graphMatchingFixedEdges.setMatchingEdgesPtr(form);
   _graphMatchingFixedEdges.setEdgesMappingPtr(_edges2IndexInGroupMapping.data());
   _graphMatchingFixedEdges.setExtraInfo(excluded);
}

bool DearomatizationMatcher::isAbleToFixBond(int edge_idx, int order)
{
   if (_dearomatizations.getGroupsCount() == 0)
      return false;
   _prepare();

   int group = _edges2GroupMapping[edge_idx];
   if (group == -1 || (order != 1 && order != 2))
      return false;

   int forms = _dearomatizations.getGroupDearomatizationsCount(group);
   if (forms == 0)
      return false;

   GroupExData &info = _groupExInfo[group];
   byte *mask = _matchedEdges.data() + info.offset;
   byte *state = _matchedEdgesState.data() + info.offset;
   int index = _edges2IndexInGroupMapping[edge_idx];
   int bit = order - 1;

   if (bitGetBit(mask, index))
   {
      // A fixed bond answers by its fixed order: trying the other one would
      // release the fix.
      if (bitGetBit(state, index) != bit)
         return false;
      _lastAcceptedEdge = edge_idx;
      _lastAcceptedEdgeState = order;
      return true;
   }

   byte *form = _dearomatizations.getGroupDearomatization(group, info.active_form);
   bool accepted = false;

   if (bitGetBit(form, index) == bit)
      accepted = true;
   else
   {
      // The fixed bonds are frozen during the search, so a flip that succeeds keeps the earlier
      // fixes.
      _pointMatchingAt(form, mask);
      accepted = _fixBondInMatching(group, index, order);
   }

   if (!accepted)
   {
      // trial fix, so that the repaired candidate takes the demand too
      bitSetBit(mask, index, 1);
      bitSetBit(state, index, bit);
      for (int k = 0; k < forms - 1; k++)
      {
         // With 3 forms and form 1 active, the candidates are 2 and then 0.
         int candidate = (info.active_form + 1 + k) % forms;
         if (_tryToChangeActiveIndex(candidate, group, mask, state))
         {
            info.active_form = candidate;
            accepted = true;
            break;
         }
      }
      // The trial ends here either way, as only fixBond leaves a bond fixed. A leftover state bit
      // does no harm: state is read only where the mask is set.
      bitSetBit(mask, index, 0);
      if (!accepted)
         return false;
   }

   bitSetBit(state, index, bit);
   _lastAcceptedEdge = edge_idx;
   _lastAcceptedEdgeState = order;
   return true;
}

bool DearomatizationMatcher::fixBond(int edge_idx, int order)
{
   if (_dearomatizations.getGroupsCount() == 0)
      return false;
   _prepare();

   int group = _edges2GroupMapping[edge_idx];
   if (group == -1)
      return false;

   // Without a remembered answer for this bond and order the query runs now, which also brings the
   // active form into line.
   if (_lastAcceptedEdge != edge_idx || _lastAcceptedEdgeState != order)
   {
      if (!isAbleToFixBond(edge_idx, order))
         return false;
      if (_lastAcceptedEdge != edge_idx || _lastAcceptedEdgeState != order)
         throw Error("DearomatizationMatcher::fixBond: internal error");
   }

   GroupExData &info = _groupExInfo[group];
   byte *mask = _matchedEdges.data() + info.offset;
   byte *state = _matchedEdgesState.data() + info.offset;
   int index = _edges2IndexInGroupMapping[edge_idx];

   bitSetBit(mask, index, 1);
   if (bitGetBit(state, index) != order - 1)
      throw Error("DearomatizationMatcher::fixBond: internal error #2");

   // The answer is used up; a later call for the same bond goes through the query again.
   _lastAcceptedEdge = -1;
   return true;
}

void DearomatizationMatcher::unfixBond(int edge_idx)
{
   if (_dearomatizations.getGroupsCount() == 0)
      return;
   _prepare();

   int group = _edges2GroupMapping[edge_idx];
   if (group == -1)
      return;

   byte *mask = _matchedEdges.data() + _groupExInfo[group].offset;
   // The form needs no change: it already meets more demands than are left.
   bitSetBit(mask, _edges2IndexInGroupMapping[edge_idx], 0);
}

// Flips an alternating cycle through the bond; the form stays a matching
// that covers the same atoms.
bool DearomatizationMatcher::_fixBondInMatching(int group, int index_in_group, int order)
{
   int edge = _dearomatizations.getGroupBonds(group)[index_in_group];
   const Edge &e = _molecule.getEdge(edge);
   // To become double, the bond needs a path between its ends that starts and ends with double
   // bonds; to become single, one that starts and ends with single bonds. In a six-ring with
   // doubles 0, 2 and 4, making bond 0 single flips bonds 1 to 5, which leaves 1, 3 and 5 double.
   bool first = (order != 1);

   if (!_graphMatchingFixedEdges.findAlternatingPath(e.begin, e.end, first, first))
      return false;

   // The order of the two steps frees the end atoms before they are matched again, so neither
   // holds two double bonds in between.
   if (order == 1)
   {
      _graphMatchingFixedEdges.setEdgeMatching(edge, false);
      _graphMatchingFixedEdges.processPath();
   }
   else
   {
      _graphMatchingFixedEdges.processPath();
      _graphMatchingFixedEdges.setEdgeMatching(edge, true);
   }
   return true;
}

bool DearomatizationMatcher::_tryToChangeActiveIndex(int candidate, int group, byte *mask, byte *state)
{
   int bonds_count = _dearomatizations.getGroupBondsCount(group);
   int size = bitGetSize(bonds_count);
   byte *form = _dearomatizations.getGroupDearomatization(group, candidate);
   byte *correct = _correctEdgesArray.data() + _groupExInfo[group].offset;

   // the fixed bonds the candidate already has right stay untouched
   bitGetAandBxorNotC(mask, state, form, correct, bonds_count);
   _pointMatchingAt(form, correct);

   for (int k = 0; k < size; k++)
   {
      while (true)
      {
         // With mask 0111, state 0101 and form 0110, bits 0 and 1 are wrong; bit 0 is repaired
         // first, to order 2. Padding bits past the last bond have no mask bit and never count.
         // The value is computed anew each turn, because a flip can change other bonds of the byte
         // too.
         int wrong = mask[k] & (form[k] ^ state[k]);
         if (wrong == 0)
            break;
         int d = k * 8 + bitGetOneLOIndex(wrong);
         if (!_fixBondInMatching(group, d, bitGetBit(state, d) + 1))
            return false;
         // Freezing what is right now, at least bond d, makes the frozen part of this byte grow
         // with every flip, so the loop ends.
         correct[k] = (byte)(mask[k] & ~(state[k] ^ form[k]));
      }
   }
   return true;
}

} // namespace tavrel
