/*
 * Draws a graph from a ready-made pattern instead of computing its coordinates. The pattern tables
 * are loaded into a session list, given codes and sorted; a search builds the same kind of key for
 * the graph, finds the run of equal keys by bisection and tries each candidate with an embedding
 * enumerator. The enumerator calls back to compare vertex codes and bond types, and the first full
 * match writes positions and outline into the graph. _initPatterns has to run before a search,
 * since an empty list yields no match.
 */
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "foundation/tlscont.h"
#include "graph/embedding_enumerator.h"
#include "graph/morgan_code.h"
#include "layout/layout_pattern.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

namespace
{

// One list per session, loaded on the session's first layout and kept
// sorted by key for the life of the process.
_SessionLocalContainer<PtrArray<PatternLayout>> session_patterns;

// The key is code, then size, then vertex count, and -1 puts the first key earlier. With equal
// codes, sizes 12 and 11 return -1. The callers pass vertices plus edges as size, so keys that
// compare equal also agree in their edge count.
int compareKeys(int code1, int size1, int n_v1, int code2, int size2, int n_v2)
{
   // larger first in every part of the key
   if (code1 != code2)
      return code1 > code2 ? -1 : 1;
   if (size1 != size2)
      return size1 > size2 ? -1 : 1;
   if (n_v1 != n_v2)
      return n_v1 > n_v2 ? -1 : 1;
   return 0;
}

// Both slots release their pointers before either is set, so that no pattern is held twice in
// between. i and j must differ, or the second release would act on a slot already given up; the
// sort passes neighbours.
void swapPatterns(PtrArray<PatternLayout> &patterns, int i, int j)
{
   PatternLayout *a = patterns.release(i);
   PatternLayout *b = patterns.release(j);

   patterns.set(i, b);
   patterns.set(j, a);
}

} // namespace

PtrArray<PatternLayout> &MoleculeLayoutGraph::_sessionPatterns()
{
   return session_patterns.getLocalCopy();
}

void MoleculeLayoutGraph::_initPatterns()
{
   _loadPatterns(_sessionPatterns(), layout_pattern_tables, layout_pattern_table_count);
}

void MoleculeLayoutGraph::_loadPatterns(PtrArray<PatternLayout> &patterns, const PatternTable *tables, int count)
{
   for (int t = 0; t < count; t++)
   {
      const PatternTable &table = tables[t];
      PatternLayout &pattern = *patterns.add(new PatternLayout());

      pattern.setName(table.name);

      for (int r = 0; r < table.row_count; r++)
      {
         const PatternTableRow &row = table.rows[r];

         if (row.kind == 0)
         {
            // The index handed back must equal the one in the table, because bond rows name their
            // ends by index and a shifted atom would be joined to the wrong partner.
            if (pattern.addAtom(row.x, row.y) != row.value)
               throw Error("incorrect atom order in the pattern '%s'", table.name);
         }
         else if (row.kind == 1)
            pattern.addBond(row.begin, row.end, row.value);
         else if (row.kind == 2)
         {
            if (pattern.addOutlinePoint(row.x, row.y) != row.value)
               throw Error("incorrect outline order in the pattern '%s'", table.name);
         }
      }
   }

   // Codes are computed after the last row, when each pattern has its full set of atoms and bonds,
   // and before the sort, which reads them through _pattern_cmp.
   for (int i = 0; i < patterns.size(); i++)
      patterns[i]->calcMorganCode();

   // Insertion sort: the list is short, sorted once per session, and equal
   // keys must keep their table order.
   for (int i = 1; i < patterns.size(); i++)
      for (int j = i; j > 0 && _pattern_cmp(*patterns[j - 1], *patterns[j], nullptr) > 0; j--)
         swapPatterns(patterns, j - 1, j);
}

int MoleculeLayoutGraph::_pattern_cmp(const PatternLayout &p1, const PatternLayout &p2, void *)
{
   return compareKeys(p1.morganCode(), p1.vertexCount() + p1.edgeCount(), p1.vertexCount(), p2.morganCode(),
                      p2.vertexCount() + p2.edgeCount(), p2.vertexCount());
}

// Same order as _pattern_cmp, with the counts and code of a graph in place of the second pattern.
// The two must stay in step, or the bisection would miss patterns in a list sorted by the other.
int MoleculeLayoutGraph::_pattern_cmp2(const PatternLayout &p, int n_v, int n_e, int morgan_code)
{
   return compareKeys(p.morganCode(), p.vertexCount() + p.edgeCount(), p.vertexCount(), morgan_code, n_v + n_e, n_v);
}

