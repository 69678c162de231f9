/*
 * Writes a reaction as one line of text: the molecules of the three roles separated by '>', then,
 * when there is something to state, one block between bars. _writeMolecule delegates each molecule
 * to a SmilesSaver and appends the atoms, bonds and component count it wrote to the shared lists.
 * A position in those lists is the reaction-wide number that the block uses. The section writers
 * therefore run after the last molecule, and each goes through _startTag, which opens the block on
 * first use.
 */
#include "reaction/reaction_smiles_saver.h"

#include "foundation/output.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(RSmilesSaver, "reaction SMILES saver")

RSmilesSaver::RSmilesSaver(Output &output)
    : smarts_mode(false), _brxn(nullptr), _qrxn(nullptr), _rxn(nullptr), _output(output),
      TAVREL_POOL_MEMBER_INIT(_written_atoms), TAVREL_POOL_MEMBER_INIT(_written_bonds),
      TAVREL_POOL_MEMBER_INIT(_written_components), TAVREL_POOL_MEMBER_INIT(_cis_bonds),
      TAVREL_POOL_MEMBER_INIT(_trans_bonds), _block_opened(false)
{
}

RSmilesSaver::~RSmilesSaver()
{
}

// Exactly one of _rxn and _qrxn is set per save, and _writeMolecule tests _rxn to choose the saver
// call. Both are assigned each time, so one object can save plain and query reactions in turn.
void RSmilesSaver::saveReaction(Reaction &reaction)
{
   _rxn = &reaction;
   _qrxn = nullptr;
   _brxn = &reaction;
   _saveReaction();
}

void RSmilesSaver::saveQueryReaction(QueryReaction &reaction)
{
   _rxn = nullptr;
   _qrxn = &reaction;
   _brxn = &reaction;
   _saveReaction();
}

// Appends one molecule to the output and to the written lists. Calls must follow the output order,
// since list positions become the numbers in the block.
void RSmilesSaver::_writeMolecule(int slot)
{
   SmilesSaver saver(_output);
   Array<int> &aam = _brxn->getAAMArray(slot);
   // An empty mapping array is passed as null, so data() is not used on an array without elements.
   saver.atom_atom_mapping = aam.size() > 0 ? aam.data() : nullptr;
   // The block is written once for the whole reaction, after the last product. A block per
   // molecule would land in the middle of the text and count atoms from that molecule's own start.
   saver.write_extended_block = false;
   saver.separate_rsites = false;
   saver.write_rsite_numbers = false;
   saver.smarts_mode = smarts_mode;
   if (_rxn != nullptr)
      saver.saveMolecule(_rxn->getMolecule(slot));
   else
      saver.saveQueryMolecule(_qrxn->getQueryMolecule(slot));

   _written_components.push(saver.writtenComponents());
   // a ring's double bond (or a chain's the marks cannot state) keeps its
   // parity only in the block, as in a molecule's
   TAVREL_POOL_LOCAL(Array<int>, cis);
   TAVREL_POOL_LOCAL(Array<int>, trans);
   saver.writtenRingCisTrans(cis, trans);
   // The offset is the number of bonds written by earlier molecules, so it has to be read before
   // this molecule's bonds are pushed below. With 3 bonds already written, local bond 1 becomes
   // global bond 4.
   int bond_offset = _written_bonds.size();
   for (int i = 0; i < cis.size(); i++)
      _cis_bonds.push(bond_offset + cis[i]);
   for (int i = 0; i < trans.size(); i++)
      _trans_bonds.push(bond_offset + trans[i]);
   const Array<int> &atoms = saver.writtenAtoms();
   for (int i = 0; i < atoms.size(); i++)
      _written_atoms.push(_Idx{slot, atoms[i]});
   const Array<int> &bonds = saver.writtenBonds();
   for (int i = 0; i < bonds.size(); i++)
      _written_bonds.push(_Idx{slot, bonds[i]});
}

