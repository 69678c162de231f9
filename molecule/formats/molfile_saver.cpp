/*
 * Writes a plain or query molecule as Molfile text in the V2000 or V3000 layout, and wraps a V2000
 * molecule with R-groups in an RG-file. Whole-file saves go through _saveMolecule, which chooses
 * the version, then prints the header and the connection table. In V2000, _writeCtab2000 numbers
 * atoms and bonds in _atom_mapping and _bond_mapping, and the R-group and attachment writers read
 * those numbers afterwards. A fragment's table refills both mappings, so one table and its
 * property lines must be finished before the next table starts. The wedge helpers judge the
 * drawing by its coordinates as rounded for print.
 */
#include "molecule/formats/molfile_saver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/auto_ptr.h"
#include "foundation/locale_guard.h"
#include "foundation/output.h"
#include "foundation/red_black.h"
#include "molecule/elements.h"
#include "molecule/formats/molecule_file_form.h"
#include "molecule/molecule.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_savers.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(MolfileSaver, "molfile saver")

namespace
{
// The text of a zero-terminated array, "" for an array without a buffer.
const char *textOf(const Array<char> &text)
{
   return text.size() > 0 ? text.data() : "";
}

// The reader's element lookup for the V2000 symbol field: letters up to the
// first blank, compared without regard to case.
bool symbolFieldIsElement(const char *label)
{
   char buf[4];
   int len = 0;
   for (; label[len] != 0 && label[len] != ' '; len++)
   {
      char c = label[len];
      // Stopping at a fourth letter also keeps the closing zero inside buf: three letters fill
      // indices 0 to 2 and the zero takes index 3.
      if (len >= 3 || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
         return false;
      // The case is normalised before the lookup, so "cL" and "CL" both become "Cl" and count as
      // chlorine.
      if (len == 0)
         buf[len] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
      else
         buf[len] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
   }
   buf[len] = 0;
   return len > 0 && Element::fromString2(buf) > 0;
}

// Whether the V2000 reader takes the three-character symbol field back as a
// pseudo-atom with exactly this label; otherwise the label goes into an
// alias line.
bool labelFitsSymbolField(const char *label)
{
   int len = (int)strlen(label);
   if (len < 1 || len > 3)
      return false;
   for (int i = 0; i < len; i++)
      if (label[i] == ' ' || label[i] == '\t' || label[i] == '\n' || label[i] == '\r')
         return false;
   static const char *const reserved[] = {"A", "D", "T", "L", "Q", "R", "X"};
   // These words have a meaning of their own in the symbol field, for instance "D" for deuterium
   // or "L" for an atom list, so a pseudo-atom with such a name has to go through the alias line.
   for (const char *word : reserved)
      if (strcmp(label, word) == 0)
         return false;
   if (strncmp(label, "R#", 2) == 0)
      return false;
   // A pseudo-atom labelled "Cl" would come back as chlorine, so it is refused here, while a short
   // label such as "Pol" names no element and passes.
   return !symbolFieldIsElement(label);
}

// Whether the alias line reads back as this label: the reader takes the
// whole line, strips enclosing quotes and refuses an empty label.
bool labelFitsAliasLine(const char *label)
{
   int len = (int)strlen(label);
   if (len == 0 || strchr(label, '\n') != nullptr || strchr(label, '\r') != nullptr)
      return false;
   // The length test lets a label that is one lone quote through, since it encloses nothing. A
   // label such as 'x' with both quotes would come back as x.
   return !(len >= 2 && label[0] == '\'' && label[len - 1] == '\'');
}

// The width in "%10.4f" is a minimum, so a longer number spills over and shifts the columns after
// it. 12345.5 prints as "12345.5000", exactly ten characters, and fits; -12345.5 needs eleven and
// does not.
bool fitsField10(float value)
{
   char buf[64];
   int n = snprintf(buf, sizeof(buf), "%10.4f", value);
   return n > 0 && n <= 10;
}

// Turns tiny values into plain zero so that noise such as -0.000004 prints as "0.0000" and not
// "-0.0000". The width check and the atom block both apply it, so they judge and print the same
// number.
float zeroSmall(float value)
{
   return fabsf(value) < 1e-5f ? 0.f : value;
}

using OrderMap = RedBlackMap<int, int>;

// With skip_date the fields stay zero and the output no longer depends on the clock. Callers print
// tm_mon + 1, so the stamp then reads 0100000000.
void readClock(bool skip_date, struct tm &out)
{
   memset(&out, 0, sizeof(out));
   if (skip_date)
      return;
   time_t now = time(nullptr);
   localtime_r(&now, &out);
}
} // namespace

// The saver keeps a reference to the output, which must outlive it. The reaction arrays are
// optional: a null pointer makes _reactionValue give 0 for that column.
MolfileSaver::MolfileSaver(Output &output)
    : mode(MODE_AUTO), no_chiral(false), keep_bond_orders(false), skip_date(false), reaction_atom_mapping(nullptr),
      reaction_atom_inversion(nullptr), reaction_atom_exact_change(nullptr), reaction_bond_reacting_center(nullptr),
      _output(output), _v2000(true), TAVREL_POOL_MEMBER_INIT(_atom_mapping), TAVREL_POOL_MEMBER_INIT(_bond_mapping)
{
}

MolfileSaver::~MolfileSaver()
{
}

void MolfileSaver::saveMolecule(Molecule &mol)
{
   _saveMolecule(mol, false);
}

void MolfileSaver::saveQueryMolecule(QueryMolecule &mol)
{
   _saveMolecule(mol, true);
}

void MolfileSaver::saveBaseMolecule(BaseMolecule &mol)
{
   _saveMolecule(mol, mol.isQueryMolecule());
}

// Writes the bare V3000 table: the header and the closing "M  END" that _saveMolecule puts around
// the same _writeCtab call are left to the caller. As this is not a whole file, stereocentres may
// not be taken from 3D coordinates.
void MolfileSaver::saveCtab3000(Molecule &mol)
{
   _centres_from_xyz = false;
   _writeCtab(_output, mol, false);
}

void MolfileSaver::saveQueryCtab3000(QueryMolecule &mol)
{
   _centres_from_xyz = false;
   _writeCtab(_output, mol, true);
}

// The result is indexed by internal atom index, and its last entry, read through top(), is 1 when
// the molecule has coordinates. The decimals argument must match the precision at which the caller
// prints them: 4 for the V2000 atom block.
void MolfileSaver::markWedgeCarriers(BaseMolecule &mol, Array<char> &carriers, int decimals)
{
   // a wedge says something only from a stereocentre or an allene end, and
   // only in a drawing: the reader refuses any other
   // one entry per atom, and a last one that tells whether there is a
   // drawing at all
   carriers.clear_resize(mol.vertexEnd() + 1);
   carriers.zerofill();
   if (!BaseMolecule::hasCoord(mol))
      return;
   carriers.top() = 1;
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      if (mol.stereocenters.getType(a) != 0)
      {
         // the reader wants every bond of a wedged centre drawn
         bool drawn = true;
         const Vertex &vertex = mol.getVertex(a);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            Vec3f d;
            d.diff(mol.getAtomXyz(vertex.neiVertex(j)), mol.getAtomXyz(a));
            // normalize() fails on a zero vector, that is, when a neighbour lies exactly on the
            // centre. One such bond is enough to take the wedge right from the centre.
            if (!d.normalize())
               drawn = false;
         }
         carriers[a] = drawn ? 1 : 0;
      }
      if (mol.allene_stereo.isCenter(a))
      {
         int left, right, subst[4], parity;
         mol.allene_stereo.getByAtomIdx(a, left, right, subst, parity);
         // The wedges of an allene sit on the bonds at its two ends and not on the central atom,
         // so the ends get the mark.
         carriers[left] = carriers[right] = 1;
      }
   }
   _dropCentresLostInPrint(mol, carriers, decimals);
}

