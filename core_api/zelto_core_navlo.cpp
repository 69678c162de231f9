/*
 * Runs one molecule query at a time against targets through C entry points. navloSetupMatch parses
 * the type and options, loads the query into one engine of the session's NavloContext and records
 * that engine's kind in self.navlo_search_type. The calls that follow choose their engine by this
 * kind, so setup has to come first. Match calls return 1 or 0, -1 when a structure cannot be read,
 * with its message kept in the session, and -2 for other failures. Several getters hand out
 * pointers into the shared self.buffer, so a result lasts only until another call refills it.
 */
#include <cstring>
#include <strings.h>

#include "core_api/navlo_parallel_verifier.h"
#include "core_api/zelto_core.h"
#include "foundation/profiling.h"
#include "search_core/navlo_context.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   // These are the values kept in self.navlo_search_type. The types SUB and SMARTS share KIND_SUB
   // because one engine serves both. KIND_TAU has no type name of its own: it is reached from SUB
   // or EXACT when the options are tautomer options.
   enum
   {
      KIND_NONE = 0,
      KIND_SUB = 1,
      KIND_TAU = 2,
      KIND_EXACT = 3,
      KIND_SIM = 4,
      KIND_GROSS = 5
   };

   // strcasecmp and the %s of the error messages need real strings, so a null argument becomes "".
   // The result is either the caller's pointer or a literal, and nobody has to free it.
   const char *orEmpty(const char *text)
   {
      return text == nullptr ? "" : text;
   }

   // A tautomer query, once the tautomer engine has taken the options.
   int loadTautomerQuery(NavloContext &navlo, const char *query)
   {
      // Tested before the load, so that missing rules stop the setup before this function hands
      // the engine a new query.
      if (!navlo.context.tautomer_rules_ready)
         throw ZeltoError("tautomer rules not set");
      navlo.tautomer.loadQuery(query);
      return KIND_TAU;
   }

   // A search kind's name and the options it takes, for the message that refuses the user's options;
   // nullptr for a type that is no search kind.
   const char *searchName(const char *type, const char *&expected)
   {
      // The branches mirror those types of loadQuery that can end in KIND_NONE. SIM and GROSS are
      // absent because their branches there return a kind or throw, so they never need this text.
      // A type added there with refusable options needs an entry here too.
      if (strcasecmp(type, "SUB") == 0)
      {
         expected = "nothing, RES, AFF or CONF with a number, or TAU first, then HYD, R-C, R*, R1 ... R32";
         return "substructure";
      }
      if (strcasecmp(type, "SMARTS") == 0)
      {
         expected = "nothing, RES, or AFF or CONF with a number";
         return "SMARTS";
      }
      if (strcasecmp(type, "EXACT") == 0)
      {
         expected = "ALL, NONE, ELE, MAS, STE, FRA or a number, or TAU first, then HYD, R-C, R*, R1 ... R32";
         return "exact";
      }
      return nullptr;
   }

   // The query kind of the options, with the query loaded into its engine;
   // KIND_NONE when no engine of the type accepts the options.
   int loadQuery(NavloContext &navlo, const char *type, const char *query, const char *options)
   {
      // Type names are compared without regard to case, so "sub" and "SUB" take the same branch.
      if (strcasecmp(type, "SUB") == 0)
      {
         if (navlo.substructure.parse(options))
         {
            navlo.substructure.loadQuery(query);
            return KIND_SUB;
         }
         // Asked only after the substructure engine has refused, so options that both engines
         // accept give a plain substructure search.
         if (navlo.tautomer.parseSub(options))
            return loadTautomerQuery(navlo, query);
      }
      else if (strcasecmp(type, "SMARTS") == 0)
      {
         // SMARTS has no tautomer fallback: refused options drop through to KIND_NONE.
         if (navlo.substructure.parse(options))
         {
            navlo.substructure.loadSMARTS(query);
            return KIND_SUB;
         }
      }
      else if (strcasecmp(type, "EXACT") == 0)
      {
         // The same order as for SUB: the exact engine has the first say, and the tautomer engine
         // gets only what it refused.
         if (navlo.exact.parse(options))
         {
            navlo.exact.loadQuery(query);
            return KIND_EXACT;
         }
         if (navlo.tautomer.parseExact(options))
            return loadTautomerQuery(navlo, query);
      }
      else if (strcasecmp(type, "SIM") == 0)
      {
         // There is no refusal by return value here. Metrics that the engine will not take can
         // stop the setup only by an exception.
         navlo.similarity.loadQuery(query);
         navlo.similarity.setMetrics(options);
         return KIND_SIM;
      }
      else if (strcasecmp(type, "GROSS") == 0)
      {
         // The options play no part for this type.
         navlo.gross.parseQuery(query);
         return KIND_GROSS;
      }
      return KIND_NONE;
   }

   int fingerprintSizeBytes(const ZeltoContext &context)
   {
      // The four sizes count blocks of 8 bytes, and extra_bits adds 3 bytes. For sizes 25, 15, 10
      // and 8 with extra_bits set, that is 8 * 58 + 3 = 467 bytes.
      const MoleculeFingerprintParameters &fp = context.fingerprint_params;
      return (fp.extra_bits ? 3 : 0) + 8 * (fp.ord_size + fp.any_size + fp.tau_size + fp.sim_size);
   }
} // namespace

