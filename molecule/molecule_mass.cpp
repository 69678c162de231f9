/*
 * Three ways of weighing a molecule, each one pass over its atoms in which an isotope label brings
 * in that isotope's own mass. Two of them tally unlabelled atoms per element and turn the counts
 * into mass afterwards; the third needs no tally and adds each atom as it is met. Pseudo-atoms add
 * nothing to any of the sums. The optional weight map matters to the average weight alone, so it
 * has to be set before that call.
 */
#include "molecule/molecule_mass.h"

#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"

namespace tavrel
{

MoleculeMass::MoleculeMass() : relative_atomic_mass_map(nullptr)
{
}

float MoleculeMass::molecularWeight(Molecule &mol)
{
   TAVREL_POOL_LOCAL(Array<int>, elements_count);
   elements_count.clear_resize(ELEMENT_SLOT_COUNT);
   // The counts are only ever incremented below, so they must start from zero.
   elements_count.zerofill();

   double molmass = 0;
   long long implicit_h = 0;

   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      // The skip comes before the atomic number is read, because that number indexes
      // elements_count; the hydrogens of such an atom are left out too.
      if (mol.isPseudoAtom(v) || mol.isRSite(v))
         continue;

      int number = mol.getAtomNumber(v);
      int isotope = mol.getAtomIsotope(v);

      if (isotope > 0)
         molmass += Element::getRelativeIsotopicMass(number, isotope);
      else
      {
         float *value = nullptr;
         // The map may hold just some elements: a null lookup falls through to the tally and so to
         // the standard weight.
         if (relative_atomic_mass_map != nullptr)
            value = relative_atomic_mass_map->at2(number);
         if (value != nullptr)
            molmass += *value;
         else
            elements_count[number]++;
      }

      implicit_h += mol.getImplicitH(v);
   }

   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
      if (elements_count[i] > 0)
         molmass += Element::getStandardAtomicWeight(i) * elements_count[i];

   molmass += Element::getStandardAtomicWeight(1) * (double)implicit_h;

   return (float)molmass;
}

float MoleculeMass::mostAbundantMass(Molecule &mol)
{
   TAVREL_POOL_LOCAL(Array<int>, elements_count);
   elements_count.clear_resize(ELEMENT_SLOT_COUNT);
   elements_count.zerofill();

   double molmass = 0;

   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      if (mol.isPseudoAtom(v))
         continue;

      // an R-site fails here, before anything is counted for it
      int implicit_h = mol.getImplicitH(v);
      int number = mol.getAtomNumber(v);
      int isotope = mol.getAtomIsotope(v);

      if (isotope > 0)
         molmass += Element::getRelativeIsotopicMass(number, isotope);
      else
         elements_count[number]++;

      // Implicit hydrogens join the unlabelled explicit ones, so the isotope split below rounds
      // one hydrogen total instead of two.
      elements_count[1] += implicit_h;
   }

   for (int i = 1; i < ELEMENT_SLOT_COUNT; i++)
   {
      int count = elements_count[i];
      if (count == 0)
         continue;

      int min_iso, max_iso;
      Element::getMinMaxIsotopeIndex(i, min_iso, max_iso);
      // An inverted range means there are no isotopes to split over, so the whole count takes the
      // default isotope's mass.
      if (min_iso > max_iso)
      {
         molmass += Element::getRelativeIsotopicMass(i, Element::getDefaultIsotope(i)) * count;
         continue;
      }

      // each isotope gets its rounded share of the full count; whatever
      // the rounding leaves over (or takes too much) goes to the default
      // isotope, so exactly count atoms are charged
      int remainder = count;
      for (int iso = min_iso; iso <= max_iso; iso++)
      {
         float abundance;
         if (!Element::getIsotopicComposition(i, iso, abundance))
            continue;
         // float product as the abundances are stored, rounded to whole atoms
         int share = (int)(count * abundance / 100 + 0.5);
         molmass += Element::getRelativeIsotopicMass(i, iso) * share;
         remainder -= share;
      }
      // The remainder can be negative. With 3 atoms and two isotopes at 50 percent each, both
      // shares are (int)(1.5 + 0.5) = 2, which leaves 3 - 4 = -1, and one default-isotope mass is
      // taken off again.
      if (remainder != 0)
         molmass += Element::getRelativeIsotopicMass(i, Element::getDefaultIsotope(i)) * remainder;
   }

   return (float)molmass;
}

float MoleculeMass::monoisotopicMass(Molecule &mol)
{
   double molmass = 0;
   double h_mass = Element::getRelativeIsotopicMass(1, 1);

   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      if (mol.isPseudoAtom(v))
         continue;

      // an R-site fails here, before its number reaches the isotope table
      int implicit_h = mol.getImplicitH(v);
      int number = mol.getAtomNumber(v);
      int isotope = mol.getAtomIsotope(v);

      // Zero or a negative value counts as unlabelled and is replaced before the mass lookup.
      if (isotope <= 0)
         isotope = Element::getDefaultIsotope(number);

      molmass += Element::getRelativeIsotopicMass(number, isotope);
      molmass += h_mass * implicit_h;
   }

   return (float)molmass;
}

} // namespace tavrel