// Works on a copy whose coordinates went through text, and rebuilds the stereocentres there from
// the wedges. With 4 decimals, atoms at x = 1.00001 and x = 1.00003 both print as 1.0000, so a
// bond between them can vanish and its centre with it.
void MolfileSaver::_dropCentresLostInPrint(BaseMolecule &mol, Array<char> &carriers, int decimals)
{
   // the reader sees the coordinates as printed: a centre whose wedges it
   // would refuse there (bonds that come out too close) gets none
   bool wedges = false;
   // Copying and rebuilding pay off only if some bond with a direction starts at a stereocentre;
   // without one there is nothing to drop.
   for (int b = mol.edgeBegin(); b != mol.edgeEnd() && !wedges; b = mol.edgeNext(b))
      wedges = mol.getBondDirection(b) != 0 && mol.stereocenters.getType(mol.getEdge(b).begin) != 0;
   if (!wedges)
      return;

   AutoPtr<BaseMolecule> printed(mol.neu());
   TAVREL_POOL_LOCAL(Array<int>, mapping);
   // The clone numbers its atoms itself, so an atom a of mol must be looked up there as
   // mapping[a].
   printed->clone(mol, nullptr, &mapping, 0);
   _printCoordinates(mol, printed.ref(), mapping, decimals);
   TAVREL_POOL_LOCAL(Array<int>, sensible);
   sensible.clear_resize(printed->edgeEnd());
   sensible.zerofill();
   printed->stereocenters.clear();
   printed->stereocenters.buildFromBonds(true, sensible.data());
   // Just the marks of stereocentres are withdrawn. An allene end that is no stereocentre itself
   // keeps its mark, whatever the rebuild found.
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      if (carriers[a] && mol.stereocenters.getType(a) != 0 && printed->stereocenters.getType(mapping[a]) == 0)
         carriers[a] = 0;
}

// Gives the direction that may go into the file, 0 for none. A direction belongs to the bond's
// begin atom, the narrow end of a wedge, so that atom's mark decides. The carriers array must come
// from markWedgeCarriers for the same molecule.
int MolfileSaver::writtenDirection(BaseMolecule &mol, int bond, const Array<char> &carriers)
{
   int dir = mol.getBondDirection(bond);
   const Edge &edge = mol.getEdge(bond);
   if ((dir == BaseMolecule::BOND_DIR_UP || dir == BaseMolecule::BOND_DIR_DOWN) && !carriers[edge.begin])
      return 0;
   if (dir == BaseMolecule::BOND_DIR_EITHER && !carriers[edge.begin])
   {
      // "either" also serves a double bond that could be cis or trans, on
      // the bond or beside it
      if (!carriers.top())
         return 0;
      if (MoleculeCisTrans::isGeomStereoBond(mol, bond, nullptr, true))
         return dir;
      // The wavy bond may start at one end of a stereo double bond instead of being that bond, so
      // the other bonds of the begin atom are tried too.
      const Vertex &vertex = mol.getVertex(edge.begin);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         if (MoleculeCisTrans::isGeomStereoBond(mol, vertex.neiEdge(j), nullptr, true))
            return dir;
      return 0;
   }
   return dir;
}

// Sets stated[a] to 1 for atoms that a reader will recognise as stereocentres from the written
// table: first by the directions that survive writtenDirection, or, if there are none, by the 3D
// coordinates. Both routes use coordinates rounded to six decimals.
void MolfileSaver::_markStatedStereocenters(BaseMolecule &mol, Array<char> &stated)
{
   TAVREL_POOL_LOCAL(Array<char>, carriers);
   markWedgeCarriers(mol, carriers, 6);
   stated.clear_resize(mol.vertexEnd());
   stated.zerofill();
   bool directions = false;
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
   {
      if (writtenDirection(mol, b, carriers) == 0)
         continue;
      directions = true;
      stated[mol.getEdge(b).begin] = 1;
   }
   // the reader takes centres from coordinates only for a whole file of a
   // plain 3D molecule without any wedge
   if (!directions && _centres_from_xyz && !mol.isQueryMolecule() && BaseMolecule::hasZCoord(mol))
   {
      // and it refuses a group that names an atom its coordinates (as
      // printed) do not make a centre: only those are stated
      AutoPtr<BaseMolecule> printed(mol.neu());
      TAVREL_POOL_LOCAL(Array<int>, mapping);
      printed->clone(mol, nullptr, &mapping, 0);
      _printCoordinates(mol, printed.ref(), mapping, 6);
      try
      {
         printed->stereocenters.clear();
         printed->stereocenters.buildFrom3dCoordinates();
      }
      catch (Exception &)
      {
         // Coordinates that can't be turned into centres leave stated all zero, which is still
         // true at this point because no direction was found.
         return;
      }
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         stated[a] = printed->stereocenters.getType(mapping[a]) != 0 ? 1 : 0;
   }
}

// Sends each coordinate through text and back, so the copy holds the float a reader would get:
// 1.23456 with 4 decimals becomes 1.2346. The buffer has room for the largest float, whose 39
// digits, sign, point and six decimals need 47 characters.
void MolfileSaver::_printCoordinates(BaseMolecule &mol, BaseMolecule &printed, const Array<int> &mapping,
                                     int decimals)
{
   char text[64];
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      const Vec3f &xyz = mol.getAtomXyz(a);
      float v[3] = {xyz.x, xyz.y, xyz.z};
      for (float &c : v)
      {
         snprintf(text, sizeof(text), "%.*f", decimals, c);
         c = strtof(text, nullptr);
      }
      printed.setAtomXyz(mapping[a], v[0], v[1], v[2]);
   }
}

