/*
 * Tests the search by gross formula. A query such as ">= C6 H6" is parsed into a relation and
 * element counts; from these come a condition text for the shadow table and the checks of single
 * targets by formula, counters or structure. The condition covers only the six counted elements,
 * so it is a screen that checkGross completes, while for "=" it decides alone. The helpers play
 * the database: they build a row from a prepared record, evaluate the condition on it and work out
 * the true answer separately. Other tests cover failed parses, allocation and mutated texts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "foundation/nullable.h"
#include "foundation/output.h"
#include "molecule/elements.h"
#include "molecule/gross_formula.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_gross.h"
#include "search_core/navlo_index.h"
#include "test_support.h"

using namespace tavrel;
using namespace navlo_test;
using tavrel_test::errorOf;

namespace
{
   // One shadow-table row as the molecule index writes it.
   struct ShadowRow
   {
      std::string gross;
      // Keyed by the element symbol, the part of the column name after "cnt_".
      std::map<std::string, long long> cnt;
   };

   ShadowRow rowOf(const NavloIndex &rec)
   {
      ShadowRow row;
      row.gross = rec.getGrossString();
      // The order has to be that of the counted-elements text, which holds numbers and no symbols.
      static const char *names[6] = {"C", "N", "O", "P", "S", "H"};
      std::stringstream ss(rec.getCountedElementsString());
      for (int i = 0; i < 6; i++)
      {
         char comma;
         long long v;
         // A comma stands before each number, the first included: ", 6, 0, 0, 0, 0, 6" reads as
         // six carbons and six hydrogens. The stream skips the spaces.
         ss >> comma >> v;
         row.cnt[names[i]] = v;
      }
      return row;
   }

   // The condition as the database would read it in the WHERE clause of the
   // shadow-table cursor: TRUE, gross = '<text>', or terms cnt_X <op> N
   // joined by AND. Anything else is a fault of the engine.
   bool evaluate(const std::string &cond, const ShadowRow &row)
   {
      if (cond == "TRUE")
         return true;
      const std::string eq = "gross = '";
      if (cond.compare(0, eq.size(), eq) == 0)
      {
         EXPECT_EQ('\'', cond.back()) << cond;
         // The text between the quotes. For "gross = 'C6 H6'" the prefix is 9 of 15 characters,
         // which leaves 15 - 9 - 1 = 5 for the literal.
         std::string literal = cond.substr(eq.size(), cond.size() - eq.size() - 1);
         // A quote inside would end the SQL literal early.
         EXPECT_EQ(std::string::npos, literal.find('\'')) << cond;
         return literal == row.gross;
      }

      bool result = true;
      size_t pos = 0;
      while (true)
      {
         size_t end = cond.find(" AND ", pos);
         std::string term = cond.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
         char column[16], op[3];
         long long value;
         int consumed = 0;
         // The widths 15 and 2 leave room for the closing zero in the two buffers. %n is not
         // counted in the result, so a full match returns 3. Comparing its value with the length
         // of the term refuses anything left over after the number, and the column must be one of
         // the six in the row.
         if (sscanf(term.c_str(), "cnt_%15[A-Z] %2[<>=] %lld%n", column, op, &value, &consumed) != 3 ||
             consumed != (int)term.size() || row.cnt.count(column) == 0)
         {
            ADD_FAILURE() << "not a condition term: '" << term << "' in '" << cond << "'";
            return false;
         }
         long long have = row.cnt.at(column);
         if (strcmp(op, ">=") == 0)
            result = result && have >= value;
         else if (strcmp(op, "<=") == 0)
            result = result && have <= value;
         else
         {
            ADD_FAILURE() << "unknown operator in " << cond;
            return false;
         }
         if (end == std::string::npos)
            return result;
         // Steps over " AND ", five characters.
         pos = end + 5;
      }
   }

   // Reads a formula without the toolkit's formula parser, to keep the reference apart from the
   // tested code. It stops at the first character that does not start a symbol, so the formula
   // must hold no spaces. "F3C" gives three fluorines and one carbon.
   std::map<int, int> countsOf(const std::string &hill)
   {
      std::map<int, int> res;
      size_t i = 0;
      while (i < hill.size() && isupper((unsigned char)hill[i]))
      {
         std::string sym(1, hill[i++]);
         while (i < hill.size() && islower((unsigned char)hill[i]))
            sym += hill[i++];
         int n = 0;
         bool digits = false;
         while (i < hill.size() && isdigit((unsigned char)hill[i]))
         {
            n = n * 10 + (hill[i++] - '0');
            digits = true;
         }
         // A symbol without digits counts once, and a repeated symbol adds to its earlier count.
         res[Element::fromString(sym.c_str())] += digits ? n : 1;
      }
      return res;
   }

   // The test's own reading of a relation and a formula.
   bool bruteForce(int relation, const std::map<int, int> &query, const std::map<int, int> &target)
   {
      // An absent element counts as zero, and looking it up does not insert it into the map.
      auto get = [](const std::map<int, int> &m, int e) { return m.count(e) ? m.at(e) : 0; };
      for (int e = 1; e < ELEMENT_SLOT_COUNT; e++)
      {
         int q = get(query, e), t = get(target, e);
         if (relation == 0 && q != t)
            return false;
         if (relation == 1 && q > 0 && t < q)
            return false;
         // For "at most", an element the query does not name has the limit 0, so one nitrogen in
         // the target breaks "<= C6H6".
         if (relation == -1 && t > q)
            return false;
      }
      return true;
   }
} // namespace

TEST(NavloGross, QueryTable)
{
   struct Case
   {
      const char *query;
      const char *result; // the condition, or the error message
   };
   // Terms come in the order C, N, O, P, S, H, whatever the order in the query. ">=" names only
   // the counted elements it was given, so ">= Cl2" screens nothing and yields TRUE. "<=" names
   // all six, as an element left out is limited to 0. Repeated symbols add up: "=C3 C3 H6" becomes
   // C6 H6. In "=< C6" the relation ends at "=", and "<" is then taken for an element.
   const Case cases[] = {
       {">= C6 H6", "cnt_C >= 6 AND cnt_H >= 6"},
       {"<= C6H6", "cnt_C <= 6 AND cnt_N <= 0 AND cnt_O <= 0 AND cnt_P <= 0 AND cnt_S <= 0 AND cnt_H <= 6"},
       {"= H6 C6", "gross = 'C6 H6'"},
       {"=C3 C3 H6", "gross = 'C6 H6'"},
       {"  =  O C H4", "gross = 'C O H4'"},
       {">= C1 Cl2", "cnt_C >= 1"},
       {">= Cl2", "TRUE"},
       {">=", "TRUE"},
       {">= H2 S O4 N", "cnt_N >= 1 AND cnt_O >= 4 AND cnt_S >= 1 AND cnt_H >= 2"},
       {"<=", "cnt_C <= 0 AND cnt_N <= 0 AND cnt_O <= 0 AND cnt_P <= 0 AND cnt_S <= 0 AND cnt_H <= 0"},
       {"<= Br P", "cnt_C <= 0 AND cnt_N <= 0 AND cnt_O <= 0 AND cnt_P <= 1 AND cnt_S <= 0 AND cnt_H <= 0"},
       {"=", "gross = ''"},
       {"> C6", "gross formula: expecting '=' after '>'"},
       {"< C6", "gross formula: expecting '=' after '<'"},
       {"=< C6", "element: fromString(): element < not supported"},
       {"!C6", "gross formula: expected one of '<= >= =', got !"},
       {"C6", "gross formula: expected one of '<= >= =', got C"},
       {"", "scanner: BufferScanner::read() error"},
       {"   ", "scanner: BufferScanner::read() error"},
       {">", "scanner: BufferScanner::read() error"},
       {" <", "scanner: BufferScanner::read() error"},
       {">= Xx2", "element: fromString(): element Xx not supported"},
       {">= C99999999999", "gross formula: count of C is too large"},
   };

   ZeltoContext ctx(0);
   configure(ctx);
   for (const Case &c : cases)
   {
      NavloGross gross(ctx);
      std::string got = errorOf([&] { gross.parseQuery(c.query); });
      // A parse that succeeds leaves the marker text of errorOf, and the condition is compared
      // instead. One column of the table can thus hold both kinds of result.
      if (got == "<no exception>")
         got = gross.getConditions();
      EXPECT_EQ(c.result, got) << "query '" << c.query << "'";
   }
}

TEST(NavloGross, OverloadsReadTheSameQuery)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);

   Array<char> buf;
   const char text[] = ">= N2 C";
   // no terminating zero
   for (const char *p = text; *p != 0; p++)
      buf.push(*p);
   // This overload has to go by the size of the array, since no zero marks the end.
   gross.parseQuery(buf);
   EXPECT_STREQ("cnt_C >= 1 AND cnt_N >= 2", gross.getConditions());

   // The same object parses again, and nothing of the C and N terms may remain in the new
   // condition.
   BufferScanner scanner("<= S");
   gross.parseQuery(scanner);
   EXPECT_STREQ("cnt_C <= 0 AND cnt_N <= 0 AND cnt_O <= 0 AND cnt_P <= 0 AND cnt_S <= 1 AND cnt_H <= 0",
                gross.getConditions());
}

TEST(NavloGross, TargetTable)
{
   struct Case
   {
      const char *query;
      const char *target;
      bool expected;
   };
   // "C9 Cl" against ">= C1 Cl2" shows why the target check is needed after the screen: cnt_C >= 1
   // holds for it, but one chlorine is fewer than two. Targets may repeat symbols or leave out the
   // spaces: "H3 C6 H3" is C6 H6.
   const Case cases[] = {
       {">= C6 H6", "C7 H8 O", true},
       {">= C6 H6", "C6 H5", false},
       {">= C6 H6", "C6 H6", true},
       {">= C1 Cl2", "C Cl2", true},
       {">= C1 Cl2", "C9 Cl", false},
       {">= Cl2", "Cl2", true},
       {">=", "U", true},
       {"<= C6H6", "C6 H6 N", false},
       {"<= C6H6", "C5 H6", true},
       {"<= C6H6", "", true},
       {"<= C6H6", "C6 H6 Cl", false},
       {"= H6 C6", "C6 H6", true},
       {"= H6 C6", "H3 C6 H3", true},
       {"= H6 C6", "C6H6", true},
       {"= H6 C6", "C6 H6 O", false},
       {"= H6 C6", "C6 H7", false},
       {"=", "", true},
       {"=", "H", false},
   };

   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);
   for (const Case &c : cases)
   {
      gross.parseQuery(c.query);
      EXPECT_EQ(c.expected, gross.checkGross(c.target)) << c.query << " / " << c.target;

      // The overload that takes counters must give the same answer as the one that takes text.
      Array<int> counters;
      GrossFormula::fromString(c.target, counters);
      EXPECT_EQ(c.expected, gross.checkGross(counters)) << c.query << " / " << c.target;
   }

   gross.parseQuery(">= C");
   EXPECT_EQ("element: fromString(): element Q not supported", errorOf([&] { gross.checkGross("C Q"); }));
   Array<int> short_counters;
   // Seven slots reach up to index 6, carbon, the one element the query names. The array must
   // still be refused with an exception, not answered with false.
   short_counters.clear_resize(7);
   short_counters.zerofill();
   EXPECT_NE("<no exception>", errorOf([&] { gross.checkGross(short_counters); }));
}

TEST(NavloGross, FailedParseKeepsTheLastQueryWhole)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);

   // Before a first successful parse there is nothing to compare with, which is an error and not a
   // match.
   EXPECT_EQ("gross formula: no query", errorOf([&] { gross.checkGross("C6 H6"); }));

   gross.parseQuery(">= C6 H6");
   const std::string before = gross.getConditions();

   // a failure in the formula (relation already read) and one in the
   // relation itself
   for (const char *bad : {"<= C2 Xx", "= C6 H6 Q", "> C", "", "=C 99999999999"})
   {
      EXPECT_NE("<no exception>", errorOf([&] { gross.parseQuery(bad); })) << bad;
      EXPECT_EQ(before, gross.getConditions()) << bad;
      // The two targets would tell a half-replaced query apart. Under the kept ">= C6 H6" the
      // first matches and the second does not; a relation or counts taken over from "<= C2 Xx"
      // would turn these answers round.
      EXPECT_TRUE(gross.checkGross("C7 H8 O")) << bad;
      EXPECT_FALSE(gross.checkGross("C2")) << bad;
   }

   // and a later success replaces everything
   gross.parseQuery("= C2");
   EXPECT_STREQ("gross = 'C2'", gross.getConditions());
   EXPECT_TRUE(gross.checkGross("C2"));
   EXPECT_FALSE(gross.checkGross("C7 H8 O"));
}

TEST(NavloGross, MoleculeTargets)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);

   gross.parseQuery("= C6 H6 O");
   // Implicit hydrogens are counted: phenol written without them is C6 H6 O.
   EXPECT_TRUE(gross.checkMolecule("Oc1ccccc1"));
   EXPECT_FALSE(gross.checkMolecule("c1ccccc1"));
   // pseudo-atoms are not counted
   gross.parseQuery("= C H3");
   // The bond to the pseudo-atom takes one valence of the carbon, which leaves three hydrogens.
   EXPECT_TRUE(gross.checkMolecule("C*"));
   Array<char> buf;
   for (const char *p = "[CH3]"; *p != 0; p++)
      buf.push(*p);
   EXPECT_TRUE(gross.checkMolecule(buf));

   EXPECT_NE("<no exception>", errorOf([&] { gross.checkMolecule("C1CC"); }));

   // both loader options are needed before anything is read
   ZeltoContext unset(1);
   NavloGross no_options(unset);
   // Parsing a query works without the loader options; only reading a structure asks for them.
   no_options.parseQuery(">= C");
   EXPECT_EQ("Nullable: treat_x_as_pseudoatom variable was not set",
             errorOf([&] { no_options.checkMolecule("C"); }));
   // With the first option set, the error moves on to the second, which shows the order in which
   // they are asked for.
   unset.treat_x_as_pseudoatom.set(false);
   EXPECT_EQ("Nullable: ignore_closing_bond_direction_mismatch variable was not set",
             errorOf([&] { no_options.checkMolecule("C"); }));
}

TEST(NavloGross, CheckGrossAllocatesNothingOnceWarm)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);
   gross.parseQuery("<= C30 H40 N5 O5 S Cl");
   // A first call with the same target lets the buffers grow to the size they need.
   gross.checkGross("C20 H25 N3 O2 S");

   g_allocs = 0;
   g_count_allocs = true;
   bool any = false;
   // The call stands before ||, so it runs in all 100 rounds. With the operands the other way
   // round, the first true result would skip the rest.
   for (int i = 0; i < 100; i++)
      any = gross.checkGross("C20 H25 N3 O2 S") || any;
   // Counting stops before the checks, whose own allocations must not be added.
   g_count_allocs = false;
   EXPECT_TRUE(any);
   EXPECT_EQ(0, g_allocs.load());
}

// Index road (condition over the shadow row, then checkGross on its gross
// text) = per-row road (the structure text) = the reference formula.
TEST(NavloGross, CorpusAgreement)
{
   std::vector<Entry> entries = corpus();
   ASSERT_GT(entries.size(), 1000u);

   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<ShadowRow> rows;
   NavloIndex rec;
   rec.context = &ctx;
   for (const Entry &e : entries)
   {
      BufferScanner scanner(e.smiles.c_str());
      NullOutput out;
      rec.prepare(scanner, out, nullptr);
      // The row holds copies, because the record object is overwritten by the next entry.
      rows.push_back(rowOf(rec));
   }

   // The same query twice: text goes to the engine, formula and relation to the test's own check.
   // The formula is written without spaces because countsOf stops at one.
   struct Query
   {
      const char *text;
      int relation;
      const char *formula;
   };
   // the first entry's own formula, Hill-written
   const std::string own = "= " + entries[0].formula;
   const Query panel[] = {
       {own.c_str(), 0, entries[0].formula.c_str()},
       {">= C20 N3", 1, "C20N3"},
       {">= Cl", 1, "Cl"},
       {">= S2 O4", 1, "S2O4"},
       {">= F3 C", 1, "F3C"},
       {"<= C30 H40 N5 O5 S Cl", -1, "C30H40N5O5SCl"},
       {"<= C25 H30 N4 O4 F3", -1, "C25H30N4O4F3"},
       {"= S2 N5 H14 C20 Cl O3", 0, "C20H14ClN5O3S2"},
       {">=", 1, ""},
   };

   NavloGross gross(ctx);
   for (const Query &q : panel)
   {
      gross.parseQuery(q.text);
      const std::string cond = gross.getConditions();
      std::map<int, int> query = countsOf(q.formula);
      int hits = 0, candidates = 0;
      for (size_t i = 0; i < entries.size(); i++)
      {
         bool expected = bruteForce(q.relation, query, countsOf(entries[i].formula));
         bool candidate = evaluate(cond, rows[i]);
         // As in a search over the index, checkGross sees only rows that the condition let
         // through. A row dropped wrongly makes this false and fails the comparison with the
         // reference.
         bool index_road = candidate && gross.checkGross(rows[i].gross.c_str());
         bool per_row = gross.checkMolecule(entries[i].smiles.c_str());
         ASSERT_EQ(expected, index_road) << q.text << " / " << entries[i].id << " " << rows[i].gross;
         ASSERT_EQ(expected, per_row) << q.text << " / " << entries[i].id;
         // the screen never drops a hit, and decides "=" alone
         if (q.relation == 0)
         {
            ASSERT_EQ(expected, candidate) << q.text << " / " << entries[i].id;
         }
         hits += expected;
         candidates += candidate;
      }
      // A query without a single hit would agree with the reference without proving much.
      EXPECT_GT(hits, 0) << q.text;
      if (q.relation == -1)
      {
         // An "at most" condition limits all six columns, so it has to shut out at least one row
         // of the corpus.
         EXPECT_LT(candidates, (int)entries.size()) << q.text;
      }
   }
}

// Query and target texts come from users: whatever they hold ends in a
// toolkit exception or in a condition the shadow-table reader understands.
TEST(NavloGross, MutatedTextsEndInErrorsOrValidConditions)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloGross gross(ctx);
   const std::string alphabet = "<>= =>CNOPSHClBrFeXx0123456789 \t!'";
   // The last seed holds the largest 32-bit signed int, so one more digit already takes the count
   // out of that range.
   const char *seeds[] = {">= C6 H6", "<= C30 H40 N5 O5 S Cl", "= C16 H13 Cl N2 O", ">= Cl2", "<= C2147483647"};
   // The values do not matter, as the result of evaluate is ignored. What counts is that it
   // reports a failure for a text it cannot read.
   ShadowRow row;
   row.gross = "C6 H6";
   for (const char *e : {"C", "N", "O", "P", "S", "H"})
      row.cnt[e] = 3;

   std::mt19937 rng(40);
   int parsed = 0;
   for (int i = 0; i < 20000; i++)
   {
      std::string text = seeds[i % 5];
      int edits = 1 + (int)(rng() % 4);
      for (int k = 0; k < edits; k++)
      {
         // The position may equal the length, so that an insertion can also append. The cases that
         // touch an existing character check for this first.
         size_t pos = text.empty() ? 0 : rng() % (text.size() + 1);
         switch (rng() % 4)
         {
         case 0:
            text.insert(pos, 1, alphabet[rng() % alphabet.size()]);
            break;
         case 1:
            if (pos < text.size())
               text.erase(pos, 1);
            break;
         case 2:
            // Bytes from 1 to 255: a zero would cut short the text that is read through c_str()
            // below.
            if (pos < text.size())
               text[pos] = (char)(1 + rng() % 255);
            break;
         default:
            text.resize(pos);
         }
      }

      Array<char> buf;
      for (char c : text)
         buf.push(c);
      // Only the toolkit's own exception is accepted as an ending; one of another type leaves the
      // test body and fails the test.
      try
      {
         gross.parseQuery(buf);
         parsed++;
         evaluate(gross.getConditions(), row);
         // The rest of the mutated text also serves as a target formula, without the two
         // characters where the relation usually stands. The minimum keeps the pointer within a
         // text shorter than two.
         gross.checkGross(text.c_str() + std::min<size_t>(2, text.size()));
      }
      catch (const Exception &)
      {
      }
   }
   // Makes sure that enough mutated texts still parse, so that conditions were really evaluated
   // and not just errors caught.
   EXPECT_GT(parsed, 1000);
}
