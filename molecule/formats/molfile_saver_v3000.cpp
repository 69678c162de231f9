/*
 * Turns one connection table into V3000 text: atoms, bonds, a collection block for enhanced stereo
 * and highlighting, S-groups, then the R-group blocks, whose fragments go through the same table
 * writer again. Each record is first built in a memory buffer and then sent out through the line
 * splitter, which adds the "M  V30 " prefix and folds long records. The atom and bond blocks fill
 * two shared maps from internal indices to file numbers, and the blocks after them name atoms and
 * bonds through these maps. A fragment's table refills the same maps, so nothing belonging to the
 * outer table may be written after its R-groups. Atoms and bonds with no V3000 form raise an
 * error.
 */
#include <cctype>
#include <cstring>

#include "foundation/output.h"
#include "molecule/elements.h"
#include "molecule/formats/molecule_file_form.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_savers.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

namespace
{
// Callers read the result up to its zero byte, and an empty array holds not even that, so it is
// replaced by a literal. A non-empty array must end in its own zero.
const char *textOf(const Array<char> &text)
{
   return text.size() > 0 ? text.data() : "";
}

// Whether the V3000 reader takes this label word back as a pseudo-atom with
// the same label: it ends a word at a blank or "[", reads reserved words
// and element symbols as what they name, and strips enclosing quotes.
bool labelReadsBack3000(const char *label)
{
   int len = (int)strlen(label);
   // An empty label would leave nothing between the atom number and the coordinates, and the
   // fields after it would shift by one.
   if (len == 0)
      return false;
   // The cast to unsigned char is needed because isspace is undefined for negative values, which a
   // plain char can give for bytes above 127.
   for (int i = 0; i < len; i++)
      if (isspace((unsigned char)label[i]) || label[i] == '[')
         return false;
   // The length test keeps a label that is one lone quote from counting as both the opening and
   // the closing quote.
   if (len >= 2 && label[0] == '\'' && label[len - 1] == '\'')
      return false;
   // The comparison is exact, so case matters: "A" is refused here, while "a" goes on to the
   // element test below.
   static const char *const reserved[] = {"A", "D", "T", "L", "Q", "X", "R#", "NOT"};
   for (const char *word : reserved)
      if (strcmp(label, word) == 0)
         return false;
   // A positive result is an element number, so such a label would come back as a real atom and
   // lose its pseudo-atom meaning.
   return Element::fromString2(label) <= 0;
}
} // namespace

