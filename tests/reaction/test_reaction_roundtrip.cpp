/*
 * Reactions assembled at random from six corpus files are written in each supported format, read
 * back and compared with the original. The FORMATS table drives everything: a row gives the
 * writer, the reader, the atom order of the output and a bit set of features that must survive.
 * buildReaction makes the input, the row's functions carry it out and back, and compareReactions
 * checks the result after removing from both sides what the row says is not dependable. Slots are
 * paired by role and position, atoms through the row's atom order, which is worked out from the
 * original reaction. A refusal by a reader is accepted only where knownRefusal finds stereo that
 * the row excludes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "molecule/molecule_compare.h"
#include "molecule/molecule_dearom.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/qcr_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "reaction/reaction_smiles_saver.h"
#include "reaction/rxnfile_saver.h"
#include "reaction_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Every reaction writer, read back by our own reader, over reactions built
// from every public corpus (SMILES without coordinates, Kekule SMILES, 2D
// V2000 and V3000 records, 3D records): roles and their order, structures
// with stereo, charges, isotopes, radicals, labels and highlighting, map
// numbers, inversions, reacting centres, coordinates and the name come back
// wherever the format holds them. What a format cannot hold is in HOLDS.

namespace
{
   // Each value is a single bit, so a row can add features with | and drop them with & ~.
   enum Feature
   {
      MAPS = 1,       // atom-to-atom map numbers
      INVERSION = 2,  // per-atom inversion marks
      CENTRES = 4,    // bond reacting-centre marks, as written
      STORED_CENTRES = 8, // reacting-centre marks in the form an index record keeps
      HIGHLIGHT = 16, // highlighted atoms and bonds
      XYZ = 32,       // coordinates
      NAME = 64,      // the reaction's name
      PLAIN_STEREO = 128, // stereo of structures without coordinates
      GROUPS = 256,   // AND and OR stereo groups
      SPATIAL_STEREO = 512, // stereo of 3D structures, which carry no wedges
      RING_CIS_TRANS = 1024, // cis-trans parities of ring double bonds
      AROMATIC_BONDS = 2048, // aromatic bonds as given, not as one Kekulé form
   };

   // STORED_CENTRES is left out because it is an alternative to CENTRES: a format returns the
   // marks either as written or in the index form.
   const int EVERYTHING = MAPS | INVERSION | CENTRES | HIGHLIGHT | XYZ | NAME | PLAIN_STEREO | GROUPS |
                          SPATIAL_STEREO | RING_CIS_TRANS | AROMATIC_BONDS;

   // One row of the table, and the parameter of one test instance. Changing holds changes what
   // compareReactions demands, so a cleared bit also needs its reason in cannot_hold.
   struct Format
   {
      // Appears in failure traces and, with other characters replaced, in the test's name, so it
      // must be unique within the table.
      const char *name;
      int holds;
      // Why each feature missing from holds is missing: the table of what
      // the format cannot hold.
      const char *cannot_hold;
      // May throw the toolkit's Exception, which the test reports as a failure for any reaction.
      // The string may hold binary data.
      std::function<std::string(Reaction &)> write;
      // The reader the product uses for the format.
      std::function<void(const std::string &, Reaction &)> read;
      // atom of the written molecule -> atom of the read one
      std::function<std::vector<int>(Reaction &, int slot)> atom_order;
   };

   // Cuts this source file's path at the last "/tests/" and goes up one level:
   // /a/repo/tests/reaction/x.cpp leads to /a/repo/../shared/data/. It needs a path that contains
   // "/tests/".
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // Reader of every row but the index record; it has to recognise the format from the text, so
   // the detection is tested too.
   void readAuto(const std::string &text, Reaction &rxn)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      ReactionAutoLoader loader(scanner);
      loader.loadReaction(rxn);
   }

   // For writers that keep the atom order. Gaps in the indices are closed, as the reader numbers
   // atoms from zero: atoms 0, 2 and 5 become 0, 1 and 2. Unused indices stay -1.
   std::vector<int> identity(Reaction &rxn, int slot)
   {
      Molecule &mol = rxn.getMolecule(slot);
      std::vector<int> res(mol.vertexEnd(), -1);
      int k = 0;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         res[a] = k++;
      return res;
   }

   // Encodes the molecule once more to learn the order and then inverts it: the sequence {2,0,1}
   // gives atom 2 position 0, atom 0 position 1 and atom 1 position 2. This holds as long as the
   // reaction writers order atoms as cmfOf does with default options.
   std::vector<int> cmfOrder(Reaction &rxn, int slot)
   {
      Molecule &mol = rxn.getMolecule(slot);
      std::vector<int> sequence;
      cmfOf(mol, CmfOptions(), &sequence);
      std::vector<int> res(mol.vertexEnd(), -1);
      for (size_t i = 0; i < sequence.size(); i++)
         res[sequence[i]] = (int)i;
      return res;
   }

   // The reaction SMILES writer's atom order, molecule by molecule.
   class OrderedRSmilesSaver : public RSmilesSaver
   {
   public:
      using RSmilesSaver::RSmilesSaver;

      // Valid only after saveReaction, which fills the list of written atoms. That list runs over
      // the whole reaction, so k counts just the entries of this slot: for (0,3), (1,0), (0,1) as
      // molecule and atom, slot 0 gives atom 3 position 0 and atom 1 position 1.
      std::vector<int> orderOf(Reaction &rxn, int slot)
      {
         std::vector<int> res(rxn.getMolecule(slot).vertexEnd(), -1);
         int k = 0;
         for (int i = 0; i < _written_atoms.size(); i++)
            if (_written_atoms[i].mol == slot)
               res[_written_atoms[i].idx] = k++;
         return res;
      }
   };

   // Writes the reaction a second time just for the order and drops the text. It therefore depends
   // on the writer giving the same order for the same reaction.
   std::vector<int> smilesOrder(Reaction &rxn, int slot)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      OrderedRSmilesSaver saver(out);
      saver.saveReaction(rxn);
      return saver.orderOf(rxn, slot);
   }

   // The length is passed along with the pointer, so zero bytes in the compact formats do not cut
   // the text short.
   template <typename F> std::string written(F save)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      save(out);
      return std::string(buf.data(), buf.size());
   }

   std::string rxnfileOf(Reaction &rxn, int mode)
   {
      return written([&](Output &out) {
         RxnfileSaver saver(out);
         saver.mode = mode;
         // The date is left out so that the text does not depend on when the test runs.
         saver.skip_date = true;
         saver.saveReaction(rxn);
      });
   }

   // A cleared bit does not act alike for all features. Without MAPS, INVERSION or either kind of
   // centre mark the value read must be 0; without NAME or XYZ the check is skipped; stereo,
   // groups and aromatic form are levelled on both sides before comparing.
   const Format FORMATS[] = {
       {"Rxnfile V2000", EVERYTHING & ~HIGHLIGHT & ~PLAIN_STEREO & ~GROUPS & ~AROMATIC_BONDS,
        "HIGHLIGHT: no highlighting in a Molfile; AROMATIC_BONDS: a molecule file holds a Kekulé form; GROUPS: V2000 has no enhanced stereo, every centre reads "
        "as absolute; PLAIN_STEREO: stereo travels as wedges, and a structure "
        "without coordinates gets none from this writer (the conversions draw it first)",
        [](Reaction &rxn) { return rxnfileOf(rxn, RxnfileSaver::MODE_2000); }, readAuto, identity},
       {"Rxnfile V3000", EVERYTHING & ~HIGHLIGHT & ~PLAIN_STEREO & ~SPATIAL_STEREO & ~AROMATIC_BONDS,
        "HIGHLIGHT: no highlighting in a Molfile; AROMATIC_BONDS: as V2000; PLAIN_STEREO: as V2000, and the reader refuses the stereo "
        "collection it then gets (the conversions draw such a structure first); SPATIAL_STEREO: the reader "
        "may refuse the stereo collection of 3D centres without wedges",
        [](Reaction &rxn) { return rxnfileOf(rxn, RxnfileSaver::MODE_3000); }, readAuto, identity},
       {"reaction SMILES", MAPS | HIGHLIGHT | PLAIN_STEREO | GROUPS | SPATIAL_STEREO,
        "INVERSION, CENTRES: no notation; XYZ: coordinates are read but never written; NAME: a reaction "
        "SMILES has no name; RING_CIS_TRANS: the parity a Molfile's coordinates give a ring double bond is "
        "not always written",
        [](Reaction &rxn) {
           return written([&](Output &out) {
              RSmilesSaver saver(out);
              saver.saveReaction(rxn);
           });
        },
        readAuto, smilesOrder},
       {"compact reaction container", (EVERYTHING & ~CENTRES & ~NAME & ~HIGHLIGHT) | STORED_CENTRES,
        "CENTRES: kept in the index record's form (CrfSaver::storedReactingCenter); NAME: not stored; "
        "HIGHLIGHT: the conversion writes none",
        [](Reaction &rxn) {
           // as the core's conversion writes it
           return written([&](Output &out) {
              QcrSaver saver(out);
              saver.save_xyz = BaseReaction::haveCoord(rxn);
              saver.saveReaction(rxn);
           });
        },
        readAuto, cmfOrder},
       {"compact reaction record", MAPS | INVERSION | STORED_CENTRES | PLAIN_STEREO | GROUPS,
        "CENTRES: kept in the stored form; HIGHLIGHT, XYZ, NAME: an index record keeps only what a search "
        "compares",
        [](Reaction &rxn) {
           return written([&](Output &out) {
              CrfSaver saver(out);
              saver.saveReaction(rxn);
           });
        },
        [](const std::string &text, Reaction &rxn) {
           // The index record is read by its own loader, not through format detection.
           BufferScanner scanner(text.data(), (int)text.size());
           CrfLoader loader(scanner);
           loader.loadReaction(rxn);
        },
        cmfOrder},
       {"reaction CML", XYZ | NAME | PLAIN_STEREO | RING_CIS_TRANS | SPATIAL_STEREO,
        "MAPS, INVERSION, CENTRES: the reaction CML we write has no reaction data; HIGHLIGHT, GROUPS: no "
        "notation",
        [](Reaction &rxn) {
           return written([&](Output &out) {
              ReactionCmlSaver saver(out);
              saver.saveReaction(rxn);
           });
        },
        readAuto, identity},
   };

   // Molecules of one source must stand next to each other in the list, because the test opens a
   // new pool whenever the source changes. The source pointers refer to string literals, so they
   // stay valid.
   struct CorpusMolecule
   {
      std::unique_ptr<Molecule> mol;
      const char *source;
   };

   void addSdf(const char *file, std::vector<CorpusMolecule> &res)
   {
      for (std::unique_ptr<Molecule> &mol : sdfMolecules(dataPath(file)))
         res.push_back({std::move(mol), file});
   }

   // Loaded on the first call and kept for all formats. The test holds pointers to the elements,
   // so the list must not change after that.
   const std::vector<CorpusMolecule> &corpus()
   {
      static std::vector<CorpusMolecule> res;
      if (!res.empty())
         return res;
      {
         // A file that cannot be opened yields no lines and no error here; the test notices it by
         // the number of molecules and of pools.
         std::ifstream in(dataPath("drug_like.smi"));
         std::string line;
         while (std::getline(in, line))
         {
            // The SMILES ends at the first blank, tab or carriage return, so a name after it is
            // dropped. With none of these, npos makes substr take the whole line. Lines that are
            // empty or start with such a character are skipped.
            size_t end = line.find_first_of(" \t\r");
            if (end == 0 || line.empty())
               continue;
            std::unique_ptr<Molecule> mol(new Molecule());
            loadSmiles(line.substr(0, end), *mol);
            res.push_back({std::move(mol), "drug_like.smi"});
         }
      }
      {
         // the Kekule column: the same molecules, another notation
         std::ifstream in(dataPath("drug_like_notations.tsv"));
         std::string line;
         // Drops the first line, which is not parsed as a molecule.
         std::getline(in, line);
         while (std::getline(in, line))
         {
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string col;
            while (std::getline(ss, col, '\t'))
               cols.push_back(col);
            // The SMILES used is in the fifth column, so shorter rows cannot be read.
            if (cols.size() < 5)
               continue;
            std::unique_ptr<Molecule> mol(new Molecule());
            loadSmiles(cols[4], *mol);
            res.push_back({std::move(mol), "drug_like_notations.tsv"});
         }
      }
      for (const char *file : {"pubchem_200.sdf", "pubchem_200_v3000.sdf", "bzr_3d.sdf", "cdk2_3d.sdf"})
         addSdf(file, res);
      return res;
   }

   // Returns the slot of the new copy. Any role other than reactant or product is taken as a
   // catalyst.
   int addCopy(Reaction &rxn, int role, Molecule &mol)
   {
      return role == BaseReaction::ROLE_REACTANT  ? rxn.addReactantCopy(mol, nullptr, nullptr)
             : role == BaseReaction::ROLE_PRODUCT ? rxn.addProductCopy(mol, nullptr, nullptr)
                                                  : rxn.addCatalystCopy(mol, nullptr, nullptr);
   }

   // 1 to 4 molecules of one corpus file, in random roles, with random
   // reaction data and a few atoms changed.
   void buildReaction(std::mt19937 &rng, const std::vector<const CorpusMolecule *> &pool, Reaction &rxn)
   {
      static const int roles[3] = {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST,
                                   BaseReaction::ROLE_PRODUCT};
      // Five entries, which the draw rng() % 5 below must match. The last one combines two flags,
      // so a writer that handles just single marks would be caught.
      static const int marks[] = {BaseReaction::RC_NOT_CENTER, BaseReaction::RC_CENTER, BaseReaction::RC_UNCHANGED,
                                  BaseReaction::RC_MADE_OR_BROKEN,
                                  BaseReaction::RC_ORDER_CHANGED | BaseReaction::RC_MADE_OR_BROKEN};
      rxn.clear();
      int n = 1 + (int)(rng() % 4);
      for (int k = 0; k < n; k++)
      {
         // All changes below go to this copy, so the pool is the same for later rounds and for the
         // other formats.
         int slot = addCopy(rxn, roles[rng() % 3], *pool[rng() % pool.size()]->mol);
         Molecule &mol = rxn.getMolecule(slot);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            // One draw from 0 to 59 decides what happens to the atom, so it gets at most one
            // change: 0 to 7 a map number, 9 an inversion, 10 highlighting, 11 a radical, 12 an
            // isotope, 13 a stereo group, and the rest nothing.
            unsigned x = rng() % 60;
            // Numbers from 1 to 60 are drawn without regard to earlier ones, so the same number
            // can occur on several atoms and must still come back on each.
            if (x < 8)
               rxn.getAAMArray(slot)[a] = 1 + (int)(rng() % 60);
            if (x == 9)
               rxn.getInversionArray(slot)[a] = 1 + (int)(rng() % 2);
            if (x == 10)
               mol.highlightAtom(a);
            // coordinates would make a stereocentre of an atom that a changed
            // neighbour sets apart from its twin
            bool plain = mol.stereocenters.getType(a) == 0 && !mol.isPseudoAtom(a) && !mol.isRSite(a) &&
                         mol.getAtomNumber(a) != 1 && !mol.have_xyz;
            // a radical on an aromatic atom leaves its hydrogens to a
            // Kekule form that need not exist
            if (x == 11 && plain && mol.getAtomCharge(a) == 0 && mol.getAtomRadical(a) == 0 &&
                mol.getAtomAromaticity(a) != 1)
               mol.setAtomRadical(a, 1 + (int)(rng() % 3));
            // Limited to carbon, for which 13 is a real mass number.
            if (x == 12 && plain && mol.getAtomNumber(a) == 6)
               mol.setAtomIsotope(a, 13);
            // Only existing centres are regrouped. With group numbers 1 and 2 alone, several
            // centres of a molecule can fall into one group.
            if (x == 13 && mol.stereocenters.getType(a) != 0)
               mol.stereocenters.setType(a, MoleculeStereocenters::STEREO_TYPE_AND + (int)(rng() % 2),
                                         1 + (int)(rng() % 2));
         }
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            // Marks and highlighting are drawn separately, so one bond can get both.
            if (rng() % 7 == 0)
               rxn.getReactingCenterArray(slot)[b] = marks[rng() % 5];
            if (rng() % 30 == 0)
               mol.highlightBond(b);
         }
      }
      // About half the reactions stay without a name, which tests that readers do not invent one.
      if (rng() % 2)
         rxn.name.readString("reaction 7", true);
   }

   // Slots in ascending order. Comparing these lists position by position is what checks the order
   // of molecules within a role.
   std::vector<int> roleSlots(Reaction &rxn, int role)
   {
      std::vector<int> res;
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
         res.push_back(i);
      return res;
   }

   // Covers tetrahedral centres, double bonds and allenes. clearStereo removes the same three
   // kinds, and the two must stay in step.
   bool hasStereo(Molecule &mol)
   {
      return mol.stereocenters.size() > 0 || mol.cis_trans.exists() || mol.allene_stereo.size() > 0;
   }

   void clearStereo(Molecule &mol)
   {
      mol.stereocenters.clear();
      mol.allene_stereo.clear();
      mol.cis_trans.clear();
   }

   // Having coordinates is not enough: a drawing with every z within 0.001 of zero counts as flat,
   // while a single atom at z = 0.5 makes the molecule spatial.
   bool isSpatial(Molecule &mol)
   {
      if (!mol.have_xyz)
         return false;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (std::fabs(mol.getAtomXyz(a).z) > 1e-3f)
            return true;
      return false;
   }

   // Parity 0 means no configuration. Double bonds outside rings keep theirs and are still
   // compared.
   void clearRingCisTrans(Molecule &mol)
   {
      if (!mol.cis_trans.exists())
         return;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         if (mol.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
            mol.cis_trans.setParity(e, 0);
   }

   // AND and OR centres become absolute with group 0, while other types are left as they are. The
   // configuration itself stays, so a flipped centre still shows up.
   void ungroup(Molecule &mol)
   {
      for (int i = mol.stereocenters.begin(); i != mol.stereocenters.end(); i = mol.stereocenters.next(i))
      {
         int atom = mol.stereocenters.getAtomIndex(i);
         int type = mol.stereocenters.getType(atom);
         if (type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR)
            mol.stereocenters.setType(atom, MoleculeStereocenters::STEREO_TYPE_ABS, 0);
      }
   }

   // Empty when back holds what the format keeps of rxn.
   std::string compareReactions(const Format &f, Reaction &rxn, Reaction &back)
   {
      // A reaction without a name has a size of 0 and is treated as an empty string, since data()
      // may then not point to text.
      if ((f.holds & NAME) && std::string(rxn.name.size() ? rxn.name.data() : "") !=
                                  std::string(back.name.size() ? back.name.data() : ""))
         return "name";
      for (int role : {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_PRODUCT, BaseReaction::ROLE_CATALYST})
      {
         std::vector<int> a = roleSlots(rxn, role), b = roleSlots(back, role);
         // The counts must agree before the lists are walked in parallel, or b[k] would run past
         // its end.
         if (a.size() != b.size())
            return "role " + std::to_string(role) + ": " + std::to_string(a.size()) + " molecules, read " +
                   std::to_string(b.size());
         for (size_t k = 0; k < a.size(); k++)
         {
            std::string where = "role " + std::to_string(role) + " #" + std::to_string(k) + ": ";
            Molecule &src = rxn.getMolecule(a[k]);
            Molecule &dst = back.getMolecule(b[k]);
            // Taken from the original reaction, because the format's writer decides the order; the
            // reaction read back is not consulted.
            std::vector<int> mapping = f.atom_order(rxn, a[k]);

            int flags = CMP_GROUPS_AS_SETS | ((f.holds & HIGHLIGHT) ? 0 : CMP_SKIP_HIGHLIGHTING);
            // what the format should give back
            Molecule expected, got;
            // The steps below alter molecules, so they work on clones. Keeping the indices leaves
            // mapping, built for src, valid for expected. The loops after the comparison go back
            // to src and dst, whose bonds and coordinates are untouched.
            expected.clone_KeepIndices(src, 0);
            got.clone_KeepIndices(dst, 0);
            // kept or lost, both are what the format does today
            if ((!(f.holds & PLAIN_STEREO) && !src.have_xyz && hasStereo(src)) ||
                (!(f.holds & SPATIAL_STEREO) && isSpatial(src) && hasStereo(src)))
            {
               // Cleared on both sides, so the comparison passes whether the reader returned the
               // stereo or lost it. The rest of the structure is still compared in full.
               clearStereo(expected);
               clearStereo(got);
            }
            if (!(f.holds & RING_CIS_TRANS))
            {
               clearRingCisTrans(expected);
               clearRingCisTrans(got);
            }
            if (!(f.holds & GROUPS))
            {
               // configurations only: the chiral flag makes them all one group
               // or all absolute
               ungroup(expected);
               ungroup(got);
            }
            if (!(f.holds & AROMATIC_BONDS))
            {
               // compared in our aromaticity model
               MoleculeDearomatizer::aromatizeByModel(expected);
               MoleculeDearomatizer::aromatizeByModel(got);
            }
            // Has to come after all the levelling above and before the loops below, which assume
            // that atoms and bonds correspond.
            std::string diff = compareMolecules(expected, got, mapping, flags);
            if (!diff.empty())
               return where + diff;

            for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
            {
               int j = mapping[i];
               // Without MAPS the wanted number is 0, so a reader that returns any number at all
               // fails. Inversions are handled in the same way.
               int want_aam = (f.holds & MAPS) ? rxn.getAAM(a[k], i) : 0;
               if (want_aam != back.getAAM(b[k], j))
                  return where + "map number of atom " + std::to_string(i);
               int want_inv = (f.holds & INVERSION) ? rxn.getInversion(a[k], i) : 0;
               if (want_inv != back.getInversion(b[k], j))
                  return where + "inversion of atom " + std::to_string(i);
               // Compared only when the original had coordinates, with a tolerance of 0.001 per
               // axis for values rounded in the text.
               if ((f.holds & XYZ) && src.have_xyz)
               {
                  Vec3f &p = src.getAtomXyz(i);
                  Vec3f &q = dst.getAtomXyz(j);
                  if (std::fabs(p.x - q.x) > 1e-3f || std::fabs(p.y - q.y) > 1e-3f || std::fabs(p.z - q.z) > 1e-3f)
                     return where + "coordinates of atom " + std::to_string(i);
               }
            }
            for (int e = src.edgeBegin(); e != src.edgeEnd(); e = src.edgeNext(e))
            {
               const Edge &edge = src.getEdge(e);
               // Bonds are found by their mapped end atoms, since a reader may number bonds
               // differently. A missing bond should have been reported by compareMolecules
               // already.
               int g = dst.findEdgeIndex(mapping[edge.begin], mapping[edge.end]);
               int mark = rxn.getReactingCenter(a[k], e);
               // There are three cases: the mark unchanged, the mark as an index record reduces
               // it, or 0 where the format keeps no marks.
               int want = (f.holds & CENTRES) ? mark : (f.holds & STORED_CENTRES) ? CrfSaver::storedReactingCenter(mark) : 0;
               if (want != back.getReactingCenter(b[k], g))
                  return where + "reacting centre of bond " + std::to_string(e) + ": " + std::to_string(mark) +
                         " read as " + std::to_string(back.getReactingCenter(b[k], g));
            }
         }
      }
      return "";
   }

   // A reaction whose text may be refused because of a known exception of
   // the table: stereo the format cannot hold yet.
   bool knownRefusal(const Format &f, Reaction &rxn)
   {
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         Molecule &mol = rxn.getMolecule(s);
         if (!hasStereo(mol))
            continue;
         // The same two conditions decide in compareReactions when stereo is cleared, so a change
         // to one place belongs in the other too. One such molecule is enough to excuse the whole
         // reaction.
         if (!(f.holds & PLAIN_STEREO) && !mol.have_xyz)
            return true;
         if (!(f.holds & SPATIAL_STEREO) && isSpatial(mol))
            return true;
      }
      return false;
   }

   // The reaction as reaction SMILES, for the failure messages.
   std::string describe(Reaction &rxn)
   {
      // Used while reporting other failures, so a refusal by the SMILES writer turns into its
      // message and does not hide the first problem.
      try
      {
         return written([&](Output &out) {
            RSmilesSaver saver(out);
            saver.saveReaction(rxn);
         });
      }
      catch (Exception &e)
      {
         return e.message();
      }
   }

   // Has no state of its own; it exists to pass one row of the table to each test instance.
   class ReactionRoundTrip : public ::testing::TestWithParam<Format>
   {
   };

   TEST_P(ReactionRoundTrip, CorporaReadBackTheSame)
   {
      const Format &f = GetParam();
      const std::vector<CorpusMolecule> &mols = corpus();
      ASSERT_GT(mols.size(), 3000u);

      // reactions of one corpus file each, so that every file is met
      std::vector<std::string> files;
      // Runs parallel to files: pools[i] holds pointers into the static corpus for files[i].
      std::vector<std::vector<const CorpusMolecule *>> pools;
      for (const CorpusMolecule &m : mols)
      {
         if (files.empty() || files.back() != m.source)
         {
            files.push_back(m.source);
            pools.emplace_back();
         }
         pools.back().push_back(&m);
      }
      // Two drug-like files and four SD files. A missing or unreadable one shows up here.
      ASSERT_EQ(6u, files.size());

      // Each format starts from the same seed, and buildReaction draws from nothing else, so all
      // formats are tested on the same reactions.
      std::mt19937 rng(5901);
      int checked = 0, tolerated = 0;
      for (int round = 0; round < 240; round++)
      {
         // Takes the files in turn: 240 rounds over six files give each of them 40 reactions.
         size_t p = round % pools.size();
         Reaction rxn, back;
         buildReaction(rng, pools[p], rxn);
         SCOPED_TRACE(std::string(f.name) + ", round " + std::to_string(round) + " (" + files[p] + ")");
         std::string text;
         try
         {
            text = f.write(rxn);
         }
         catch (Exception &e)
         {
            // A refusal to write is a failure for every format; knownRefusal excuses readers only.
            ADD_FAILURE() << "write: " << e.message() << "\n" << describe(rxn);
            continue;
         }
         try
         {
            f.read(text, back);
         }
         catch (Exception &e)
         {
            // An excused reaction is counted but not compared. More than 150 of the 240 must still
            // be compared with no difference, so a reader that refuses most input cannot pass.
            if (knownRefusal(f, rxn))
            {
               tolerated++;
               continue;
            }
            ADD_FAILURE() << e.message() << "\n" << describe(rxn);
            continue;
         }
         std::string diff = compareReactions(f, rxn, back);
         EXPECT_EQ("", diff) << describe(rxn) << "\nread back as\n" << describe(back);
         if (diff.empty())
            checked++;
      }
      // every corpus file is met, and the known exceptions leave most reactions checked
      EXPECT_GT(checked, 150) << tolerated << " tolerated";
   }

   INSTANTIATE_TEST_SUITE_P(Formats, ReactionRoundTrip, ::testing::ValuesIn(FORMATS),
                            [](const ::testing::TestParamInfo<Format> &info) {
                               // GoogleTest allows only letters, digits and underscores in these
                               // names, so "Rxnfile V2000" becomes "Rxnfile_V2000". The cast is
                               // needed because isalnum is undefined for negative values.
                               std::string s;
                               for (const char *c = info.param.name; *c; c++)
                                  s += isalnum((unsigned char)*c) ? *c : '_';
                               return s;
                            });
} // namespace
