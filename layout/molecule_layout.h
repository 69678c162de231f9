#ifndef TAVREL_LAYOUT_MOLECULE_LAYOUT_H
#define TAVREL_LAYOUT_MOLECULE_LAYOUT_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "layout/metalayout.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

class Filter;

// The 2D layout of one molecule or query molecule. Set the public settings,
// then call make() once: every atom gets new coordinates with z = 0, the
// brackets of multiple groups and repeating units are placed around the new
// drawing, absolute data S-group positions move with their atoms, R-group
// fragments are laid out in rows below the core, and the molecule is marked
// as having coordinates.
//
// Expanded multiple groups are laid out collapsed to their first repeat; the
// other repeats are then drawn exactly on it. The layout graph is built by
// the constructor, from the coordinates the molecule has then.
class MoleculeLayout
{
public:
   DECL_ERROR;

   explicit MoleculeLayout(BaseMolecule &molecule);

   MoleculeLayout(const MoleculeLayout &) = delete;
   MoleculeLayout &operator=(const MoleculeLayout &) = delete;

   // Once per object; a second call raises "layout already made".
   void make();

   float bond_length;
   // the current positions orient the new drawing
   bool keep_existing_coordinates;
   // over the molecule's atoms: rejected atoms keep their coordinates
   const Filter *atom_filter;
   // refinement budget, 0 for none
   int max_iterations;

protected:
   void _init();
   void _make();
   void _makeLayout();
   void _updateDataSGroups();
   void _updateMultipleGroups();
   void _updateRepeatingUnits();
   void _pushMol(Metalayout::LayoutLine &line, BaseMolecule &mol);

   // The atom of the laid out molecule that stands for an atom of _molecule.
   int _layoutAtom(int atom) const
   {
      return _collapsed_copy.get() != nullptr ? _atom_mapping[atom] : atom;
   }

   BaseMolecule &_getMol(int index);
   static BaseMolecule &cb_getMol(int index, void *context);
   static void cb_process(Metalayout::LayoutItem &item, const Vec2f &pos, void *context);

   Metalayout _metalayout;
   BaseMolecule &_molecule;
   AutoPtr<BaseMolecule> _collapsed_copy;
   BaseMolecule *_layout_molecule;
   // atom of _molecule -> atom of _collapsed_copy; -1 at holes
   Array<int> _atom_mapping;
   MoleculeLayoutGraph _layout_graph;
   Array<BaseMolecule *> _line_molecules;
   bool _has_multiple_groups;
   bool _made;
};

// Bracket placement around the atoms of one S-group on the molecule's
// current x and y; each clears and fills the bracket list.
void _placeSGroupBracketsHorizontal(BaseMolecule::Brackets &brackets, BaseMolecule &mol, const Array<int> &atoms,
                                    float bond_length);
void _placeSGroupBracketsCrossBondSingle(BaseMolecule::Brackets &brackets, BaseMolecule &mol,
                                         const Array<int> &atoms, int bond, bool inside_is_begin, float bond_length);
void _placeSGroupBracketsCrossBonds(BaseMolecule::Brackets &brackets, BaseMolecule &mol, const Array<int> &atoms,
                                    const Array<int> &cross_bonds, const Array<bool> &inside_is_begin,
                                    float bond_length);
// The bonds that leave the group, each once from its inside atom, and
// whether that atom is the bond's begin.
void _collectCrossBonds(Array<int> &cross_bonds, Array<bool> &inside_is_begin, BaseMolecule &mol,
                        const Array<int> &atoms);

} // namespace tavrel

#endif
