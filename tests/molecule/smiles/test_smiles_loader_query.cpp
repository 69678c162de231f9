// SMILES and SMARTS read into queries: the expression trees of atoms and
// bonds (operator precedence, negation, fragments, primitives), SMARTS
// default bonds, hydrogen exclusion, component groups and fragment nesting.

#include <gtest/gtest.h>

#include <string>

#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   struct QueryCase
   {
      const char *text;
      int flags;
      // atom trees, then " | " and the bond trees (see queryText)
      const char *trees;
   };

   const QueryCase QUERY_CASES[] = {
       // H at the start of a bracket is hydrogen, elsewhere a count
       {"[C;H]", SMI_QUERY, "and(elem=6,hcount=1)"},
       {"[H;+]", SMI_QUERY, "and(charge=1,elem=1)"},
       {"[2H]", SMI_QUERY, "and(elem=1,iso=2)"},
       {"[!H]", SMI_QUERY, "not(hcount=1)"},
       {"[nH]", SMI_QUERY, "and(arom=1,elem=7,hcount=1)"},
       {"[!n]", SMI_QUERY, "not(and(arom=1,elem=7))"},
       // letter case carries aromaticity only in SMARTS
       {"C.[C].[c]", SMI_QUERY, "elem=6 elem=6 and(arom=1,elem=6)"},
       {"[C].[c].[#6].[As].[Se].[Br].[13C]", SMI_SMARTS,
        "and(arom=2,elem=6) and(arom=1,elem=6) elem=6 and(arom=2,elem=33) and(arom=2,elem=34) elem=35 "
        "and(arom=2,elem=6,iso=13)"},
       {"[se].[si].[as].[te]", SMI_SMARTS,
        "and(arom=1,elem=34) and(arom=1,elem=14) and(arom=1,elem=33) and(arom=1,elem=52)"},
       {"[Xe].[Rb].[Hg].[Dy].[Ag]", SMI_QUERY, "elem=54 elem=37 elem=80 elem=66 elem=47"},
       // charges: digits, repeated signs, a second charge primitive
       {"[N+++].[O-2].[N+-]", SMI_QUERY, "and(charge=3,elem=7) and(charge=-2,elem=8) and(charge=-1,charge=1,elem=7)"},
       // precedence: ';' below ',' below '&' below juxtaposition
       {"[C,N;!R]", SMI_QUERY, "and(not(ringbonds=1..100),or(elem=6,elem=7))"},
       {"[!C&R2]", SMI_QUERY, "and(not(elem=6),rings=2)"},
       {"[C,N&R;X3]", SMI_QUERY, "and(degree=3,or(and(elem=7,ringbonds=1..100),elem=6))"},
       {"[CR2,N]", SMI_QUERY, "or(and(elem=6,rings=2),elem=7)"},
       {"[!!C]", SMI_QUERY, "elem=6"},
       // query primitives with and without their number
       {"[R0].[R3].[r5].[r].[x2].[x].[v4].[v].[X3].[X].[D].[D3].[A].[a].[*]", SMI_QUERY,
        "ringbonds=0 rings=3 minring=5 ringbonds=1..100 ringbonds=2 ringbonds=1..100 ordersum=4 ordersum=1 "
        "degree=3 degree=1 subst=1 subst=3 arom=2 arom=1 not(elem=1)"},
       // recursive fragments keep their own operators and their text
       {"[$([C;R]=O),N]", SMI_SMARTS,
        "or(and(arom=2,elem=7),frag[[C;R]=O](and(arom=2,elem=6,ringbonds=1..100)))"},
       {"[$(C(=O)O);!$(C=N)]", SMI_SMARTS,
        "and(frag[C(=O)O](and(arom=2,elem=6)),not(frag[C=N](and(arom=2,elem=6))))"},
       {"[$([$(N)])]", SMI_SMARTS, "frag[[$(N)]](frag[N](and(arom=2,elem=7)))"},
       // SMARTS: generic atoms exclude hydrogen, hydrogen written as such stays
       {"*.A.[!C].[#1].[H].[D2]", SMI_SMARTS,
        "not(elem=1) and(arom=2,not(elem=1)) and(not(and(arom=2,elem=6)),not(elem=1)) elem=1 elem=1 "
        "and(not(elem=1),subst=2)"},
       {"[!H]", SMI_SMARTS, "and(not(elem=1),not(hcount=1))"},
       // bonds: order primitives, negation, logic
       {"C=!-C", SMI_QUERY, "elem=6 elem=6 | and(not(order=1),order=2)"},
       {"C-,=C", SMI_QUERY, "elem=6 elem=6 | or(order=1,order=2)"},
       {"C-;@C.C!@C", SMI_SMARTS,
        "and(arom=2,elem=6) and(arom=2,elem=6) and(arom=2,elem=6) and(arom=2,elem=6) | and(order=1,topo=1) "
        "not(topo=1)"},
       {"C/C=C\\C", SMI_QUERY, "elem=6 elem=6 elem=6 elem=6 | order=1 order=2 order=1"},
       // unwritten bonds: SMARTS defaults, "~" and "@" keep no order
       {"cc.Cc.c~c.c@c.c:c", SMI_SMARTS,
        "and(arom=1,elem=6) and(arom=1,elem=6) and(arom=2,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) "
        "and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) | "
        "or(order=1,order=4) order=1 any topo=1 order=4"},
       {"[#6][#7]", SMI_SMARTS, "elem=6 elem=7 | or(order=1,order=4)"},
       // a plain query settles unwritten orders like a molecule
       {"c1ccccc1C", SMI_QUERY,
        "and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) and(arom=1,elem=6) "
        "and(arom=1,elem=6) elem=6 | order=4 order=4 order=4 order=4 order=4 order=4 order=1"},
       {"C~C.C@C", SMI_QUERY, "elem=6 elem=6 elem=6 elem=6 | any and(order=1,topo=1)"},
       // star atoms with a map number become R-sites
       {"[*:2]C", SMI_QUERY, "rsite=2 elem=6 | order=1"},
       {"[*:2]C", SMI_QUERY | SMI_RSMILES, "not(elem=1) elem=6 | order=1"},
   };

   TEST(SmilesLoaderQueryTest, QueryTrees)
   {
      for (const QueryCase &c : QUERY_CASES)
      {
         SCOPED_TRACE(c.text);
         QueryMolecule qmol;
         std::string err = errorOf([&] { loadSmiles(c.text, qmol, c.flags); });
         ASSERT_EQ("<no exception>", err);
         EXPECT_EQ(c.trees, queryText(qmol));
      }
   }

   TEST(SmilesLoaderQueryTest, SmartsComponentGroups)
   {
      struct
      {
         const char *text;
         std::vector<int> components;
      } cases[] = {
          {"(C.C).C", {1, 1}},
          {"(C).(C)", {1, 2}},
          {"C.(C.C)", {0, 1, 1}},
          {"(CC)", {1, 1}},
      };
      for (const auto &c : cases)
      {
         SCOPED_TRACE(c.text);
         QueryMolecule qmol;
         loadSmiles(c.text, qmol, SMI_SMARTS);
         EXPECT_EQ(c.components, toVector(qmol.components));
         int atoms = 0;
         for (const char *p = c.text; *p; p++)
            atoms += *p == 'C';
         EXPECT_EQ(atoms, qmol.vertexCount());
      }
   }

   std::string nestedFragments(int depth)
   {
      std::string text = "C";
      for (int i = 0; i < depth; i++)
         text = "[$(" + text + ")]";
      return text;
   }

   TEST(SmilesLoaderQueryTest, FragmentNestingIsLimited)
   {
      EXPECT_EQ("", smilesError(nestedFragments(SmilesLoader::MAX_FRAGMENT_DEPTH), SMI_SMARTS));
      EXPECT_EQ("SMILES loader: recursive SMARTS fragments nest deeper than 32 levels",
                smilesError(nestedFragments(SmilesLoader::MAX_FRAGMENT_DEPTH + 1), SMI_SMARTS));
      EXPECT_EQ("SMILES loader: recursive SMARTS fragments nest deeper than 32 levels",
                smilesError(nestedFragments(5000), SMI_SMARTS));
   }
} // namespace
