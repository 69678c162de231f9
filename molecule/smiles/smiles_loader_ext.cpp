// The extended block after a SMILES text ("|...|"): stereo groups, ring
// cis-trans, radicals, labels, highlighting and coordinates.
//
// Every atom and bond number of the block is checked before it reaches a
// store: the block is user text, and a number past the structure must fail
// as a loader error rather than index past an array.

#include <climits>
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

namespace
{
   inline bool _isDigit(int c)
   {
      return c >= '0' && c <= '9';
   }

   // A label "_R" or "_AP" followed by digits: the number, else -1.
   // Trailing characters after the digits are ignored.
   int _labelNumber(const Array<char> &label, int prefix_len)
   {
      if (label.size() <= prefix_len || !_isDigit(label[prefix_len]))
         return -1;
      long long value = 0;
      for (int i = prefix_len; i < label.size() && _isDigit(label[i]); i++)
      {
         value = value * 10 + (label[i] - '0');
         if (value > INT_MAX)
            throw SmilesLoader::Error("number too large in the extended block");
      }
      return (int)value;
   }

   bool _hasPrefix(const Array<char> &label, const char *prefix)
   {
      int n = (int)strlen(prefix);
      return label.size() > n && memcmp(label.data(), prefix, (size_t)n) == 0;
   }
} // namespace

int SmilesLoader::_readBlockNumber()
{
   if (!_isDigit(_scanner.lookNext()))
      return _scanner.readUnsigned(); // fails with the scanner's own message

   long long value = 0;
   while (_isDigit(_scanner.lookNext()))
   {
      value = value * 10 + (_scanner.readChar() - '0');
      if (value > INT_MAX)
         throw Error("number too large in the extended block");
   }
   return (int)value;
}

int SmilesLoader::_readBlockAtom()
{
   int atom = _readBlockNumber();
   if (atom >= _bmol->vertexEnd() || !_bmol->hasVertex(atom))
      throw Error("atom %d of the extended block is out of range (%d atoms)", atom, _bmol->vertexCount());
   return atom;
}

bool SmilesLoader::_nextListItem()
{
   // a "," after an item belongs to the list, also the one that separates
   // it from the next section
   if (_scanner.lookNext() == ',')
      _scanner.skip(1);
   return _isDigit(_scanner.lookNext());
}

void SmilesLoader::_expectColon(const char *what)
{
   if (_scanner.isEOF() || _scanner.readChar() != ':')
      throw Error("colon expected after %s", what);
}

void SmilesLoader::_readStereoGroup(int type, int group)
{
   if (!_isDigit(_scanner.lookNext()))
      return;
   do
   {
      int atom = _readBlockAtom();
      if (!_bmol->stereocenters.exists(atom))
      {
         if (!ignore_stereochemistry_errors)
            throw Error("atom %d is not a stereocenter", atom);
         continue;
      }
      _bmol->stereocenters.setType(atom, type, group);
   } while (_nextListItem());
}

void SmilesLoader::_readLabels(Array<int> &to_remove)
{
   TAVREL_POOL_LOCAL(Array<char>, label);
   label.clear();

   // one label per atom, in index order
   int atom = _bmol->vertexBegin();
   int count = 0;
   while (true)
   {
      if (_scanner.isEOF())
         throw Error("end of input while reading $...$ block");
      char c = _scanner.readChar();
      if (c != ';' && c != '$')
      {
         label.push(c);
         continue;
      }

      if (atom == _bmol->vertexEnd())
      {
         // an empty structure has one empty label: "$$"
         if (count == 0 && c == '$' && label.size() == 0)
            return;
         throw Error("extra ';' in pseudo-atoms $...$ block");
      }
      if (label.size() > 0)
         _applyLabel(atom, label, to_remove);
      atom = _bmol->vertexNext(atom);
      count++;
      label.clear();

      if (c == '$')
      {
         if (atom != _bmol->vertexEnd())
            throw Error("only %d atoms found in pseudo-atoms $...$ block", count);
         return;
      }
      if (atom == _bmol->vertexEnd())
         throw Error("extra ';' in pseudo-atoms $...$ block");
   }
}