// Emits the text first and the block second. The lists and the block flag are reset at the start,
// because leftovers from an earlier save would shift every number.
void RSmilesSaver::_saveReaction()
{
   _written_atoms.clear();
   _written_bonds.clear();
   _written_components.clear();
   _cis_bonds.clear();
   _trans_bonds.clear();
   _block_opened = false;

   static const int roles[3] = {BaseReaction::ROLE_REACTANT, BaseReaction::ROLE_CATALYST,
                                BaseReaction::ROLE_PRODUCT};
   for (int r = 0; r < 3; r++)
   {
      // The separator depends on the role number alone, so an empty role still leaves its place:
      // one reactant and one product without catalysts give "A>>B".
      if (r > 0)
         _output.writeChar('>');
      bool first = true;
      for (int i = _brxn->_nextElement(roles[r], -1); i != _brxn->end(); i = _brxn->_nextElement(roles[r], i))
      {
         if (!first)
            _output.writeChar('.');
         first = false;
         _writeMolecule(i);
      }
   }

   // Each call writes nothing when it has no content. The closing bar depends on _block_opened, so
   // a reaction with no sections gets no bars at all.
   _writeFragmentsInfo();
   _writeCisTrans();
   _writeStereogroups();
   _writeRadicals();
   _writePseudoAtoms();
   _writeHighlighting();

   if (_block_opened)
      _output.writeChar('|');
}

// Call once per section and only when it has content: the first call writes " |", later ones the
// comma between sections.
void RSmilesSaver::_startTag()
{
   if (!_block_opened)
   {
      _output.writeString(" |");
      _block_opened = true;
   }
   else
      _output.writeChar(',');
}

// A '.' joins both separate molecules and the components of one molecule, so this section lists
// which components belong together. Component counts 1, 2, 1 give "f:1.2": start runs 0, 1, 3, and
// only the middle molecule has at least two.
void RSmilesSaver::_writeFragmentsInfo()
{
   bool started = false;
   int start = 0;
   for (int m = 0; m < _written_components.size(); m++)
   {
      int k = _written_components[m];
      if (k >= 2)
      {
         if (!started)
         {
            _startTag();
            _output.writeString("f:");
            started = true;
         }
         else
            _output.writeChar(',');
         _output.printf("%d", start);
         for (int j = 1; j < k; j++)
            _output.printf(".%d", start + j);
      }
      start += k;
   }
}

void RSmilesSaver::_writeCisTrans()
{
   for (int kind = 0; kind < 2; kind++)
   {
      const Array<int> &bonds = kind == 0 ? _cis_bonds : _trans_bonds;
      for (int i = 0; i < bonds.size(); i++)
      {
         if (i == 0)
         {
            _startTag();
            _output.writeString(kind == 0 ? "c:" : "t:");
         }
         else
            _output.writeChar(',');
         _output.printf("%d", bonds[i]);
      }
   }
}

// Sections are written only if some centre is of type any, and or or; absolute centres alone
// produce none. Otherwise each unlisted centre opens a section and collects the later ones of its
// kind.
void RSmilesSaver::_writeStereogroups()
{
   int n = _written_atoms.size();
   TAVREL_POOL_LOCAL(Array<int>, types);
   TAVREL_POOL_LOCAL(Array<int>, groups);
   TAVREL_POOL_LOCAL(Array<int>, listed);
   types.clear_resize(n);
   groups.clear_resize(n);
   listed.clear_resize(n);
   listed.zerofill();

   bool needed = false;
   for (int i = 0; i < n; i++)
   {
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
      types[i] = mol.stereocenters.getType(_written_atoms[i].idx);
      // The group is asked for only where there is a stereocentre; other atoms get 0 and are
      // skipped below by their type.
      groups[i] = types[i] > 0 ? mol.stereocenters.getGroup(_written_atoms[i].idx) : 0;
      if (types[i] == MoleculeStereocenters::STEREO_TYPE_ANY || types[i] == MoleculeStereocenters::STEREO_TYPE_AND ||
          types[i] == MoleculeStereocenters::STEREO_TYPE_OR)
         needed = true;
   }
   if (!needed)
      return;

   int or_count = 0, and_count = 0;
   for (int i = 0; i < n; i++)
   {
      if (listed[i] || types[i] <= 0)
         continue;
      int type = types[i];
      // And/or centres must also share the group number, while absolute and any centres are
      // gathered by type alone. Groups are renumbered from 1 by first appearance: or-centres at 0
      // and 3 in group 5 and at 4 in group 2 give "o1:0,3,o2:4".
      bool by_group = type == MoleculeStereocenters::STEREO_TYPE_OR || type == MoleculeStereocenters::STEREO_TYPE_AND;
      _startTag();
      if (type == MoleculeStereocenters::STEREO_TYPE_ANY)
         _output.printf("w:%d", i);
      else if (type == MoleculeStereocenters::STEREO_TYPE_ABS)
         _output.printf("a:%d", i);
      else if (type == MoleculeStereocenters::STEREO_TYPE_OR)
         _output.printf("o%d:%d", ++or_count, i);
      else
         _output.printf("&%d:%d", ++and_count, i);
      listed[i] = 1;
      for (int j = i + 1; j < n; j++)
      {
         if (listed[j] || types[j] != type)
            continue;
         if (by_group && groups[j] != groups[i])
            continue;
         _output.printf(",%d", j);
         listed[j] = 1;
      }
   }
}