// The index is the internal atom or bond index, not the number written to the file, so a supplied
// array must cover the indices of the molecule being written.
int MolfileSaver::_reactionValue(const Array<int> *values, int index)
{
   return values == nullptr ? 0 : (*values)[index];
}

// Returns the first reason why one table does not fit V2000, or null if it fits. The limit of 999
// comes from the three-digit columns that hold counts and atom numbers; one more digit would run
// into the next column.
const char *MolfileSaver::_v2000TableObstacle(BaseMolecule &mol, bool query)
{
   if (mol.vertexCount() > 999)
      return "more than 999 atoms";
   if (mol.edgeCount() > 999)
      return "more than 999 bonds";
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      int charge = mol.getAtomCharge(i);
      // a query atom without a fixed charge has none to lose
      if (!(query && charge == -100) && (charge < -15 || charge > 15))
         return "charge outside -15..15";
      const Vec3f &xyz = mol.getAtomXyz(i);
      if (!fitsField10(zeroSmall(xyz.x)) || !fitsField10(zeroSmall(xyz.y)) || !fitsField10(zeroSmall(xyz.z)))
         return "coordinate wider than the atom block's fields";
   }
   return nullptr;
}

// Fragments of R-groups are written as V2000 tables of their own, so one that doesn't fit rules
// out V2000 for the whole file. R-groups are numbered from 1.
const char *MolfileSaver::_v2000Obstacle(BaseMolecule &mol, bool query)
{
   const char *reason = _v2000TableObstacle(mol, query);
   if (reason != nullptr)
      return reason;
   for (int n = 1; n <= mol.rgroups.getRGroupCount(); n++)
   {
      PtrPool<BaseMolecule> &frags = mol.rgroups.getRGroup(n).fragments;
      for (int j = frags.begin(); j != frags.end(); j = frags.next(j))
      {
         reason = _v2000TableObstacle(*frags[j], query);
         if (reason != nullptr)
            return reason;
      }
   }
   return nullptr;
}

// A forced V2000 fails with an error before anything is written, since the choice is made ahead of
// the header. In automatic mode the same obstacle just leads to V3000.
bool MolfileSaver::_chooseV2000(BaseMolecule &mol, bool query)
{
   if (mode == MODE_2000)
   {
      const char *reason = _v2000Obstacle(mol, query);
      if (reason != nullptr)
         throw Error("can not save as V2000: %s", reason);
      return true;
   }
   if (mode == MODE_3000)
      return false;

   // Highlighting and a mixture of stereo group kinds need V3000, so automatic mode moves to it
   // even when the table would fit V2000. A forced V2000 is not held back by these two.
   if (mol.hasHighlighting())
      return false;
   if (!mol.stereocenters.haveAllAbsAny() && !mol.stereocenters.haveAllAndAny())
      return false;
   return _v2000Obstacle(mol, query) == nullptr;
}

// The locale guard lives for the whole call because printf and strtof follow the numeric locale,
// and a decimal comma would spoil the number fields. The version must be chosen before the first
// line goes out, as it decides whether the RG-file wrapper opens the output.
void MolfileSaver::_saveMolecule(BaseMolecule &mol, bool query)
{
   LocaleGuard locale;

   _centres_from_xyz = true;
   _v2000 = _chooseV2000(mol, query);
   bool rg2000 = _v2000 && mol.rgroups.getRGroupCount() > 0;
   Output &out = _output;

   if (rg2000)
   {
      struct tm lt;
      readClock(skip_date, lt);
      out.printfCR("$MDL  REV  1 %02d%02d%02d%02d%02d", lt.tm_mon + 1, lt.tm_mday, lt.tm_year % 100, lt.tm_hour,
                    lt.tm_min);
      out.writeStringCR("$MOL");
      out.writeStringCR("$HDR");
   }

   _writeHeader(mol, out, BaseMolecule::hasZCoord(mol));

   if (rg2000)
   {
      out.writeStringCR("$END HDR");
      out.writeStringCR("$CTAB");
   }

   if (_v2000)
   {
      // The order matters: _writeCtab2000 fills _atom_mapping, and the two calls after it turn
      // internal indices into file numbers through it.
      _writeCtabHeader2000(out, mol);
      _writeCtab2000(out, mol, query);
      _writeRGroupIndices2000(out, mol);
      _writeAttachmentValues2000(out, mol);
   }
   else
   {
      _writeCtabHeader(out);
      _writeCtab(out, mol, query);
   }

   if (!rg2000)
   {
      out.writeStringCR("M  END");
      return;
   }

   int count = mol.rgroups.getRGroupCount();
   for (int n = 1; n <= count; n++)
   {
      RGroup &rgroup = mol.rgroups.getRGroup(n);
      if (rgroup.fragments.size() == 0)
         continue;
      // The logic lines belong to the root table and thus stand before its "M  END". Groups
      // without fragments are skipped here and again below, so the numbers named in "LOG" lines
      // match the "$RGP" blocks that follow.
      out.printf("M  LOG  1 %3d %3d %3d  ", n, rgroup.if_then, rgroup.rest_h);

      TAVREL_POOL_LOCAL(Array<char>, occurrence);
      ArrayOutput occ_out(occurrence);
      _writeOccurrenceRanges(occ_out, rgroup.occurrence);
      // The range text is right-aligned to at least three characters, which is why it is collected
      // in an array first: ">0" is printed as " >0", while a longer list is printed in full.
      for (int k = occurrence.size(); k < 3; k++)
         out.writeChar(' ');
      out.writeArray(occurrence);
      out.writeCR();
   }
   out.writeStringCR("M  END");
   out.writeStringCR("$END CTAB");

   for (int n = 1; n <= count; n++)
   {
      RGroup &rgroup = mol.rgroups.getRGroup(n);
      if (rgroup.fragments.size() == 0)
         continue;
      out.writeStringCR("$RGP");
      out.printfCR("%4d", n);
      for (int j = rgroup.fragments.begin(); j != rgroup.fragments.end(); j = rgroup.fragments.next(j))
      {
         BaseMolecule &fragment = *rgroup.fragments[j];
         out.writeStringCR("$CTAB");
         // From here on the mappings describe this fragment and no longer the root, whose property
         // lines are already out.
         _writeCtabHeader2000(out, fragment);
         _writeCtab2000(out, fragment, query);
         _writeRGroupIndices2000(out, fragment);
         _writeAttachmentValues2000(out, fragment);
         out.writeStringCR("M  END");
         out.writeStringCR("$END CTAB");
      }
      out.writeStringCR("$END RGP");
   }
   out.writeStringCR("$END MOL");
}

