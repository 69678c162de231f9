#ifndef TAVREL_MOLECULE_MOLECULE_MASS_H
#define TAVREL_MOLECULE_MOLECULE_MASS_H

#include "foundation/red_black.h"

namespace tavrel
{

class Molecule;

// Masses of a molecule, summed in double precision and answered as float.
class MoleculeMass
{
public:
   MoleculeMass();

   // Standard atomic weights; an isotope label counts with its own mass.
   float molecularWeight(Molecule &mol);
   // Every element split over its isotopes by natural abundance.
   float mostAbundantMass(Molecule &mol);
   // Every atom at its label or its element's default isotope.
   float monoisotopicMass(Molecule &mol);

   // When set, overrides the standard atomic weight of the elements it
   // holds in molecularWeight; not owned.
   RedBlackMap<int, float> *relative_atomic_mass_map;
};

} // namespace tavrel

#endif
