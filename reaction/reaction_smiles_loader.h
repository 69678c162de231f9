#ifndef TAVREL_REACTION_REACTION_SMILES_LOADER_H
#define TAVREL_REACTION_REACTION_SMILES_LOADER_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"

namespace tavrel
{

class BaseMolecule;
class BaseReaction;
class QueryReaction;
class Reaction;
class Scanner;

// Reads "reactants>agents>products", an optional extension block between
// two "|" and an optional name. Each of the three parts is read as one
// molecule; the block refers to their atoms, bonds and components by one
// numbering across the reaction (reactant part first, then agents, then
// products), and the parts are then cut into the reaction's molecules.
class RSmilesLoader
{
public:
   DECL_ERROR;

   explicit RSmilesLoader(Scanner &scanner);

   RSmilesLoader(const RSmilesLoader &) = delete;
   RSmilesLoader &operator=(const RSmilesLoader &) = delete;

   void loadReaction(Reaction &reaction);
   void loadQueryReaction(QueryReaction &reaction);

   bool ignore_closing_bond_direction_mismatch;
   bool smarts_mode;

protected:
   Scanner &_scanner;
   BaseReaction *_brxn;
   QueryReaction *_qrxn;
   Reaction *_rxn;

   void _loadReaction();

   // Part number 0, 1 or 2 of a global index, which becomes the index
   // within that part.
   static int _selectGroup(int &index, int r, int a, int p);
   // The part of the first index; both indices lose its offset.
   static int _selectGroupByPair(int &first, int &second, int r, int a, int p);

private:
   bool _readPart(Array<char> &text, bool to_bar, bool &bar_seen);
   [[noreturn]] void _noArrow(const Array<char> &text, const char *side);
   void _parsePart(Array<char> &text, AutoPtr<BaseMolecule> &mol, Array<int> &aam, Array<int> *ignorable,
                   Array<char> *name);
   void _readList(Array<int> &out);
   int _partAtom(int &global);
   void _expectColon(const char *what);
};

} // namespace tavrel

#endif
