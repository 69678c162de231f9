#include "molecule/matching/molecule_atom_neighbourhood_counters.h"

#include <algorithm>

#include <cstring>

#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

void MoleculeAtomNeighbourhoodCounters::calculate(QueryMolecule &mol)
{
   _calculate(mol, true);
}

void MoleculeAtomNeighbourhoodCounters::calculate(Molecule &mol)
{
   _calculate(mol, false);
}

bool MoleculeAtomNeighbourhoodCounters::_isStored(BaseMolecule &mol, int atom) const
{
   return !mol.possibleAtomNumber(atom, 1) && !mol.isRSite(atom);
}

void MoleculeAtomNeighbourhoodCounters::calculateOnDemand(Molecule &mol)
{
   int n = mol.vertexEnd();
   _lazy_mol = &mol;
   _per_atom_counters.clear_resize(n);
   if (n > 0)
      memset(_per_atom_counters.data(), 0, sizeof(Counters) * (size_t)n);
   _use_atom.clear_resize(n);
   _use_atom.zerofill();
   _use_known = false;
}

// Everything at the first question, in two passes over the bonds: a search
// that asks at all asks about several atoms and their neighbours, and one
// pass costs less than walking each atom's neighbour list twice. A slot left
// by a removed atom holds nothing, and atoms added since calculateOnDemand
// (unfolded hydrogens) are not stored. The molecule is a Molecule, whose
// hydrogens and R-sites are told by the number alone.
void MoleculeAtomNeighbourhoodCounters::_findStored() const
{
   _use_known = true;
   BaseMolecule &mol = *_lazy_mol;
   int n = _use_atom.size();
   int *use = _use_atom.data();
   Counters *c = _per_atom_counters.data();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (i >= n)
         continue;
      int number = mol.getAtomNumber(i);
      use[i] = number != 1 && number != RSITE_ATOM_NUMBER ? 1 : 0;
      if (!use[i])
         continue;
      _setElement(c[i].per_radius[0], number);
   }

   // radius 0: the bonds between stored atoms; branched counts the stored
   // neighbours until the end of the pass. A bond of a special order counts
   // as triple, as in _level0 for a molecule.
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      const Edge &edge = mol.getEdge(e);
      int a = edge.begin, b = edge.end;
      if (a >= n || b >= n || !use[a] || !use[b])
         continue;
      int order = mol.getBondOrder(e);
      int add = order >= 1 && order <= 3 ? order : 3;
      int ring = mol.getEdgeTopology(e) == EDGE_TOPOLOGY_RING ? 1 : 0;
      CountersPerRadius &ra = c[a].per_radius[0], &rb = c[b].per_radius[0];
      ra.bond_order_sum += add;
      rb.bond_order_sum += add;
      ra.ring_bonds += ring;
      rb.ring_bonds += ring;
      ra.branched++;
      rb.branched++;
   }
   for (int i = 0; i < n; i++)
      if (use[i])
         c[i].per_radius[0].branched = c[i].per_radius[0].branched > 2 ? 1 : 0;

   // radius 1: the sums of the stored neighbours' radius 0
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      const Edge &edge = mol.getEdge(e);
      int a = edge.begin, b = edge.end;
      if (a >= n || b >= n || !use[a] || !use[b])
         continue;
      _add(c[a].per_radius[1], c[b].per_radius[0]);
      _add(c[b].per_radius[1], c[a].per_radius[0]);
   }
}