// Takes a position in _written_atoms, not an atom index within a molecule.
bool RSmilesSaver::_isPseudoOrRSite(int i)
{
   BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
   int atom = _written_atoms[i].idx;
   return mol.isPseudoAtom(atom) || mol.isRSite(atom);
}

// Collects the radical values first, then writes one section per distinct value. Values 2, 0, 2, 1
// give "^1:0,2,^3:3".
void RSmilesSaver::_writeRadicals()
{
   int n = _written_atoms.size();
   TAVREL_POOL_LOCAL(Array<int>, radicals);
   radicals.clear_resize(n);
   for (int i = 0; i < n; i++)
   {
      radicals[i] = 0;
      if (_isPseudoOrRSite(i))
         continue;
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
      int r = mol.getAtomRadical_NoThrow(_written_atoms[i].idx, 0);
      radicals[i] = r > 0 ? r : 0;
   }

   for (int i = 0; i < n; i++)
   {
      int r = radicals[i];
      if (r <= 0)
         continue;
      _startTag();
      if (r == 1)
         _output.writeString("^3:");
      else if (r == 2)
         _output.writeString("^1:");
      else
         _output.writeString("^4:");
      _output.printf("%d", i);
      // Zeroing marks an atom as written, so the outer loop does not open a second section for it.
      radicals[i] = 0;
      for (int j = i + 1; j < n; j++)
         if (radicals[j] == r)
         {
            _output.printf(",%d", j);
            radicals[j] = 0;
         }
   }
}

// The list is positional: once one atom needs a label, each written atom gets an entry, blank for
// ordinary atoms and for R-sites without bits. Three atoms with R-group 1 on the middle one give
// "$;_R1;$".
void RSmilesSaver::_writePseudoAtoms()
{
   int n = _written_atoms.size();
   bool needed = false;
   for (int i = 0; i < n && !needed; i++)
   {
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
      int atom = _written_atoms[i].idx;
      if (mol.isPseudoAtom(atom) || (mol.isRSite(atom) && mol.getRSiteBits(atom) != 0))
         needed = true;
   }
   if (!needed)
      return;

   _startTag();
   _output.writeChar('$');
   for (int i = 0; i < n; i++)
   {
      if (i > 0)
         _output.writeChar(';');
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
      int atom = _written_atoms[i].idx;
      if (mol.isPseudoAtom(atom))
         SmilesSaver::writePseudoAtom(mol.getPseudoAtom(atom), _output);
      else if (mol.isRSite(atom) && mol.getRSiteBits(atom) != 0)
         _output.printf("_R%d", mol.getSingleAllowedRGroup(atom));
   }
   _output.writeChar('$');
}

void RSmilesSaver::_writeHighlighting()
{
   bool started = false;
   for (int i = 0; i < _written_atoms.size(); i++)
   {
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_atoms[i].mol);
      if (!mol.isAtomHighlighted(_written_atoms[i].idx))
         continue;
      if (!started)
      {
         _startTag();
         _output.printf("ha:%d", i);
         started = true;
      }
      else
         _output.printf(",%d", i);
   }

   // Bonds have their own numbering and their own section, so the flag starts afresh; otherwise
   // the first bond would be appended to the atom list.
   started = false;
   for (int i = 0; i < _written_bonds.size(); i++)
   {
      BaseMolecule &mol = _brxn->getBaseMolecule(_written_bonds[i].mol);
      if (!mol.isBondHighlighted(_written_bonds[i].idx))
         continue;
      if (!started)
      {
         _startTag();
         _output.printf("hb:%d", i);
         started = true;
      }
      else
         _output.printf(",%d", i);
   }
}

} // namespace tavrel
