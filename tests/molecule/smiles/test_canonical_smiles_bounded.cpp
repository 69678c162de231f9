// Canonical SMILES of huge structures: the work stays bounded, and a session's cancellation handler
// stops it within a poll interval, leaving the molecule usable.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/array.h"
#include "foundation/cancellation_handler.h"
#include "foundation/exception.h"
#include "foundation/output.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::string repeat(const std::string &s, int n)
   {
      std::string res;
      res.reserve(s.size() * n);
      for (int i = 0; i < n; i++)
         res += s;
      return res;
   }

   struct Shape
   {
      const char *name;
      std::string smiles;
   };

   double secondsSince(std::chrono::steady_clock::time_point t0)
   {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
   }

   std::string canonical(Molecule &mol)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      return std::string(buf.data(), buf.size());
   }
} // namespace

// With a 100 ms handler every shape either finishes or stops with the handler's message, within 2 s.
TEST(CanonicalSmilesBounded, TimeoutStopsEveryHugeShape)
{
   const Shape shapes[] = {
       {"200,000-atom chain", std::string(200000, 'C')},
       {"2,000 benzene rings", repeat("c1ccccc1.", 2000) + "C"},
       {"20,000-deep branch", repeat("C(", 20000) + "C" + std::string(20000, ')')},
   };
   for (const Shape &s : shapes)
   {
      SCOPED_TRACE(s.name);
      Molecule mol;
      loadSmiles(s.smiles, mol);
      mol.aromatize();

      TimeoutCancellationHandler timeout(100);
      AutoCancellationHandler guard(timeout);
      auto t0 = std::chrono::steady_clock::now();
      std::string error;
      try
      {
         canonical(mol);
      }
      catch (Exception &e)
      {
         error = e.message();
      }
      double took = secondsSince(t0);
      EXPECT_LT(took, 2.0);
      if (!error.empty())
      {
         EXPECT_NE(std::string::npos, error.find("The operation timed out: 100 ms")) << error;
      }
   }
}

// A handler that has already fired stops the search at its first poll; afterwards, without the
// handler, the session writes canonical SMILES again and the stopped molecule is intact.
TEST(CanonicalSmilesBounded, StoppedSearchLeavesTheMoleculeUsable)
{
   Molecule mol;
   loadSmiles(std::string(200000, 'C'), mol);
   {
      TimeoutCancellationHandler timeout(100);
      AutoCancellationHandler guard(timeout);
      timeout.reset(1);
      while (!timeout.isCancelled())
         ;
      EXPECT_NE(std::string::npos, errorOf([&] { canonical(mol); }).find("timed out"));
   }
   Molecule small;
   loadSmiles(std::string(2000, 'C'), small);
   EXPECT_EQ(std::string(2000, 'C'), canonical(small));
   EXPECT_EQ(200000, mol.vertexCount());
}

// Thousands of alike components are numbered one by one: the text comes out, the components in the
// order of their own texts, whatever the order of the atoms.
TEST(CanonicalSmilesBounded, ThousandsOfAlikeComponentsAreWritten)
{
   Molecule mol;
   loadSmiles(repeat("c1ccccc1.", 2000) + "C." + repeat("[Na+].", 3) + "C[C@H](N)O", mol);
   mol.aromatize();
   // a session's handler far beyond the time this takes: the test fails instead of hanging
   TimeoutCancellationHandler timeout(60000);
   AutoCancellationHandler guard(timeout);
   std::string expected = "C.C[C@H](N)O" + repeat(".[Na+]", 3) + repeat(".c1ccccc1", 2000);
   // compared whole, shown by its head: a failure must not print 20 kB
   std::string text = canonical(mol);
   EXPECT_TRUE(text == expected) << text.substr(0, 80) << "... (" << text.size() << " bytes, " << expected.size() << " expected)";

   Array<int> atoms;
   for (int i = mol.vertexEnd() - 1; i >= mol.vertexBegin(); i--)
      atoms.push(i);
   Molecule reversed;
   reversed.makeSubmolecule(mol, atoms, nullptr, 0);
   text = canonical(reversed);
   EXPECT_TRUE(text == expected) << text.substr(0, 80) << "... (" << text.size() << " bytes, " << expected.size() << " expected)";
}
