/*
 * Scores molecules against a query by the bits their similarity fingerprints share. Everything
 * rests on three counts: q bits in the query, t in the target and c common to both; the metric
 * makes a numerator c and a denominator of them. loadQuery has to come first, as it fixes q. After
 * that calc scores a structure, match and matchBinary test a target against the two score bounds,
 * and the bound and window methods turn the same test round to limit c or t before the common bits
 * are known.
 */
#include "search_core/navlo_similarity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "foundation/bitarray.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(NavloSimilarity, "navlo similarity");

   namespace
   {
      // Tolerance for comparisons on the scale of bit counts; it is far below the step of 1
      // between two counts, so it only absorbs rounding.
      const double EPS = 1e-6;
   }

   // The default bounds lie outside 0 to 1, so they cut off no Tanimoto or Euclid-sub score. The
   // _loaded settings mean nothing until _loaded_text is filled.
   NavloSimilarity::NavloSimilarity(ZeltoContext &context)
       : lower_bound(-0.1f), upper_bound(1.1f), lower_inclusive(true), upper_inclusive(true), _context(context),
         _query_bit_count(0), _numerator_value(0), _denominator_value(0), _loaded_params(), _loaded_x_pseudo(false),
         _loaded_ignore_mismatch(false)
   {
      _metrics.type = Metrics::TANIMOTO;
      _metrics.alpha = 0;
      _metrics.beta = 0;
   }

   // Names are compared without regard to case, and a null or empty text means Tanimoto. Plain
   // tversky gets 0.5 for both weights; if text follows the name, both numbers must be readable or
   // the whole text is refused.
   NavloSimilarity::Metrics NavloSimilarity::whichMetrics(const char *text)
   {
      Metrics metrics;
      metrics.type = Metrics::TANIMOTO;
      metrics.alpha = 0;
      metrics.beta = 0;

      if (text == nullptr || *text == 0)
         return metrics;

      if (strncasecmp(text, "tversky", 7) == 0)
      {
         metrics.type = Metrics::TVERSKY;
         metrics.alpha = 0.5f;
         metrics.beta = 0.5f;
         if (strcasecmp(text, "tversky") != 0)
         {
            BufferScanner scanner(text + 7);
            bool read;
            try
            {
               read = scanner.tryReadFloat(metrics.alpha);
               if (read)
               {
                  scanner.skipSpace();
                  read = scanner.tryReadFloat(metrics.beta);
               }
            }
            catch (const Scanner::Error &)
            {
               // an exponent without digits ("1e") fails in the reader
               read = false;
            }
            if (!read)
               throw Error("unknown metrics: %s", text);
         }
         return metrics;
      }

      if (strcasecmp(text, "tanimoto") == 0)
         return metrics;
      if (strcasecmp(text, "euclid-sub") == 0)
      {
         metrics.type = Metrics::EUCLID_SUB;
         return metrics;
      }
      throw Error("unknown metrics: %s", text);
   }

   void NavloSimilarity::setMetrics(const char *text)
   {
      // whichMetrics throws before the assignment, so a bad text leaves the current metric in
      // place.
      _metrics = whichMetrics(text);
   }

   const NavloSimilarity::Metrics &NavloSimilarity::getMetrics() const
   {
      return _metrics;
   }

   // ---- query and targets -------------------------------------------------

   void NavloSimilarity::_initQuery(Molecule &query)
   {
      // Stored records are aromatized, so the query must be too for its bits to be comparable. Its
      // valences are not checked here, unlike those of a target given to calc.
      MoleculeDearomatizer::aromatizeByModel(query);
   }

   void NavloSimilarity::_loadMolecule(Scanner &scanner, Molecule &mol)
   {
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(mol);
   }

   int NavloSimilarity::_buildFingerprint(Molecule &mol, Array<unsigned char> &fp)
   {
      const MoleculeFingerprintParameters &params = _context.fingerprint_params;
      MoleculeFingerprintBuilder builder(mol, params);
      // The parts other than similarity are switched off, yet the buffer keeps its full size.
      // _commonBits runs over the whole buffer while the returned count covers similarity bits
      // only, so a part switched on here would raise c without raising t.
      builder.no_ordinary = true;
      builder.no_tautomer = true;
      builder.no_extra_bits = true;
      builder.no_any_atoms = true;
      builder.no_any_bonds = true;
      builder.no_any_atoms_any_bonds = true;
      builder.process();

      int size = (params.extra_bits ? 3 : 0) + 8 * (params.ord_size + params.any_size + params.tau_size +
                                                    params.sim_size);
      fp.clear_resize(std::max(size, 0));
      if (size > 0)
         memcpy(fp.data(), builder.get(), size);
      return builder.countBits_Sim();
   }

   int NavloSimilarity::_commonBits(const Array<unsigned char> &target_fp) const
   {
      // The shorter array sets the length, so with no query loaded the answer is 0.
      int n = std::min(target_fp.size(), _query_fp.size());
      return n > 0 ? bitCommonOnes(_query_fp.data(), target_fp.data(), n) : 0;
   }

   void NavloSimilarity::loadQuery(Scanner &scanner)
   {
      // Forgotten before loading, because a query taken from a scanner leaves no text to compare:
      // the old text would make the text overload keep the wrong fingerprint.
      _loaded_text.clear();
      TAVREL_POOL_LOCAL(Molecule, query);
      TAVREL_POOL_LOCAL(Array<unsigned char>, query_fp);

      _loadMolecule(scanner, query);
      _initQuery(query);
      int bits = _buildFingerprint(query, query_fp);

      // committed only now: a query that fails to load leaves the last one
      if (query_fp.size() > 0)
         _query_fp.reserve(query_fp.size());
      _query_fp.copy(query_fp);
      _query_bit_count = bits;
   }

   // What the fingerprint of a query text depends on beside the text.
   bool NavloSimilarity::_sameSettings() const
   {
      const MoleculeFingerprintParameters &p = _context.fingerprint_params, &l = _loaded_params;
      // hasValue comes first so that get is called here only on a set option; an unset one counts
      // as a change and leads to a full load.
      return _context.treat_x_as_pseudoatom.hasValue() && _context.ignore_closing_bond_direction_mismatch.hasValue() &&
             _context.treat_x_as_pseudoatom.get() == _loaded_x_pseudo &&
             _context.ignore_closing_bond_direction_mismatch.get() == _loaded_ignore_mismatch && p.extra_bits == l.extra_bits &&
             p.ord_size == l.ord_size && p.any_size == l.any_size && p.tau_size == l.tau_size && p.sim_size == l.sim_size;
   }

   void NavloSimilarity::loadQuery(const char *text)
   {
      // The same text under the same settings gives the same fingerprint: a query run again, or an index
      // scan started again with it, keeps the one it has.
      if (text != nullptr && _loaded_text.size() > 0 && strcmp(text, _loaded_text.data()) == 0 && _sameSettings())
         return;
      BufferScanner scanner(text);
      loadQuery(scanner);
      if (text == nullptr)
         return;
      // Remembered only after the load has succeeded. The metric and the score bounds are not part
      // of the key, since the fingerprint does not depend on them.
      _loaded_text.readString(text, true);
      _loaded_params = _context.fingerprint_params;
      _loaded_x_pseudo = _context.treat_x_as_pseudoatom.get();
      _loaded_ignore_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
   }

   void NavloSimilarity::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   const unsigned char *NavloSimilarity::getQueryFingerprint() const
   {
      return _query_fp.data();
   }

   int NavloSimilarity::getQueryBitCount() const
   {
      return _query_bit_count;
   }

   bool NavloSimilarity::matchBinary(Scanner &cmf)
   {
      TAVREL_POOL_LOCAL(Molecule, target);
      TAVREL_POOL_LOCAL(Array<unsigned char>, target_fp);

      // Decoding uses the context dictionary that NavloIndex::writeCompact encodes with, so a
      // record is readable only with the dictionary it was written through.
      CmfLoader loader(_context.cmf_dict, cmf);
      loader.skip_cistrans = true;
      loader.skip_stereocenters = true;
      loader.skip_valence = true;
      loader.loadMolecule(target);

      // stored records are aromatic already
      int t = _buildFingerprint(target, target_fp);
      return match(t, _commonBits(target_fp));
   }

   bool NavloSimilarity::matchBinary(const Array<char> &cmf)
   {
      BufferScanner scanner(cmf);
      return matchBinary(scanner);
   }

   float NavloSimilarity::calc(Scanner &scanner)
   {
      TAVREL_POOL_LOCAL(Molecule, target);
      TAVREL_POOL_LOCAL(Array<unsigned char>, target_fp);

      _loadMolecule(scanner, target);
      // a structure the index refuses gets no score
      NavloIndex::prepareMolecule(target);
      int t = _buildFingerprint(target, target_fp);
      return _similarity(_query_bit_count, t, _commonBits(target_fp), _metrics, _numerator_value,
                         _denominator_value);
   }

   float NavloSimilarity::calc(const char *text)
   {
      BufferScanner scanner(text);
      return calc(scanner);
   }

   float NavloSimilarity::calc(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      return calc(scanner);
   }

   float NavloSimilarity::getSimilarityScore() const
   {
      // This test must precede the division: _similarity returns on a zero numerator before it
      // sets the denominator, which may then still belong to an earlier target.
      if (_numerator_value < EPS)
         return 0;
      return _numerator_value / _denominator_value;
   }

   // ---- scores --------------------------------------------------------------

   double NavloSimilarity::_denominatorExact(int q, int t, int c, const Metrics &metrics)
   {
      // With q = 10, t = 6 and c = 4, Tanimoto gives 10 + 6 - 4 = 12 and a score of 0.33, Tversky
      // with weights of 0.5 gives 5 + 3 + 0 = 8 and 0.5, and Euclid-sub gives 10 and 0.4. Working
      // in double keeps q + t from overflowing an int.
      switch (metrics.type)
      {
      case Metrics::TANIMOTO:
         return (double)q + t - c;
      case Metrics::TVERSKY:
         return (double)metrics.alpha * q + (double)metrics.beta * t +
                (1.0 - (double)metrics.alpha - (double)metrics.beta) * c;
      case Metrics::EUCLID_SUB:
         return q;
      default:
         throw Error("bad metrics: %d", metrics.type);
      }
   }

   float NavloSimilarity::_numerator(int /*q*/, int /*t*/, int c, const Metrics &metrics)
   {
      if (metrics.type < Metrics::TANIMOTO || metrics.type > Metrics::EUCLID_SUB)
         throw Error("bad metrics: %d", metrics.type);
      return (float)c;
   }

   float NavloSimilarity::_denominator(int q, int t, int c, const Metrics &metrics)
   {
      return (float)_denominatorExact(q, t, c, metrics);
   }

   float NavloSimilarity::_similarity(int q, int t, int c, const Metrics &metrics, float &numerator,
                                      float &denominator)
   {
      numerator = _numerator(q, t, c, metrics);
      // Without common bits the score is 0 whatever the denominator, so an empty query against an
      // empty target gives 0 and no error.
      if (numerator < EPS)
         return 0;
      double den = _denominatorExact(q, t, c, metrics);
      denominator = (float)den;
      if (den < EPS)
         throw Error("attempt to divide by zero");
      return (float)(numerator / den);
   }

   // ---- bound test ----------------------------------------------------------

   NavloSimilarity::_Verdict NavloSimilarity::_verdict(int t, int c, bool upper, bool lower) const
   {
      const double num = c;
      const double den = _denominatorExact(_query_bit_count, t, c, _metrics);
      const double U = upper_bound, L = lower_bound;

      // Common bits over a denominator that is not positive have no score: match turns this
      // verdict into an error, while _bound takes it as not passing.
      if (den < EPS && num > EPS)
         return _DIVISION_BY_ZERO;

      if (upper)
      {
         if (upper_inclusive ? num > U * den + EPS : num > U * den - EPS)
            return _FAIL;
      }

      if (!lower)
         return _PASS;

      // The score counts as 0 here: a lower bound of 0 passes only when inclusive, and the default
      // of -0.1 passes either way.
      if (num < EPS && den < EPS)
      {
         // 0 over 0
         if (L > 0)
            return _FAIL;
         return (lower_inclusive || L < 0) ? _PASS : _FAIL;
      }

      // With L = 0.5, q = 10, t = 8 and c = 6 the denominator is 12 and both sides are 6: the
      // inclusive test passes and the exclusive one fails.
      if (lower_inclusive ? num >= L * den - EPS : num >= L * den + EPS)
         return _PASS;
      return _FAIL;
   }

   bool NavloSimilarity::match(int t, int c)
   {
      // Stored before the verdict, so getSimilarityScore can give the score of a target that match
      // has turned down.
      _numerator_value = _numerator(_query_bit_count, t, c, _metrics);
      _denominator_value = _denominator(_query_bit_count, t, c, _metrics);

      _Verdict verdict = _verdict(t, c, true, true);
      if (verdict == _DIVISION_BY_ZERO)
         throw Error("attempt to divide by zero");
      return verdict == _PASS;
   }

   // ---- common-bit bounds ---------------------------------------------------

   int NavloSimilarity::_bound(int t, bool upper)
   {
      const int q = _query_bit_count;
      // No more than min(q, t) bits can be shared. The outer max turns a negative count, such as
      // the -1 of a record without a fingerprint, into none.
      const int max_common = std::max(std::min(q, t), 0);
      const int widest = upper ? max_common : 0;
      const double B = upper ? (double)upper_bound : (double)lower_bound;
      const double a = _metrics.alpha, b = _metrics.beta;

      double value = 0, divisor = 1;
      switch (_metrics.type)
      {
      case Metrics::TANIMOTO:
         if (!upper && B < -0.5)
            throw Error("bad lower bound: %lf", B);
         // c / (q + t - c) = B solved for c: with q = 10, t = 8 and B = 0.5 this is 9 / 1.5 = 6.
         value = B * ((double)q + t);
         divisor = B + 1;
         break;
      case Metrics::TVERSKY:
         // The same solution with the weights: for a = b = 0.5 the divisor is 1, and q = 10, t = 6
         // and B = 0.5 give c = 4.
         value = B * (a * q + b * t);
         divisor = 1 - B * (1 - a - b);
         break;
      case Metrics::EUCLID_SUB:
         value = B * q;
         break;
      default:
         throw Error("bad metrics: %d", _metrics.type);
      }

      // The formulas solve score <= U and score >= L for c, which holds only
      // where the denominator is positive; it is linear in c, so both ends
      // of 1 .. max_common tell.
      if (max_common >= 1 &&
          (_denominatorExact(q, t, 1, _metrics) < EPS || _denominatorExact(q, t, max_common, _metrics) < EPS))
         return widest;
      // The negated comparison also catches a NaN divisor, which a plain divisor <= 0 would let
      // through.
      if (!(divisor > 0) || !std::isfinite(divisor) || !std::isfinite(value))
         return widest;
      double x = value / divisor;
      if (!std::isfinite(x))
         return widest;

      // The index decides similarity hits from these bounds alone, so a
      // bound beyond every possible count stays beyond it (an empty range)
      // instead of being pulled onto 0 or max_common.
      int bound;
      // Limits are applied in double, before the cast, so a huge x cannot overflow the int. With q
      // = 10, t = 3 and a Tanimoto lower bound of 0.5, x is 6.5 / 1.5 = 4.33; its ceiling 5 is cut
      // to max_common + 1 = 4, which no target of 3 bits can reach.
      if (upper)
         bound = (int)std::min(std::max(std::floor(x), -1.0), (double)max_common);
      else
         bound = (int)std::min(std::max(std::ceil(x), 0.0), (double)max_common + 1);

      // match compares with a tolerance, so a count just beyond the exact
      // solution may still pass; it must never be excluded
      if (upper)
         while (bound < max_common && _verdict(t, bound + 1, true, false) == _PASS)
            bound++;
      else
         while (bound > 0 && _verdict(t, bound - 1, false, true) == _PASS)
            bound--;
      return bound;
   }

   void NavloSimilarity::getTargetBitsWindow(int &lowest, int &highest) const
   {
      lowest = 0;
      highest = INT_MAX;
      const double L = lower_bound, q = _query_bit_count;
      // A lower bound of 0 or less rules out no target by its bit count; a NaN bound also leaves
      // here with the full window.
      if (!(L > 0) || !(q >= 0))
         return;
      // The score grows with the common count c, so a target of t bits can pass only with its best count
      // m = min(q, t), and only where that passes the lower test at its loosest (inclusive):
      // m >= L * denominator - EPS. One bit of margin on each side covers the rounding.
      double low = 0, high = (double)INT_MAX;
      switch (_metrics.type)
      {
      case Metrics::TANIMOTO:
         // below q: t >= L (q + t - t) - EPS; above it: q >= L (q + t - q) - EPS
         low = std::floor(L * q - EPS) - 1;
         // With L = 0.5 and q = 10 the window runs from floor(5 - EPS) - 1 = 3 to ceil(20.000002)
         // + 1 = 22. Tversky keeps the full window.
         high = std::ceil((q + EPS) / L) + 1;
         break;
      case Metrics::EUCLID_SUB:
         // c <= t and c >= L q - EPS
         low = std::floor(L * q - EPS) - 1;
         break;
      default:
         return;
      }
      lowest = low <= 0 ? 0 : (int)low;
      // Compared before the cast, since a tiny L makes high larger than an int can hold.
      highest = high >= (double)INT_MAX ? INT_MAX : (int)high;
   }

   // Needs only the target's bit count, not its fingerprint; a common count below the answer fails
   // the lower test.
   int NavloSimilarity::getLowerBound(int t)
   {
      return _bound(t, false);
   }

   int NavloSimilarity::getUpperBound(int t)
   {
      return _bound(t, true);
   }
} // namespace tavrel
