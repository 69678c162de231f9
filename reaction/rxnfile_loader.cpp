#include "reaction/rxnfile_loader.h"

#include <cstdio>
#include <cstring>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(RxnfileLoader, "RXN loader")

RxnfileLoader::RxnfileLoader(Scanner &scanner)
    : treat_x_as_pseudoatom(false), ignore_stereochemistry_errors(false), ignore_noncritical_query_features(false),
      _brxn(nullptr), _qrxn(nullptr), _rxn(nullptr), _scanner(scanner), _n_reactants(0), _n_products(0),
      _n_catalysts(0), _v3000(false), TAVREL_POOL_MEMBER_INIT(_line)
{
}

RxnfileLoader::~RxnfileLoader()
{
}

void RxnfileLoader::loadReaction(Reaction &reaction)
{
   _rxn = &reaction;
   _qrxn = nullptr;
   _brxn = &reaction;
   _loadReaction();
}

void RxnfileLoader::loadQueryReaction(QueryReaction &reaction)
{
   _rxn = nullptr;
   _qrxn = &reaction;
   _brxn = &reaction;
   _loadReaction();
}

bool RxnfileLoader::_lineIs(const char *text)
{
   _scanner.readLine(_line, true);
   return strcmp(_line.data(), text) == 0;
}

void RxnfileLoader::_loadReaction()
{
   _brxn->clear();

   MolfileLoader loader(_scanner);
   loader.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
   loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
   loader.ignore_noncritical_query_features = ignore_noncritical_query_features;

   _readRxnHeader();

   _readReactantsHeader();
   for (int i = 0; i < _n_reactants; i++)
   {
      int slot = _brxn->addReactant();
      _readMolHeader();
      _readMol(loader, slot);
   }
   _readReactantsFooter();

   _readProductsHeader();
   for (int i = 0; i < _n_products; i++)
   {
      int slot = _brxn->addProduct();
      _readMolHeader();
      _readMol(loader, slot);
   }
   _readProductsFooter();

   if (_n_catalysts > 0)
   {
      _readCatalystsHeader();
      for (int i = 0; i < _n_catalysts; i++)
      {
         int slot = _brxn->addCatalyst();
         _readMolHeader();
         _readMol(loader, slot);
      }
      _readCatalystsFooter();
   }
}

void RxnfileLoader::_readRxnHeader()
{
   if (_lineIs("$RXN"))
      _v3000 = false;
   else if (strcmp(_line.data(), "$RXN V3000") == 0)
      _v3000 = true;
   else
      throw Error("bad header %s", _line.data());

   _scanner.readLine(_brxn->name, false);
   if (_brxn->name.size() > 0)
      _brxn->name.push(0);
   _scanner.skipLine();
   _scanner.skipLine();

   if (_v3000)
   {
      _scanner.skip(14);
      _scanner.readLine(_line, true);
      int counts[3] = {0, 0, 0};
      int n = sscanf(_line.data(), "%d %d %d", &counts[0], &counts[1], &counts[2]);
      if (n < 2)
         throw Error("error reading counts: %s", _line.data());
      _n_reactants = counts[0];
      _n_products = counts[1];
      _n_catalysts = n == 3 ? counts[2] : 0;
   }
   else
   {
      _scanner.readLine(_line, false);
      BufferScanner fields(_line.data(), _line.size());
      _n_reactants = fields.readIntFix(3);
      _n_products = fields.readIntFix(3);
      try
      {
         _n_catalysts = fields.readIntFix(3);
      }
      catch (Exception &)
      {
         _n_catalysts = 0;
      }
   }
}

void RxnfileLoader::_readReactantsHeader()
{
   if (_v3000 && !_lineIs("M  V30 BEGIN REACTANT"))
      throw Error("bad reactants header: %s", _line.data());
}

void RxnfileLoader::_readProductsHeader()
{
   if (_v3000 && !_lineIs("M  V30 BEGIN PRODUCT"))
      throw Error("bad products header: %s", _line.data());
}

void RxnfileLoader::_readCatalystsHeader()
{
   if (_v3000 && !_lineIs("M  V30 BEGIN AGENT"))
      throw Error("bad catalysts header: %s", _line.data());
}

void RxnfileLoader::_readReactantsFooter()
{
   if (_v3000 && !_lineIs("M  V30 END REACTANT"))
      throw Error("bad reactants footer: %s", _line.data());
}

void RxnfileLoader::_readProductsFooter()
{
   if (_v3000 && !_lineIs("M  V30 END PRODUCT"))
      throw Error("bad products footer: %s", _line.data());
}

void RxnfileLoader::_readCatalystsFooter()
{
   if (_v3000 && !_lineIs("M  V30 END AGENT"))
      throw Error("bad agents footer: %s", _line.data());
}

void RxnfileLoader::_readMolHeader()
{
   if (!_v3000 && !_lineIs("$MOL"))
      throw Error("bad molecule header: %s", _line.data());
}

void RxnfileLoader::_readMol(MolfileLoader &loader, int slot)
{
   loader.reaction_atom_mapping = &_brxn->getAAMArray(slot);
   loader.reaction_atom_inversion = &_brxn->getInversionArray(slot);
   loader.reaction_bond_reacting_center = &_brxn->getReactingCenterArray(slot);
   loader.reaction_atom_exact_change = _qrxn != nullptr ? &_qrxn->getExactChangeArray(slot) : nullptr;

   if (_v3000)
   {
      if (_qrxn != nullptr)
         loader.loadQueryCtab3000(_qrxn->getQueryMolecule(slot));
      else
         loader.loadCtab3000(_rxn->getMolecule(slot));
   }
   else
   {
      if (_qrxn != nullptr)
         loader.loadQueryMolecule(_qrxn->getQueryMolecule(slot));
      else
         loader.loadMolecule(_rxn->getMolecule(slot));
   }
}

} // namespace tavrel
