// Double-bond directions: which single bonds carry "/" or "\" and which mark
// each gets, so that every chain double-bond parity the marks can express
// is expressed; the others go to the ring cis-trans section of the block.

#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "molecule/smiles/smiles_saver.h"

namespace tavrel
{

// Links each side bond to the chain double bonds it can carry a mark for, and flags the bonds that
// marks cannot state. No direction is chosen here; _calcBondDirection does that later from these
// links. _ban_slashes, _complicated_cistrans and _ignored_vertices are indexed but not sized here,
// so they must already cover the molecule.
void SmilesSaver::_markCisTrans()
{
   // Reset before the early return below: with both links at -1, _calcBondDirection answers 0 for
   // a bond.
   _dbonds.clear_resize(_bmol->edgeEnd());
   for (int i = 0; i < _dbonds.size(); i++)
   {
      _dbonds[i].ctbond_beg = -1;
      _dbonds[i].ctbond_end = -1;
      _dbonds[i].saved = 0;
   }

   MoleculeCisTrans &cis_trans = _bmol->cis_trans;
   if (!cis_trans.exists())
      return;

   // Has to run before the main loop, which reads _ban_slashes to find the ends that can still
   // take a mark.
   _banSlashes();

   // bonds of rings below eight atoms, filled when first needed: there a
   // double bond can only be cis, and the ring says so without a section
   TAVREL_POOL_LOCAL(Array<char>, in_small_ring);
   bool small_rings_known = false;
   // One ring below eight is enough: a bond shared by a six- and a ten-membered ring counts as
   // small.
   auto inSmallRing = [&](int bond) {
      if (!small_rings_known)
      {
         small_rings_known = true;
         in_small_ring.clear_resize(_bmol->edgeEnd());
         in_small_ring.zerofill();
         for (int r = 0; r < _bmol->sssrCount(); r++)
         {
            const List<int> &edges = _bmol->sssrEdges(r);
            if (edges.size() >= 8)
               continue;
            for (int j = edges.begin(); j != edges.end(); j = edges.next(j))
               in_small_ring[edges[j]] = 1;
         }
      }
      return in_small_ring[bond] != 0;
   };

   for (int i = _bmol->edgeBegin(); i != _bmol->edgeEnd(); i = _bmol->edgeNext(i))
   {
      const Edge &edge = _bmol->getEdge(i);
      bool ring = _bmol->getEdgeTopology(i) == EDGE_TOPOLOGY_RING;

      // Placed before the parity test, so a ring bond that could be stereo but has no parity is
      // flagged too. This alone does not set _have_complicated_cistrans.
      if (ring && MoleculeCisTrans::isGeomStereoBond(*_bmol, i, nullptr, false))
      {
         // at a fusion atom the ring alone cannot say which side is which
         if (_ringBondsDrawn(edge.begin) > 2 || _ringBondsDrawn(edge.end) > 2)
            continue;
         _complicated_cistrans[i] = 1;
      }

      if (cis_trans.getParity(i) == 0)
         continue;

      // An end counts as having a side only through a single bond to a neighbour that is still
      // written. If folded hydrogens leave an end with none, there is nothing to relate the parity
      // to and the bond is skipped.
      bool have_sides[2] = {false, false};
      bool free_end[2] = {false, false};
      int ends[2] = {edge.begin, edge.end};
      for (int e = 0; e < 2; e++)
      {
         const Vertex &vertex = _bmol->getVertex(ends[e]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int side = vertex.neiEdge(j);
            if (side == i || _bmol->getBondOrder(side) != 1 || _ignored_vertices[vertex.neiVertex(j)])
               continue;
            have_sides[e] = true;
            if (!_ban_slashes[side])
               free_end[e] = true;
         }
      }
      if (!have_sides[0] || !have_sides[1])
         continue;

      // Chain bonds get marks if both ends have an unbanned side, otherwise they go to the block.
      // Ring bonds get no links; trans is tested first, so the ring search runs only for the
      // others.
      if (!ring)
      {
         if (free_end[0] && free_end[1])
         {
            for (int e = 0; e < 2; e++)
            {
               const Vertex &vertex = _bmol->getVertex(ends[e]);
               for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
               {
                  int side = vertex.neiEdge(j);
                  if (side == i || _ignored_vertices[vertex.neiVertex(j)])
                     continue;
                  // Two slots because one single bond can serve two double bonds: the middle bond
                  // of C=C-C=C gets one link at each end.
                  if (_bmol->getEdge(side).begin == ends[e])
                     _dbonds[side].ctbond_beg = i;
                  else
                     _dbonds[side].ctbond_end = i;
               }
            }
         }
         else
         {
            _complicated_cistrans[i] = 1;
            _have_complicated_cistrans = true;
         }
      }
      else if (cis_trans.isRingTransBond(i) || !inSmallRing(i))
         _have_complicated_cistrans = true;
   }
}

int SmilesSaver::_ringBondsDrawn(int atom)
{
   // the drawing, not a query's ring constraints
   int count = 0;
   const Vertex &vertex = _bmol->getVertex(atom);
   for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
      if (_bmol->getEdgeTopology(vertex.neiEdge(j)) == EDGE_TOPOLOGY_RING)
         count++;
   return count;
}

// First collects the single bonds beside chain double bonds with parity, then bans those that
// would also mark both ends of a double bond whose parity is not stated by marks. In CC=CC=CC=CC
// with only the middle bond unspecified, both bonds next to it are banned, so each outer double
// bond loses its inner side and goes to the block.
void SmilesSaver::_banSlashes()
{
   TAVREL_POOL_LOCAL(Array<int>, slashes);
   MoleculeCisTrans &cis_trans = _bmol->cis_trans;

   slashes.clear_resize(_bmol->edgeEnd());
   slashes.zerofill();

   for (int i = _bmol->edgeBegin(); i != _bmol->edgeEnd(); i = _bmol->edgeNext(i))
   {
      if (_bmol->getEdgeTopology(i) != EDGE_TOPOLOGY_CHAIN || cis_trans.getParity(i) == 0)
         continue;
      const Edge &edge = _bmol->getEdge(i);
      for (int atom : {edge.begin, edge.end})
      {
         const Vertex &vertex = _bmol->getVertex(atom);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int side = vertex.neiEdge(j);
            if (side != i && _bmol->getBondOrder(side) == 1)
               slashes[side] = 1;
         }
      }
   }