// Radius 0 of one stored atom, over its stored neighbours. A target's bond of a
// special order counts as triple, a query's as single, so that the query's sum
// never exceeds what a matching target can have.
void MoleculeAtomNeighbourhoodCounters::_level0(BaseMolecule &mol, int atom, bool is_query, CountersPerRadius &c) const
{
   const Vertex &vertex = mol.getVertex(atom);
   int stored_neighbours = 0;

   for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
   {
      if (!_use(vertex.neiVertex(k)))
         continue;

      int bond = vertex.neiEdge(k);
      int order = mol.getBondOrder(bond);
      if (order >= 1 && order <= 3)
         c.bond_order_sum += order;
      else
         c.bond_order_sum += is_query ? 1 : 3;
      // a molecule's bond topology is its graph's
      int topology = is_query ? mol.getBondTopology(bond) : mol.getEdgeTopology(bond);
      if (topology == EDGE_TOPOLOGY_RING)
         c.ring_bonds++;
      stored_neighbours++;
   }

   if (stored_neighbours > 2)
      c.branched = 1;

   _setElement(c, mol.getAtomNumber(atom));
}

const MoleculeAtomNeighbourhoodCounters::Counters &MoleculeAtomNeighbourhoodCounters::_counters(int atom) const
{
   if (_lazy_mol != nullptr && !_use_known)
      _findStored();
   return _per_atom_counters[atom];
}

void MoleculeAtomNeighbourhoodCounters::_completeAll() const
{
   if (_lazy_mol != nullptr && !_use_known)
      _findStored();
}

void MoleculeAtomNeighbourhoodCounters::_calculate(BaseMolecule &mol, bool is_query)
{
   _lazy_mol = nullptr;
   int n = mol.vertexEnd();
   _per_atom_counters.clear_resize(n);
   if (n > 0)
      memset(_per_atom_counters.data(), 0, sizeof(Counters) * (size_t)n);
   _use_atom.clear_resize(n);
   _use_atom.zerofill();

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (_isStored(mol, i))
         _use_atom[i] = 1;

   _calculateLevel0(mol, is_query);
   _calculateNextLevel(mol, 1);
}

void MoleculeAtomNeighbourhoodCounters::_calculateLevel0(BaseMolecule &mol, bool is_query)
{
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (_use_atom[i])
         _level0(mol, i, is_query, _per_atom_counters[i].per_radius[0]);
}

void MoleculeAtomNeighbourhoodCounters::_calculateNextLevel(BaseMolecule &mol, int level)
{
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (!_use_atom[i])
         continue;

      CountersPerRadius &sum = _per_atom_counters[i].per_radius[level];
      const Vertex &vertex = mol.getVertex(i);

      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      {
         int nei = vertex.neiVertex(k);
         if (!_use_atom[nei])
            continue;

         _add(sum, _per_atom_counters[nei].per_radius[level - 1]);
      }
   }
}

bool MoleculeAtomNeighbourhoodCounters::CountersPerRadius::testSubstructure(const CountersPerRadius &target,
                                                                             bool use_degree) const
{
   if (target.carbon < carbon || target.other_element < other_element || target.nitrogen < nitrogen ||
       target.oxygen < oxygen || target.branched < branched)
      return false;
   if (use_degree && target.bond_order_sum < bond_order_sum)
      return false;
   return true;
}

bool MoleculeAtomNeighbourhoodCounters::Counters::testSubstructure(const Counters &target, bool use_degree) const
{
   // the wider radius rejects more pairs, so it goes first
   return per_radius[1].testSubstructure(target.per_radius[1], use_degree) &&
          per_radius[0].testSubstructure(target.per_radius[0], use_degree);
}

bool MoleculeAtomNeighbourhoodCounters::isStored(int atom) const
{
   return _use(atom);
}

const MoleculeAtomNeighbourhoodCounters::Counters &MoleculeAtomNeighbourhoodCounters::get(int atom) const
{
   return _counters(atom);
}

bool MoleculeAtomNeighbourhoodCounters::testSubstructure(const MoleculeAtomNeighbourhoodCounters &target_counters,
                                                         int query_atom, int target_atom, bool use_degree) const
{
   if (!isStored(query_atom) || !target_counters.isStored(target_atom))
      return true;

   return _counters(query_atom).testSubstructure(target_counters._counters(target_atom), use_degree);
}

