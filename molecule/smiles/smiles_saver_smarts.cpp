// SMARTS texts of query atoms and bonds, written from their expression trees
// so that the SMARTS reader builds the same trees again.
//
// SMARTS has three binary operators, from loosest to tightest: ";" (and),
// "," (or) and "&" (and). A tree is written top down with the loosest
// operator that still fits: an AND at the top (or below a ";" AND) is joined
// with ";", an OR with ",", an AND below an OR with "&". An OR below an "&"
// AND and a NOT over anything but one primitive have no SMARTS text, and
// fail rather than being written with another meaning.

#include "foundation/output.h"
#include "molecule/elements.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_saver.h"

namespace tavrel
{

namespace
{
   using QM = QueryMolecule;

   // Operator levels of the text being written.
   enum
   {
      LEVEL_TOP = 0,
      LEVEL_SEMICOLON = 1,
      LEVEL_COMMA = 2,
      LEVEL_AMPERSAND = 3
   };

   bool _isOperator(int type)
   {
      return type == QM::OP_AND || type == QM::OP_OR || type == QM::OP_NOT;
   }

   // The symbol the reader turns into exactly this element and aromaticity
   // pair (lowercase aromatic, uppercase aliphatic), or null.
   const char *_markedSymbol(int element, int aromatic)
   {
      if (aromatic == 1)
      {
         switch (element)
         {
         case 5:
            return "b";
         case 6:
            return "c";
         case 7:
            return "n";
         case 8:
            return "o";
         case 15:
            return "p";
         case 16:
            return "s";
         case 14:
            return "si";
         case 33:
            return "as";
         case 34:
            return "se";
         case 52:
            return "te";
         default:
            return nullptr;
         }
      }
      if (aromatic == 2)
      {
         switch (element)
         {
         case 5:
         case 6:
         case 7:
         case 8:
         case 15:
         case 16:
         case 33:
         case 34:
            return Element::toString(element);
         default:
            return nullptr;
         }
      }
      return nullptr;
   }