// Returns 1 once the query is loaded, -1 when the query itself cannot be read, and -2 for anything
// else, refused options included. The kind is stored last, so it never names an engine whose load
// threw during this call.
extern "C" int navloSetupMatch(const char *type, const char *query, const char *options)
{
   profTimerStart(t0, "match.setup_match");
   ZELTO_BEGIN_API_CALL
   {
      // the workers match the query that this setup replaces
      self.parallel_verifier.reset(nullptr);
      _navloCheckPseudoAndCBDM(self);
      NavloContext &navlo = self.navloContext();
      type = orEmpty(type);
      query = orEmpty(query);
      options = orEmpty(options);

      int kind;
      try
      {
         // For type "sub" with options that the substructure parser refuses and the tautomer
         // parser accepts, kind becomes KIND_TAU, which is 2.
         kind = loadQuery(navlo, type, query, options);
      }
      catch (Exception &ex)
      {
         // the query's own fault: reported to the caller, not the handler,
         // and the previous query kind stays
         if (!isStructureError(ex, false))
            throw;
         self.setErrorText(ex.message());
         return -1;
      }

      if (kind == KIND_NONE)
      {
         // Refused options, unlike an unreadable query, do clear the kind. It has to happen before
         // the throw, so that later match calls report an undefined search and do not answer for
         // the earlier query.
         self.navlo_search_type = KIND_NONE;
         const char *expected = nullptr;
         // expected is filled in only when a name comes back, so it may be used only inside the
         // check below.
         const char *name = searchName(type, expected);
         if (name != nullptr)
            throw ZeltoError("unknown %s-search options '%s'; expected %s", name, options, expected);
         throw ZeltoError("Unknown search type '%s' or options string '%s'", type, options);
      }
      self.navlo_search_type = kind;
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Matches a target of length bytes against the current query. Only a gross formula is read up to
// its terminating zero, with length left unused.
extern "C" int navloMatchTarget(const char *target, int length)
{
   profTimerStart(t0, "match.match_target");
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      int kind = self.navlo_search_type;
      if (kind == KIND_NONE)
         throw ZeltoError("Undefined search type");

      if (kind == KIND_GROSS)
      {
         // the target is a zero-terminated gross formula here
         if (target == nullptr)
            throw ZeltoError("no target formula");
         // This stands outside the try below, so an exception from checkGross ends in -2 and never
         // in the -1 of an unreadable structure.
         return navlo.gross.checkGross(target) ? 1 : 0;
      }

      try
      {
         BufferScanner scanner(target, length);
         switch (kind)
         {
         case KIND_SUB:
            // Loading and matching are separate steps on the engine, and
            // navloGetHightlightedMolecule later asks this same engine for the highlighted target.
            navlo.substructure.loadTarget(scanner);
            return navlo.substructure.matchLoadedTarget() ? 1 : 0;
         case KIND_TAU:
            navlo.tautomer.loadTarget(scanner);
            return navlo.tautomer.matchLoadedTarget() ? 1 : 0;
         case KIND_EXACT:
            navlo.exact.loadTarget(scanner);
            return navlo.exact.matchLoadedTarget() ? 1 : 0;
         case KIND_SIM:
            // the caller reads the score and applies its own bounds
            navlo.similarity.calc(scanner);
            return 1;
         default:
            throw ZeltoError("Invalid search type");
         }
      }
      catch (Exception &ex)
      {
         // Only structure errors become -1, which lets a caller skip one bad target and go on.
         // Anything else is rethrown for the API macro to report.
         if (!isStructureError(ex, false))
            throw;
         self.setWarningText(ex.message());
         return -1;
      }
   }
   ZELTO_END_API_CALL(-2)
}

// Matches a target stored in binary form, with its coordinates as an optional second record. Only
// the substructure and exact engines are given the coordinates; navloNeedCoords tells whether the
// query wants them.
extern "C" int navloMatchTargetBinary(const char *cmf, int cmf_length, const char *xyz, int xyz_length)
{
   profTimerStart(t0, "match.match_target_binary");
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      int kind = self.navlo_search_type;
      if (kind == KIND_NONE)
         throw ZeltoError("Undefined search type");
      if (kind == KIND_GROSS)
         throw ZeltoError("Invalid search type");

      try
      {
         BufferScanner cmf_scanner(cmf, cmf_length);
         // xyz_length, not the pointer, decides whether coordinates were passed. With 0 the
         // scanner object is never created.
         Obj<BufferScanner> xyz_scanner;
         if (xyz_length != 0)
            xyz_scanner.create(xyz, xyz_length);

         // Needs no initial value: each case assigns it and the default throws, so a new case must
         // assign it too.
         bool matched;
         switch (kind)
         {
         case KIND_SUB:
            matched = navlo.substructure.matchBinary(cmf_scanner, xyz_scanner.get());
            break;
         case KIND_TAU:
            matched = navlo.tautomer.matchBinary(cmf_scanner);
            break;
         case KIND_EXACT:
            matched = navlo.exact.matchBinary(cmf_scanner, xyz_scanner.get());
            break;
         // The engine's own verdict is returned here, whereas navloMatchTarget answers 1 for any
         // target it could score.
         case KIND_SIM:
            matched = navlo.similarity.matchBinary(cmf_scanner);
            break;
         default:
            throw ZeltoError("Invalid search type");
         }
         return matched ? 1 : 0;
      }
      catch (Exception &ex)
      {
         if (!isStructureError(ex, false))
            throw;
         self.setWarningText(ex.message());
         return -1;
      }
   }
   ZELTO_END_API_CALL(-2)
}