int MoleculeAtomNeighbourhoodCounters::_countersCmp(int &a, int &b, void *context)
{
   const _CmpContext &ctx = *(const _CmpContext *)context;
   BaseMolecule &mol = *ctx.mol;

   bool known_a = mol.getAtomNumber(a) != -1;
   bool known_b = mol.getAtomNumber(b) != -1;
   if (known_a != known_b)
      return known_a ? -1 : 1;

   const Counters &ca = ctx.counters->_per_atom_counters[a];
   const Counters &cb = ctx.counters->_per_atom_counters[b];
   const CountersPerRadius &a0 = ca.per_radius[0], &b0 = cb.per_radius[0];
   const CountersPerRadius &a1 = ca.per_radius[1], &b1 = cb.per_radius[1];

   int diff = (b0.other_element + b0.nitrogen + b0.oxygen) - (a0.other_element + a0.nitrogen + a0.oxygen);
   if (diff != 0)
      return diff;

   diff = b0.ring_bonds - a0.ring_bonds;
   if (diff != 0)
      return diff;

   diff = b0.other_element - a0.other_element;
   if (diff != 0)
      return diff;

   diff = (b1.other_element + b1.nitrogen + b1.oxygen) - (a1.other_element + a1.nitrogen + a1.oxygen);
   if (diff != 0)
      return diff;

   return (b0.bond_order_sum + b1.bond_order_sum) - (a0.bond_order_sum + a1.bond_order_sum);
}

void MoleculeAtomNeighbourhoodCounters::makeTranspositionForSubstructure(BaseMolecule &mol, Array<int> &output) const
{
   output.clear();
   if (mol.vertexCount() == 0)
      return;

   TAVREL_POOL_LOCAL(Array<int>, sorted);
   TAVREL_POOL_LOCAL(Array<int>, marks);
   TAVREL_POOL_LOCAL(Array<int>, rank);
   TAVREL_POOL_LOCAL(Array<int>, frontier);

   _completeAll();
   sorted.clear();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      sorted.push(i);

   _CmpContext ctx = {this, &mol};
   sorted.qsort(_countersCmp, &ctx);

   // 0 unseen, 1 next to a placed atom, 2 placed. The next atom is the best-ranked one next to a
   // placed atom, else the best-ranked unseen one: a heap of ranks holds the first kind, and the
   // unseen ones are met in rank order by one pass, as an atom once seen stays seen.
   rank.clear_resize(mol.vertexEnd());
   for (int i = 0; i < sorted.size(); i++)
      rank[sorted[i]] = i;
   marks.clear_resize(mol.vertexEnd());
   marks.zerofill();
   frontier.clear();
   auto later = [](int a, int b) { return a > b; };
   marks[sorted[0]] = 1;
   frontier.push(0);
   int unseen = 0;

   while (true)
   {
      int atom = -1;
      if (frontier.size() > 0)
      {
         std::pop_heap(frontier.data(), frontier.data() + frontier.size(), later);
         atom = sorted[frontier.pop()];
      }
      else
      {
         // the current component is used up: start the next one at its best-ranked atom
         while (unseen < sorted.size() && marks[sorted[unseen]] != 0)
            unseen++;
         if (unseen == sorted.size())
            break;
         atom = sorted[unseen];
      }

      output.push(atom);
      marks[atom] = 2;

      const Vertex &vertex = mol.getVertex(atom);
      for (int k = vertex.neiBegin(); k != vertex.neiEnd(); k = vertex.neiNext(k))
      {
         int nei = vertex.neiVertex(k);
         if (marks[nei] != 0)
            continue;
         marks[nei] = 1;
         frontier.push(rank[nei]);
         std::push_heap(frontier.data(), frontier.data() + frontier.size(), later);
      }
   }

   if (output.size() != mol.vertexCount())
      throw Exception("Internal error in makeTranspositionForSubstructure");
}

} // namespace tavrel
