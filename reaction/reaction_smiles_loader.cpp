/*
 * Loads a reaction or a reaction query from reaction SMILES and the optional block between bars
 * after it. The text is cut at the two '>' signs, each part is parsed as one molecule, and the
 * tags of the block are applied to these parts. Only then are the parts split into components,
 * regrouped by the 'f' tag and added to the reaction, with map numbers and highlighting carried
 * along. Indices in the block run through reactants, agents and products in that order, and
 * helpers turn them into a part and a local index.
 */
#include "reaction/reaction_smiles_loader.h"

#include <cstdio>
#include <cstring>

#include "foundation/cancellation_handler.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "graph/filter.h"
#include "molecule/molecule.h"
#include "molecule/molecule_parts.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(RSmilesLoader, "reaction SMILES loader")

namespace
{
   bool isDigit(int c)
   {
      return c >= '0' && c <= '9';
   }
}

RSmilesLoader::RSmilesLoader(Scanner &scanner)
    : ignore_closing_bond_direction_mismatch(false), smarts_mode(false), _scanner(scanner), _brxn(nullptr),
      _qrxn(nullptr), _rxn(nullptr)
{
}

void RSmilesLoader::loadReaction(Reaction &reaction)
{
   // Just one of _rxn and _qrxn is set during a load, and _brxn points to the same object. The
   // null tests on them further down choose between plain atoms and query atoms.
   _rxn = &reaction;
   _qrxn = nullptr;
   _brxn = &reaction;
   _loadReaction();
}

void RSmilesLoader::loadQueryReaction(QueryReaction &reaction)
{
   _rxn = nullptr;
   _qrxn = &reaction;
   _brxn = &reaction;
   _loadReaction();
}

// Returns the part, 0 to 2, that a block index falls in and rewrites the index to be local to it.
// With sizes 3, 1 and 2, index 4 passes the first two ranges and becomes index 0 of part 2; index
// 6 throws.
int RSmilesLoader::_selectGroup(int &index, int r, int a, int p)
{
   if (index < 0)
      throw Error("RSmilesLoader::_selectGroup(): Index out of range");
   if (index < r)
      return 0;
   if (index < r + a)
   {
      index -= r;
      return 1;
   }
   if (index < r + a + p)
   {
      index -= r + a;
      return 2;
   }
   throw Error("RSmilesLoader::_selectGroup(): Index out of range");
}

// The first index selects the part, and the second is moved by the same distance. With component
// counts 2, 1 and 3, the pair 3 and 5 becomes 0 and 2 in part 2.
int RSmilesLoader::_selectGroupByPair(int &first, int &second, int r, int a, int p)
{
   int before = first;
   int part = _selectGroup(first, r, a, p);
   second -= before - first;
   return part;
}

// Characters up to the next ">" (to_bar off) or up to a "|" or the end of
// the input (to_bar on); the delimiter is dropped. False when the input ends
// before the ">".
bool RSmilesLoader::_readPart(Array<char> &text, bool to_bar, bool &bar_seen)
{
   text.clear();
   bar_seen = false;
   while (true)
   {
      // Running out of input is a failure only while a '>' is awaited; the products may end with
      // the text.
      if (_scanner.isEOF())
         return to_bar;
      char c = _scanner.readChar();
      if (!to_bar && c == '>')
         return true;
      // Each mode looks for its own delimiter only: a '|' before the second '>' is kept as text of
      // its part, and so is a '>' among the products.
      if (to_bar && c == '|')
      {
         bar_seen = true;
         return true;
      }
      text.push(c);
   }
}

// The input ended before the ">" after a side: the message shows that side's text (the start of a long one).
void RSmilesLoader::_noArrow(const Array<char> &text, const char *side)
{
   const char *form = "a reaction is written reactants>agents>products or reactants>>products";
   // Empty text counts as empty input only for the first side. For "CC>" the agents are empty too,
   // but there the missing second '>' is reported.
   if (text.size() == 0 && side[0] == 'r')
      throw Error("an empty text is no reaction; %s", form);
   int shown = text.size() < 60 ? text.size() : 60;
   // Moves the cut back over UTF-8 continuation bytes so that the message does not end inside a
   // character. If a two-byte character sits at bytes 59 and 60, the cut goes from 60 to 59 and
   // the character is left out whole.
   while (shown < text.size() && shown > 0 && (text[shown] & 0xC0) == 0x80)
      shown--;
   throw Error("no '>' after the %s '%.*s%s'; %s", side, shown, text.data(), shown < text.size() ? "..." : "", form);
}

