/*
 * Streams a molecule to the output as CML text: an optional XML header and root tag, the molecule
 * element with its title, then the atoms and then the bonds. Coordinates decide how stereo is
 * told: with them, bonds carry wedge marks; without them, atoms carry parities and double bonds
 * carry cis-trans marks. Titles and pseudo-atom labels pass through the escaping routine, which
 * relies on the UTF-8 check to tell valid sequences from stray bytes. Text goes out as it is made,
 * so an Error thrown midway leaves a partial document in the output.
 */
#include "molecule/formats/molecule_cml_saver.h"

#include <cstring>

#include "foundation/locale_guard.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/elements.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeCmlSaver, "molecule CML saver")

MoleculeCmlSaver::MoleculeCmlSaver(Output &output) : skip_cml_tag(false), _output(output)
{
}

namespace
{
   // The length of the valid UTF-8 sequence of more than one byte at p, or 0.
   int utf8SequenceLength(const unsigned char *p)
   {
      // A lead byte of 0xC0 or 0xC1 could only start an overlong form of an ASCII character, so
      // the two-byte range begins at 0xC2. A continuation byte standing alone matches no range and
      // gives 0.
      unsigned char c = p[0];
      int n;
      unsigned char low = 0x80, high = 0xBF;
      if (c >= 0xC2 && c <= 0xDF)
         n = 2;
      else if (c >= 0xE0 && c <= 0xEF)
      {
         n = 3;
         // no overlong forms and no surrogates
         if (c == 0xE0)
            low = 0xA0;
         else if (c == 0xED)
            high = 0x9F;
      }
      else if (c >= 0xF0 && c <= 0xF4)
      {
         n = 4;
         // 0xF0 needs a second byte from 0x90 to rule out overlong forms; 0xF4 stops at 0x8F
         // because F4 90 80 80 would be U+110000, past the last Unicode code point.
         if (c == 0xF0)
            low = 0x90;
         else if (c == 0xF4)
            high = 0x8F;
      }
      else
         return 0;
      // Only the second byte has a range that depends on the lead. The terminating zero fails this
      // test and the one in the loop, so a sequence cut off by the end of the string returns 0
      // before anything past the end is read.
      if (p[1] < low || p[1] > high)
         return 0;
      for (int k = 2; k < n; k++)
         if (p[k] < 0x80 || p[k] > 0xBF)
            return 0;
      return n;
   }
} // namespace

void MoleculeCmlSaver::writeXmlText(Output &output, const char *text)
{
   const unsigned char *p = (const unsigned char *)text;
   while (*p != 0)
   {
      unsigned char c = *p;
      if (c >= 0x80)
      {
         int n = utf8SequenceLength(p);
         if (n > 0)
         {
            output.write(p, n);
            p += n;
         }
         else
         {
            // Only the one byte is consumed, so the next is judged afresh: 0xE9 followed by 'a'
            // gives "&#xE9;" and then a plain 'a'.
            output.printf("&#x%X;", (unsigned)c);
            p++;
         }
         continue;
      }
      switch (c)
      {
      case '&':
         output.writeString("&amp;");
         break;
      case '<':
         output.writeString("&lt;");
         break;
      case '>':
         output.writeString("&gt;");
         break;
      case '"':
         output.writeString("&quot;");
         break;
      default:
         // Tabs and line breaks are below 0x20 too and also become '?'.
         output.writeChar(c < 0x20 || c == 0x7F ? '?' : (char)c);
      }
      p++;
   }
}

void MoleculeCmlSaver::_writeEscaped(const char *text)
{
   writeXmlText(_output, text);
}