void MolfileSaver::writeNameLine(Output &out, const Array<char> &name)
{
   // the name is one line of the header: a line break in it would end the
   // header early
   for (int i = 0; i < name.size() && name[i] != 0; i++)
      out.writeChar(name[i] == '\n' || name[i] == '\r' ? ' ' : name[i]);
   out.writeCR();
}

// The header has exactly three lines: name, stamp and an empty comment line. The text before the
// stamp takes ten columns and the date and time ten more, which puts "2D" or "3D" in columns 21
// and 22, where the format expects it.
void MolfileSaver::_writeHeader(BaseMolecule &mol, Output &out, bool zcoord)
{
   struct tm lt;
   readClock(skip_date, lt);

   writeNameLine(out, mol.name);
   out.printfCR("  -TAVREL-%02d%02d%02d%02d%02d%s", lt.tm_mon + 1, lt.tm_mday, lt.tm_year % 100, lt.tm_hour,
                lt.tm_min, zcoord ? "3D" : "2D");
   out.writeCR();
}

// Each int packs a range, lower bound in the high 16 bits and upper bound in the low 16, with
// 0xFFFF as "no upper limit". So 0x0001FFFF gives ">0", 0x00020002 gives "2", 0x00000003 gives
// "<4" and 0x00010003 gives "1-3". Several ranges are joined by commas.
void MolfileSaver::_writeOccurrenceRanges(Output &out, const Array<int> &ranges)
{
   for (int i = 0; i < ranges.size(); i++)
   {
      if (i > 0)
         out.writeChar(',');
      // The mask after the shift removes the sign bits that a negative int would drag in from the
      // left.
      int lower = (ranges[i] >> 16) & 0xFFFF;
      int upper = ranges[i] & 0xFFFF;

      if (upper == 0xFFFF && lower == 0)
         // ">-1" would read back as 2 upwards; the reader takes a closed range
         out.printf("0-%d", upper);
      else if (upper == 0xFFFF)
         out.printf(">%d", lower - 1);
      else if (upper == lower)
         out.printf("%d", lower);
      else if (lower == 0)
         out.printf("<%d", upper + 1);
      else
         out.printf("%d-%d", lower, upper);
   }
}

// Gives the parity column of the atom block: 0 for no stereocentre, 3 for an undefined one, 1 or 2
// for the two arrangements. Parity is judged by the order of the neighbours' numbers, with a
// hydrogen counted as the highest.
int MolfileSaver::_getStereocenterParity(BaseMolecule &mol, int atom)
{
   int type = mol.stereocenters.getType(atom);
   if (type == 0)
      return 0;
   if (type == MoleculeStereocenters::STEREO_TYPE_ANY)
      return 3;

   int pyramid[4];
   memcpy(pyramid, mol.stereocenters.getPyramid(atom), sizeof(pyramid));

   // A fourth entry of -1 means that just three neighbours are drawn. The missing one gets
   // vertexEnd(), which is above every real index and so ranks last.
   if (pyramid[3] == -1)
   {
      if (mol.isQueryMolecule() && mol.getAtomNumber(atom) == -1)
         return 0;
      pyramid[3] = mol.vertexEnd();
   }
   else
   {
      // A drawn plain hydrogen is ranked last as well, whatever its own index, so drawing it or
      // leaving it out gives the same parity. Deuterium and tritium keep their index and rank like
      // other atoms.
      for (int k = 0; k < 4; k++)
      {
         int nei = pyramid[k];
         if (mol.getAtomNumber(nei) != 1)
            continue;
         bool plain = mol.getAtomIsotope(nei) == 0;
         // A query hydrogen may report a non-zero isotope simply because it states none; it is
         // plain unless it really carries an isotope constraint.
         if (!plain && mol.isQueryMolecule())
            plain = !mol.asQueryMolecule().getAtom(nei).hasConstraint(QueryMolecule::ATOM_ISOTOPE);
         if (plain)
         {
            pyramid[k] = mol.vertexEnd();
            break;
         }
      }
   }
   return MoleculeStereocenters::isPyramidMappingRigid(pyramid) ? 1 : 2;
}

// --- V2000 ------------------------------------------------------------------

void MolfileSaver::_writeCtabHeader2000(Output &out, BaseMolecule &mol)
{
   // The chiral flag goes into the fifth field and can be suppressed with no_chiral. The fixed 999
   // in the last field is the customary count of property lines, not the real one.
   int chiral = (!no_chiral && mol.isChrial()) ? 1 : 0;
   out.printfCR("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d V2000", mol.vertexCount(), mol.edgeCount(), 0, 0, chiral, 0, 0, 0,
                0, 0, 999);
}

