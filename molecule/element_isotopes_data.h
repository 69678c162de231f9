#ifndef __element_isotopes_data_h__
#define __element_isotopes_data_h__

namespace tavrel
{

// Fixed isotope data from which Element builds its isotope table. The rows
// live in the generated element_isotopes_data.cpp (scripts/gen_isotopes.py).

// One row per element 1 to 104, in increasing atomic number. An element with a
// standard atomic weight has isotope -1 and the weight; any other element names
// the isotope whose mass stands for its weight (and weight is 0).
struct ElementWeightRow
{
   int element;
   int isotope;
   float weight;
};

// Every isotope, by element and then by mass number: relative isotopic mass
// and natural composition in percent (0 when it does not occur in nature).
struct ElementIsotopeRow
{
   int element;
   int isotope;
   float mass;
   float composition;
};

enum
{
   ELEMENT_WEIGHT_ROW_COUNT = 104,
   ELEMENT_ISOTOPE_ROW_COUNT = 2882
};

extern const ElementWeightRow element_weight_rows[ELEMENT_WEIGHT_ROW_COUNT];
extern const ElementIsotopeRow element_isotope_rows[ELEMENT_ISOTOPE_ROW_COUNT];

} // namespace tavrel

#endif