void SmilesLoader::_applyLabel(int atom, Array<char> &label, Array<int> &to_remove)
{
   int rgroup = _hasPrefix(label, "_R") ? _labelNumber(label, 2) : -1;
   if (rgroup >= 0)
   {
      if (_qmol != nullptr)
         _qmol->resetAtom(atom, new QueryMolecule::Atom(QueryMolecule::ATOM_RSITE, 0));
      _bmol->allowRGroupOnRSite(atom, rgroup);
      return;
   }

   int order = _hasPrefix(label, "_AP") ? _labelNumber(label, 3) : -1;
   if (order >= 0)
   {
      // every order up to the number gets storage: no more orders than atoms
      if (order > _bmol->vertexCount())
         throw Error("attachment point order %d is out of range", order);
      const Vertex &vertex = _bmol->getVertex(atom);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         _bmol->addAttachmentPoint(order, vertex.neiVertex(j));
      to_remove.push(atom);
      return;
   }

   label.push(0);
   if (_mol != nullptr)
      _mol->setPseudoAtom(atom, label.data());
   else
   {
      // the label names the atom, as in a molecule: it is no element and
      // no R-site any more
      AutoPtr<QueryMolecule::Atom> expr(_qmol->releaseAtom(atom));
      expr->removeConstraints(QueryMolecule::ATOM_ELEMENT);
      expr->removeConstraints(QueryMolecule::ATOM_RSITE);
      _qmol->resetAtom(atom, QueryMolecule::Atom::und(
                                 expr.release(), new QueryMolecule::Atom(QueryMolecule::ATOM_PSEUDO_LABEL, label.data())));
   }
}

void SmilesLoader::_readRingCisTrans(char kind)
{
   if (!_isDigit(_scanner.lookNext()))
      return;
   do
   {
      int record = _readBlockNumber();
      if (record >= _bonds.size() || _bonds[record].index < 0)
         throw Error("bond %d of the extended block is out of range (%d bonds)", record, _bonds.size());
      setBlockCisTrans(*_bmol, _bonds[record].index, kind == 'c');
   } while (_nextListItem());
}

void SmilesLoader::setBlockCisTrans(BaseMolecule &mol, int bond, bool cis)
{
   MoleculeCisTrans &cis_trans = mol.cis_trans;
   cis_trans.restoreSubstituents(bond);
   const int *subst = cis_trans.getSubstituents(bond);

   // the section relates the lowest-numbered substituent of each end
   int parity = cis ? MoleculeCisTrans::CIS_PARITY : MoleculeCisTrans::TRANS_PARITY;
   if (subst[1] != -1 && subst[1] < subst[0])
      parity = 3 - parity;
   if (subst[3] != -1 && subst[3] < subst[2])
      parity = 3 - parity;
   cis_trans.setParity(bond, parity);
   // as for parities from "/" and "\": matching honours them
   if (mol.isQueryMolecule())
      mol.asQueryMolecule().setBondStereoCare(bond, true);
}

void SmilesLoader::_readCoordinates()
{
   // one entry per atom, in index order
   int atoms = _bmol->vertexCount();
   int count = 0;
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      float x = _scanner.readFloat();
      if (_scanner.isEOF() || _scanner.readChar() != ',')
         throw Error("expected comma after X coordinate");
      float y = _scanner.readFloat();
      float z = 0;

      int c = _scanner.lookNext();
      if (c == ',')
      {
         // the third value may be empty
         _scanner.skip(1);
         c = _scanner.lookNext();
         if (c != ';' && c != ')')
            z = _scanner.readFloat();
      }
      else if (c != ';' && c != ')')
         throw Error("expected comma after Y coordinate");

      _bmol->setAtomXyz(i, x, y, z);
      count++;

      c = _scanner.isEOF() ? -1 : _scanner.readChar();
      if (count < atoms)
      {
         if (c == ')')
            throw Error("only %d coordinate entries for %d atoms", count, atoms);
         if (c != ';')
            throw Error("expected ';' after coordinates");
      }
      else if (c != ')')
      {
         if (c == ';')
            throw Error("more coordinate entries than the %d atoms", atoms);
         throw Error("expected ')' after coordinates");
      }
   }
   if (atoms == 0 && (_scanner.isEOF() || _scanner.readChar() != ')'))
      throw Error("expected ')' after coordinates");

   _bmol->have_xyz = true;
   _bmol->stereocenters.markBonds();
   _bmol->allene_stereo.markBonds();
}