   // a mark beside a double bond without stereo would make it look specified
   for (int i = _bmol->edgeBegin(); i != _bmol->edgeEnd(); i = _bmol->edgeNext(i))
   {
      bool ring = _bmol->getEdgeTopology(i) == EDGE_TOPOLOGY_RING;
      if (!ring && cis_trans.getParity(i) != 0)
         continue;
      if (!MoleculeCisTrans::isGeomStereoBond(*_bmol, i, nullptr, false))
         continue;

      const Edge &edge = _bmol->getEdge(i);
      bool flagged[2] = {false, false};
      int ends[2] = {edge.begin, edge.end};
      for (int e = 0; e < 2; e++)
      {
         const Vertex &vertex = _bmol->getVertex(ends[e]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int side = vertex.neiEdge(j);
            if (side != i && slashes[side])
               flagged[e] = true;
         }
      }
      // Marks at one end alone state no parity, so they can stay.
      if (!flagged[0] || !flagged[1])
         continue;

      for (int e = 0; e < 2; e++)
      {
         const Vertex &vertex = _bmol->getVertex(ends[e]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int side = vertex.neiEdge(j);
            if (side != i && slashes[side])
               _ban_slashes[side] = 1;
         }
      }
   }
}

// Needs a bond already decided: a saved value of 0 would be read as 2.
int SmilesSaver::_outwardMark(int side_bond, int atom) const
{
   // 1 "/", 2 "\", as read when the bond is written from the atom outwards
   bool from_begin = _bmol->getEdge(side_bond).begin == atom;
   if (_dbonds[side_bond].saved == 1)
      return from_begin ? 1 : 2;
   return from_begin ? 2 : 1;
}

void SmilesSaver::_setOutwardMark(int side_bond, int atom, int mark)
{
   bool from_begin = _bmol->getEdge(side_bond).begin == atom;
   // Inverse of _outwardMark; 3 - mark swaps 1 and 2. Mark 1 set from the end atom is stored as 2
   // and reads back from there as 1.
   _dbonds[side_bond].saved = from_begin ? mark : 3 - mark;
}

