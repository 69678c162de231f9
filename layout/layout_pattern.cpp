/*
 * Builds a pattern graph atom by atom and bond by bond, keeping coordinates and bond types in
 * arrays that share the graph's indices; calcMorganCode then sums one key over the finished graph.
 */
#include "layout/layout_pattern.h"

#include "graph/morgan_code.h"

namespace tavrel
{

IMPL_ERROR(PatternLayout, "molecule")

PatternLayout::PatternLayout() : _morgan_code(0)
{
}

PatternLayout::~PatternLayout()
{
}

int PatternLayout::addAtom(float x, float y)
{
   int idx = addVertex();

   Atom atom;

   atom.pos.set(x, y);
   _atoms.expandFill(idx + 1, atom);
   _atoms[idx] = atom;
   return idx;
}

int PatternLayout::addBond(int atom_beg, int atom_end, int type)
{
   int idx = addEdge(atom_beg, atom_end);

   Bond bond;

   bond.type = type;
   bond.parity = 0;
   _bonds.expandFill(idx + 1, bond);
   _bonds[idx] = bond;
   return idx;
}

int PatternLayout::addOutlinePoint(float x, float y)
{
   _outline.push(Vec2f(x, y));
   return _outline.size() - 1;
}

void PatternLayout::setName(const char *name)
{
   _name.readString(name, true);
}

void PatternLayout::calcMorganCode()
{
   MorganCode morgan(*this);

   morgan.calculate(_vertex_codes, 3, 7);

   // Unsigned, because the sum may wrap and signed overflow is undefined. Atoms or bonds added
   // later leave the key stale until the next call.
   unsigned int sum = 0;

   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      sum += (unsigned int)_vertex_codes[i];

   _morgan_code = (int)sum;
}

} // namespace tavrel