// Works in three passes: atoms, bonds, then property lines. The atom pass also collects the atoms
// that need a property line, since those lines may start only after the bond block. It can be
// called for the root molecule or a fragment, and overwrites both mappings each time.
void MolfileSaver::_writeCtab2000(Output &out, BaseMolecule &mol, bool query)
{
   QueryMolecule *qmol = query ? &mol.asQueryMolecule() : nullptr;

   TAVREL_POOL_LOCAL(Array<char>, wedge_carriers);
   markWedgeCarriers(mol, wedge_carriers, 4);
   TAVREL_POOL_LOCAL(Array<int>, charges);
   TAVREL_POOL_LOCAL(Array<int[2]>, radicals);
   TAVREL_POOL_LOCAL(Array<int>, isotopes);
   TAVREL_POOL_LOCAL(Array<int>, pseudoatoms);
   TAVREL_POOL_LOCAL(Array<int>, atom_lists);
   TAVREL_POOL_LOCAL(Array<int>, unsaturated);
   TAVREL_POOL_LOCAL(Array<int[2]>, ring_bonds);
   TAVREL_POOL_LOCAL(Array<int>, sgroup_ids);
   TAVREL_POOL_LOCAL(Array<int>, sgroup_types);
   TAVREL_POOL_LOCAL(Array<int>, inv_mapping_ru);
   TAVREL_POOL_LOCAL(Array<int>, list);
   TAVREL_POOL_LOCAL(Array<int>, list_0);
   TAVREL_POOL_LOCAL(Array<char>, description);

   charges.clear();
   radicals.clear();
   isotopes.clear();
   pseudoatoms.clear();
   atom_lists.clear();
   unsaturated.clear();
   ring_bonds.clear();
   sgroup_ids.clear();
   sgroup_types.clear();
   inv_mapping_ru.clear();

   // The mappings are sized by the end index, not by the count, because internal indices may have
   // gaps. Atoms 0, 2 and 5 are written as 1, 2 and 3.
   _atom_mapping.clear_resize(mol.vertexEnd());
   _bond_mapping.clear_resize(mol.edgeEnd());

   // a molecule file carries plain bond orders and no query fields
   MoleculeFileForm form;
   if (qmol == nullptr)
      form.build(mol.asMolecule(), keep_bond_orders);

   int n = 1;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i), n++)
   {
      _atom_mapping[i] = n;

      int number = mol.getAtomNumber(i);
      int isotope = mol.getAtomIsotope(i);
      int charge = mol.getAtomCharge(i);
      // The label has no closing zero: it is three characters padded with blanks and printed one
      // by one, so symbols are copied in without their terminator.
      char label[3] = {' ', ' ', ' '};
      bool rsite = mol.isRSite(i);
      bool pseudo = mol.isPseudoAtom(i);

      if (rsite)
      {
         label[0] = 'R';
         label[1] = '#';
      }
      else if (pseudo)
      {
         const char *text = mol.getPseudoAtom(i);
         if (labelFitsSymbolField(text))
            memcpy(label, text, strlen(text));
         else if (!labelFitsAliasLine(text))
            throw Error("can not save pseudo-atom '%s': the label would read back as another atom", text);
         else
         {
            // The symbol field gets a neutral "A", and the real label follows in an alias line
            // after the bond block.
            label[0] = 'A';
            pseudoatoms.push(i);
         }
      }
      else if (number == -1)
      {
         if (qmol == nullptr)
            throw Error("internal: atom number = -1, but qmol == 0");
         // Halogen, "not C or H" and the two list kinds have symbols of their own. A list gets "L"
         // here and its elements later; other kinds are written as "A".
         int kind = QueryMolecule::parseQueryAtom(*qmol, i, list);
         if (kind == QueryMolecule::QUERY_ATOM_HALOGEN)
            label[0] = 'X';
         else if (kind == QueryMolecule::QUERY_ATOM_NOT_C_OR_H)
            label[0] = 'Q';
         else if (kind == QueryMolecule::QUERY_ATOM_LIST || kind == QueryMolecule::QUERY_ATOM_NOT_LIST)
         {
            label[0] = 'L';
            atom_lists.push(i);
         }
         else
            label[0] = 'A';
      }
      else if (number == 1 && isotope == 2)
         label[0] = 'D';
      else if (number == 1 && isotope == 3)
         label[0] = 'T';
      else
      {
         // Hydrogen isotopes 2 and 3 were handled above by the symbols "D" and "T", which already
         // state the mass, so they don't join the isotope list.
         const char *symbol = Element::toString(number);
         memcpy(label, symbol, strlen(symbol));
         if (isotope > 0)
            isotopes.push(i);
      }

      int radical = 0;
      if (!rsite && !pseudo)
         radical = mol.getAtomRadical_NoThrow(i, 0);
      // Values outside 1 to 3 have no code in a "RAD" line and are left out, which includes the
      // default 0.
      if (radical >= 1 && radical <= 3)
      {
         int(&entry)[2] = radicals.push();
         entry[0] = i;
         entry[1] = radical;
      }

      int aam = _reactionValue(reaction_atom_mapping, i);
      int inversion = _reactionValue(reaction_atom_inversion, i);
      int exact_change = _reactionValue(reaction_atom_exact_change, i);

      int valence = 0;
      if (!rsite && !pseudo)
      {
         // In the valence column 0 means "not stated", so a real valence of zero is written as 15.
         // A stated valence of 4 is written as 4, and a negative value leaves the column at 0.
         int explicit_valence = qmol != nullptr ? mol.getExplicitValence(i) : form.statedValence(i);
         if (explicit_valence >= 1 && explicit_valence <= 14)
            valence = explicit_valence;
         else if (explicit_valence == 0)
            valence = 15;
      }

      // The range test also leaves out the -100 of a query atom without a fixed charge. The charge
      // column of the atom line stays 0, and the value goes into a "CHG" line.
      if (charge != 0 && charge >= -15 && charge <= 15)
         charges.push(i);

      if (qmol != nullptr)
      {
         int value;
         if (qmol->getAtom(i).sureValue(QueryMolecule::ATOM_UNSATURATED, value))
            unsaturated.push(i);
         if (_getRingBondCountFlagValue(*qmol, i, value))
         {
            int(&entry)[2] = ring_bonds.push();
            entry[0] = i;
            entry[1] = value;
         }
      }

      int parity = _getStereocenterParity(mol, i);
      // The column stores the hydrogen count plus one, as 0 there means "not stated": one hydrogen
      // is written as 2. A plain molecule states it just for atoms that keep an aromatic bond,
      // where the bond orders alone don't settle the count.
      int hcount = 0;
      if (qmol != nullptr || form.keepsAromaticBond(i))
         hcount = MoleculeSavers::getHCount(mol, i, number, charge) + 1;

      const Vec3f &xyz = mol.getAtomXyz(i);
      out.printfCR("%10.4f%10.4f%10.4f %c%c%c%2d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d", zeroSmall(xyz.x), zeroSmall(xyz.y),
                   zeroSmall(xyz.z), label[0], label[1], label[2], 0, 0, parity, hcount, 0, valence, 0, 0, 0, aam,
                   inversion, exact_change);
   }

   int m = 1;
   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i), m++)
   {
      _bond_mapping[i] = m;
      const Edge &edge = mol.getEdge(i);

      int type = qmol != nullptr ? mol.getBondOrder(i) : form.bondOrder(i);
      // A negative order marks a query bond without a fixed order. The four kinds below have codes
      // 5 to 8; another kind can't be written and raises an error with the bond's description.
      if (type < 0 && qmol != nullptr)
      {
         int kind = QueryMolecule::getQueryBondType(qmol->getBond(i));
         if (kind == QueryMolecule::QUERY_BOND_SINGLE_OR_DOUBLE)
            type = 5;
         else if (kind == QueryMolecule::QUERY_BOND_SINGLE_OR_AROMATIC)
            type = 6;
         else if (kind == QueryMolecule::QUERY_BOND_DOUBLE_OR_AROMATIC)
            type = 7;
         else if (kind == QueryMolecule::QUERY_BOND_ANY)
            type = 8;
         else
         {
            mol.getBondDescription(i, description);
            throw Error("unrepresentable query bond: %s", textOf(description));
         }
      }

      // The codes are those of V2000: 1 up, 6 down, 4 either, and 3 for a double bond with unknown
      // cis or trans form. Code 3 is left out if a wavy bond at one of its ends already says so.
      int stereo = 0;
      int dir = writtenDirection(mol, i, wedge_carriers);
      if (dir == BaseMolecule::BOND_DIR_UP)
         stereo = 1;
      else if (dir == BaseMolecule::BOND_DIR_DOWN)
         stereo = 6;
      else if (dir == BaseMolecule::BOND_DIR_EITHER)
         stereo = 4;
      else if (mol.cis_trans.isIgnored(i) && !_hasNeighborEitherBond(mol, i))
         stereo = 3;

      int topology = 0;
      if (qmol != nullptr)
      {
         int value;
         if (qmol->getBond(i).sureValue(QueryMolecule::BOND_TOPOLOGY, value) && (value == 1 || value == 2))
            topology = value;
      }

      int center = _reactionValue(reaction_bond_reacting_center, i);
      // The begin atom is written first because a wedge is read as starting from the first atom of
      // the line; swapping the two would move it to the other end.
      out.printfCR("%3d%3d%3d%3d%3d%3d%3d", _atom_mapping[edge.begin], _atom_mapping[edge.end], type, stereo, 0, topology,
                   center);
   }

   // A property line holds at most eight entries, so longer lists are split: ten charges give one
   // line with 8 and one with 2. The lists below are split in the same way.
   for (int start = 0; start < charges.size(); start += 8)
   {
      int count = charges.size() - start < 8 ? charges.size() - start : 8;
      out.printf("M  CHG%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", _atom_mapping[charges[k]], mol.getAtomCharge(charges[k]));
      out.writeCR();
   }
   for (int start = 0; start < radicals.size(); start += 8)
   {
      int count = radicals.size() - start < 8 ? radicals.size() - start : 8;
      out.printf("M  RAD%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", _atom_mapping[radicals[k][0]], radicals[k][1]);
      out.writeCR();
   }
   for (int start = 0; start < isotopes.size(); start += 8)
   {
      int count = isotopes.size() - start < 8 ? isotopes.size() - start : 8;
      out.printf("M  ISO%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", _atom_mapping[isotopes[k]], mol.getAtomIsotope(isotopes[k]));
      out.writeCR();
   }
   for (int start = 0; start < unsaturated.size(); start += 8)
   {
      int count = unsaturated.size() - start < 8 ? unsaturated.size() - start : 8;
      out.printf("M  UNS%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", _atom_mapping[unsaturated[k]], 1);
      out.writeCR();
   }
   for (int start = 0; start < ring_bonds.size(); start += 8)
   {
      int count = ring_bonds.size() - start < 8 ? ring_bonds.size() - start : 8;
      out.printf("M  RBC%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", _atom_mapping[ring_bonds[k][0]], ring_bonds[k][1]);
      out.writeCR();
   }

   for (int k = 0; k < atom_lists.size(); k++)
   {
      int atom = atom_lists[k];
      // The query atom is parsed again because the atom pass reused one list for every query atom
      // and kept no elements.
      int kind = QueryMolecule::parseQueryAtom(*qmol, atom, list_0);
      if (kind != QueryMolecule::QUERY_ATOM_LIST && kind != QueryMolecule::QUERY_ATOM_NOT_LIST)
         throw Error("internal: atom list not recognized");
      if (list_0.size() < 1)
         throw Error("internal: atom list size is zero");
      out.printf("M  ALS %3d%3d %c ", _atom_mapping[atom], list_0.size(),
                 kind == QueryMolecule::QUERY_ATOM_NOT_LIST ? 'T' : 'F');
      for (int j = 0; j < list_0.size(); j++)
      {
         // Each symbol takes four columns, padded with blanks, so N and O come out as "N   O   ".
         const char *symbol = Element::toString(list_0[j]);
         out.printf("%c%c  ", symbol[0], symbol[1] != 0 ? symbol[1] : ' ');
      }
      out.writeCR();
   }

   for (int k = 0; k < pseudoatoms.size(); k++)
   {
      out.printfCR("A  %3d", _atom_mapping[pseudoatoms[k]]);
      out.writeStringCR(mol.getPseudoAtom(pseudoatoms[k]));
   }

   // The position in sgroup_ids plus one is the group's number in the lines that follow, so this
   // order of kinds fixes the numbering. The parallel sgroup_types tells which pool an id belongs
   // to.
   for (int j = mol.superatoms.begin(); j != mol.superatoms.end(); j = mol.superatoms.next(j))
   {
      sgroup_ids.push(j);
      sgroup_types.push(_SGROUP_TYPE_SUP);
   }
   for (int j = mol.data_sgroups.begin(); j != mol.data_sgroups.end(); j = mol.data_sgroups.next(j))
   {
      sgroup_ids.push(j);
      sgroup_types.push(_SGROUP_TYPE_DAT);
   }
   inv_mapping_ru.clear_resize(mol.repeating_units.end());
   for (int j = mol.repeating_units.begin(); j != mol.repeating_units.end(); j = mol.repeating_units.next(j))
   {
      // Remembers the zero-based position of each repeating unit, because the "SCN" lines are
      // written from that pool and not from the common list.
      inv_mapping_ru[j] = sgroup_ids.size();
      sgroup_ids.push(j);
      sgroup_types.push(_SGROUP_TYPE_SRU);
   }
   for (int j = mol.multiple_groups.begin(); j != mol.multiple_groups.end(); j = mol.multiple_groups.next(j))
   {
      sgroup_ids.push(j);
      sgroup_types.push(_SGROUP_TYPE_MUL);
   }
   for (int j = mol.generic_sgroups.begin(); j != mol.generic_sgroups.end(); j = mol.generic_sgroups.next(j))
   {
      sgroup_ids.push(j);
      sgroup_types.push(_SGROUP_TYPE_GEN);
   }

   if (sgroup_ids.size() == 0)
      return;

   // The names are looked up by type constant, so their order here must follow the constants; the
   // first entry just fills index 0. The range check below keeps a bad type from reading past the
   // table.
   static const char *const kind_names[] = {"", "SUP", "DAT", "SRU", "MUL", "GEN"};
   int total = sgroup_ids.size();

   for (int start = 0; start < total; start += 8)
   {
      int count = total - start < 8 ? total - start : 8;
      out.printf("M  STY%3d", count);
      for (int k = start; k < start + count; k++)
      {
         if (sgroup_types[k] < _SGROUP_TYPE_SUP || sgroup_types[k] > _SGROUP_TYPE_GEN)
            throw Error("internal: bad sgroup type");
         out.printf(" %3d %s", k + 1, kind_names[sgroup_types[k]]);
      }
      out.writeCR();
   }
   for (int start = 0; start < total; start += 8)
   {
      int count = total - start < 8 ? total - start : 8;
      out.printf("M  SLB%3d", count);
      for (int k = start; k < start + count; k++)
         out.printf(" %3d %3d", k + 1, k + 1);
      out.writeCR();
   }

   int ru_count = mol.repeating_units.size();
   int ru_written = 0;
   for (int j = mol.repeating_units.begin(); j != mol.repeating_units.end(); j = mol.repeating_units.next(j))
   {
      // A line opens with its entry count, so the count is taken from what remains. Ten units give
      // a line with 8 and one with 2, and the line break comes after the eighth and the tenth.
      if (ru_written % 8 == 0)
      {
         int left = ru_count - ru_written;
         out.printf("M  SCN%3d", left < 8 ? left : 8);
      }
      int conn = mol.repeating_units[j].connectivity;
      out.printf(" %3d ", inv_mapping_ru[j] + 1);
      out.writeString(conn == BaseMolecule::RU_HEAD_TO_HEAD ? "HH " : conn == BaseMolecule::RU_HEAD_TO_TAIL ? "HT " : "EU ");
      ru_written++;
      if (ru_written % 8 == 0 || ru_written == ru_count)
         out.writeCR();
   }

   for (int k = 0; k < total; k++)
   {
      int s = k + 1;
      int type = sgroup_types[k];
      int id = sgroup_ids[k];
      // Atoms, bonds and brackets are common to the group kinds and are written through this base
      // pointer; what is special to a kind is fetched from its own pool further down.
      BaseMolecule::SGroup *group;
      if (type == _SGROUP_TYPE_SUP)
         group = &mol.superatoms[id];
      else if (type == _SGROUP_TYPE_DAT)
         group = &mol.data_sgroups[id];
      else if (type == _SGROUP_TYPE_SRU)
         group = &mol.repeating_units[id];
      else if (type == _SGROUP_TYPE_MUL)
         group = &mol.multiple_groups[id];
      else
         group = &mol.generic_sgroups[id];

      for (int start = 0; start < group->atoms.size(); start += 8)
      {
         int count = group->atoms.size() - start < 8 ? group->atoms.size() - start : 8;
         out.printf("M  SAL %3d%3d", s, count);
         for (int j = start; j < start + count; j++)
            out.printf(" %3d", _atom_mapping[group->atoms[j]]);
         out.writeCR();
      }
      for (int start = 0; start < group->bonds.size(); start += 8)
      {
         int count = group->bonds.size() - start < 8 ? group->bonds.size() - start : 8;
         out.printf("M  SBL %3d%3d", s, count);
         for (int j = start; j < start + count; j++)
            out.printf(" %3d", _bond_mapping[group->bonds[j]]);
         out.writeCR();
      }

      if (type == _SGROUP_TYPE_SUP)
      {
         BaseMolecule::Superatom &sup = mol.superatoms[id];
         // The size includes the closing zero, so 1 stands for an empty label, which gets no line.
         if (sup.label.size() > 1)
            out.printfCR("M  SMT %3d %s", s, sup.label.data());
         // A negative attachment bond means there is none. Otherwise _bond_mapping must already be
         // filled, which the bond pass above has done.
         if (sup.attachment_bond >= 0)
            out.printfCR("M  SBV %3d %3d %9.4f %9.4f", s, _bond_mapping[sup.attachment_bond], sup.bond_vector.x,
                         sup.bond_vector.y);
      }
      else if (type == _SGROUP_TYPE_SRU)
      {
         BaseMolecule::RepeatingUnit &ru = mol.repeating_units[id];
         if (textOf(ru.subscript)[0] != 0)
            out.printfCR("M  SMT %3d %s", s, ru.subscript.data());
      }
      else if (type == _SGROUP_TYPE_DAT)
      {
         BaseMolecule::DataSGroup &dsg = mol.data_sgroups[id];
         const char *field = textOf(dsg.field_name);
         out.printf("M  SDT %3d ", s);
         out.writeString(field);
         // The field name is padded to 30 columns, so that the type letter "F" lands in the column
         // behind it.
         for (int j = (int)strlen(field); j < 30; j++)
            out.writeChar(' ');
         out.writeChar('F');
         out.writeCR();
         out.printf("M  SDD %3d ", s);
         _writeDataSGroupDisplay(dsg, out);
         out.writeCR();
         _writeDataSGroupText2000(out, s, dsg.data);
      }
      else if (type == _SGROUP_TYPE_MUL)
      {
         BaseMolecule::MultipleGroup &mg = mol.multiple_groups[id];
         for (int start = 0; start < mg.parent_atoms.size(); start += 8)
         {
            int count = mg.parent_atoms.size() - start < 8 ? mg.parent_atoms.size() - start : 8;
            out.printf("M  SPA %3d%3d", s, count);
            for (int j = start; j < start + count; j++)
               out.printf(" %3d", _atom_mapping[mg.parent_atoms[j]]);
            out.writeCR();
         }
         out.printfCR("M  SMT %3d %d", s, mg.multiplier);
      }

      for (int j = 0; j < group->brackets.size(); j++)
      {
         const Vec2f *ends = group->brackets[j];
         out.printfCR("M  SDI %3d  4 %9.4f %9.4f %9.4f %9.4f", s, ends[0].x, ends[0].y, ends[1].x, ends[1].y);
      }
   }
}