void RSmilesLoader::_parsePart(Array<char> &text, AutoPtr<BaseMolecule> &mol, Array<int> &aam, Array<int> *ignorable,
                               Array<char> *name)
{
   // A scanner over the part's own text keeps the SMILES loader from reading on into the next
   // part.
   BufferScanner scanner(text.data(), text.size());
   SmilesLoader loader(scanner);
   loader.reaction_atom_mapping = &aam;
   loader.ignorable_aam_indices = ignorable;
   loader.inside_rsmiles = true;
   loader.smarts_mode = smarts_mode;
   loader.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
   // The kind of molecule follows the kind of reaction, and the casts here and in the tag handling
   // below rely on that.
   if (_rxn != nullptr)
   {
      mol.reset(new Molecule());
      loader.loadMolecule(static_cast<Molecule &>(mol.ref()));
   }
   else
   {
      mol.reset(new QueryMolecule());
      loader.loadQueryMolecule(static_cast<QueryMolecule &>(mol.ref()));
   }
   // the per-atom arrays must cover every atom index the block may name
   while (aam.size() < mol->vertexEnd())
      aam.push(0);
   if (ignorable != nullptr)
      while (ignorable->size() < mol->vertexEnd())
         ignorable->push(0);

   // Whatever the SMILES loader left after the structure is the name. It gets its terminating zero
   // only if there is one, so a missing name stays an array of size zero.
   if (name != nullptr)
   {
      name->clear();
      scanner.skipSpace();
      if (!scanner.isEOF())
      {
         scanner.readAll(*name);
         name->push(0);
      }
   }
}

// Reads numbers for as long as a digit comes next, taking one comma after each. In "1,2,o1:3" the
// comma after the 2 is consumed too, and the list ends at the letter with the scanner standing on
// the next tag.
void RSmilesLoader::_readList(Array<int> &out)
{
   out.clear();
   while (isDigit(_scanner.lookNext()))
   {
      out.push(_scanner.readUnsigned());
      if (_scanner.lookNext() == ',')
         _scanner.skip(1);
   }
}

void RSmilesLoader::_expectColon(const char *what)
{
   if (_scanner.isEOF() || _scanner.readChar() != ':')
      throw Error("colon expected after %s", what);
}

