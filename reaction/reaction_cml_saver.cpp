/*
 * Turns a reaction into text on the given output in one pass: an optional XML preamble, the
 * opening tag with the title if there is one, the three role lists, then the closing tags. One
 * molecule writer on the same output fills the lists, so everything has to be written in document
 * order.
 */
#include "reaction/reaction_cml_saver.h"

#include <cstring>

#include "foundation/output.h"
#include "molecule/formats/molecule_cml_saver.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(ReactionCmlSaver, "reaction CML saver")

ReactionCmlSaver::ReactionCmlSaver(Output &output) : skip_cml_tag(false), _output(output)
{
}

ReactionCmlSaver::~ReactionCmlSaver()
{
}

void ReactionCmlSaver::saveReaction(Reaction &reaction)
{
   if (!skip_cml_tag)
   {
      _output.writeStringCR("<?xml version=\"1.0\" ?>");
      _output.writeStringCR("<cml>");
   }

   const char *name = reaction.name.size() > 0 ? reaction.name.data() : "";
   if (name[0] != 0)
   {
      if (strchr(name, '"') != nullptr)
         throw Error("can not save reaction with '\"' in title");
      // escaped so that the document stays XML; the reader decodes them
      _output.writeString("<reaction title=\"");
      MoleculeCmlSaver::writeXmlText(_output, name);
      _output.writeStringCR("\">");
   }
   else
      _output.writeStringCR("<reaction>");

   // The preamble and the cml wrapper are this writer's own decision, so the nested writer is told
   // to put its molecules bare into the lists.
   MoleculeCmlSaver saver(_output);
   saver.skip_cml_tag = true;

   struct
   {
      int role;
      int count;
      const char *open;
      const char *close;
   } lists[3] = {
       {BaseReaction::ROLE_REACTANT, reaction.reactantCount(), "<reactantList>", "</reactantList>"},
       {BaseReaction::ROLE_PRODUCT, reaction.productCount(), "<productList>", "</productList>"},
       {BaseReaction::ROLE_CATALYST, reaction.catalystCount(), "<spectatorList>", "</spectatorList>"},
   };
   for (auto &list : lists)
   {
      // A role without molecules gets no element at all: two reactants and one product give a
      // reactantList and a productList, but no spectatorList.
      if (list.count <= 0)
         continue;
      _output.writeStringCR(list.open);
      for (int i = reaction._nextElement(list.role, -1); i != reaction.end(); i = reaction._nextElement(list.role, i))
         saver.saveMolecule(reaction.getMolecule(i));
      _output.writeStringCR(list.close);
   }

   _output.writeStringCR("</reaction>");
   if (!skip_cml_tag)
      _output.writeStringCR("</cml>");
}

} // namespace tavrel