// Writes the old-style counts line with zeros in its eleven three-column fields. The true counts
// stand in the "COUNTS" line that _writeCtab writes.
void MolfileSaver::_writeCtabHeader(Output &out)
{
   out.printfCR("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d V3000", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Folds one record into rows of at most 70 characters of text; a "-" at the end of a row says that
// the next row continues it. A record of 150 characters becomes rows of 70, 70 and 10, and one of
// exactly 70 stays on a single row without a dash. The split ignores word limits, so a number may
// be cut in two and the reader must join the rows before parsing. The length is passed in, so the
// text needs no terminating zero; an empty record writes nothing.
void MolfileSaver::_writeMultiString(Output &out, const char *text, int length)
{
   if (length <= 0)
      return;
   while (length > 70)
   {
      out.writeString("M  V30 ");
      out.write(text, 70);
      out.writeChar('-');
      out.writeCR();
      text += 70;
      length -= 70;
   }
   out.writeString("M  V30 ");
   out.write(text, length);
   out.writeCR();
}

void MolfileSaver::_writeAtomLabel(Output &out, int number)
{
   out.writeString(Element::toString(number));
}

// Writes one complete table and then its R-groups. The query flag must match the real kind of mol,
// since it decides whether mol is used as a query molecule or a plain one. It is called again for
// R-group fragments through _writeRGroup.
void MolfileSaver::_writeCtab(Output &out, BaseMolecule &mol, bool query)
{
   // From here on a null qmol is the test for a plain molecule.
   QueryMolecule *qmol = query ? &mol.asQueryMolecule() : nullptr;

   TAVREL_POOL_LOCAL(Array<char>, wedge_carriers);
   // The 6 must agree with the "%f" used for the coordinates below, which prints six decimals:
   // wedges are judged on the positions a reader will see.
   markWedgeCarriers(mol, wedge_carriers, 6);
   TAVREL_POOL_LOCAL(Array<char>, buf);
   TAVREL_POOL_LOCAL(Array<int>, list);
   TAVREL_POOL_LOCAL(Array<int>, rg_list);
   TAVREL_POOL_LOCAL(Array<int>, processed);
   TAVREL_POOL_LOCAL(Array<int>, list_0);
   // The stream writes into buf, so buf holds the current record, and line.clear() has to come
   // before each new one.
   ArrayOutput line(buf);

   out.writeStringCR("M  V30 BEGIN CTAB");
   out.printfCR("M  V30 COUNTS %d %d %d 0 0", mol.vertexCount(), mol.edgeCount(), mol.countSGroups());

   // Sized by the end index and not by the count, because vertex and edge indices can have gaps.
   // With atoms at indices 0, 2 and 5, the file numbers are 1, 2 and 3, stored in those three
   // slots.
   _atom_mapping.clear_resize(mol.vertexEnd());
   _bond_mapping.clear_resize(mol.edgeEnd());

   // a molecule file carries plain bond orders and no query fields
   MoleculeFileForm form;
   if (qmol == nullptr)
      form.build(mol.asMolecule(), keep_bond_orders);

   out.writeStringCR("M  V30 BEGIN ATOM");
   int k = 1;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i), k++)
   {
      _atom_mapping[i] = k;
      line.clear();
      line.printf("%d ", k);

      int number = mol.getAtomNumber(i);
      int isotope = mol.getAtomIsotope(i);
      int charge = mol.getAtomCharge(i);
      bool rsite = mol.isRSite(i);
      bool pseudo = mol.isPseudoAtom(i);
      bool hydrogen_isotope = false;

      // These two isotopes are written by their own letters, which already state the mass; the
      // flag keeps MASS from being written as well.
      if (number == 1 && (isotope == 2 || isotope == 3))
      {
         line.writeChar(isotope == 2 ? 'D' : 'T');
         hydrogen_isotope = true;
      }
      else if (pseudo)
      {
         const char *label = mol.getPseudoAtom(i);
         if (!labelReadsBack3000(label))
            throw Error("can not save pseudo-atom '%s': the label would read back as another atom", label);
         line.writeString(label);
      }
      else if (rsite)
         line.writeString("R#");
      else if (number >= 1)
         _writeAtomLabel(line, number);
      else
      {
         // For a plain molecule kind stays -1, so the query branches below are passed over.
         int kind = -1;
         if (qmol != nullptr)
            kind = QueryMolecule::parseQueryAtom(*qmol, i, list);
         if (kind == QueryMolecule::QUERY_ATOM_ANY_BUT_H)
            line.writeChar('A');
         else if (kind == QueryMolecule::QUERY_ATOM_HALOGEN)
            line.writeChar('X');
         else if (kind == QueryMolecule::QUERY_ATOM_NOT_C_OR_H)
            line.writeChar('Q');
         else if (kind == QueryMolecule::QUERY_ATOM_LIST || kind == QueryMolecule::QUERY_ATOM_NOT_LIST)
         {
            // A list of elements 7 and 8 gives "[N,O]", and the negated one "NOT[N,O]". No blanks
            // may appear inside, since a blank would end the label.
            if (kind == QueryMolecule::QUERY_ATOM_NOT_LIST)
               line.writeString("NOT");
            line.writeChar('[');
            for (int j = 0; j < list.size(); j++)
            {
               if (j > 0)
                  line.writeChar(',');
               _writeAtomLabel(line, list[j]);
            }
            line.writeChar(']');
         }
         else if (number == -1)
            line.writeChar('A');
         else
            throw Error("molfile 3000: can not save atom %d because of unsupported query feature", i);
      }

      const Vec3f &xyz = mol.getAtomXyz(i);
      line.printf(" %f %f %f %d", xyz.x, xyz.y, xyz.z, _reactionValue(reaction_atom_mapping, i));

      // In a query, -100 marks a charge that is not stated, so a stated zero is written as CHG=0.
      // In a plain molecule zero is the default and is left out.
      if (qmol != nullptr ? charge != -100 : charge != 0)
         line.printf(" CHG=%d", charge);

      // Here -1 means that nothing is stated and the field is omitted. A stated count of zero is
      // written as -1, because a 0 in the file means "not specified". In a plain molecule the
      // count is looked up just for atoms where the form keeps an aromatic bond.
      int hcount = -1;
      if (qmol != nullptr || form.keepsAromaticBond(i))
         hcount = MoleculeSavers::getHCount(mol, i, number, charge);
      if (hcount > 0)
         line.printf(" HCOUNT=%d", hcount);
      else if (hcount == 0)
         line.writeString(" HCOUNT=-1");

      int radical = (rsite || pseudo) ? 0 : mol.getAtomRadical_NoThrow(i, 0);
      if (radical > 0)
         line.printf(" RAD=%d", radical);

      int parity = _getStereocenterParity(mol, i);
      if (parity > 0)
         line.printf(" CFG=%d", parity);

      if (isotope > 0 && !hydrogen_isotope)
         line.printf(" MASS=%d", isotope);

      // Same coding as the hydrogen count: -1 omits the field, and a stated valence of zero is
      // written as -1. R-sites and pseudo-atoms get no valence.
      int valence = -1;
      if (!rsite && !pseudo)
         valence = qmol != nullptr ? mol.getExplicitValence(i) : form.statedValence(i);
      if (valence > 0)
         line.printf(" VAL=%d", valence);
      else if (valence == 0)
         line.writeString(" VAL=-1");

      int inversion = _reactionValue(reaction_atom_inversion, i);
      if (inversion > 0)
         line.printf(" INVRET=%d", inversion);
      int exact_change = _reactionValue(reaction_atom_exact_change, i);
      if (exact_change > 0)
         line.printf(" EXACHG=%d", exact_change);

      if (rsite)
      {
         // The list starts with its own length: an atom that allows R1 and R3 gets RGROUPS=(2 1
         // 3). An R-site with no allowed groups gets no such field.
         mol.getAllowedRGroups(i, rg_list);
         if (rg_list.size() > 0)
         {
            line.printf(" RGROUPS=(%d", rg_list.size());
            for (int j = 0; j < rg_list.size(); j++)
               line.printf(" %d", rg_list[j]);
            line.writeChar(')');

            if (!_checkAttPointOrder(mol, i))
            {
               int degree = mol.getVertex(i).degree();
               line.printf(" ATTCHORD=(%d", degree * 2);
               for (int j = 1; j <= degree; j++)
                  line.printf(" %d %d", _atom_mapping[mol.getRSiteAttachmentPointByOrder(i, j - 1)], j);
               line.writeChar(')');
            }
         }
      }

      // An atom can hold more than one attachment point, so the orders are gathered as bits: the
      // first gives 1, the second 2. An atom that is both has 3, which the file writes as -1.
      int bits = 0;
      for (int order = 1; order <= mol.attachmentPointCount(); order++)
         for (int j = 0; mol.getAttachmentPoint(order, j) != -1; j++)
            if (mol.getAttachmentPoint(order, j) == i)
               bits |= 1 << (order - 1);
      if (bits != 0)
         line.printf(" ATTCHPT=%d", bits == 3 ? -1 : bits);

      if (qmol != nullptr)
      {
         int value;
         if (qmol->getAtom(i).sureValue(QueryMolecule::ATOM_UNSATURATED, value))
            line.writeString(" UNSAT=1");
         if (_getRingBondCountFlagValue(*qmol, i, value))
            line.printf(" RBCNT=%d", value);
      }

      _writeMultiString(out, buf.data(), buf.size());
   }
   out.writeStringCR("M  V30 END ATOM");

   out.writeStringCR("M  V30 BEGIN BOND");
   int m = 1;
   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i), m++)
   {
      _bond_mapping[i] = m;
      const Edge &edge = mol.getEdge(i);
      line.clear();

      // A negative order means a query bond with no single order; its kind is then mapped to one
      // of the types 5 to 8, or the save fails.
      int type = qmol != nullptr ? mol.getBondOrder(i) : form.bondOrder(i);
      if (type < 0)
      {
         int kind = -1;
         if (qmol != nullptr)
            kind = QueryMolecule::getQueryBondType(qmol->getBond(i));
         if (kind == QueryMolecule::QUERY_BOND_SINGLE_OR_DOUBLE)
            type = 5;
         else if (kind == QueryMolecule::QUERY_BOND_SINGLE_OR_AROMATIC)
            type = 6;
         else if (kind == QueryMolecule::QUERY_BOND_DOUBLE_OR_AROMATIC)
            type = 7;
         else if (kind == QueryMolecule::QUERY_BOND_ANY)
            type = 8;
         else
            throw Error("unrepresentable query bond");
      }

      line.printf("%d %d %d %d", m, type, _atom_mapping[edge.begin], _atom_mapping[edge.end]);

      // The code for down is 3, not 2: 2 means "either". It is also written for a double bond
      // whose cis-trans geometry is ignored, unless the neighbour check finds that an adjacent
      // bond already says so.
      int dir = writtenDirection(mol, i, wedge_carriers);
      if (dir == BaseMolecule::BOND_DIR_UP)
         line.writeString(" CFG=1");
      else if (dir == BaseMolecule::BOND_DIR_DOWN)
         line.writeString(" CFG=3");
      else if (dir == BaseMolecule::BOND_DIR_EITHER)
         line.writeString(" CFG=2");
      else if (mol.cis_trans.isIgnored(i) && !_hasNeighborEitherBond(mol, i))
         line.writeString(" CFG=2");

      // Tested against zero and not for being positive, unlike the atom fields above, so negative
      // codes are written too.
      int center = _reactionValue(reaction_bond_reacting_center, i);
      if (center != 0)
         line.printf(" RXCTR=%d", center);

      if (qmol != nullptr)
      {
         int value;
         // Values other than 1 and 2 are dropped without an error.
         if (qmol->getBond(i).sureValue(QueryMolecule::BOND_TOPOLOGY, value) && (value == 1 || value == 2))
            line.printf(" TOPO=%d", value);
      }

      _writeMultiString(out, buf.data(), buf.size());
   }
   out.writeStringCR("M  V30 END BOND");

   if (mol.stereocenters.size() > 0 || mol.hasHighlighting())
   {
      out.writeStringCR("M  V30 BEGIN COLLECTION");

      // Marks centres already placed in a collection, so that a centre is listed once.
      processed.clear_resize(mol.vertexEnd());
      processed.zerofill();
      TAVREL_POOL_LOCAL(Array<char>, stated);
      _markStatedStereocenters(mol, stated);

      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         if (processed[a])
            continue;
         // A centre that the reader could not recognise counts as having no type, and its enhanced
         // stereo is left out.
         int type = stated[a] ? mol.stereocenters.getType(a) : 0;
         line.clear();
         if (type == MoleculeStereocenters::STEREO_TYPE_ABS)
            line.writeString("MDLV30/STEABS ATOMS=(");
         else if (type == MoleculeStereocenters::STEREO_TYPE_OR)
            line.printf("MDLV30/STEREL%d ATOMS=(", mol.stereocenters.getGroup(a));
         else if (type == MoleculeStereocenters::STEREO_TYPE_AND)
            line.printf("MDLV30/STERAC%d ATOMS=(", mol.stereocenters.getGroup(a));
         else
            continue;

         list_0.clear();
         // Starting at a is enough: a lower-numbered centre has either been placed already or was
         // skipped for good. Two centres with file numbers 2 and 5 in AND group 1 give
         // "MDLV30/STERAC1 ATOMS=(2 2 5)", where the first 2 is the count.
         for (int b = a; b != mol.vertexEnd(); b = mol.vertexNext(b))
         {
            if (processed[b] || mol.stereocenters.getType(b) == 0 || !stated[b])
               continue;
            if (b == a || mol.stereocenters.sameGroup(a, b))
            {
               list_0.push(b);
               processed[b] = 1;
            }
         }
         line.printf("%d", list_0.size());
         for (int j = 0; j < list_0.size(); j++)
            line.printf(" %d", _atom_mapping[list_0[j]]);
         line.writeChar(')');
         _writeMultiString(out, buf.data(), buf.size());
      }

      if (mol.countHighlightedBonds() > 0)
      {
         line.clear();
         // The count is written before the list, so it must equal the number of bonds that the
         // loop below finds highlighted. The same holds for the atoms.
         line.printf("MDLV30/HILITE BONDS=(%d", mol.countHighlightedBonds());
         for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
            if (mol.isBondHighlighted(i))
               line.printf(" %d", _bond_mapping[i]);
         line.writeChar(')');
         _writeMultiString(out, buf.data(), buf.size());
      }
      if (mol.countHighlightedAtoms() > 0)
      {
         line.clear();
         line.printf("MDLV30/HILITE ATOMS=(%d", mol.countHighlightedAtoms());
         for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
            if (mol.isAtomHighlighted(i))
               line.printf(" %d", _atom_mapping[i]);
         line.writeChar(')');
         _writeMultiString(out, buf.data(), buf.size());
      }

      out.writeStringCR("M  V30 END COLLECTION");
   }

   if (mol.countSGroups() > 0)
   {
      out.writeStringCR("M  V30 BEGIN SGROUP");
      // The number runs on through all five loops, so S-groups of different kinds never share one.
      int n = 1;

      for (int j = mol.generic_sgroups.begin(); j != mol.generic_sgroups.end(); j = mol.generic_sgroups.next(j), n++)
      {
         line.clear();
         _writeGenericSGroup3000(mol.generic_sgroups[j], n, "GEN", line);
         _writeMultiString(out, buf.data(), buf.size());
      }
      for (int j = mol.superatoms.begin(); j != mol.superatoms.end(); j = mol.superatoms.next(j), n++)
      {
         BaseMolecule::Superatom &sup = mol.superatoms[j];
         line.clear();
         _writeGenericSGroup3000(sup, n, "SUP", line);
         if (sup.attachment_bond >= 0)
            line.printf(" XBONDS=(1 %d)", _bond_mapping[sup.attachment_bond]);
         // The size includes the terminating zero, so a size of 1 is an empty label.
         if (sup.label.size() > 1)
            line.printf(" LABEL=%s", sup.label.data());
         line.writeString(" ESTATE=E");
         _writeMultiString(out, buf.data(), buf.size());
      }
      for (int j = mol.data_sgroups.begin(); j != mol.data_sgroups.end(); j = mol.data_sgroups.next(j), n++)
      {
         BaseMolecule::DataSGroup &dsg = mol.data_sgroups[j];
         line.clear();
         _writeGenericSGroup3000(dsg, n, "DAT", line);
         const char *field = textOf(dsg.field_name);
         if (field[0] != 0)
         {
            // A blank would end the value, so a name that contains one is put in quotes.
            if (strchr(field, ' ') != nullptr)
               line.printf(" FIELDNAME=\"%s\"", field);
            else
               line.printf(" FIELDNAME=%s", field);
         }
         line.writeString(" FIELDDISP=\"");
         _writeDataSGroupDisplay(dsg, line);
         line.writeChar('"');

         // Writes one FIELDDATA per line of text: "a\nb" gives FIELDDATA="a" FIELDDATA="b". An
         // empty line in the middle gives an empty field, while a line break at the very end adds
         // none.
         const char *data = textOf(dsg.data);
         while (*data != 0)
         {
            const char *end = strchr(data, '\n');
            int len = end != nullptr ? (int)(end - data) : (int)strlen(data);
            line.printf(" FIELDDATA=\"%.*s\"", len, data);
            data += len;
            if (*data == '\n')
               data++;
         }
         _writeMultiString(out, buf.data(), buf.size());
      }
      for (int j = mol.repeating_units.begin(); j != mol.repeating_units.end(); j = mol.repeating_units.next(j), n++)
      {
         BaseMolecule::RepeatingUnit &ru = mol.repeating_units[j];
         line.clear();
         _writeGenericSGroup3000(ru, n, "SRU", line);
         if (ru.connectivity == BaseMolecule::RU_HEAD_TO_HEAD)
            line.writeString(" CONNECT=HH");
         else if (ru.connectivity == BaseMolecule::RU_HEAD_TO_TAIL)
            line.writeString(" CONNECT=HT");
         else
            line.writeString(" CONNECT=EU");
         // The check through textOf comes first, so data() is not handed to the format for an
         // empty array.
         if (textOf(ru.subscript)[0] != 0)
            line.printf(" LABEL=%s", ru.subscript.data());
         _writeMultiString(out, buf.data(), buf.size());
      }
      for (int j = mol.multiple_groups.begin(); j != mol.multiple_groups.end(); j = mol.multiple_groups.next(j), n++)
      {
         BaseMolecule::MultipleGroup &mg = mol.multiple_groups[j];
         line.clear();
         _writeGenericSGroup3000(mg, n, "MUL", line);
         if (mg.parent_atoms.size() > 0)
         {
            line.printf(" PATOMS=(%d", mg.parent_atoms.size());
            for (int a = 0; a < mg.parent_atoms.size(); a++)
               line.printf(" %d", _atom_mapping[mg.parent_atoms[a]]);
            line.writeChar(')');
         }
         line.printf(" MULT=%d", mg.multiplier);
         _writeMultiString(out, buf.data(), buf.size());
      }

      out.writeStringCR("M  V30 END SGROUP");
   }

   out.writeStringCR("M  V30 END CTAB");

   // R-groups come after END CTAB, and last, because their fragments overwrite the atom and bond
   // maps. Numbers start at 1, and groups without fragments are passed over.
   for (int n = 1; n <= mol.rgroups.getRGroupCount(); n++)
      if (mol.rgroups.getRGroup(n).fragments.size() > 0)
         _writeRGroup(out, mol, n);
}

