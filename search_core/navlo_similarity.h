#ifndef ZELTO_SEARCH_CORE_NAVLO_SIMILARITY_H
#define ZELTO_SEARCH_CORE_NAVLO_SIMILARITY_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/matching/molecule_fingerprint.h"

namespace tavrel
{
   class Molecule;
   class ZeltoContext;

   // Similarity search of molecules over the similarity block of the
   // fingerprint: the score of a structure text, the bound test of a stored
   // compact record, and per target bit count the range of common-bit counts
   // that can still score within the bounds. The index decides similarity
   // hits from that range alone, so it must agree with match.
   class NavloSimilarity
   {
   public:
      DECL_ERROR;

      struct Metrics
      {
         enum
         {
            TANIMOTO = 0,
            TVERSKY = 1,
            EUCLID_SUB = 2
         };

         int type;
         // weights of the query and the target bits (tversky only)
         float alpha;
         float beta;
      };

      explicit NavloSimilarity(ZeltoContext &context);

      NavloSimilarity(const NavloSimilarity &) = delete;
      NavloSimilarity &operator=(const NavloSimilarity &) = delete;

      // A failure leaves the previous query's fingerprint and bit count.
      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      // The whole options text of the query; a failure keeps the metric.
      void setMetrics(const char *text);
      static Metrics whichMetrics(const char *text);
      const Metrics &getMetrics() const;

      // As many bytes as the context's fingerprint layout has.
      const unsigned char *getQueryFingerprint() const;
      int getQueryBitCount() const;

      // The lowest and the highest common-bit count with which a target of
      // target_bits similarity bits can pass match; never narrower than
      // match. With m = min(query bits, target_bits) the lower bound lies in
      // 0 .. m + 1 and the upper in -1 .. m: a lower bound above the upper
      // one means no count passes.
      int getLowerBound(int target_bits);
      int getUpperBound(int target_bits);
      // Target bit counts outside lowest .. highest have no common-bit count
      // that passes match (their lower bound lies above the upper one); the
      // whole range 0 .. INT_MAX where the metric gives nothing narrower.
      void getTargetBitsWindow(int &lowest, int &highest) const;

      // A stored record, no coordinates needed.
      bool matchBinary(Scanner &cmf);
      bool matchBinary(const Array<char> &cmf);

      bool match(int target_bits, int common_bits);

      // The score of a structure text.
      float calc(Scanner &scanner);
      float calc(const char *text);
      float calc(const Array<char> &buf);

      float getSimilarityScore() const;

      static float _numerator(int q, int t, int c, const Metrics &metrics);
      static float _denominator(int q, int t, int c, const Metrics &metrics);
      static float _similarity(int q, int t, int c, const Metrics &metrics, float &numerator, float &denominator);

      float lower_bound;
      float upper_bound;
      bool lower_inclusive;
      bool upper_inclusive;

   private:
      // sets the query bit count directly, for the bound tests
      friend class NavloSimilarityTestAccess;

      enum _Verdict
      {
         _FAIL,
         _PASS,
         _DIVISION_BY_ZERO
      };

      static double _denominatorExact(int q, int t, int c, const Metrics &metrics);
      // match's comparisons on one side (upper or lower) or both
      _Verdict _verdict(int t, int c, bool upper, bool lower) const;
      int _bound(int t, bool upper);

      void _initQuery(Molecule &query);
      void _loadMolecule(Scanner &scanner, Molecule &mol);
      // Similarity block only, the other blocks stay zero; returns the
      // builder's similarity bit count.
      int _buildFingerprint(Molecule &mol, Array<unsigned char> &fp);
      int _commonBits(const Array<unsigned char> &target_fp) const;
      bool _sameSettings() const;

      Metrics _metrics;
      ZeltoContext &_context;
      Array<unsigned char> _query_fp;
      int _query_bit_count;
      float _numerator_value;
      float _denominator_value;
      // The text the fingerprint was loaded from last and the settings it was built under; empty when the
      // last load came from a scanner or failed.
      Array<char> _loaded_text;
      MoleculeFingerprintParameters _loaded_params;
      bool _loaded_x_pseudo;
      bool _loaded_ignore_mismatch;
   };
} // namespace tavrel

#endif