// Spreads marks already fixed on some side bonds to all sides of this double bond. Returns false,
// changing nothing, if none is fixed yet.
bool SmilesSaver::_updateSideBonds(int bond)
{
   MoleculeCisTrans &cis_trans = _bmol->cis_trans;
   const Edge &edge = _bmol->getEdge(bond);
   const int *subst = cis_trans.getSubstituents(bond);
   int parity = cis_trans.getParity(bond);

   int sides[4], centers[4];
   for (int k = 0; k < 4; k++)
   {
      // Slots 0 and 1 belong to the begin atom, 2 and 3 to the end atom; a missing substituent
      // gives side -1.
      centers[k] = k < 2 ? edge.begin : edge.end;
      sides[k] = subst[k] >= 0 ? _bmol->findEdgeIndex(subst[k], centers[k]) : -1;
   }

   // assignment Y: slot 0 "/", slot 1 "\"; on the second end the same for
   // cis, the reverse for trans
   int y_marks[4] = {1, 2, 1, 2};
   if (parity == MoleculeCisTrans::TRANS_PARITY)
   {
      y_marks[2] = 2;
      y_marks[3] = 1;
   }

   // Only two assignments fit a parity: Y and its mirror image X. For trans, Y is 1, 2, 2, 1; if
   // slot 0 already reads 2, X wins and the slots become 2, 1, 1, 2.
   bool vote_x = false, vote_y = false;
   for (int k = 0; k < 4; k++)
   {
      if (sides[k] < 0 || _dbonds[sides[k]].saved == 0)
         continue;
      if (_outwardMark(sides[k], centers[k]) == y_marks[k])
         vote_y = true;
      else
         vote_x = true;
   }

   if (!vote_x && !vote_y)
      return false;
   // Sides fixed through different neighbouring double bonds can demand opposite assignments; no
   // set of marks then satisfies this bond.
   if (vote_x && vote_y)
      throw Error("incompatible cis-trans configuration");

   // Sides that were already fixed voted for this assignment, so rewriting them leaves their value
   // as it was.
   for (int k = 0; k < 4; k++)
      if (sides[k] >= 0)
         _setOutwardMark(sides[k], centers[k], vote_y ? y_marks[k] : 3 - y_marks[k]);
   return true;
}

// Returns 0 for no mark, else the direction relative to the bond's own begin and end, not to
// from_atom.
int SmilesSaver::_calcBondDirection(int bond, int from_atom)
{
   if (_dbonds[bond].ctbond_beg == -1 && _dbonds[bond].ctbond_end == -1)
      return 0;

   int order = _bmol->getBondOrder(bond);
   // _markCisTrans links neighbouring bonds whatever their order, so one that is not single fails
   // the save here.
   if (order != 1)
      throw Error("internal: directed bond order %d", order);

   MoleculeCisTrans &cis_trans = _bmol->cis_trans;
   // Repeats until the number of double bonds with fixed sides stops growing, since one pass in
   // index order may miss links running backwards. With three conjugated bonds and the mark beside
   // the last, counts can run 1, 2, 3, 3.
   while (true)
   {
      int touched = 0;
      for (int i = _bmol->edgeBegin(); i != _bmol->edgeEnd(); i = _bmol->edgeNext(i))
         if (cis_trans.getParity(i) != 0 && _bmol->getEdgeTopology(i) == EDGE_TOPOLOGY_CHAIN)
            if (_updateSideBonds(i))
               touched++;
      if (touched == _touched_cistrans_bonds)
         break;
      _touched_cistrans_bonds = touched;
   }

   // Still undecided after spreading means no earlier mark constrains this bond, so it may freely
   // be "/" as written from from_atom. Choosing before the loop could contradict marks already
   // given out. The next call spreads this choice.
   if (_dbonds[bond].saved == 0)
      _dbonds[bond].saved = _bmol->getEdge(bond).begin == from_atom ? 1 : 2;
   return _dbonds[bond].saved;
}

} // namespace tavrel
