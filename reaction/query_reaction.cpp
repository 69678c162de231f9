/*
 * Keeps a reaction of query molecules together with two per-atom arrays for each slot, and can
 * rebuild another query with its atoms reordered for substructure search. The arrays run parallel
 * to the molecules: _addedBaseMolecule creates them zeroed, _clone fills them from the source, and
 * clear() drops them with the base data. For the reordering, _transposeMoleculeForSubstructure
 * weighs and sorts the atom indices with _compare, and makeTransposedForSubstructure builds each
 * molecule in that order and carries the reaction data over by index.
 */
#include "reaction/query_reaction.h"

#include "foundation/reusable_obj.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

QueryReaction::QueryReaction()
{
   clear();
}

QueryReaction::~QueryReaction()
{
}

BaseReaction *QueryReaction::neu()
{
   return new QueryReaction();
}

void QueryReaction::clear()
{
   // Base data and both mark arrays are emptied together, because they share slot numbers; marks
   // left behind would be picked up by the next molecule in the same slot.
   BaseReaction::clear();
   _exactChanges.clear();
   _ignorableAAM.clear();
}

bool QueryReaction::aromatize()
{
   bool arom_found = false;
   // The loop does not stop at the first success, since every molecule has to be aromatized.
   for (int i = begin(); i != end(); i = next(i))
      if (QueryMoleculeAromatizer::aromatizeBonds(getQueryMolecule(i)))
         arom_found = true;
   return arom_found;
}

bool QueryReaction::dearomatize()
{
   throw Error("Dearomatization not implemented");
}

QueryReaction &QueryReaction::asQueryReaction()
{
   return *this;
}

bool QueryReaction::isQueryReaction()
{
   return true;
}

QueryMolecule &QueryReaction::getQueryMolecule(int slot)
{
   return getBaseMolecule(slot).asQueryMolecule();
}

Array<int> &QueryReaction::getExactChangeArray(int slot)
{
   return _exactChanges[slot];
}

Array<int> &QueryReaction::getIgnorableAAMArray(int slot)
{
   return _ignorableAAM[slot];
}

int QueryReaction::getExactChange(int slot, int atom)
{
   return _exactChanges[slot][atom];
}

int QueryReaction::getIgnorableAAM(int slot, int atom)
{
   return _ignorableAAM[slot][atom];
}

void QueryReaction::optimize()
{
   for (int i = begin(); i != end(); i = next(i))
      getQueryMolecule(i).optimize();
}

int QueryReaction::_addBaseMolecule(int role)
{
   return _addMolecule(new QueryMolecule(), role);
}

void QueryReaction::_addedBaseMolecule(int slot, int role, BaseMolecule &mol)
{
   BaseReaction::_addedBaseMolecule(slot, role, mol);

   // Sized by vertexEnd() rather than by the atom count, because atom indices can have gaps. The
   // molecule must therefore have its atoms by now, or the arrays must be resized later.
   _exactChanges.expand(slot + 1);
   _exactChanges[slot].clear_resize(mol.vertexEnd());
   _exactChanges[slot].zerofill();

   _ignorableAAM.expand(slot + 1);
   _ignorableAAM[slot].clear_resize(mol.vertexEnd());
   _ignorableAAM[slot].zerofill();
}

void QueryReaction::_clone(BaseReaction &other, int slot, int other_slot, ObjArray<Array<int>> *mappings)
{
   QueryReaction &source = other.asQueryReaction();
   BaseMolecule &copy = getBaseMolecule(slot);
   const Array<int> &mapping = (*mappings)[other_slot];

   // the ignorable flags travel with their atoms, or every "?" map number
   // of a copied reaction SMARTS would count as a real one
   for (int j = copy.vertexBegin(); j != copy.vertexEnd(); j = copy.vertexNext(j))
   {
      // The mapping is read with the copy's atom index and gives the index in the source, which
      // need not be the same.
      int k = mapping[j];
      _exactChanges[slot][j] = source._exactChanges[other_slot][k];
      // a catalyst read from reaction SMILES has no flags at all
      const Array<int> &flags = source._ignorableAAM[other_slot];
      _ignorableAAM[slot][j] = k < flags.size() ? flags[k] : 0;
   }
}

// Rank of an element (by atom number) in the search order: the higher, the
// earlier; carbon, the most common, comes last.
static int _elementRank(int number)
{
   static const int ranked[] = {6 /* C */,   1 /* H */,   8 /* O */,   7 /* N */,
                                15 /* P */,  9 /* F */,   16 /* S */,  14 /* Si */,
                                17 /* Cl */, 35 /* Br */, 53 /* I */,  85 /* At */};
   for (int i = 0; i < (int)(sizeof(ranked) / sizeof(ranked[0])); i++)
      if (ranked[i] == number)
         return i;
   // Elements outside the table rank above all twelve in it, so they are searched first: a metal
   // gets 12, bromine 9 and carbon 0.
   return 12;
}

