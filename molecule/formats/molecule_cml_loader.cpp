/*
 * Builds a molecule from a CML document by way of a TinyXML tree. Text from a scanner is read
 * whole and its nesting depth checked before TinyXML parses it; a handle to a tree that is already
 * parsed goes straight to the building step. That step makes several passes in a fixed order:
 * atoms, bonds, hydrogen counts, atom parities or wedges, then cis-trans marks. The later passes
 * rely on the map from atom identifiers to indices and on bonds being numbered in document order.
 */
#include "molecule/formats/molecule_cml_loader.h"

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/array.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/c_locale_chars.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(MoleculeCmlLoader, "molecule CML loader")

namespace
{
using CmlIdMap = RedBlackStringMap<int, true>;

// Compares against the ASCII digits only, so the result does not depend on the locale.
inline bool _isDigit(int c)
{
   return c >= '0' && c <= '9';
}

// As "%d" scans: leading blanks, a sign, digits; the rest is ignored. A value
// outside int fails instead of wrapping.
bool _scanInt(const char *text, int &value)
{
   const char *p = text;
   while (isCLocaleSpace((unsigned char)*p))
      p++;
   bool negative = false;
   if (*p == '+' || *p == '-')
      negative = (*p++ == '-');
   if (!_isDigit((unsigned char)*p))
      return false;
   long long v = 0;
   while (_isDigit((unsigned char)*p))
   {
      v = v * 10 + (*p++ - '0');
      // One above INT_MAX is let through here because it is the magnitude of INT_MIN:
      // "-2147483648" is accepted, while "2147483648" fails the range test below. Stopping inside
      // the loop also keeps v from overflowing on long digit strings.
      if (v > (long long)INT_MAX + 1)
         return false;
   }
   if (negative)
      v = -v;
   if (v > INT_MAX || v < INT_MIN)
      return false;
   value = (int)v;
   return true;
}

// An integer attribute: false when absent, the load fails when it is no integer.
bool _intAttribute(const char *text, const char *what, int &value)
{
   if (text == nullptr)
      return false;
   if (!_scanInt(text, value))
      throw MoleculeCmlLoader::Error("error parsing %s", what);
   return true;
}

// A decimal number with '.' whatever the thread's locale; leading blanks
// allowed, the rest ignored. Infinite values fail: later steps compute
// with the coordinates.
bool _scanFloat(const char *text, float &value)
{
   BufferScanner scanner(text);
   try
   {
      value = scanner.readFloat();
   }
   catch (Exception &)
   {
      return false;
   }
   // The value has already been stored when this returns false for an infinite number, so callers
   // must give up on the atom and not use it.
   return std::isfinite(value);
}

bool _is(const char *text, const char *word)
{
   return strcmp(text, word) == 0;
}

bool _startsWith(const char *text, const char *prefix)
{
   // Comparison stops at the zero byte of a shorter text, so this may be called close to the end
   // of a buffer.
   return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The atom of the next white-space separated identifier of refs.
int _readRef(BufferScanner &refs, Array<char> &word, CmlIdMap &ids)
{
   // The scanner moves past the word it reads, so repeated calls give the atoms in the order they
   // are written. The word array is only scratch space for the identifier.
   refs.skipSpace();
   refs.readWord(word, nullptr);
   return ids.at(word.data());
}

// A pyramid read from a document must list the centre's neighbours, each
// once, with at most one implicit hydrogen (-1) among them.
bool _pyramidFits(Molecule &mol, int center, const int pyramid[4])
{
   int real = 0;
   int implicit = 0;
   for (int k = 0; k < 4; k++)
   {
      if (pyramid[k] == -1)
      {
         implicit++;
         continue;
      }
      real++;
      if (mol.findEdgeIndex(center, pyramid[k]) == -1)
         return false;
      for (int j = 0; j < k; j++)
         if (pyramid[j] == pyramid[k])
            return false;
   }
   // Distinct neighbours whose number equals the degree are all the neighbours. A centre of degree
   // 4 thus needs four real entries, one of degree 3 needs three and a single -1; degree 2 would
   // need two -1 entries and is refused.
   return implicit <= 1 && real == mol.getVertex(center).degree();
}
} // namespace

// Exactly one of the two sources is set, and loadMolecule picks its path by testing the handle.
// The scanner is kept by address and must live until the load is done.
MoleculeCmlLoader::MoleculeCmlLoader(Scanner &scanner)
    : ignore_stereochemistry_errors(false), skip_3d_chirality(false), _scanner(&scanner), _handle(nullptr)
{
}

// Keeps only the address of the handle, so the handle and the tree it points into must live until
// the load is done. The depth check does not run on this path, as there is no text left to scan.
MoleculeCmlLoader::MoleculeCmlLoader(TiXmlHandle &handle)
    : ignore_stereochemistry_errors(false), skip_3d_chirality(false), _scanner(nullptr), _handle(&handle)
{
}

void MoleculeCmlLoader::checkXmlDepth(const char *text)
{
   // Counts elements the way TinyXML meets them. Where the two could read a
   // tag differently TinyXML stops with an error at that point, so the
   // depth it reaches is never above the one counted here.
   int depth = 0;
   const char *p = text;
   while (*p != 0)
   {
      if (*p != '<')
      {
         p++;
         continue;
      }
      const char *end_mark = nullptr;
      if (_startsWith(p, "<!--"))
         end_mark = "-->";
      else if (_startsWith(p, "<![CDATA["))
         end_mark = "]]>";
      if (end_mark != nullptr)
      {
         // Markup inside a comment or CDATA section opens no element, so the scan jumps to its end
         // mark. Both end marks are three characters long, hence the fixed step after the match.
         const char *e = strstr(p + 4, end_mark);
         if (e == nullptr)
            return;
         p = e + 3;
         continue;
      }

      unsigned char c = (unsigned char)p[1];
      // These are the characters that can start an element name; bytes from 127 up admit names in
      // UTF-8.
      bool element = (c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
      if (!element)
      {
         // closing tag, declaration, processing instruction or other markup:
         // up to the next '>'
         if (c == '/' && depth > 0)
            depth--;
         const char *e = strchr(p + 1, '>');
         if (e == nullptr)
            return;
         p = e + 1;
         continue;
      }

      // Counted before the end of the tag is known, so an empty element one level too deep is
      // refused as well. For "<a><b/></a>" the depth goes 1, 2, 1, 0.
      if (++depth > MAX_XML_DEPTH)
         throw Error("XML elements nested deeper than %d levels", (int)MAX_XML_DEPTH);
      p++;
      while (*p != 0 && *p != '>')
      {
         if (*p == '"' || *p == '\'')
         {
            // A quoted value is skipped whole, since a '>' or "/>" inside it does not end the tag.
            const char *e = strchr(p + 1, *p);
            if (e == nullptr)
               return;
            p = e + 1;
            continue;
         }
         if (*p == '/' && p[1] == '>')
         {
            // An empty element takes back its own level. The step then leaves p on the '>', which
            // the test after the loop consumes.
            depth--;
            p++;
            break;
         }
         p++;
      }
      if (*p == '>')
         p++;
   }
}

void MoleculeCmlLoader::loadMolecule(Molecule &mol)
{
   // Cleared before anything can fail, so after an exception no data of an earlier molecule is
   // left in it.
   mol.clear();

   if (_handle != nullptr)
   {
      _loadMolecule(*_handle, mol);
      return;
   }

   TAVREL_POOL_LOCAL(Array<char>, input);
   _scanner->readAll(input);
   // TinyXML and the depth check both read a zero-terminated string, so the array needs this byte
   // before either sees it.
   input.push(0);
   checkXmlDepth(input.data());

   // The document owns every node the handles point to and must stay alive until the molecule is
   // built.
   TiXmlDocument doc;
   doc.Parse(input.data(), nullptr, TIXML_DEFAULT_ENCODING);
   if (doc.Error())
      throw Error("XML parsing error: %s", doc.ErrorDesc());

   TiXmlHandle hdoc(&doc);
   // The molecule is either the root element or a direct child of a <cml> root, and only the first
   // one is read. A TinyXML handle to a missing element gives further empty handles, so the
   // chained lookup needs no check in between.
   TiXmlHandle hmol = hdoc.FirstChildElement("molecule");
   if (hmol.ToElement() == nullptr)
      hmol = hdoc.FirstChildElement("cml").FirstChildElement("molecule");
   if (hmol.ToElement() == nullptr)
      throw Error("no <molecule>?");

   _loadMolecule(hmol, mol);
}

void MoleculeCmlLoader::_loadMolecule(TiXmlHandle &handle, Molecule &mol)
{
   TAVREL_POOL_LOCAL(CmlIdMap, ids);
   TAVREL_POOL_LOCAL(Array<int>, total_h_count);
   TAVREL_POOL_LOCAL(Array<char>, word);
   TAVREL_POOL_LOCAL(Array<int>, sensible_bond_orientations);

   // Scratch containers from the pool may hold entries of an earlier load, and stale identifiers
   // would resolve to wrong atoms.
   ids.clear();
   total_h_count.clear();

   TiXmlElement *molecule = handle.ToElement();
   if (molecule == nullptr)
      throw Error("no <molecule>?");

   const char *title = molecule->Attribute("title");
   if (title != nullptr)
      mol.name.readString(title, true);

   TiXmlElement *atom_array = handle.FirstChildElement("atomArray").ToElement();
   TiXmlElement *bond_array = handle.FirstChildElement("bondArray").ToElement();

   // Atoms
   bool have_xyz = false;
   // A missing atomArray gives an empty loop and so a molecule without atoms, not an error;
   // bondArray is treated alike.
   for (TiXmlElement *elem = atom_array != nullptr ? atom_array->FirstChildElement() : nullptr; elem != nullptr;
        elem = elem->NextSiblingElement())
   {
      if (!_startsWith(elem->Value(), "atom"))
         continue;

      const char *id = elem->Attribute("id");
      if (id == nullptr)
         throw Error("atom without an id");
      const char *element_type = elem->Attribute("elementType");
      if (element_type == nullptr)
         throw Error("atom without an elementType");

      int number = Element::fromString2(element_type);
      int idx;
      if (number > 0)
         idx = mol.addAtom(number);
      else
      {
         // any other text (R, a group name) stays readable as a label, so
         // the atom can be written and indexed
         idx = mol.addAtom(PSEUDO_ATOM_NUMBER);
         mol.setPseudoAtom(idx, element_type);
      }

      // Kept parallel to the atom indices; -1 marks an atom whose hydrogen count was not stated.
      while (total_h_count.size() <= idx)
         total_h_count.push(-1);
      ids.insert(id, idx);

      int value;
      const char *text = elem->Attribute("isotope");
      if (text == nullptr)
         text = elem->Attribute("isotopeNumber");
      if (_intAttribute(text, "isotope", value))
         mol.setAtomIsotope(idx, value);

      if (_intAttribute(elem->Attribute("formalCharge"), "charge", value))
         mol.setAtomCharge(idx, value);

      // no multiplicity is no radical, as the writer states every radical:
      // one derived from a valence the rules reject fails every later query
      // of the atom where the structure written had none
      if (_intAttribute(elem->Attribute("spinMultiplicity"), "spin multiplicity", value))
         mol.setAtomRadical(idx, value);
      else
         mol.setAtomRadical(idx, 0);

      if (_intAttribute(elem->Attribute("hydrogenCount"), "hydrogen count", value))
      {
         if (value < 0)
            throw Error("negative hydrogen count");
         // Only remembered here: the count includes drawn hydrogens, and these are not known
         // before the bonds have been read.
         total_h_count[idx] = value;
      }

      const char *x2 = elem->Attribute("x2");
      const char *y2 = elem->Attribute("y2");
      // A 2D position counts only when both parts are present. When the atom carries a full 3D
      // position too, that one is read afterwards and overwrites x and y.
      if (x2 != nullptr && y2 != nullptr)
      {
         Vec3f &xyz = mol.getAtomXyz(idx);
         if (!_scanFloat(x2, xyz.x))
            throw Error("error parsing x2");
         if (!_scanFloat(y2, xyz.y))
            throw Error("error parsing y2");
         have_xyz = true;
      }

      const char *x3 = elem->Attribute("x3");
      const char *y3 = elem->Attribute("y3");
      const char *z3 = elem->Attribute("z3");
      if (x3 != nullptr && y3 != nullptr && z3 != nullptr)
      {
         Vec3f &xyz = mol.getAtomXyz(idx);
         if (!_scanFloat(x3, xyz.x))
            throw Error("error parsing x3");
         if (!_scanFloat(y3, xyz.y))
            throw Error("error parsing y3");
         if (!_scanFloat(z3, xyz.z))
            throw Error("error parsing z3");
         have_xyz = true;
      }
   }

   // Bonds
   bool have_cis_trans = false;
   for (TiXmlElement *elem = bond_array != nullptr ? bond_array->FirstChildElement() : nullptr; elem != nullptr;
        elem = elem->NextSiblingElement())
   {
      if (!_startsWith(elem->Value(), "bond"))
         continue;

      const char *refs2 = elem->Attribute("atomRefs2");
      if (refs2 == nullptr)
         throw Error("bond without atomRefs2");
      BufferScanner refs(refs2);
      // Two separate statements fix which identifier is read first. As arguments of one call their
      // order would be unspecified, and the begin and end of the bond could be exchanged.
      int beg = _readRef(refs, word, ids);
      int end = _readRef(refs, word, ids);

      const char *order_text = elem->Attribute("order");
      if (order_text == nullptr)
         throw Error("bond without an order");
      int order;
      // Letters are tried first, then a number: "D" and "2" both give a double bond.
      if (_is(order_text, "S"))
         order = 1;
      else if (_is(order_text, "D"))
         order = 2;
      else if (_is(order_text, "T"))
         order = 3;
      else if (_is(order_text, "A"))
         order = AROMATIC_BOND_ORDER;
      else if (!_scanInt(order_text, order))
         throw Error("error parsing order");
      // the orders a plain molecule can hold, as the Molfile reader allows
      if (order < 1 || order > AROMATIC_BOND_ORDER)
         throw Error("unknown bond order %d", order);

      int idx = mol.addBond_Silent(beg, end, order);

      // Wedge marks are stored at once as the bond's direction. Cis and trans marks are only
      // noted, since resolving them needs the substituents on both ends and so the complete set of
      // bonds.
      TiXmlElement *stereo = elem->FirstChildElement("bondStereo");
      const char *mark = stereo != nullptr ? stereo->GetText() : nullptr;
      if (mark != nullptr)
      {
         if (_is(mark, "W"))
            mol.setBondDirection(idx, BaseMolecule::BOND_DIR_UP);
         else if (_is(mark, "H"))
            mol.setBondDirection(idx, BaseMolecule::BOND_DIR_DOWN);
         else if (_is(mark, "C") || _is(mark, "T"))
            have_cis_trans = true;
      }
   }

   // Hydrogen counts are totals: drawn hydrogens are taken off.
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      int h = total_h_count[i];
      if (h < 0)
         continue;
      const Vertex &vertex = mol.getVertex(i);
      // Neighbours are judged by atomic number alone, so isotopes of hydrogen count too. A
      // hydrogenCount of 3 with one drawn hydrogen leaves 2 implicit ones.
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         if (mol.getAtomNumber(vertex.neiVertex(j)) == 1)
            h--;
      if (h < 0)
         throw Error("hydrogenCount on atom %d is less than the number of explicit hydrogens", i);
      mol.setImplicitH(i, h);
   }

   // Atom parities
   bool have_stereocenters = false;
   for (TiXmlElement *elem = atom_array != nullptr ? atom_array->FirstChildElement() : nullptr; elem != nullptr;
        elem = elem->NextSiblingElement())
   {
      // the same elements as the atom pass: anything else there is no atom
      if (!_startsWith(elem->Value(), "atom"))
         continue;

      const char *id = elem->Attribute("id");
      if (id == nullptr)
         throw Error("atom without an id");
      int idx = ids.at(id);

      TiXmlElement *parity_elem = elem->FirstChildElement("atomParity");
      const char *parity_text = parity_elem != nullptr ? parity_elem->GetText() : nullptr;
      if (parity_text == nullptr)
         continue;
      int parity;
      if (!_scanInt(parity_text, parity))
         throw Error("error parsing atomParity");

      // The sign of a parity means something only relative to an order of neighbours, so a parity
      // without atomRefs4 is passed over.
      const char *refs4 = parity_elem->Attribute("atomRefs4");
      if (refs4 == nullptr)
         continue;

      int pyramid[4];
      BufferScanner refs(refs4);
      for (int k = 0; k < 4; k++)
      {
         int atom = _readRef(refs, word, ids);
         // The centre's own identifier in the list stands for its implicit hydrogen, written as -1
         // in the pyramid.
         pyramid[k] = (atom == idx) ? -1 : atom;
      }

      if (!_pyramidFits(mol, idx, pyramid))
      {
         // A skipped parity does not set have_stereocenters, so the wedges may still supply the
         // centres when no other parity was usable.
         if (ignore_stereochemistry_errors)
            continue;
         throw Error("atomRefs4 in atomParity do not match the neighbours of atom %d", idx);
      }

      // Exchanging two entries mirrors the pyramid. A negative parity is thereby turned into the
      // arrangement for a positive one, and the sign need not be stored.
      if (parity < 0)
      {
         int tmp = pyramid[0];
         pyramid[0] = pyramid[1];
         pyramid[1] = tmp;
      }
      MoleculeStereocenters::moveMinimalToEnd(pyramid);
      mol.stereocenters.add(idx, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
      // One accepted parity is enough to turn off the reading of wedges and 3D coordinates for the
      // whole molecule.
      have_stereocenters = true;
   }

   // Wedges, when no parity stated the configurations
   if (!have_stereocenters && BaseMolecule::hasCoord(mol))
   {
      // Indexed by bond, so it reaches to edgeEnd, and it starts at zero: a bond with a direction
      // whose entry is still zero after the build took no part in any centre and is reported
      // below.
      sensible_bond_orientations.clear_resize(mol.edgeEnd());
      sensible_bond_orientations.zerofill();
      mol.stereocenters.buildFromBonds(ignore_stereochemistry_errors, sensible_bond_orientations.data());

      if (!ignore_stereochemistry_errors)
         for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
            if (mol.getBondDirection(i) != BaseMolecule::BOND_DIR_NONE && sensible_bond_orientations[i] == 0)
               throw Error("direction of bond #%d makes no sense", i);
      // the writer states the centres of a 3D structure by its coordinates
      // alone, as a Molfile does
      if (mol.stereocenters.size() == 0 && !skip_3d_chirality)
      {
         // a structure whose valences the rules cannot tell has no centres
         // to perceive; it stays readable without them
         try
         {
            mol.stereocenters.buildFrom3dCoordinates();
         }
         catch (Exception &)
         {
            // The perception may have failed halfway, so centres found before the failure are
            // dropped and not kept as a partial set.
            mol.stereocenters.clear();
         }
      }
   }

   // Cis-trans bonds
   if (have_cis_trans)
   {
      // Counts bond elements to recover the index each got in the bond pass. This holds because
      // the molecule started empty and that pass added one bond for each accepted element, so both
      // loops must use the same filter.
      int bond_idx = -1;
      for (TiXmlElement *elem = bond_array->FirstChildElement(); elem != nullptr; elem = elem->NextSiblingElement())
      {
         if (!_startsWith(elem->Value(), "bond"))
            continue;
         bond_idx++;

         TiXmlElement *stereo = elem->FirstChildElement("bondStereo");
         const char *mark = stereo != nullptr ? stereo->GetText() : nullptr;
         if (mark == nullptr || !(_is(mark, "C") || _is(mark, "T")))
            continue;
         // A mark without atomRefs4 names no reference atoms and is skipped. Its bond stays
         // without a parity, because a single mark in the document also turns off the build from
         // coordinates at the end.
         const char *refs4 = stereo->Attribute("atomRefs4");
         if (refs4 == nullptr)
            continue;

         // Entries 0 and 1 belong to the begin atom of the bond, entries 2 and 3 to its end atom.
         int substituents[4];
         // the mark states the configuration: the drawing is not consulted
         if (!MoleculeCisTrans::isGeomStereoBond(mol, bond_idx, substituents, false) ||
             !MoleculeCisTrans::sortSubstituents(mol, substituents, nullptr))
            throw Error("cis-trans notation on a non cis-trans bond #%d", bond_idx);

         int a[4];
         BufferScanner refs(refs4);
         for (int k = 0; k < 4; k++)
            a[k] = _readRef(refs, word, ids);

         const Edge &edge = mol.getEdge(bond_idx);
         // The four atoms may be listed from the other end of the bond. Reversing the whole list,
         // 0 with 3 and 1 with 2, describes the same geometry in the direction of the stored bond.
         if (a[1] == edge.end && a[2] == edge.begin)
         {
            int tmp = a[0];
            a[0] = a[3];
            a[3] = tmp;
            tmp = a[1];
            a[1] = a[2];
            a[2] = tmp;
         }
         else if (a[1] != edge.begin || a[2] != edge.end)
            throw Error("atomRefs4 in bondStereo do not match the bond ends");

         // The stored parity relates substituents 0 and 2. Naming the other substituent on one end
         // inverts the relation, and doing so on both ends cancels out: a "C" mark given for
         // entries 1 and 2 is stored as trans, one given for 1 and 3 as cis.
         bool flip = false;
         if (a[0] == substituents[1])
            flip = true;
         else if (a[0] != substituents[0])
            throw Error("atomRefs4 in bondStereo do not match the substituents");
         if (a[3] == substituents[3])
            flip = !flip;
         else if (a[3] != substituents[2])
            throw Error("atomRefs4 in bondStereo do not match the substituents");

         int parity;
         if (_is(mark, "C"))
            parity = flip ? MoleculeCisTrans::TRANS_PARITY : MoleculeCisTrans::CIS_PARITY;
         else
            parity = flip ? MoleculeCisTrans::CIS_PARITY : MoleculeCisTrans::TRANS_PARITY;
         mol.cis_trans.add(bond_idx, substituents, parity);
      }
   }
   else if (BaseMolecule::hasCoord(mol))
      mol.cis_trans.build(nullptr);

   // writers that look at the flag see the coordinates that were read
   if (have_xyz)
      mol.have_xyz = true;
}

} // namespace tavrel