// Hands only coordinates to the substructure engine and matches nothing. There is no catch for
// structure errors, so an unreadable record gives -2 and not -1.
extern "C" int navloLoadTargetBinaryXyz(const char *xyz, int length)
{
   profTimerStart(t0, "match.match_target_binary");
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      if (self.navlo_search_type == KIND_NONE)
         throw ZeltoError("Undefined search type");
      if (self.navlo_search_type != KIND_SUB)
         throw ZeltoError("Invalid search type");
      BufferScanner scanner(xyz, length);
      navlo.substructure.loadBinaryTargetXyz(scanner);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Returns 1 or 0 for the current query, so 0 is an answer and not a failure.
extern "C" int navloNeedCoords(void)
{
   profTimerStart(t0, "match.query_fingerprint");
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      switch (self.navlo_search_type)
      {
      case KIND_SUB:
         return navlo.substructure.needCoords() ? 1 : 0;
      case KIND_EXACT:
         return navlo.exact.needCoords() ? 1 : 0;
      // matchBinary of these two engines takes no coordinates, so the answer does not depend on
      // the query.
      case KIND_TAU:
      case KIND_SIM:
         return 0;
      // Both a missing setup and a gross search end here.
      default:
         throw ZeltoError("Invalid search type");
      }
   }
   ZELTO_END_API_CALL(-2)
}

