#ifndef TAVREL_LAYOUT_LAYOUT_PATTERN_H
#define TAVREL_LAYOUT_LAYOUT_PATTERN_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/vec2f.h"
#include "graph/graph.h"

namespace tavrel
{

// Bond types of a pattern: the orders 1 to 4 of the molecule model, then
// the choices; anything else matches every bond.
enum
{
   PATTERN_BOND_SINGLE_OR_DOUBLE = 5,
   PATTERN_BOND_SINGLE_OR_AROMATIC = 6,
   PATTERN_BOND_DOUBLE_OR_AROMATIC = 7,
   PATTERN_BOND_ANY = 8
};

// A hand-drawn ring system: its graph, a position per atom and the outline
// polygon of the drawing.
class PatternLayout : public Graph
{
public:
   DECL_ERROR;

   struct Atom
   {
      Vec2f pos;
   };

   struct Bond
   {
      int type;
      // the cis-trans parity the bond stands for; no drawing carries one
      int parity;
   };

   PatternLayout();
   ~PatternLayout() override;

   int addAtom(float x, float y);
   int addBond(int atom_beg, int atom_end, int type);
   int addOutlinePoint(float x, float y);

   const Atom &getAtom(int idx) const
   {
      return _atoms[idx];
   }
   const Bond &getBond(int idx) const
   {
      return _bonds[idx];
   }
   const Array<Vec2f> &getOutline() const
   {
      return _outline;
   }
   const char *getName() const
   {
      return _name.size() > 0 ? _name.data() : "";
   }
   int morganCode() const
   {
      return _morgan_code;
   }
   // The code of one vertex, from calcMorganCode.
   int vertexCode(int idx) const
   {
      return _vertex_codes[idx];
   }

   void setName(const char *name);
   // Sum (modulo 2^32) of the vertex codes, coefficient 3 and 7 rounds: the
   // same code as the layout graph's, so equal graphs get equal keys.
   void calcMorganCode();

protected:
   Array<Atom> _atoms;
   Array<Bond> _bonds;
   Array<Vec2f> _outline;
   Array<char> _name;
   int _morgan_code;
   Array<int> _vertex_codes;

private:
   PatternLayout(const PatternLayout &) = delete;
   PatternLayout &operator=(const PatternLayout &) = delete;
};

// One row of a built-in table. kind 0: atom `value` at (x, y); kind 1: bond
// of type `value` between `begin` and `end`; kind 2: outline point `value`.
struct PatternTableRow
{
   int kind;
   int value;
   int begin;
   int end;
   float x;
   float y;
};

struct PatternTable
{
   const char *name;
   const PatternTableRow *rows;
   int row_count;
};

// The built-in drawings in load order.
extern const PatternTable layout_pattern_tables[];
extern const int layout_pattern_table_count;

} // namespace tavrel

#endif