// Sort callback: a negative result puts i1 first. The keys are tried in turn, and a later one
// counts only when all earlier ones tie.
int QueryReaction::_compare(int &i1, int &i2, void *context)
{
   _SortingContext &ctx = *(_SortingContext *)context;
   BaseMolecule &mol = ctx.mol;

   bool pseudo1 = mol.isPseudoAtom(i1);
   bool pseudo2 = mol.isPseudoAtom(i2);
   if (pseudo1 && !pseudo2)
      return -1;
   if (!pseudo1 && pseudo2)
      return 1;

   int w1 = ctx.weights[i1];
   int w2 = ctx.weights[i2];
   if (w1 != w2)
      return w2 - w1;
   // Pseudo-atoms of equal weight stay tied here, so the element and degree keys are applied to
   // ordinary atoms only.
   if (pseudo1)
      return 0;

   int rank1 = _elementRank(mol.getAtomNumber(i1));
   int rank2 = _elementRank(mol.getAtomNumber(i2));
   if (rank1 != rank2)
      return rank2 - rank1;

   return mol.getVertex(i2).degree() - mol.getVertex(i1).degree();
}

void QueryReaction::_transposeMoleculeForSubstructure(int slot, Array<int> &transposition)
{
   TAVREL_POOL_LOCAL(Array<int>, has_reacting_info);

   BaseMolecule &mol = getBaseMolecule(slot);
   Array<int> &aam = getAAMArray(slot);
   Array<int> &inversions = getInversionArray(slot);
   Array<int> &exact_changes = getExactChangeArray(slot);
   Array<int> &centers = getReactingCenterArray(slot);

   has_reacting_info.clear_resize(mol.vertexEnd());
   has_reacting_info.zerofill();
   transposition.clear();

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      // The weights add up: 4 for a map number, 1 for an inversion or exact-change mark, 2 for
      // each reacting bond. A mapped atom with an inversion and one reacting bond gets 7; an
      // unmapped atom with two reacting bonds gets 4, level with one that is only mapped.
      if (aam[i] > 0)
         has_reacting_info[i] += 4;
      if (inversions[i] > 0 || exact_changes[i] > 0)
         has_reacting_info[i] += 1;
      transposition.push(i);
   }

   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
   {
      if (centers[i] > 0)
      {
         const Edge &edge = mol.getEdge(i);
         has_reacting_info[edge.begin] += 2;
         has_reacting_info[edge.end] += 2;
      }
   }

   _SortingContext context = {mol, has_reacting_info};
   transposition.qsort(0, transposition.size() - 1, _compare, &context);
}

void QueryReaction::makeTransposedForSubstructure(QueryReaction &other)
{
   // This query is emptied before other is read, so the two must be different objects.
   clear();

   TAVREL_POOL_LOCAL(Array<int>, transposition);

   for (int i = other.begin(); i != other.end(); i = other.next(i))
   {
      other._transposeMoleculeForSubstructure(i, transposition);

      BaseMolecule &src = other.getBaseMolecule(i);
      QueryMolecule *copy = new QueryMolecule();
      int n = _allMolecules.add(copy);
      // Atoms are added in the order of the list, so new atom k is old atom transposition[k]. This
      // has to precede _addedBaseMolecule, which sizes the per-atom arrays from the finished
      // molecule.
      copy->makeSubmolecule(src, transposition, nullptr, 0);
      _addedBaseMolecule(n, other._types[i], *copy);

      for (int k = 0; k < transposition.size(); k++)
      {
         int a = transposition[k];
         _aam[n][k] = other._aam[i][a];
         _inversions[n][k] = other._inversions[i][a];
         _exactChanges[n][k] = other._exactChanges[i][a];
         // by position, like the map numbers they qualify
         _ignorableAAM[n][k] = a < other._ignorableAAM[i].size() ? other._ignorableAAM[i][a] : 0;
      }

      for (int b = copy->edgeBegin(); b != copy->edgeEnd(); b = copy->edgeNext(b))
      {
         const Edge &edge = copy->getEdge(b);
         // Bond indices are not kept by the reordering, so the source bond is found through its
         // atoms. With transposition {4, 0, 2}, the new bond 0-1 is the old bond 4-0.
         int src_bond = src.findEdgeIndex(transposition[edge.begin], transposition[edge.end]);
         _reactingCenters[n][b] = other._reactingCenters[i][src_bond];
      }
   }
}

} // namespace tavrel
