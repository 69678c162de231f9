/*
 * Builds a table of byte records for the CMF reader, pairing each one with the error text its load
 * is expected to give. Short fixed rows come first, then records made long by repeating one code,
 * and last the shortened copies of one complete record. The bytes have the type that loadCmf()
 * takes, so a row can be passed to it as it is.
 */
#ifndef TAVREL_TESTS_MOLECULE_FORMATS_TEST_CMF_HOSTILE_H
#define TAVREL_TESTS_MOLECULE_FORMATS_TEST_CMF_HOSTILE_H

// Hand-made damaged CMF records: counts beyond what they can index, indices
// out of range, mappings that are no permutation, cut tails and long runs
// of the ring-number prefix. Each must end in the reader's own error; the
// expected text is the whole message or, after "...", a part of it.

#include <string>
#include <vector>

namespace tavrel_test
{
   struct HostileCmf
   {
      // Points at a string literal, so copies of a row stay valid. It need not be unique: the cut
      // records all share one name and differ in the length of bytes.
      const char *name;
      std::vector<unsigned char> bytes;
      std::string message;
   };

   inline std::vector<HostileCmf> hostileCmfInputs()
   {
      // In messages of the form "N of M", M is the number of items present and valid indices end
      // at M - 1, so "atom 1 of 1" is the first index past the end. Three of the count rows differ
      // only in their fifth count byte: with 0x07 the value is read and then refused against the
      // atom count, with 0x0F it is refused as out of range, and with 0x1F it no longer fits 32
      // bits.
      std::vector<HostileCmf> set = {
          {"S-group atom count above the atoms", {6, 211, 216, 5, 0, 0, 0, 0, 0, 0, 210},
           "CMF loader: S-group atom list of 5 entries for 1"},
          {"S-group count near 2^31", {6, 211, 216, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 210},
           "CMF loader: S-group atom list of 2147483647 entries for 1"},
          {"count beyond 31 bits", {6, 211, 216, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 210},
           "CMF loader: packed value 4294967295 is out of range"},
          {"count beyond 32 bits", {6, 211, 216, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 210},
           "...readPackedUInt(): value does not fit in 32 bits"},
          {"S-group atom out of range", {6, 211, 216, 1, 3, 0, 210}, "CMF loader: S-group atom list names 3 of 1"},
          {"S-group bond out of range", {6, 107, 6, 211, 216, 0, 1, 1, 210},
           "CMF loader: S-group bond list names 1 of 1"},
          {"superatom bond out of range", {6, 211, 213, 0, 0, 0, 2, 210},
           "CMF loader: superatom attachment bond 1 of 0"},
          {"parent atoms above the atoms", {6, 211, 215, 0, 0, 2, 0, 0, 1, 210},
           "CMF loader: multiple group parent atom list of 2 entries for 1"},
          {"R-site out of range", {106, 1, 211, 217, 4, 1, 0, 210},
           "CMF loader: R-site attachment record names atom 4 of 1"},
          {"R-site attachments above the atoms", {106, 1, 211, 217, 0, 9, 0, 210},
           "CMF loader: R-site attachment record lists 9 atoms of 1"},
          {"R-site attached atom out of range", {106, 1, 211, 217, 0, 1, 1, 210},
           "CMF loader: R-site attachment record names atom 1 of 1"},
          {"mapping longer than the atoms", {6, 211, 223, 2, 0, 1, 0, 210},
           "CMF loader: mapping record lists 2 atoms, the molecule has 1"},
          {"mapping with a repeated atom", {6, 107, 6, 211, 223, 2, 0, 0, 1, 0, 210},
           "CMF loader: mapping record names atom 0 twice"},
          {"mapping atom out of range", {6, 107, 6, 211, 223, 2, 0, 2, 1, 0, 210},
           "CMF loader: mapping record names atom 2 of 2"},
          {"mapping without the bonds", {6, 107, 6, 211, 223, 2, 1, 0, 0, 210},
           "CMF loader: mapping record lists 0 bonds, the molecule has 1"},
          {"string longer than the record", {6, 211, 212, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'},
           "CMF loader: scanner: BufferScanner::read() error"},
          {"attachment order 0", {6, 209, 0, 210}, "...attachment point order 0 no allowed (should start from 1)"},
          {"stereocentre without neighbours", {6, 166, 107, 6, 210},
           "...stereocenter not possible on atom #0"},
          {"parity on a bond that cannot have one", {6, 111, 6, 210}, "...restoreSubstituents(): not a cis-trans bond"},
          {"second bond between two atoms", {6, 120, 108, 6, 108, 120, 210},
           "...already have edge between vertices 1 and 0"},
          {"an allene mark on a lone atom", {6, 176, 210}, "CMF loader: invalid molecule allene stereo marker"},
          {"bond after a component break", {6, 142, 107, 6, 210}, "CMF loader: bad atom number: 107"},
      };

      // The same run serves two rows. Here nothing follows the prefixes, so they have no ring
      // number to apply to.
      std::vector<unsigned char> run = {6};
      run.insert(run.end(), 10000, 136);
      set.push_back({"a long run of CYCLES_PLUS at the end", run, "CMF loader: CYCLES_PLUS symbol must not be the last one"});
      // The row above holds its own copy, so the run can be extended. The prefixes now lead to a
      // number: 10000 of them at 16 each give the cycle 160000 of the expected text.
      run.push_back(120);
      run.push_back(210);
      set.push_back({"a long run of CYCLES_PLUS opening a ring", run,
                     "CMF loader: cycle #160000 opened beyond the next free slot 0"});

      // A ring is opened before the run, so the number after it is looked up as an index: 5000
      // prefixes at 16 each give 80000, against a size of 1.
      std::vector<unsigned char> closes = {6, 120, 107};
      closes.insert(closes.end(), 5000, 136);
      closes.push_back(120);
      closes.push_back(210);
      set.push_back({"a long run of CYCLES_PLUS closing a ring", closes, "CMF loader: invalid index 80000 (size=1)"});

      // No other code follows the branches, so the expected error is the missing end code and not
      // the number of branches.
      std::vector<unsigned char> branches = {6};
      branches.insert(branches.end(), 100000, 118);
      set.push_back({"branches to the end", branches, "CMF loader: unexpected end of the stream before the end code"});

      // A complete record with a branch, a ring and a mapping, so that cuts fall inside different
      // parts of the format.
      const std::vector<unsigned char> whole = {6, 120, 118, 108, 6, 108, 6, 108, 120, 119, 107, 8, 211, 223, 4, 0, 1,
                                                2, 3, 4, 0, 1, 2, 3, 210};
      // Takes the prefixes of 1 to 24 of the 25 bytes; the empty and the complete record are left
      // out. The message depends on where the cut falls, so only the common start of the text is
      // expected.
      for (size_t cut = 1; cut < whole.size(); cut++)
         set.push_back({"a cut record", std::vector<unsigned char>(whole.begin(), whole.begin() + cut), "...CMF loader: "});
      return set;
   }
} // namespace tavrel_test

#endif
