#ifndef TAVREL_TESTS_MOLECULE_MATCHING_FINGERPRINT_CLAUSES_H
#define TAVREL_TESTS_MOLECULE_MATCHING_FINGERPRINT_CLAUSES_H

namespace tavrel_test
{
   // Screen clauses as MoleculeFingerprintBuilder::getClauses gives them
   // (count ints): every clause has an alternative whose bits are all set in
   // the fingerprint fp.
   inline bool clausesPass(const int *clauses, int count, const unsigned char *fp)
   {
      int i = 0;
      while (i < count)
      {
         int alternatives = clauses[i++];
         bool passed = false;
         for (int a = 0; a < alternatives; a++)
         {
            int bits = clauses[i++];
            bool all = true;
            for (int b = 0; b < bits; b++)
               all = all && ((fp[clauses[i + b] >> 3] >> (clauses[i + b] & 7)) & 1) != 0;
            passed = passed || all;
            i += bits;
         }
         if (!passed)
            return false;
      }
      return true;
   }
} // namespace tavrel_test

#endif
