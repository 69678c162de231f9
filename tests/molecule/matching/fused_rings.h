#ifndef TAVREL_TESTS_MOLECULE_MATCHING_FUSED_RINGS_H
#define TAVREL_TESTS_MOLECULE_MATCHING_FUSED_RINGS_H

// Large fused ring systems as SMILES, for the tests and benchmarks of searches that must stay bounded on them.

#include <string>

namespace tavrel_test
{
   // A linear acene of n rings (4n + 2 carbons) as aromatic SMILES. The walk snakes from ring to ring and
   // closes each ring with one of two labels, so no label stays open for long whatever n is.
   inline std::string acene(int n)
   {
      std::string s = "c1c";
      for (int k = 0; k < n; k++)
      {
         s += "cc";
         if (k + 1 < n)
            s += std::to_string((k + 1) % 2 + 1);
         s += "c(c" + std::to_string(k % 2 + 1) + ")";
      }
      return s;
   }

   // Buckminsterfullerene in a Kekulé form.
   inline const char *c60()
   {
      return "C12=C3C4=C5C6=C1C7=C8C9=C1C%10=C%11C(=C29)C3=C2C3=C4C4=C5C5=C9C6=C7C6=C7C8=C1C1=C8C%10=C%10C%11=C2C2=C3"
             "C3=C4C4=C5C5=C%11C%12=C(C6=C95)C7=C1C1=C%12C5=C%11C4=C3C3=C5C(=C81)C%10=C23";
   }
} // namespace tavrel_test

#endif
