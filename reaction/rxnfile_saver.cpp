#include "reaction/rxnfile_saver.h"

#include <cstring>
#include <ctime>

#include "foundation/locale_guard.h"
#include "foundation/output.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(RxnfileSaver, "Rxnfile saver")

namespace
{
   // V2000 count fields hold three digits.
   const int V2000_MAX_COUNT = 999;
}

RxnfileSaver::RxnfileSaver(Output &output)
    : mode(MODE_AUTO), skip_date(false), keep_bond_orders(false), _v2000(true), _brxn(nullptr), _qrxn(nullptr), _rxn(nullptr),
      _output(output)
{
}

RxnfileSaver::~RxnfileSaver()
{
}

void RxnfileSaver::saveReaction(Reaction &reaction)
{
   _rxn = &reaction;
   _qrxn = nullptr;
   _brxn = &reaction;
   _saveReaction();
}

void RxnfileSaver::saveQueryReaction(QueryReaction &reaction)
{
   _rxn = nullptr;
   _qrxn = &reaction;
   _brxn = &reaction;
   _saveReaction();
}

void RxnfileSaver::saveBaseReaction(BaseReaction &reaction)
{
   if (reaction.isQueryReaction())
      saveQueryReaction(reaction.asQueryReaction());
   else
      saveReaction(reaction.asReaction());
}

bool RxnfileSaver::_needsV3000()
{
   for (int i = _brxn->begin(); i != _brxn->end(); i = _brxn->next(i))
   {
      BaseMolecule &mol = _brxn->getBaseMolecule(i);
      if (mol.hasHighlighting())
         return true;
      if (!mol.stereocenters.haveAllAbsAny() && !mol.stereocenters.haveAllAndAny())
         return true;
      // a V2000 Molfile could not even hold the counts
      if (mol.vertexCount() > V2000_MAX_COUNT || mol.edgeCount() > V2000_MAX_COUNT)
         return true;
   }
   return false;
}

void RxnfileSaver::_saveReaction()
{
   LocaleGuard locale;

   if (mode == MODE_2000)
      _v2000 = true;
   else if (mode == MODE_3000)
      _v2000 = false;
   else
      _v2000 = !_needsV3000();

   MolfileSaver saver(_output);
   saver.mode = _v2000 ? MolfileSaver::MODE_2000 : MolfileSaver::MODE_3000;

   _writeRxnHeader();

   _writeReactantsHeader();
   for (int i = _brxn->_nextElement(BaseReaction::ROLE_REACTANT, -1); i != _brxn->end();
        i = _brxn->_nextElement(BaseReaction::ROLE_REACTANT, i))
   {
      _writeMolHeader();
      _writeMol(saver, i);
   }
   _writeReactantsFooter();

   _writeProductsHeader();
   for (int i = _brxn->_nextElement(BaseReaction::ROLE_PRODUCT, -1); i != _brxn->end();
        i = _brxn->_nextElement(BaseReaction::ROLE_PRODUCT, i))
   {
      _writeMolHeader();
      _writeMol(saver, i);
   }
   _writeProductsFooter();

   if (_brxn->catalystCount() > 0)
   {
      _writeCatalystsHeader();
      for (int i = _brxn->_nextElement(BaseReaction::ROLE_CATALYST, -1); i != _brxn->end();
           i = _brxn->_nextElement(BaseReaction::ROLE_CATALYST, i))
      {
         _writeMolHeader();
         _writeMol(saver, i);
      }
      _writeCatalystsFooter();
   }

   _writeRxnFooter();
}

void RxnfileSaver::_writeRxnHeader()
{
   struct tm lt;
   memset(&lt, 0, sizeof(lt));
   if (!skip_date)
   {
      time_t now = time(nullptr);
      localtime_r(&now, &lt);
   }

   _output.writeStringCR(_v2000 ? "$RXN" : "$RXN V3000");
   MolfileSaver::writeNameLine(_output, _brxn->name);
   _output.printfCR(" -TAVREL- %02d%02d%02d%02d%02d", lt.tm_mon + 1, lt.tm_mday, lt.tm_year % 100, lt.tm_hour,
                    lt.tm_min);
   _output.writeCR();

   int r = _brxn->reactantCount(), p = _brxn->productCount(), c = _brxn->catalystCount();
   if (_v2000)
   {
      if (c > 0)
         _output.printfCR("%3d%3d%3d", r, p, c);
      else
         _output.printfCR("%3d%3d", r, p);
   }
   else
   {
      if (c > 0)
         _output.printfCR("M  V30 COUNTS %d %d %d", r, p, c);
      else
         _output.printfCR("M  V30 COUNTS %d %d", r, p);
   }
}

void RxnfileSaver::_writeReactantsHeader()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 BEGIN REACTANT");
}

void RxnfileSaver::_writeProductsHeader()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 BEGIN PRODUCT");
}

void RxnfileSaver::_writeCatalystsHeader()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 BEGIN AGENT");
}

void RxnfileSaver::_writeReactantsFooter()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 END REACTANT");
}

void RxnfileSaver::_writeProductsFooter()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 END PRODUCT");
}

void RxnfileSaver::_writeCatalystsFooter()
{
   if (!_v2000)
      _output.writeStringCR("M  V30 END AGENT");
}

void RxnfileSaver::_writeMolHeader()
{
   if (_v2000)
      _output.writeStringCR("$MOL");
}

void RxnfileSaver::_writeMol(MolfileSaver &saver, int slot)
{
   saver.reaction_atom_mapping = &_brxn->getAAMArray(slot);
   saver.reaction_atom_inversion = &_brxn->getInversionArray(slot);
   saver.reaction_bond_reacting_center = &_brxn->getReactingCenterArray(slot);
   saver.reaction_atom_exact_change = _qrxn != nullptr ? &_qrxn->getExactChangeArray(slot) : nullptr;
   saver.skip_date = skip_date;
   saver.keep_bond_orders = keep_bond_orders;

   if (_v2000)
   {
      if (_qrxn != nullptr)
         saver.saveQueryMolecule(_qrxn->getQueryMolecule(slot));
      else
         saver.saveMolecule(_rxn->getMolecule(slot));
   }
   else
   {
      if (_qrxn != nullptr)
         saver.saveQueryCtab3000(_qrxn->getQueryMolecule(slot));
      else
         saver.saveCtab3000(_rxn->getMolecule(slot));
   }
}

void RxnfileSaver::_writeRxnFooter()
{
   if (!_v2000)
      _output.writeStringCR("M  END");
}

} // namespace tavrel