// Writes the part common to all S-group kinds into the caller's record, which the caller extends
// and sends out. Both maps must already hold the numbers of the table that owns the group. The
// same n serves as index and as external number.
void MolfileSaver::_writeGenericSGroup3000(BaseMolecule::SGroup &group, int n, const char *type, Output &out)
{
   out.printf("%d %s %d", n, type, n);
   if (group.atoms.size() > 0)
   {
      out.printf(" ATOMS=(%d", group.atoms.size());
      for (int j = 0; j < group.atoms.size(); j++)
         out.printf(" %d", _atom_mapping[group.atoms[j]]);
      out.writeChar(')');
   }
   if (group.bonds.size() > 0)
   {
      out.printf(" BONDS=(%d", group.bonds.size());
      for (int j = 0; j < group.bonds.size(); j++)
         out.printf(" %d", _bond_mapping[group.bonds[j]]);
      out.writeChar(')');
   }
   for (int j = 0; j < group.brackets.size(); j++)
   {
      // A bracket is stored as two 2D ends, but the field takes nine numbers, that is three 3D
      // points: the two ends with z set to 0, then a third point of zeros.
      const Vec2f *ends = group.brackets[j];
      out.printf(" BRKXYZ=(9 %f %f %f %f %f %f %f %f %f)", ends[0].x, ends[0].y, 0.f, ends[1].x, ends[1].y, 0.f, 0.f,
                 0.f, 0.f);
   }
}

// Writes one R-group: its logic line, then a full table for each fragment. By way of _writeCtab it
// replaces the contents of the atom and bond maps.
void MolfileSaver::_writeRGroup(Output &out, BaseMolecule &mol, int n)
{
   TAVREL_POOL_LOCAL(Array<char>, buf);
   RGroup &rgroup = mol.rgroups.getRGroup(n);

   out.printfCR("M  V30 BEGIN RGROUP %d", n);
   {
      ArrayOutput line(buf);
      line.printf("RLOGIC %d %d ", rgroup.if_then, rgroup.rest_h);
      _writeOccurrenceRanges(line, rgroup.occurrence);
      _writeMultiString(out, buf.data(), buf.size());
   }

   // The kind is taken from the parent and used for all fragments, so these must be of the same
   // kind as mol.
   bool query = mol.isQueryMolecule();
   for (int j = rgroup.fragments.begin(); j != rgroup.fragments.end(); j = rgroup.fragments.next(j))
      _writeCtab(out, *rgroup.fragments[j], query);

   out.writeStringCR("M  V30 END RGROUP");
}

} // namespace tavrel
