/*
 * Fills a Reaction with the title and molecules read from CML text. The whole input is parsed by
 * TinyXML first; then the reactant, product and spectator lists are walked in turn, each molecule
 * element goes through MoleculeCmlLoader, and a copy is added under the role of its list.
 * Spectators become catalysts. Malformed XML or a missing reaction element raises an error, by
 * which time the reaction passed in has already been cleared.
 */
#include "reaction/reaction_cml_loader.h"

#include <strings.h>
#include <tinyxml.h>

#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(ReactionCmlLoader, "reaction CML loader")

ReactionCmlLoader::ReactionCmlLoader(Scanner &scanner) : ignore_stereochemistry_errors(false), _scanner(scanner)
{
}

ReactionCmlLoader::~ReactionCmlLoader()
{
}

void ReactionCmlLoader::loadReaction(Reaction &reaction)
{
   reaction.clear();

   TAVREL_POOL_LOCAL(Array<char>, buf);
   TAVREL_POOL_LOCAL(Molecule, mol);
   _scanner.readAll(buf);
   // Both the depth check and Parse take a plain C string, so the closing zero has to be added
   // first.
   buf.push(0);
   // user text: TinyXML recurses once per nesting level
   MoleculeCmlLoader::checkXmlDepth(buf.data());

   TiXmlDocument doc;
   doc.Parse(buf.data(), nullptr, TIXML_DEFAULT_ENCODING);
   if (doc.Error())
      throw Error("XML parsing error: %s", doc.ErrorDesc());

   TiXmlHandle hdoc(&doc);
   TiXmlElement *elem = hdoc.FirstChild("reaction").Element();
   // A handle on a missing node just yields another empty handle, so the chain through cml needs
   // no test in between.
   if (elem == nullptr)
      elem = hdoc.FirstChild("cml").FirstChild("reaction").Element();
   if (elem == nullptr)
      throw Error("no <reaction>?");

   const char *title = elem->Attribute("title");
   if (title != nullptr)
      reaction.name.readString(title, true);

   TiXmlHandle hrxn(elem);
   struct
   {
      const char *name;
      int role;
   } lists[3] = {{"reactantList", BaseReaction::ROLE_REACTANT},
                 {"productList", BaseReaction::ROLE_PRODUCT},
                 {"spectatorList", BaseReaction::ROLE_CATALYST}};
   for (auto &list : lists)
   {
      // Only the first list of each name is read. A missing one is skipped, so a reaction without
      // spectators still loads.
      TiXmlElement *holder = hrxn.FirstChild(list.name).Element();
      if (holder == nullptr)
         continue;
      // from the first child element, so a comment or text before the
      // molecules does not hide them
      for (TiXmlElement *child = holder->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
      {
         if (strcasecmp(child->Value(), "molecule") != 0)
            continue;
         TiXmlHandle hmol(child);
         MoleculeCmlLoader loader(hmol);
         loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
         // mol is reused for every molecule, which is why the reaction is given copies.
         loader.loadMolecule(mol);
         if (list.role == BaseReaction::ROLE_REACTANT)
            reaction.addReactantCopy(mol, nullptr, nullptr);
         else if (list.role == BaseReaction::ROLE_PRODUCT)
            reaction.addProductCopy(mol, nullptr, nullptr);
         else
            reaction.addCatalystCopy(mol, nullptr, nullptr);
      }
   }
}

} // namespace tavrel