void MoleculeCmlSaver::saveMolecule(Molecule &mol)
{
   // The %f conversions below take their decimal separator from the C locale, so the guard has to
   // live until the last coordinate is printed.
   LocaleGuard locale;
   Output &out = _output;

   if (!skip_cml_tag)
   {
      out.writeStringCR("<?xml version=\"1.0\" ?>");
      out.writeStringCR("<cml>");
   }

   if (mol.name.size() > 0)
   {
      const char *title = mol.name.data();
      if (strchr(title, '"') != nullptr)
         throw Error("can not save molecule with '\"' in title");
      out.writeString("<molecule title=\"");
      _writeEscaped(title);
      out.writeStringCR("\">");
   }
   else
      out.writeStringCR("<molecule>");

   // Decided once for the whole molecule, so 2D and 3D attributes are never mixed between its
   // atoms.
   bool have_z = BaseMolecule::hasZCoord(mol);

   if (mol.vertexCount() > 0)
   {
      out.writeStringCR("  <atomArray>");
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         if (mol.isRSite(i))
            throw Error("R-sites are not supported");

         bool pseudo = mol.isPseudoAtom(i);
         // the reader takes an element symbol for the element
         if (pseudo && Element::fromString2(mol.getPseudoAtom(i)) > 0)
            throw Error("can not save pseudo-atom '%s': the label would read back as an element",
                        mol.getPseudoAtom(i));
         // Ids come from the vertex index, not from a running count: vertices 0 and 2 become a0
         // and a2. Parities and bonds build their references from the same indices, so the
         // numbering must change in all of them together.
         out.printf("    <atom id=\"a%d\" elementType=\"", i);
         if (pseudo)
            _writeEscaped(mol.getPseudoAtom(i));
         else
            out.writeString(Element::toString(mol.getAtomNumber(i)));
         out.writeChar('"');

         int isotope = mol.getAtomIsotope(i);
         if (isotope != 0)
            out.printf(" isotope=\"%d\" isotopeNumber=\"%d\"", isotope, isotope);

         int charge = mol.getAtomCharge(i);
         if (charge != 0)
            out.printf(" formalCharge=\"%d\"", charge);

         // the valence rules do not answer for pseudo-atoms: they carry
         // neither a radical nor a hydrogen count
         int radical = pseudo ? 0 : mol.getAtomRadical_NoThrow(i, 0);
         if (radical != 0)
            out.printf(" spinMultiplicity=\"%d\"", radical);

         if (!pseudo && (Molecule::shouldWriteHCount(mol, i) || Molecule::hCountNotDerivable(mol, i)))
         {
            // A negative count means unknown: when the total cannot be computed, the attribute is
            // left out and the save goes on.
            int hcount = -1;
            try
            {
               hcount = mol.getAtomTotalH(i);
            }
            catch (Exception &)
            {
               hcount = -1;
            }
            if (hcount >= 0)
               out.printf(" hydrogenCount=\"%d\"", hcount);
         }

         if (mol.have_xyz)
         {
            const Vec3f &xyz = mol.getAtomXyz(i);
            out.writeCR();
            if (have_z)
               out.printf("         x3=\"%f\" y3=\"%f\" z3=\"%f\"", xyz.x, xyz.y, xyz.z);
            else
               out.printf("         x2=\"%f\" y2=\"%f\"", xyz.x, xyz.y);
            out.writeStringCR("/>");
         }
         else if (mol.stereocenters.getType(i) >= MoleculeStereocenters::STEREO_TYPE_AND)
         {
            // The parity value is always 1, so the handedness lies entirely in the order of the
            // four references. An empty fourth place is filled with the centre's own id: for atom
            // 3, a pyramid of 0, 5, 7, -1 gives "a0 a5 a7 a3".
            const int *pyramid = mol.stereocenters.getPyramid(i);
            out.writeChar('>');
            out.writeCR();
            out.writeString("      <atomParity atomRefs4=\"");
            out.printf("a%d a%d a%d a%d", pyramid[0], pyramid[1], pyramid[2], pyramid[3] == -1 ? i : pyramid[3]);
            out.writeString("\">1</atomParity>");
            out.writeCR();
            out.writeStringCR("    </atom>");
         }
         else
            out.writeStringCR("/>");
      }
      out.writeStringCR("  </atomArray>");
   }

   if (mol.edgeCount() > 0)
   {
      // the wedges a reader places on the coordinates as printed (%f)
      TAVREL_POOL_LOCAL(Array<char>, wedge_carriers);
      // The 6 goes with the six decimals that %f prints for the coordinates above; a change of
      // that format has to be made here as well.
      MolfileSaver::markWedgeCarriers(mol, wedge_carriers, 6);
      // the reader takes wedges for stereocentres only: one from an allene
      // end it refuses
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (mol.stereocenters.getType(a) == 0)
            wedge_carriers[a] = 0;
      out.writeStringCR("  <bondArray>");
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         const Edge &edge = mol.getEdge(i);
         out.printf("    <bond atomRefs2=\"a%d a%d\"", edge.begin, edge.end);

         int order = mol.getBondOrder(i);
         // Whatever is not a single, double or triple bond goes out as "A", the aromatic order
         // included.
         if (order >= 1 && order <= 3)
            out.printf(" order=\"%d\"", order);
         else
            out.writeString(" order=\"A\"");

         int dir = MolfileSaver::writtenDirection(mol, i, wedge_carriers);
         int parity = mol.cis_trans.getParity(i);
         if (mol.have_xyz && (dir == BaseMolecule::BOND_DIR_UP || dir == BaseMolecule::BOND_DIR_DOWN))
         {
            out.writeChar('>');
            out.writeCR();
            out.printf("      <bondStereo>%s</bondStereo>", dir == BaseMolecule::BOND_DIR_UP ? "W" : "H");
            out.writeCR();
            out.writeStringCR("    </bond>");
         }
         else if (!mol.have_xyz && parity != 0)
         {
            // The first reference is a neighbour on the begin side and the last one on the end
            // side, and C or T relates these two. A cis bond from 1 to 2 with substituents 0 and 3
            // gives "a0 a1 a2 a3" and C.
            const int *subst = mol.cis_trans.getSubstituents(i);
            out.writeChar('>');
            out.writeCR();
            out.printf("      <bondStereo atomRefs4=\"a%d a%d a%d a%d\">%s</bondStereo>", subst[0], edge.begin,
                       edge.end, subst[2], parity == MoleculeCisTrans::CIS_PARITY ? "C" : "T");
            out.writeCR();
            out.writeStringCR("    </bond>");
         }
         else
            out.writeStringCR("/>");
      }
      out.writeStringCR("  </bondArray>");
   }

   out.writeStringCR("</molecule>");
   if (!skip_cml_tag)
      out.writeStringCR("</cml>");
}

} // namespace tavrel