void RSmilesLoader::_loadReaction()
{
   // The old contents go first, and molecules are added only in the closing loop, so an error in
   // the text or in a tag leaves no molecules of either the old or the new reaction behind.
   _brxn->clear();

   TAVREL_POOL_LOCAL(Array<char>, text);
   TAVREL_POOL_LOCAL(Array<int>, list);
   TAVREL_POOL_LOCAL(Array<char>, label);
   TAVREL_POOL_LOCAL(Array<int>, r_aam);
   TAVREL_POOL_LOCAL(Array<int>, a_aam);
   TAVREL_POOL_LOCAL(Array<int>, p_aam);
   TAVREL_POOL_LOCAL(Array<int>, r_ign);
   TAVREL_POOL_LOCAL(Array<int>, p_ign);
   TAVREL_POOL_LOCAL(Array<int>, r_frags);
   TAVREL_POOL_LOCAL(Array<int>, a_frags);
   TAVREL_POOL_LOCAL(Array<int>, p_frags);
   TAVREL_POOL_LOCAL(Array<int>, hl_atoms);
   TAVREL_POOL_LOCAL(Array<int>, hl_bonds);
   TAVREL_POOL_LOCAL(Array<char>, name_in_part);

   r_aam.clear();
   a_aam.clear();
   p_aam.clear();
   r_ign.clear();
   p_ign.clear();

   AutoPtr<BaseMolecule> mols[3];
   Array<int> *aams[3] = {&r_aam, &a_aam, &p_aam};
   // Agents have no ignorable map numbers, and the null entry is tested before use when the
   // fragments are assembled.
   Array<int> *igns[3] = {&r_ign, nullptr, &p_ign};
   Array<int> *frags[3] = {&r_frags, &a_frags, &p_frags};

   bool bar = false;
   if (!_readPart(text, false, bar))
      _noArrow(text, "reactants");
   _parsePart(text, mols[0], r_aam, &r_ign, nullptr);
   if (!_readPart(text, false, bar))
      _noArrow(text, "agents");
   _parsePart(text, mols[1], a_aam, nullptr, nullptr);
   _readPart(text, true, bar);
   _parsePart(text, mols[2], p_aam, &p_ign, &name_in_part);

   int natoms[3], nbonds[3], ncomps[3];
   for (int k = 0; k < 3; k++)
   {
      // Sizes are index ends, not counts, so that a part's offset plus a local index gives the
      // block index even if a part has gaps. For "CC>O>CCN" the atom sizes are 2, 1 and 3, and
      // block atom 4 is atom 1 of the products.
      natoms[k] = mols[k]->vertexEnd();
      nbonds[k] = mols[k]->edgeEnd();
      ncomps[k] = mols[k]->countComponents();
      frags[k]->clear();
      // Each component starts as its own leader, which means one molecule per component unless an
      // 'f' tag says otherwise.
      for (int i = 0; i < ncomps[k]; i++)
         frags[k]->push(i);
   }
   // Highlight flags are kept under block indices, across all three parts, and become local only
   // when the fragments are built.
   hl_atoms.clear_resize(natoms[0] + natoms[1] + natoms[2]);
   hl_atoms.zerofill();
   hl_bonds.clear_resize(nbonds[0] + nbonds[1] + nbonds[2]);
   hl_bonds.zerofill();
   bool highlighting = false;

   // Resolves a global atom index to its part molecule and local index.
   auto partAtom = [&](int &atom) -> BaseMolecule & {
      int part = _selectGroup(atom, natoms[0], natoms[1], natoms[2]);
      // The range check alone does not catch an index that falls into a gap of the part.
      if (!mols[part]->hasVertex(atom))
         throw Error("RSmilesLoader::_selectGroup(): Index out of range");
      return mols[part].ref();
   };

   // A group may only retag a stereocentre; without this check the store
   // fails with its own container error. The message names the index as
   // written in the block.
   auto checkStereocenter = [](BaseMolecule &mol, int atom, int global) {
      if (!mol.stereocenters.exists(atom))
         throw Error("atom %d is not a stereocenter", global);
   };

   if (bar)
   {
      while (true)
      {
         // Characters that none of the branches takes, such as a comma left between two tags, are
         // passed over one at a time.
         char c = _scanner.readChar();
         if (c == '|')
            break;

         if (c == 'w' || c == 'a')
         {
            _expectColon(c == 'w' ? "'w'" : "'a'");
            _readList(list);
            for (int i = 0; i < list.size(); i++)
            {
               // partAtom rewrites its argument to the local index, so a copy is passed and
               // list[i] keeps the number for the messages.
               int atom = list[i];
               BaseMolecule &mol = partAtom(atom);
               if (c == 'w')
               {
                  // "w" makes a new centre: an atom with "@" already has a configuration
                  if (mol.stereocenters.exists(atom))
                     throw Error("atom %d is a stereocenter already", list[i]);
                  mol.stereocenters.add(atom, MoleculeStereocenters::STEREO_TYPE_ANY, 0, false);
               }
               else
               {
                  checkStereocenter(mol, atom, list[i]);
                  mol.stereocenters.setType(atom, MoleculeStereocenters::STEREO_TYPE_ABS, 0);
               }
            }
         }
         else if (c == 'o' || c == '&')
         {
            // The group number stands between the letter and the colon: "o2:3,5" puts atoms 3 and
            // 5 into OR group 2.
            int group = _scanner.readUnsigned();
            _expectColon(c == 'o' ? "'o'" : "'&'");
            _readList(list);
            int type = c == 'o' ? MoleculeStereocenters::STEREO_TYPE_OR : MoleculeStereocenters::STEREO_TYPE_AND;
            for (int i = 0; i < list.size(); i++)
            {
               int atom = list[i];
               BaseMolecule &mol = partAtom(atom);
               checkStereocenter(mol, atom, list[i]);
               mol.stereocenters.setType(atom, type, group);
            }
         }
         else if (c == '^')
         {
            int number = _scanner.readIntFix(1);
            // The digit in the block is not the value to store: 1 is stored as 2, 3 as 1 and 4 as
            // 3. Passing it through unchanged would set a different radical.
            int radical;
            if (number == 1)
               radical = 2;
            else if (number == 3)
               radical = 1;
            else if (number == 4)
               radical = 3;
            else
               throw Error("unsupported radical number: %d", number);
            _expectColon("radical number");
            _readList(list);
            for (int i = 0; i < list.size(); i++)
            {
               int atom = list[i];
               BaseMolecule &mol = partAtom(atom);
               if (_rxn != nullptr)
                  static_cast<Molecule &>(mol).setAtomRadical(atom, radical);
               else
               {
                  QueryMolecule &qmol = static_cast<QueryMolecule &>(mol);
                  // The atom's present expression is taken out and joined by AND with the radical,
                  // so what the SMILES demanded of the atom still applies.
                  qmol.resetAtom(atom, QueryMolecule::Atom::und(qmol.releaseAtom(atom),
                                                                new QueryMolecule::Atom(QueryMolecule::ATOM_RADICAL,
                                                                                        radical)));
               }
            }
         }
         else if (c == 'f')
         {
            _expectColon("'f'");
            while (isDigit(_scanner.lookNext()))
            {
               // One group: its lowest member leads it, so a group written
               // in any order still becomes one molecule.
               list.clear();
               list.push(_scanner.readUnsigned());
               while (_scanner.lookNext() == '.')
               {
                  _scanner.skip(1);
                  list.push(_scanner.readUnsigned());
               }
               if (_scanner.lookNext() == ',')
                  _scanner.skip(1);

               // The leader has to be the lowest member because the merging loop looks only from
               // the leader upwards. If 2 led the group of 0 and 2, component 0 would be passed by
               // before its leader came up.
               int lowest = 0;
               for (int i = 1; i < list.size(); i++)
                  if (list[i] < list[lowest])
                     lowest = i;
               int leader = list[lowest];
               for (int i = 0; i < list.size(); i++)
               {
                  if (i == lowest)
                     continue;
                  int first = leader, second = list[i];
                  int part = _selectGroupByPair(first, second, ncomps[0], ncomps[1], ncomps[2]);
                  (*frags[part])[second] = first;
               }
            }
         }
         else if (c == '$')
         {
            // One label per atom is expected, over all three parts, separated by ';' and closed by
            // '$'. For three atoms "$;;Pol$" leaves the first two alone and labels the third.
            int total = natoms[0] + natoms[1] + natoms[2];
            for (int n = 0; n < total; n++)
            {
               label.clear();
               char t;
               while (true)
               {
                  if (_scanner.isEOF())
                     throw Error("end of input while reading $...$ block");
                  t = _scanner.readChar();
                  if (t == ';' || t == '$')
                     break;
                  label.push(t);
               }
               // A '$' before the last atom means too few labels; n + 1 counts the entries read so
               // far, empty ones included.
               if (t == '$' && n != total - 1)
                  throw Error("only %d atoms found in pseudo-atoms $...$ block", n + 1);

               if (label.size() == 0)
                  continue;
               // The label is used as a C string from here on, by strncmp, sscanf and the atom
               // setters, and its size now includes this zero.
               label.push(0);
               int atom = n;
               BaseMolecule &mol = partAtom(atom);
               int rgroup;
               // Size 4 is the shortest possible R-site label: "_R", one digit and the terminating
               // zero. A label such as "_Rx" fails the sscanf and is treated as a pseudo-atom.
               if (label.size() >= 4 && strncmp(label.data(), "_R", 2) == 0 && sscanf(label.data() + 2, "%d", &rgroup) == 1)
               {
                  if (_qrxn != nullptr)
                     static_cast<QueryMolecule &>(mol).resetAtom(atom,
                                                                 new QueryMolecule::Atom(QueryMolecule::ATOM_RSITE, 0));
                  mol.allowRGroupOnRSite(atom, rgroup);
               }
               else if (_rxn != nullptr)
                  static_cast<Molecule &>(mol).setPseudoAtom(atom, label.data());
               else
               {
                  QueryMolecule &qmol = static_cast<QueryMolecule &>(mol);
                  // The label names the atom, as in a plain reaction, where
                  // it replaces the element: an element kept here would rule
                  // out every pseudo-atom.
                  AutoPtr<QueryMolecule::Atom> expr(qmol.releaseAtom(atom));
                  expr->removeConstraints(QueryMolecule::ATOM_ELEMENT);
                  qmol.resetAtom(atom, QueryMolecule::Atom::und(expr.release(),
                                                                new QueryMolecule::Atom(QueryMolecule::ATOM_PSEUDO_LABEL,
                                                                                        label.data())));
               }
            }
         }
         else if ((c == 'c' || c == 't') && _scanner.lookNext() == ':')
         {
            // cis-trans parities the "/" and "\" marks do not state;
            // without a colon the letter belongs to a tag not read here
            _scanner.skip(1);
            _readList(list);
            for (int i = 0; i < list.size(); i++)
            {
               int bond = list[i];
               // Bonds are numbered through the parts just as atoms are: with 4, 0 and 2 bonds,
               // block bond 5 is bond 1 of the products.
               int part = _selectGroup(bond, nbonds[0], nbonds[1], nbonds[2]);
               if (!mols[part]->hasEdge(bond))
                  throw Error("RSmilesLoader::_selectGroup(): Index out of range");
               SmilesLoader::setBlockCisTrans(mols[part].ref(), bond, c == 'c');
            }
         }
         else if (c == 'h')
         {
            // The end of input gives -1, which matches neither letter and is shown as '?' in the
            // message.
            int kind = _scanner.isEOF() ? -1 : _scanner.readChar();
            if (kind != 'a' && kind != 'b')
               throw Error("expected 'a' or 'b' after 'h', got '%c'", kind < 0 ? '?' : kind);
            if (_scanner.isEOF() || _scanner.readChar() != ':')
               throw Error("colon expected after 'h%c'", kind);
            _readList(list);
            Array<int> &flags = kind == 'a' ? hl_atoms : hl_bonds;
            for (int i = 0; i < list.size(); i++)
               flags[list[i]] = 1;
            highlighting = true;
         }
      }

      // With a block present the name is what follows the closing bar, and text found between the
      // products and the opening bar is not used for it.
      _brxn->name.clear();
      _scanner.skipSpace();
      if (!_scanner.isEOF())
         _scanner.readLine(_brxn->name, true);
   }
   else
      _brxn->name.copy(name_in_part);

   TAVREL_POOL_LOCAL(Array<int>, comp_ids);
   TAVREL_POOL_LOCAL(Array<int>, merge_map);
   TAVREL_POOL_LOCAL(Array<int>, frag_aam);
   TAVREL_POOL_LOCAL(Array<int>, frag_ign);
   TAVREL_POOL_LOCAL(Array<int>, frag_hl_atoms);
   TAVREL_POOL_LOCAL(Array<int>, frag_hl_bonds);

   // thousands of components take long enough to need a poll of the session's cancel
   CancellationHandler *cancellation = getCancellationHandler();
   PtrArray<BaseMolecule> comp_copies;
   ObjArray<Array<int>> comp_sources;
   int atom_offset = 0, bond_offset = 0;
   for (int k = 0; k < 3; k++)
   {
      BaseMolecule &part = mols[k].ref();
      // The component count was taken before the tags were read and is still used here, so a tag
      // handler must not add or remove bonds.
      comp_ids.copy(part.getDecomposition());
      Array<int> &fr = *frags[k];

      // every component on its own, with its atoms' indices in the part: one
      // copy of the whole part per component would grow with their square
      comp_copies.clear();
      comp_sources.clear();
      MoleculeParts::forEach(part, comp_ids, ncomps[k], [&](BaseMolecule &comp, const Array<int> &to_part, int) {
         if (cancellation != nullptr && cancellation->isCancelled())
            throw Error("%s", cancellation->cancelledRequestMessage());
         // Copies are appended, and their position is later used as the component number, so the
         // visiting order has to be the numbering that frags uses.
         BaseMolecule *copy = comp_copies.add(part.neu());
         copy->clone(comp, nullptr, &merge_map, 0);
         Array<int> &sources = comp_sources.push();
         sources.clear_resize(copy->vertexEnd());
         sources.fffill();
         // Joins two maps, component atom to copy atom and component atom to part atom, into one
         // from copy atom to part atom. Map numbers and flags, which are stored by part atom, are
         // looked up through it.
         for (int a = comp.vertexBegin(); a != comp.vertexEnd(); a = comp.vertexNext(a))
            sources[merge_map[a]] = to_part[a];
      });

      for (int i = 0; i < ncomps[k]; i++)
      {
         // Already taken into an earlier fragment. With "f:0.2" on three reactants, fr is 0, 1, 0:
         // the first round takes components 0 and 2, the second takes 1, and the third stops here,
         // which gives two molecules.
         if (fr[i] == -1)
            continue;
         AutoPtr<BaseMolecule> fragment(part.neu());
         frag_aam.clear();
         frag_ign.clear();
         frag_hl_atoms.clear();
         frag_hl_bonds.clear();

         for (int j = i; j < ncomps[k]; j++)
         {
            if (fr[j] != i)
               continue;
            // Marks the component as used; for the leader itself this happens in the first step,
            // so the comparison above must be with i and not with fr[i].
            fr[j] = -1;
            BaseMolecule *copy = comp_copies[j];
            // From here merge_map leads from atoms of this copy to atoms of the growing fragment,
            // and it is refilled for each component merged.
            fragment->mergeWithMolecule(*copy, &merge_map, 0);
            // copy atom -> part atom
            const Array<int> &copy_src = comp_sources[j];

            // The merge has enlarged the fragment, so the arrays must grow to its new end before
            // they are written by fragment atom.
            while (frag_aam.size() < fragment->vertexEnd())
            {
               frag_aam.push(0);
               frag_ign.push(0);
               frag_hl_atoms.push(0);
            }
            while (frag_hl_bonds.size() < fragment->edgeEnd())
               frag_hl_bonds.push(0);

            for (int a = copy->vertexBegin(); a != copy->vertexEnd(); a = copy->vertexNext(a))
            {
               int src = copy_src[a];
               int dst = merge_map[a];
               frag_aam[dst] = (*aams[k])[src];
               if (igns[k] != nullptr)
                  frag_ign[dst] = (*igns[k])[src];
               frag_hl_atoms[dst] = hl_atoms[atom_offset + src];
            }
            for (int b = copy->edgeBegin(); b != copy->edgeEnd(); b = copy->edgeNext(b))
            {
               // The merge yields a map for atoms but none for bonds, so each bond is found again
               // by its two ends, once in the part for its flag and once in the fragment for its
               // new index.
               const Edge &edge = copy->getEdge(b);
               int src = part.findEdgeIndex(copy_src[edge.begin], copy_src[edge.end]);
               if (src < 0)
                  throw Error("internal: can not find edge");
               int dst = fragment->findEdgeIndex(merge_map[edge.begin], merge_map[edge.end]);
               if (dst < 0)
                  throw Error("internal: can not find edge");
               frag_hl_bonds[dst] = hl_bonds[bond_offset + src];
            }
         }

         // An empty part has no components and never gets here, so "CC>>O" adds no catalyst.
         int slot;
         if (k == 0)
            slot = _brxn->addReactantCopy(fragment.ref(), nullptr, nullptr);
         else if (k == 1)
            slot = _brxn->addCatalystCopy(fragment.ref(), nullptr, nullptr);
         else
            slot = _brxn->addProductCopy(fragment.ref(), nullptr, nullptr);

         // The values are stored by fragment atom, so this depends on the added copy numbering its
         // atoms as the fragment does.
         _brxn->getAAMArray(slot).copy(frag_aam);
         if (_qrxn != nullptr)
         {
            // Only queries keep ignorable flags. Those gathered for agents are just padding zeros,
            // so the catalyst's array is left empty.
            Array<int> &ign = _qrxn->getIgnorableAAMArray(slot);
            if (k == 1)
               ign.clear();
            else
               ign.copy(frag_ign);
         }
         // Without an 'h' tag the flags are all zero, and the molecules are left untouched.
         if (highlighting)
         {
            BaseMolecule &mol = _brxn->getBaseMolecule(slot);
            mol.highlightAtoms(Filter(frag_hl_atoms.data(), Filter::NOT_EQUAL, 0));
            mol.highlightBonds(Filter(frag_hl_bonds.data(), Filter::NOT_EQUAL, 0));
         }
      }
      // Advances by the same index ends that _selectGroup works with, so that offset plus local
      // index stays the block index: with sizes 2, 1 and 3 the products start at 3.
      atom_offset += natoms[k];
      bond_offset += nbonds[k];
   }
}

} // namespace tavrel