// Splits the text into lines of at most 69 characters: "SCD" for a piece that goes on and "SED"
// for one that ends a value. 150 characters without a line feed give pieces of 69, 69 and 12,
// marked SCD, SCD and SED. Empty data writes nothing.
void MolfileSaver::_writeDataSGroupText2000(Output &out, int number, const Array<char> &data)
{
   const char *text = textOf(data);
   int len = (int)strlen(text);
   int pos = 0;
   while (pos < len)
   {
      int piece = 0;
      // A piece can be empty if the text has two line feeds in a row. It then gives an empty "SED"
      // line, and the line feed skipped at the end of the loop keeps the loop moving.
      while (pos + piece < len && text[pos + piece] != '\n' && piece < 69)
         piece++;
      int after = pos + piece;
      // A 69-character piece continues only when its line goes on; one
      // that ends its line is a complete value, or the line feed would be
      // lost between the two pieces.
      bool continued = piece == 69 && after < len && text[after] != '\n';
      // a reader drops the blanks that end an "SED" line, so a value that
      // ends in blanks is closed by an empty "SED" line of its own
      bool blank_end = !continued && piece > 0 && text[after - 1] == ' ';
      out.printf("M  %s%3d ", (continued || blank_end) ? "SCD " : "SED ", number);
      out.write(text + pos, piece);
      out.writeCR();
      if (blank_end)
      {
         out.printf("M  SED %3d ", number);
         out.writeCR();
      }
      pos = after;
      if (pos < len && text[pos] == '\n')
         pos++;
   }
}