   // An AND of one element and one aromaticity leaf, as the reader builds
   // for a marked symbol: its symbol, or null.
   const char *_markedSymbolOf(QM::Atom &node)
   {
      if (node.type != QM::OP_AND || node.children.size() != 2)
         return nullptr;
      QM::Atom *a = node.child(0);
      QM::Atom *b = node.child(1);
      if (a->type == QM::ATOM_AROMATIC)
      {
         QM::Atom *t = a;
         a = b;
         b = t;
      }
      if (a->type != QM::ATOM_ELEMENT || b->type != QM::ATOM_AROMATIC)
         return nullptr;
      if (a->value_min != a->value_max || b->value_min != b->value_max)
         return nullptr;
      return _markedSymbol(a->value_min, b->value_min);
   }
} // namespace

bool SmilesSaver::_isCarriedByBlock(int type) const
{
   // the extended block states these; the bracket text leaves them out
   return type == QM::ATOM_PSEUDO_LABEL || type == QM::ATOM_RSITE || type == QM::ATOM_RADICAL;
}

bool SmilesSaver::_isTextless(QueryMolecule::Atom &node) const
{
   if (node.type != QM::OP_AND)
      return _isCarriedByBlock(node.type);
   for (int i = 0; i < node.children.size(); i++)
      if (!_isTextless(*node.child(i)))
         return false;
   return node.children.size() > 0;
}

void SmilesSaver::_writeSmartsAtom(int idx, int chirality)
{
   QM::Atom &expr = _qmol->getAtom(idx);
   bool first = true;

   _output.writeChar('[');
   if (!_writeSmartsAtomNode(expr, idx, chirality, first, LEVEL_TOP))
   {
      _output.writeChar('*');
      first = false;
   }

   // not taken by an element: the reader takes the mark from anywhere in
   // the brackets
   if (chirality == 1)
      _output.writeChar('@');
   else if (chirality == 2)
      _output.writeString("@@");

   if (_bmol->isRSite(idx))
   {
      if (write_rsite_numbers && _bmol->getRSiteBits(idx) != 0)
         _output.printf(":%d", _bmol->getSingleAllowedRGroup(idx));
   }
   else if (atom_atom_mapping != nullptr && atom_atom_mapping[idx] > 0)
      _output.printf(":%d", atom_atom_mapping[idx]);
   _output.writeChar(']');
}

// Writes the node; false when it has nothing to write (a leaf that the
// extended block states, or an AND of such leaves).
bool SmilesSaver::_writeSmartsAtomNode(QM::Atom &node, int idx, int &chirality, bool &first, int level)
{
   if (node.type == QM::OP_AND)
   {
      char sep = level <= LEVEL_SEMICOLON ? ';' : '&';
      int child_level = level <= LEVEL_SEMICOLON ? LEVEL_SEMICOLON : LEVEL_AMPERSAND;
      bool written = false;
      // a hydrogen count first in the brackets would read as a hydrogen
      // atom, so counts come last
      for (int pass = 0; pass < 2; pass++)
         for (int i = 0; i < node.children.size(); i++)
         {
            QM::Atom &child = *node.child(i);
            if ((child.type == QM::ATOM_H_COUNT) != (pass == 1))
               continue;
            if (_isTextless(child))
            {
               if (level > LEVEL_SEMICOLON)
                  throw Error("atom #%d: query constraint %d can not be written as SMARTS", idx, child.type);
               continue;
            }
            if (written)
               _output.writeChar(sep);
            _writeSmartsAtomNode(child, idx, chirality, first, child_level);
            written = true;
         }
      return written;
   }

   if (node.type == QM::OP_OR)
   {
      if (level == LEVEL_AMPERSAND)
         throw Error("atom #%d: an OR inside an AND inside an OR can not be written as SMARTS", idx);
      for (int pass = 0, n = 0; pass < 2; pass++)
         for (int i = 0; i < node.children.size(); i++)
         {
            QM::Atom &child = *node.child(i);
            if ((child.type == QM::ATOM_H_COUNT) != (pass == 1))
               continue;
            if (n++ > 0)
               _output.writeChar(',');
            _writeSmartsAtomNode(child, idx, chirality, first, LEVEL_COMMA);
         }
      return true;
   }

   if (node.type == QM::OP_NOT)
   {
      QM::Atom &child = *node.child(0);
      const char *symbol = _markedSymbolOf(child);
      _output.writeChar('!');
      first = false;
      if (symbol != nullptr)
      {
         _output.writeString(symbol);
         return true;
      }
      if (child.type == QM::OP_NOT)
      {
         _writeSmartsAtomNode(child, idx, chirality, first, level);
         return true;
      }
      // "!*" would read back as hydrogen, not as nothing
      if (_isOperator(child.type) || _isCarriedByBlock(child.type) || child.type == QM::OP_NONE)
         throw Error("atom #%d: this negation can not be written as SMARTS", idx);
      _writeSmartsLeaf(child, idx, chirality, first);
      return true;
   }

   if (_isCarriedByBlock(node.type))
   {
      if (level > LEVEL_SEMICOLON)
         throw Error("atom #%d: query constraint %d can not be written as SMARTS", idx, node.type);
      return false;
   }

   _writeSmartsLeaf(node, idx, chirality, first);
   return true;
}

void SmilesSaver::_writeSmartsLeaf(QM::Atom &node, int idx, int &chirality, bool &first)
{
   bool single = node.value_min == node.value_max;

   switch (node.type)
   {
   case QM::OP_NONE:
      _output.writeChar('*');
      break;
   case QM::ATOM_ELEMENT:
      if (!single)
         break;
      _output.printf("#%d", node.value_max);
      if (chirality == 1)
         _output.writeChar('@');
      else if (chirality == 2)
         _output.writeString("@@");
      chirality = 0;
      break;
   case QM::ATOM_CHARGE:
      if (!single)
         break;
      if (node.value_max == 1)
         _output.writeChar('+');
      else if (node.value_max == -1)
         _output.writeChar('-');
      else if (node.value_max >= 0)
         _output.printf("+%d", node.value_max);
      else
         _output.printf("-%d", -node.value_max);
      break;
   case QM::ATOM_ISOTOPE:
      if (!single)
         break;
      _output.printf("%d", node.value_max);
      break;
   case QM::ATOM_H_COUNT:
      if (!single)
         break;
      // "!" clears the reader's hydrogen-atom reading of a leading "H";
      // two of them negate nothing
      if (first)
         _output.writeString("!!");
      if (node.value_min == 1)
         _output.writeChar('H');
      else
         _output.printf("H%d", node.value_min);
      break;
   case QM::ATOM_DEGREE:
      if (!single)
         break;
      _output.printf("X%d", node.value_min);
      break;
   case QM::ATOM_SUBSTITUENT_COUNT:
      if (!single)
         break;
      _output.printf("D%d", node.value_min);
      break;
   case QM::ATOM_BOND_ORDER_SUM:
      if (!single)
         break;
      _output.printf("v%d", node.value_min);
      break;
   case QM::ATOM_RING_COUNT:
      if (!single)
         break;
      _output.printf("R%d", node.value_min);
      break;
   case QM::ATOM_MIN_RING_SIZE:
      if (!single)
         break;
      _output.printf("r%d", node.value_min);
      break;
   case QM::ATOM_RING_BOND_COUNT:
      // "x" alone is what the reader makes of "R", "r" and "x" without a number
      if (node.value_min == 1 && node.value_max == 100)
      {
         _output.writeChar('x');
         single = true;
      }
      else if (single)
         _output.printf("x%d", node.value_min);
      else
         single = false;
      break;
   case QM::ATOM_AROMATIC:
      if (!single || (node.value_min != 1 && node.value_min != 2))
      {
         single = false;
         break;
      }
      _output.writeChar(node.value_min == 1 ? 'a' : 'A');
      break;
   case QM::ATOM_FRAGMENT:
   {
      QueryMolecule *fragment = node.fragment.get();
      if (fragment == nullptr || fragment->fragment_smarts.size() == 0 || fragment->fragment_smarts[0] == 0)
         throw Error("fragment_smarts has unexpectedly gone");
      _output.printf("$(%s)", fragment->fragment_smarts.data());
      single = true;
      break;
   }
   default:
      single = false;
      break;
   }

   if (!single)
      throw Error("atom #%d: query constraint %d can not be written as SMARTS", idx, node.type);
   first = false;
}

void SmilesSaver::_writeSmartsBond(QM::Bond &node, int level)
{
   switch (node.type)
   {
   case QM::OP_NONE:
      _output.writeChar('~');
      return;
   case QM::OP_AND:
   {
      char sep = level <= LEVEL_SEMICOLON ? ';' : '&';
      int child_level = level <= LEVEL_SEMICOLON ? LEVEL_SEMICOLON : LEVEL_AMPERSAND;
      for (int i = 0; i < node.children.size(); i++)
      {
         if (i > 0)
            _output.writeChar(sep);
         _writeSmartsBond(*node.child(i), child_level);
      }
      return;
   }
   case QM::OP_OR:
      if (level == LEVEL_AMPERSAND)
         throw Error("an OR inside an AND inside an OR of a query bond can not be written as SMARTS");
      for (int i = 0; i < node.children.size(); i++)
      {
         if (i > 0)
            _output.writeChar(',');
         _writeSmartsBond(*node.child(i), LEVEL_COMMA);
      }
      return;
   case QM::OP_NOT:
   {
      QM::Bond &child = *node.child(0);
      if (child.type == QM::OP_AND || child.type == QM::OP_OR)
         throw Error("this negation of a query bond can not be written as SMARTS");
      _output.writeChar('!');
      _writeSmartsBond(child, level);
      return;
   }
   case QM::BOND_ORDER:
      switch (node.value)
      {
      case 1:
         _output.writeChar('-');
         return;
      case 2:
         _output.writeChar('=');
         return;
      case 3:
         _output.writeChar('#');
         return;
      case AROMATIC_BOND_ORDER:
         _output.writeChar(':');
         return;
      default:
         break;
      }
      break;
   case QM::BOND_TOPOLOGY:
      if (node.value == EDGE_TOPOLOGY_RING)
      {
         _output.writeChar('@');
         return;
      }
      if (node.value == EDGE_TOPOLOGY_CHAIN)
      {
         _output.writeString("!@");
         return;
      }
      break;
   default:
      break;
   }
   throw Error("query bond constraint %d (value %d) can not be written as SMARTS", node.type, node.value);
}

} // namespace tavrel
