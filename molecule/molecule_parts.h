#ifndef TAVREL_MOLECULE_MOLECULE_PARTS_H
#define TAVREL_MOLECULE_MOLECULE_PARTS_H

#include <functional>

#include "foundation/array.h"

namespace tavrel
{

class BaseMolecule;

// Hands a molecule's parts (sets of whole components) to a visitor one by one,
// each as a molecule of its own, in part order. A copy of a part costs the size
// of the molecule it is taken from, so copying every part from the whole grows
// with the square of the number of parts; the parts are halved instead, each
// half copied from the copy of its parent, which copies every atom once per
// level: n log n in all.
class MoleculeParts
{
public:
   // to_whole: the part's atom index -> the molecule's atom index.
   using Visitor = std::function<void(BaseMolecule &part, const Array<int> &to_whole, int index)>;

   // part_of: per atom of mol its part, 0 to parts - 1; every part has an atom
   // and no bond joins two parts. A single part is mol itself; the others are
   // of mol's kind, their atoms in mol's order, and live during the visit only.
   static void forEach(BaseMolecule &mol, const Array<int> &part_of, int parts, const Visitor &visit);
};

} // namespace tavrel

#endif