// Copies the fingerprint out of the engine into self.buffer, so the caller's pointer does not
// depend on the engine's own storage. The length comes from the fingerprint parameters of the
// context, not from the engine.
extern "C" int navloGetQueryFingerprint(const char **data, int *length)
{
   profTimerStart(t0, "match.query_fingerprint");
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      const unsigned char *fp;
      switch (self.navlo_search_type)
      {
      case KIND_NONE:
         throw ZeltoError("Undefined search type");
      case KIND_SUB:
         fp = navlo.substructure.getQueryFingerprint();
         break;
      case KIND_TAU:
         fp = navlo.tautomer.getQueryFingerprint();
         break;
      case KIND_SIM:
         fp = navlo.similarity.getQueryFingerprint();
         break;
      // Exact and gross searches offer no query fingerprint.
      default:
         throw ZeltoError("Invalid search type");
      }

      int size = fingerprintSizeBytes(self.context());
      self.buffer.clear_resize(size);
      if (size > 0)
         memcpy(self.buffer.data(), fp, (size_t)size);
      putOut(data, self.buffer.data());
      putOut(length, size);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Only a substructure query has clauses. Any other kind that is set up still returns 1, with a
// count of 0 and a null pointer, so the caller must look at the count before reading.
extern "C" int navloGetQueryScreenClauses(const int **data, int *count)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      if (self.navlo_search_type == KIND_NONE)
         throw ZeltoError("Undefined search type");
      int n = 0;
      self.buffer.clear();
      if (self.navlo_search_type == KIND_SUB)
      {
         const Array<int> &clauses = navlo.substructure.getQueryClauses();
         n = clauses.size();
         // The buffer is sized in bytes while the count reported below is in ints: 5 clause ints
         // take 20 bytes where an int has 4.
         self.buffer.clear_resize(n * (int)sizeof(int));
         // An empty buffer may have a null address, which memcpy must not be given even for zero
         // bytes.
         if (n > 0)
            memcpy(self.buffer.data(), clauses.data(), sizeof(int) * (size_t)n);
      }
      putOut(data, n > 0 ? (const int *)(const void *)self.buffer.data() : nullptr);
      putOut(count, n);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

namespace
{
   // The common gate of the similarity calls: they work only while a SIM query is the current one.
   // The reference points into the session's own context.
   NavloSimilarity &similarityEngine(ZeltoCore &self)
   {
      NavloContext &navlo = self.navloContext();
      if (self.navlo_search_type != KIND_SIM)
         throw ZeltoError("Undefined search type");
      return navlo.similarity;
   }
} // namespace

// Stores the bounds in the engine with both ends inclusive. Since they live there, a SIM query
// must be set up before this call.
extern "C" int navloSimilaritySetMinMaxBounds(float min, float max)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloSimilarity &similarity = similarityEngine(self);
      similarity.lower_bound = min;
      similarity.upper_bound = max;
      similarity.lower_inclusive = true;
      similarity.upper_inclusive = true;
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Reads the score that the engine holds, so it belongs after a match call.
extern "C" int navloSimilarityGetScore(float *score)
{
   ZELTO_BEGIN_API_CALL
   {
      putOut(score, similarityEngine(self).getSimilarityScore());
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Both result arrays share one block in self.buffer: the lower bounds fill the first count ints
// and the upper bounds the next count. For count 3, max_common is min_common + 3. The caller must
// not free either one.
extern "C" int navloSimilarityGetBitMinMaxBoundsArray(int count, const int *target_bit_counts, int **min_common,
                                                      int **max_common)
{
   // The upper limit on count is tested by division, because 2 * count * sizeof(int) could itself
   // overflow an int before any comparison.
   ZELTO_BEGIN_API_CALL
   {
      NavloSimilarity &similarity = similarityEngine(self);
      if (count < 0 || count > Array<char>::MAX_BYTES / (2 * (int)sizeof(int)))
         throw ZeltoError("bit count list of %d entries", count);
      if (count > 0 && target_bit_counts == nullptr)
         throw ZeltoError("no bit counts given for %d entries", count);

      self.buffer.clear_resize(2 * count * (int)sizeof(int));
      if (self.buffer.data() == nullptr)
         // the two addresses must be valid even for no entries
         self.buffer.reserve(2 * (int)sizeof(int));
      int *bounds = (int *)(void *)self.buffer.data();
      for (int i = 0; i < count; i++)
      {
         // With count 3 and i 1, the pair goes to bounds[1] and bounds[4].
         bounds[i] = similarity.getLowerBound(target_bit_counts[i]);
         bounds[count + i] = similarity.getUpperBound(target_bit_counts[i]);
      }
      putOut(min_common, bounds);
      putOut(max_common, bounds + count);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Takes no target, unlike the bounds above. The outputs are written only after the engine has
// answered, so a throw leaves the caller's variables alone.
extern "C" int navloSimilarityGetBitCountWindow(int *lowest, int *highest)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloSimilarity &similarity = similarityEngine(self);
      int low = 0, high = 0;
      similarity.getTargetBitsWindow(low, high);
      putOut(lowest, low);
      putOut(highest, high);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// The text comes straight from the gross engine and not through self.buffer, so the caller must
// not free it.
extern "C" const char *navloGrossGetConditions(void)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloContext &navlo = self.navloContext();
      if (self.navlo_search_type != KIND_GROSS)
         throw ZeltoError("Search type must be 'GROSS'");
      return navlo.gross.getConditions();
   }
   ZELTO_END_API_CALL(nullptr)
}

// The kind is not tested, so the answer concerns the current search only after a setup that chose
// the tautomer engine.
extern "C" const char *navloTauGetQueryGross(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return self.navloContext().tautomer.getQueryGross();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Asks the exact engine whatever the current kind is, so call it after an EXACT setup.
extern "C" int navloExactNeedComponentMatching(void)
{
   ZELTO_BEGIN_API_CALL
   {
      return self.navloContext().exact.needComponentMatching() ? 1 : 0;
   }
   ZELTO_END_API_CALL(-2)
}

// The flag is set only on the engine of the current kind, so it has to be set again after a setup
// that moves to the other engine. Returns 1 for either value of on.
extern "C" int navloSetHightlightingMode(int on)
{
   ZELTO_BEGIN_API_CALL
   {
      if (self.navlo_context == nullptr)
         throw ZeltoError("navlo_context not set");
      switch (self.navlo_search_type)
      {
      case KIND_SUB:
         self.navlo_context->substructure.keep_bond_orders = on != 0;
         return 1;
      case KIND_TAU:
         self.navlo_context->tautomer.keep_bond_orders = on != 0;
         return 1;
      default:
         throw ZeltoError("Unsupported search type in navloSetHightlightingMode");
      }
   }
   ZELTO_END_API_CALL(-2)
}

// Writes the target held by the current engine into self.buffer, then adds the zero that makes it
// a C string. The pointer lasts until the buffer is next used.
extern "C" const char *navloGetHightlightedMolecule(void)
{
   ZELTO_BEGIN_API_CALL
   {
      if (self.navlo_context == nullptr)
         throw ZeltoError("navlo_context not set");
      switch (self.navlo_search_type)
      {
      case KIND_SUB:
         self.navlo_context->substructure.getHighlightedTarget(self.buffer);
         break;
      case KIND_TAU:
         self.navlo_context->tautomer.getHighlightedTarget(self.buffer);
         break;
      default:
         throw ZeltoError("Unsupported search type in navloGetHightlightedMolecule");
      }
      self.buffer.push(0);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}