// Writes just the fixed-column text of the display setting; the caller puts the line start before
// it and the line break after it. The position code has a one-character column, so it should be a
// single digit.
void MolfileSaver::_writeDataSGroupDisplay(BaseMolecule::DataSGroup &group, Output &out)
{
   out.printf("%10.4f%10.4f    %c%c%c   ALL  1       %1d  ", group.display_pos.x, group.display_pos.y,
              group.detached ? 'D' : 'A', group.relative ? 'R' : 'A', group.display_units ? 'U' : ' ',
              group.position_code);
}

// Needs the _atom_mapping left by _writeCtab2000 for this same molecule.
void MolfileSaver::_writeRGroupIndices2000(Output &out, BaseMolecule &mol)
{
   TAVREL_POOL_LOCAL(Array<int>, atom_ids);
   TAVREL_POOL_LOCAL(Array<int>, rg_ids);
   TAVREL_POOL_LOCAL(Array<int>, allowed);
   atom_ids.clear();
   rg_ids.clear();

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (!mol.isRSite(i))
         continue;
      mol.getAllowedRGroups(i, allowed);
      // An R-site that allows several groups gets one pair for each: atom 5 with R1 and R2 gives
      // "5 1 5 2". A site without allowed groups adds no pair.
      for (int k = 0; k < allowed.size(); k++)
      {
         atom_ids.push(_atom_mapping[i]);
         rg_ids.push(allowed[k]);
      }
   }

   if (atom_ids.size() > 0)
   {
      out.printf("M  RGP%3d", atom_ids.size());
      for (int k = 0; k < atom_ids.size(); k++)
         out.printf(" %3d %3d", atom_ids[k], rg_ids[k]);
      out.writeCR();
   }

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      // The attachment order is written just where it differs from the order of the atom indices,
      // which is what holds without an "AAL" line. Neighbours 7 and 3, in that order, are written
      // as "7 1 3 2".
      if (!mol.isRSite(i) || _checkAttPointOrder(mol, i))
         continue;
      int degree = mol.getVertex(i).degree();
      out.printf("M  AAL %3d%3d", _atom_mapping[i], degree);
      for (int k = 1; k <= degree; k++)
         out.printf(" %3d %3d", _atom_mapping[mol.getRSiteAttachmentPointByOrder(i, k - 1)], k);
      out.writeCR();
   }
}