void SmilesLoader::_readOtherStuff()
{
   TAVREL_POOL_LOCAL(Array<int>, to_remove);
   to_remove.clear();

   while (true)
   {
      // a block without its closing "|" ends in the scanner's error
      char c = _scanner.readChar();

      if (c == '|')
         break;

      if (c == '$')
         _readLabels(to_remove);
      else if (c == '&' || c == 'o')
      {
         int group = _readBlockNumber();
         _expectColon(c == '&' ? "'&'" : "'o'");
         _readStereoGroup(c == '&' ? MoleculeStereocenters::STEREO_TYPE_AND : MoleculeStereocenters::STEREO_TYPE_OR,
                          group);
      }
      else if (c == 'a')
      {
         _expectColon("'a'");
         _readStereoGroup(MoleculeStereocenters::STEREO_TYPE_ABS, 0);
      }
      else if (c == 'w')
      {
         // "wU" and "wD" are drawing hints: read, nothing to keep
         bool hint = false;
         if (_scanner.lookNext() == 'U' || _scanner.lookNext() == 'D')
         {
            _scanner.skip(1);
            hint = true;
         }
         _expectColon("'w'");
         if (!_isDigit(_scanner.lookNext()))
            continue;
         do
         {
            int atom = _readBlockAtom();
            if (_scanner.lookNext() == '.')
            {
               _scanner.skip(1);
               _readBlockNumber();
            }
            if (hint)
               continue;
            // "w" makes a new centre: an atom with "@" already has a configuration
            if (_bmol->stereocenters.exists(atom))
            {
               if (ignore_stereochemistry_errors)
                  continue;
               throw Error("atom %d is a stereocenter already", atom);
            }
            _bmol->stereocenters.addAny(atom);
         } while (_nextListItem());
      }
      else if (c == '^')
      {
         int number = _scanner.isEOF() ? -1 : _scanner.readChar() - '0';
         int radical;
         if (number == 1)
            radical = 2; // doublet
         else if (number == 3)
            radical = 1; // singlet
         else if (number == 4)
            radical = 3; // triplet
         else
            throw Error("unsupported radical number: %d", number);
         _expectColon("radical number");
         if (!_isDigit(_scanner.lookNext()))
            continue;
         do
         {
            int atom = _readBlockAtom();
            if (_mol != nullptr)
               _mol->setAtomRadical(atom, radical);
            else
               _qmol->resetAtom(atom, QueryMolecule::Atom::und(_qmol->releaseAtom(atom),
                                                               new QueryMolecule::Atom(QueryMolecule::ATOM_RADICAL, radical)));
         } while (_nextListItem());
      }
      else if (c == 'c' || c == 't')
      {
         if (_scanner.isEOF() || _scanner.readChar() != ':')
            throw Error("colon expected after '%c' identifier", c);
         _readRingCisTrans(c);
      }
      else if (c == 'h')
      {
         int kind = _scanner.isEOF() ? -1 : _scanner.readChar();
         if (kind != 'a' && kind != 'b')
            throw Error("expected 'a' or 'b' after 'h', got '%c'", kind < 0 ? '?' : kind);
         if (_scanner.isEOF() || _scanner.readChar() != ':')
            throw Error("colon expected after 'h%c'", kind);
         if (!_isDigit(_scanner.lookNext()))
            continue;
         do
         {
            if (kind == 'a')
               _bmol->highlightAtom(_readBlockAtom());
            else
            {
               int bond = _readBlockNumber();
               if (bond >= _bmol->edgeEnd() || !_bmol->hasEdge(bond))
                  throw Error("bond %d of the extended block is out of range (%d bonds)", bond, _bmol->edgeCount());
               _bmol->highlightBond(bond);
            }
         } while (_nextListItem());
      }
      else if (c == '(')
         _readCoordinates();
      // any other character, the "," between sections included, is passed over
   }

   if (to_remove.size() > 0)
      _removeAttachmentAtoms(to_remove);
}

// The bond to an "_AP" atom becomes the attachment point, which counts as a
// bond of its neighbour: the neighbour keeps the hydrogens it was read with,
// where removing the bond alone would give it one more.
void SmilesLoader::_removeAttachmentAtoms(const Array<int> &to_remove)
{
   TAVREL_POOL_LOCAL(Array<int>, kept);
   kept.clear();
   if (_mol != nullptr)
      for (int i = 0; i < to_remove.size(); i++)
      {
         const Vertex &vertex = _mol->getVertex(to_remove[i]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int nei = vertex.neiVertex(j);
            if (!_mol->isImplicitHSet(nei) || _mol->isPseudoAtom(nei) || _mol->isRSite(nei))
               continue;
            int h = _mol->getImplicitH_NoThrow(nei, -1);
            if (h >= 0)
            {
               kept.push(nei);
               kept.push(h);
            }
         }
      }
   _bmol->removeAtoms(to_remove);
   for (int i = 0; i < kept.size(); i += 2)
      if (_mol->hasVertex(kept[i]))
         _mol->setImplicitH(kept[i], kept[i + 1]);
}

} // namespace tavrel
