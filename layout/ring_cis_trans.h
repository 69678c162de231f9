#ifndef TAVREL_LAYOUT_RING_CIS_TRANS_H
#define TAVREL_LAYOUT_RING_CIS_TRANS_H

namespace tavrel
{

class BaseMolecule;

// Rings are drawn as regular polygons, so every double bond of a ring comes
// out cis, and a drawing is the only way a Molfile states a double bond's
// configuration. A trans double bond of a ring large enough to hold one
// (eight atoms and more) is drawn again here: its two atoms are placed in
// a zigzag between their ring neighbours, which stay where they are, and
// the atoms hanging from them move along.
class RingCisTransDrawing
{
public:
   // Redraws every such bond of the drawn molecule that the drawing shows
   // the other way round, where that harms no other double bond's drawn
   // configuration. Returns how many remain drawn the other way round.
   static int fix(BaseMolecule &mol);

   // 1 when the drawing shows the bond's stored configuration, -1 when it
   // shows the other one, 0 when it shows none or the bond has none.
   static int drawnAsStored(BaseMolecule &mol, int bond);
};

} // namespace tavrel

#endif