bool MoleculeLayoutGraph::_tryToFindPattern(int &)
{
   PtrArray<PatternLayout> &patterns = _sessionPatterns();

   // Own codes: the records carry the codes of the graph this one was cut from.
   TAVREL_POOL_LOCAL(Array<int>, codes);

   MorganCode morgan(*this);

   morgan.calculate(codes, 3, 7);

   // Summed as unsigned because signed overflow is undefined; the sum serves only as a key, so it
   // may wrap.
   unsigned int sum = 0;

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      sum += (unsigned int)codes[i];

   const int code = (int)sum;
   const int n_v = vertexCount();
   const int n_e = edgeCount();

   // Lower bound: a negative result means that the pattern's key is larger than the graph's and
   // stands before it, so lo ends on the first pattern with an equal key, or where one would
   // stand.
   int lo = 0, hi = patterns.size();

   while (lo < hi)
   {
      int mid = (lo + hi) / 2;

      if (_pattern_cmp2(*patterns[mid], n_v, n_e, code) < 0)
         lo = mid + 1;
      else
         hi = mid;
   }

   // Clears the member on every way out, including an exception, because codes is a pooled local
   // and the pointer would otherwise outlast its use here.
   struct CodesBinding
   {
      const int *&codes;
      ~CodesBinding()
      {
         codes = nullptr;
      }
   } binding{_pattern_search_codes};

   _pattern_search_codes = codes.data();

   // An equal key is only a hint, since different graphs can share a code sum. The run is tried in
   // table order, so the earlier table wins if two patterns fit.
   for (int i = lo; i < patterns.size() && _pattern_cmp2(*patterns[i], n_v, n_e, code) == 0; i++)
   {
      EmbeddingEnumerator ee(*this);

      ee.cb_match_vertex = _match_pattern_vertex;
      ee.cb_match_edge = _match_pattern_bond;
      ee.cb_embedding = _pattern_embedding;
      ee.userdata = this;
      ee.setSubgraph(*patterns[i]);

      // equal counts: an embedding is an isomorphism
      if (!ee.process())
         return true;
   }

   return false;
}

// Types 1 to 4 ask the molecule whether that very order is possible, the combined types accept
// either of two orders, and other types leave the order open. Without a molecule bonds are not
// compared.
bool MoleculeLayoutGraph::_match_pattern_bond(Graph &subgraph, Graph &, int self_idx, int other_idx, void *userdata)
{
   if (userdata == nullptr)
      return true;

   const MoleculeLayoutGraph &graph = *(const MoleculeLayoutGraph *)userdata;

   if (graph._molecule == nullptr)
      return true;

   BaseMolecule &mol = *graph._molecule;
   const PatternLayout::Bond &pattern_bond = ((const PatternLayout &)subgraph).getBond(self_idx);
   const int bond = graph._bondOf(other_idx);
   bool ok = true;

   switch (pattern_bond.type)
   {
   case 1:
   case 2:
   case 3:
   case 4:
      ok = mol.possibleBondOrder(bond, pattern_bond.type);
      break;
   case PATTERN_BOND_SINGLE_OR_DOUBLE:
      ok = mol.possibleBondOrder(bond, 1) || mol.possibleBondOrder(bond, 2);
      break;
   case PATTERN_BOND_SINGLE_OR_AROMATIC:
      ok = mol.possibleBondOrder(bond, 1) || mol.possibleBondOrder(bond, 4);
      break;
   case PATTERN_BOND_DOUBLE_OR_AROMATIC:
      ok = mol.possibleBondOrder(bond, 2) || mol.possibleBondOrder(bond, 4);
      break;
   default:
      break;
   }

   if (!ok)
      return false;

   // A bond without parity fits whatever the pattern draws; one with a parity needs the same in
   // the pattern, or the copied coordinates would contradict it.
   int parity = mol.cis_trans.getParity(bond);

   return parity == 0 || parity == pattern_bond.parity;
}

bool MoleculeLayoutGraph::_match_pattern_vertex(Graph &subgraph, Graph &, const int *, int sub_idx, int super_idx,
                                                void *userdata)
{
   if (userdata == nullptr)
      return true;

   const MoleculeLayoutGraph &graph = *(const MoleculeLayoutGraph *)userdata;

   if (graph._pattern_search_codes == nullptr)
      return true;

   return ((const PatternLayout &)subgraph).vertexCode(sub_idx) == graph._pattern_search_codes[super_idx];
}

// Returning 0 ends the search at the first embedding, which _tryToFindPattern takes as success.
// core_super is read as the pattern atom of each graph vertex; none is left unmapped, because the
// vertex counts are equal.
int MoleculeLayoutGraph::_pattern_embedding(Graph &subgraph, Graph &, int *, int *core_super, void *userdata)
{
   if (userdata == nullptr)
      return 1;

   MoleculeLayoutGraph &graph = *(MoleculeLayoutGraph *)userdata;
   const PatternLayout &pattern = (const PatternLayout &)subgraph;

   // Every element is border: the outline, not the border, describes the
   // drawn shape.
   for (int i = graph.vertexBegin(); i != graph.vertexEnd(); i = graph.vertexNext(i))
   {
      graph._layout_vertices[i].pos = pattern.getAtom(core_super[i]).pos;
      graph._layout_vertices[i].type = LAYOUT_BOUNDARY;
   }

   for (int i = graph.edgeBegin(); i != graph.edgeEnd(); i = graph.edgeNext(i))
      graph._layout_edges[i].type = LAYOUT_BOUNDARY;

   graph._first_vertex_idx = graph.vertexBegin();

   if (graph._outline.get() == nullptr)
      graph._outline.create();

   graph._outline.ref().copy(pattern.getOutline());

   return 0;
}

} // namespace tavrel
