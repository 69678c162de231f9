#ifndef __elements_h__
#define __elements_h__

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/red_black.h"

namespace tavrel
{

class Scanner;

enum
{
   // Size of every per-element table; slot 0 holds no element.
   ELEMENT_SLOT_COUNT = 105,
   // Atom numbers of the molecule model that are not elements.
   PSEUDO_ATOM_NUMBER = 106,
   RSITE_ATOM_NUMBER = 107
};

// The process-wide periodic table: symbols, periods, short-form groups,
// aromatic-capable elements, halogens, isotopes and atomic weights, and the
// valence rules. Built once while the module loads and read-only afterwards.
class Element
{
public:
   DECL_ERROR;

   static const char *toString(int element);
   static int fromString(const char *name);
   static int fromString2(const char *name);
   static int fromChar(char c);
   static int fromTwoChars(char c1, char c2);
   static int fromTwoChars2(char c1, char c2);
   static int read(Scanner &scanner);

   static int period(int element);
   static int group(int element);
   static bool canBeAromatic(int element);
   static bool isHalogen(int element);

   static int radicalElectrons(int radical);
   static int radicalOrbitals(int radical);
   static int electrons(int element, int charge);
   static int orbitals(int element, bool use_d_orbitals);
   static int getMaximumConnectivity(int element, int charge, int radical, bool use_d_orbitals);

   static bool calcValence(int element, int charge, int radical, int connectivity, int &valence, int &hydrogens,
                           bool to_throw);
   static int calcValenceMinusHyd(int element, int charge, int radical, int connectivity);
   static int calcValenceOfAromaticAtom(int element, int charge, int n_arom, int min_conn);

   static double getRelativeIsotopicMass(int element, int isotope);
   static double getStandardAtomicWeight(int element);
   static bool getIsotopicComposition(int element, int isotope, float &composition);
   static int getDefaultIsotope(int element);
   static void getMinMaxIsotopeIndex(int element, int &min, int &max);

   Element();
   ~Element();

protected:
   void _initPeriodic(int element, const char *symbol, int period, int group);
   void _initAllPeriodic();
   void _initAromatic();

   void _addElementIsotope(int element, int isotope, float mass, float composition);
   void _setStandardAtomicWeightIndex(int element, int index);
   void _initAllIsotopes();
   void _initDefaultIsotopes();

   struct _ElementRecord
   {
      char symbol[3];
      int group;
      int period;
      int standard_atomic_weight_index;
      int default_isotope;
      int min_isotope_index;
      int max_isotope_index;
      bool can_be_aromatic;
   };

   struct _IsotopeKey
   {
      int element;
      int isotope;

      _IsotopeKey(int element, int isotope);
      bool operator<(const _IsotopeKey &other) const;
   };

   struct _IsotopeValue
   {
      float mass;
      float isotopic_composition;

      _IsotopeValue(float mass, float isotopic_composition);
   };

   RedBlackStringMap<int> _symbol_map;
   // element of the symbol [A-Z] (column 0) or [A-Z][a-z] (column 1 + the second letter), -1 for none:
   // readers look symbols up per atom, the map costs a tree walk and string compares
   short _by_letters[26][27];
   Array<int> _halogens;
   Array<_ElementRecord> _element_records;
   RedBlackMap<_IsotopeKey, _IsotopeValue> _isotope_map;

   struct _WithoutIsotopes
   {
   };
   explicit Element(_WithoutIsotopes);

   static Element _instance;
   static const Element &_isotopes();

private:
   Element(const Element &) = delete;
   Element &operator=(const Element &) = delete;
};

} // namespace tavrel

#endif