// Walks the neighbours in attachment order until -1 ends the list, and is true if their indices
// rise: 3, 7 is true and 7, 3 is false. A site with one neighbour or none is in order by
// definition.
bool MolfileSaver::_checkAttPointOrder(BaseMolecule &mol, int atom)
{
   for (int k = 0;; k++)
   {
      int cur = mol.getRSiteAttachmentPointByOrder(atom, k);
      if (cur == -1)
         return true;
      int next = mol.getRSiteAttachmentPointByOrder(atom, k + 1);
      if (next == -1)
         return true;
      if (next < cur)
         return false;
   }
}

// An atom may serve as several attachment points but can have just one "APO" entry, so the points
// are gathered as bits first: point 1 is bit value 1, point 2 is 2, and an atom that is both gets
// 3. The map also supplies the entry count that the line starts with.
void MolfileSaver::_writeAttachmentValues2000(Output &out, BaseMolecule &mol)
{
   if (mol.attachmentPointCount() == 0)
      return;

   TAVREL_POOL_LOCAL(OrderMap, orders);
   orders.clear();

   for (int k = 1; k <= mol.attachmentPointCount(); k++)
   {
      for (int i = 0;; i++)
      {
         int atom = mol.getAttachmentPoint(k, i);
         if (atom == -1)
            break;
         // The key is the number in the file, so _atom_mapping must belong to this molecule, and
         // the entries come out sorted by that number.
         int key = _atom_mapping[atom];
         int *value = orders.at2(key);
         if (value == nullptr)
            orders.insert(key, 1 << (k - 1));
         else
            *value |= 1 << (k - 1);
      }
   }

   out.printf("M  APO%3d", orders.size());
   for (int node = orders.begin(); node != orders.end(); node = orders.next(node))
      out.printf(" %3d %3d", orders.key(node), orders.value(node));
   out.writeCR();
}

// Returns whether the atom needs an "RBC" entry and puts its code in value: -1 for no ring bonds,
// 2 and 3 for exactly that many, 4 for four or more and -2 for "as drawn".
bool MolfileSaver::_getRingBondCountFlagValue(QueryMolecule &q, int atom, int &value)
{
   QueryMolecule::Atom &qa = q.getAtom(atom);
   int sure;
   if (qa.hasConstraint(QueryMolecule::ATOM_RING_BOND_COUNT))
   {
      if (qa.sureValue(QueryMolecule::ATOM_RING_BOND_COUNT, sure))
      {
         // the file knows none, 2, 3 and "4 or more": a reader refuses 1, and
         // would read 5 as "5 or more"
         if (sure == 1 || sure > 4)
            throw Error("can not save atom %d because its ring bond count %d has no Molfile form", atom, sure);
         value = sure == 0 ? -1 : sure;
         return true;
      }
      static const int four[] = {4};
      if (qa.sureValueBelongs(QueryMolecule::ATOM_RING_BOND_COUNT, four, 1))
      {
         value = 4;
         return true;
      }
      return false;
   }
   // Reached just for an atom without a ring bond count, so a stated count takes precedence over
   // "as drawn". The value behind the constraint plays no part; that it is certain is enough.
   if (qa.sureValue(QueryMolecule::ATOM_RING_BONDS_DRAWN, sure))
   {
      value = -2;
      return true;
   }
   return false;
}

// Looks at the bonds of both ends of the double bond, because a wavy bond at either side is enough
// to leave its form open. The direction is asked for as seen from the end atom.
bool MolfileSaver::_hasNeighborEitherBond(BaseMolecule &mol, int bond)
{
   const Edge &edge = mol.getEdge(bond);
   int ends[2] = {edge.begin, edge.end};
   for (int atom : ends)
   {
      const Vertex &vertex = mol.getVertex(atom);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         if (mol.getBondDirection2(atom, vertex.neiVertex(j)) == BaseMolecule::BOND_DIR_EITHER)
            return true;
   }
   return false;
}

} // namespace tavrel
