#ifndef TAVREL_LAYOUT_METALAYOUT_H
#define TAVREL_LAYOUT_METALAYOUT_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj_array.h"
#include "foundation/vec2f.h"

namespace tavrel
{

class BaseMolecule;

// Places whole molecules that already have coordinates in horizontal lines,
// one line below the other, scaled so that their average bond length becomes
// bond_length. Molecules are known only by an item id, through cb_getMol;
// the owner moves them in cb_process (usually by calling adjustMol).
//
// Use: clear(), newLine() and the owner's pushes, set the callbacks, then
// prepare(), scaleSz(), calcContentSize(), process() in this order.
class Metalayout
{
public:
   DECL_ERROR;

   struct LayoutItem
   {
      enum
      {
         ITEM_TYPE_MOLECULE = 0,
         ITEM_TYPE_GAP = 1
      };

      // Zeroes every field; items are pushed uninitialised.
      void clear();

      int type;
      int id;
      // scaled, counted for the average bond length and moved
      bool fragment;
      bool over;
      bool explicit_vertical_offset;
      float vertical_offset;
      // bounding box in the molecule's own coordinates
      Vec2f min, max;
      Vec2f scaled_size;
   };

   class LayoutLine
   {
   public:
      LayoutLine();
      ~LayoutLine();

      LayoutLine(const LayoutLine &) = delete;
      LayoutLine &operator=(const LayoutLine &) = delete;

      void clear();

      Array<LayoutItem> items;
      float height;
      float width;
   };

   Metalayout();

   Metalayout(const Metalayout &) = delete;
   Metalayout &operator=(const Metalayout &) = delete;

   void clear();
   bool isEmpty() const;
   // An emptied line; line objects are reused after clear().
   LayoutLine &newLine();

   void prepare();
   void scaleSz();
   void calcContentSize();
   void process();
   // The callbacks and bond_length set, then the four steps above in order.
   void arrange(void *owner, float bond_len, BaseMolecule &(*get_mol)(int id, void *context),
                void (*process_item)(LayoutItem &item, const Vec2f &pos, void *context));

   // Moves the molecule so that its point `min` lands on pos, scaled by the
   // scale factor about it; z becomes 0.
   void adjustMol(BaseMolecule &mol, const Vec2f &min, const Vec2f &pos);

   // Box of the atoms' x and y; (0, 0) twice without atoms.
   static void getBoundRect(Vec2f &min, Vec2f &max, BaseMolecule &mol);
   // Grows the box min..max to take in p.
   static void extendBox(Vec2f &min, Vec2f &max, const Vec2f &p);
   static float getTotalMoleculeBondLength(BaseMolecule &mol);
   // Sum over the atoms of the distance to the nearest other atom; an atom
   // without another atom adds nothing.
   static float getTotalMoleculeClosestDist(BaseMolecule &mol);

   float getAverageBondLength() const
   {
      return _average_bond_length;
   }
   float getScaleFactor() const
   {
      return _scale_factor;
   }
   const Vec2f &getContentSize() const
   {
      return _content_size;
   }

   void *context;
   void (*cb_process)(LayoutItem &item, const Vec2f &pos, void *context);
   BaseMolecule &(*cb_getMol)(int id, void *context);

   float horizontal_gap_factor;
   float vertical_gap_factor;
   float bond_length;

protected:
   float _getAverageBondLength();
   // add(mol) for the molecule of every fragment item of every line.
   template <typename Add> void _forEachFragment(Add add);

   Vec2f _content_size;
   float _average_bond_length;
   float _scale_factor;
   ReusableObjArray<LayoutLine> _lines;
};

} // namespace tavrel

#endif
