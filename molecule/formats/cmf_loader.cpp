/*
 * Rebuilds a molecule from a compact code stream: a walk over atoms and bonds with branch and
 * ring-closure codes, then an optional section of S-groups, R-site attachments and mappings.
 * Descriptors are collected first, the model is built from them in bulk, and stereo marks,
 * valences and the mapping follow because they need the finished graph. Atom and bond readers
 * share one code of lookahead: they receive the current code and leave the first one they did not
 * use. loadXyz() reads a separate block and must come after loadMolecule(), whose record order,
 * mapping and S-group order it reuses.
 */
#include "molecule/formats/cmf_loader.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/lzw_dictionary.h"
#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_symbol_codes.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(CmfLoader, "CMF loader")

CmfLoader::CmfLoader(Scanner &scanner)
    : TAVREL_POOL_MEMBER_INIT(atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(bond_mapping_to_restore),
      TAVREL_POOL_MEMBER_INIT(inv_atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(inv_bond_mapping_to_restore),
      _scanner(&scanner), _decoder(nullptr), _dict(nullptr), _mol(nullptr), TAVREL_POOL_MEMBER_INIT(_atoms), TAVREL_POOL_MEMBER_INIT(_bonds),
      TAVREL_POOL_MEMBER_INIT(_attachments), TAVREL_POOL_MEMBER_INIT(_pseudo_labels),
      TAVREL_POOL_MEMBER_INIT(_sgroup_order), TAVREL_POOL_MEMBER_INIT(_atom_stack),
      TAVREL_POOL_MEMBER_INIT(_cycle_numbers), TAVREL_POOL_MEMBER_INIT(_bond_build)
{
   // With a plain scanner there is no decoder and no dictionary, so setExpansionCache() does
   // nothing and restart() throws. The loader keeps only a pointer, so the scanner must outlive
   // its use here.
   _init();
}

CmfLoader::CmfLoader(LzwDecoder &decoder)
    : TAVREL_POOL_MEMBER_INIT(atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(bond_mapping_to_restore),
      TAVREL_POOL_MEMBER_INIT(inv_atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(inv_bond_mapping_to_restore),
      _scanner(nullptr), _decoder(nullptr), _dict(nullptr), _mol(nullptr), TAVREL_POOL_MEMBER_INIT(_atoms), TAVREL_POOL_MEMBER_INIT(_bonds),
      TAVREL_POOL_MEMBER_INIT(_attachments), TAVREL_POOL_MEMBER_INIT(_pseudo_labels),
      TAVREL_POOL_MEMBER_INIT(_sgroup_order), TAVREL_POOL_MEMBER_INIT(_atom_stack),
      TAVREL_POOL_MEMBER_INIT(_cycle_numbers), TAVREL_POOL_MEMBER_INIT(_bond_build)
{
   _init();
   // The loader owns the scanner but not the decoder under it. _dict stays null, so restart()
   // refuses a loader made this way.
   _own_scanner.emplace(decoder);
   _scanner = &*_own_scanner;
   _decoder = &decoder;
}

CmfLoader::CmfLoader(LzwDict &dict, Scanner &scanner)
    : TAVREL_POOL_MEMBER_INIT(atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(bond_mapping_to_restore),
      TAVREL_POOL_MEMBER_INIT(inv_atom_mapping_to_restore), TAVREL_POOL_MEMBER_INIT(inv_bond_mapping_to_restore),
      _scanner(nullptr), _decoder(nullptr), _dict(nullptr), _mol(nullptr), TAVREL_POOL_MEMBER_INIT(_atoms), TAVREL_POOL_MEMBER_INIT(_bonds),
      TAVREL_POOL_MEMBER_INIT(_attachments), TAVREL_POOL_MEMBER_INIT(_pseudo_labels),
      TAVREL_POOL_MEMBER_INIT(_sgroup_order), TAVREL_POOL_MEMBER_INIT(_atom_stack),
      TAVREL_POOL_MEMBER_INIT(_cycle_numbers), TAVREL_POOL_MEMBER_INIT(_bond_build)
{
   _init();
   // without a code width the decoder could not even split the bits
   if (!dict.isInitialized())
      throw Error("the dictionary is not initialised");
   // Kept so that restart() can build a new decoder on the same dictionary, which must therefore
   // outlive the loader.
   _dict = &dict;
   // The decoder comes first because the scanner is built on top of it.
   _own_decoder.emplace(dict, scanner);
   _own_scanner.emplace(*_own_decoder);
   _scanner = &*_own_scanner;
   _decoder = &*_own_decoder;
}

// Points the loader at another stream coded with the same dictionary, so that one loader can read
// many molecules. The skip options, the version and the flag outputs keep their values, and
// loadMolecule() clears the per-molecule data itself.
void CmfLoader::restart(Scanner &scanner)
{
   if (_dict == nullptr)
      throw Error("restart(): the loader reads through no dictionary of its own");
   if (!_dict->isInitialized())
      throw Error("the dictionary is not initialised");
   // The cache pointer lives in the decoder that is about to be destroyed, so it is saved here and
   // handed to the new one.
   LzwExpansionCache *cache = _decoder->expansion_cache;
   // the scanner reads through the decoder: it goes first
   _own_scanner.reset();
   _own_decoder.reset();
   // Cleared before the new pair is built: if a constructor throws, no pointer to a destroyed
   // object remains.
   _decoder = nullptr;
   _scanner = nullptr;
   _own_decoder.emplace(*_dict, scanner);
   _own_decoder->expansion_cache = cache;
   _own_scanner.emplace(*_own_decoder);
   _scanner = &*_own_scanner;
   _decoder = &*_own_decoder;
}

CmfLoader::~CmfLoader()
{
   // the scanner reads through the decoder: it goes first
   _own_scanner.reset();
   _own_decoder.reset();
}

// Sets the options to their defaults and empties the record arrays. The constructors call it
// before they set up their input.
void CmfLoader::_init()
{
   skip_cistrans = false;
   skip_stereocenters = false;
   skip_valence = false;
   // From version 2 on, a repeating unit carries its own subscript. A caller reading older data
   // must lower this before loading.
   version = 2;
   atom_flags = nullptr;
   bond_flags = nullptr;
   has_mapping = false;
   atom_mapping_to_restore.clear();
   bond_mapping_to_restore.clear();
   inv_atom_mapping_to_restore.clear();
   inv_bond_mapping_to_restore.clear();
   _atoms.clear();
   _bonds.clear();
   _attachments.clear();
   _pseudo_labels.clear();
   _sgroup_order.clear();
}

// --- stream primitives -------------------------------------------------------

void CmfLoader::setExpansionCache(LzwExpansionCache *cache)
{
   // Without a decoder there is nothing to speed up, and the call is ignored.
   if (_decoder != nullptr)
      _decoder->expansion_cache = cache;
}

void CmfLoader::_failCutStream()
{
   throw Error("unexpected end of the stream before the end code");
}

// Reads one code that must be present. The text passed in is the whole error message, and it goes
// through "%s" so that a percent sign in it is not taken as a format.
int CmfLoader::_readByte(const char *what)
{
   int value;
   if (!_getNextCode(value))
      throw Error("%s", what);
   return value;
}

// The result is never negative, since anything above INT_MAX is refused. Callers rely on this and
// test their indices against the upper limit only.
int CmfLoader::_readPackedInt()
{
   unsigned int value = _scanner->readPackedUInt();
   if (value > (unsigned int)INT_MAX)
      throw Error("packed value %u is out of range", value);
   return (int)value;
}

// --- parsing -----------------------------------------------------------------

namespace
{
   // Damaged bytes reach the scanner, the decoder, the arrays and the
   // molecule model; the caller sees one kind of failure.
   template <typename Load> void asCmfError(Load load)
   {
      try
      {
         load();
      }
      catch (CmfLoader::Error &)
      {
         // The loader's own errors pass unchanged. This handler has to stand before the general
         // one, which would otherwise rebuild them.
         throw;
      }
      catch (Exception &e)
      {
         throw CmfLoader::Error("%s", e.message());
      }
   }
} // namespace

namespace
{
   // Most codes start no ring-closure number: they are told apart here
   // without a call. The numbers and their prefix are one range of codes.
   inline bool startsCycleNumber(int code)
   {
      static_assert(CMF_CYCLES_PLUS == CMF_CYCLES + CMF_NUM_OF_CYCLES, "cycle codes are one range");
      return code >= CMF_CYCLES && code <= CMF_CYCLES_PLUS;
   }

   // Whether the code may be one of the modifiers that follow an atom code
   // (charge to highlighting): those lie between the first charge code and
   // the attachment point, or are the two extended forms.
   inline bool mayModifyAtom(int code)
   {
      static_assert(CMF_SEPARATOR + CMF_MIN_CHARGE == CMF_CYCLES_PLUS + 1 && CMF_ATTACHPT == CMF_TERMINATOR - 1,
                    "atom modifiers are one range");
      return (code >= CMF_SEPARATOR + CMF_MIN_CHARGE && code <= CMF_ATTACHPT) || code == CMF_CHARGE_EXT ||
             code == CMF_VALENCE_EXT;
   }

   // The same for the modifiers of a bond code (flags to highlighting).
   inline bool mayModifyBond(int code)
   {
      static_assert(CMF_BOND_FLAGS < CMF_BOND_UP && CMF_BOND_SWAP_ENDS < CMF_HIGHLIGHTED, "bond modifiers");
      return code >= CMF_BOND_FLAGS && code <= CMF_HIGHLIGHTED;
   }
} // namespace

void CmfLoader::loadMolecule(Molecule &mol)
{
   asCmfError([&] { _loadMolecule(mol); });
}

void CmfLoader::_loadMolecule(Molecule &mol)
{
   // Everything left from an earlier molecule is dropped first, so the same loader can be used
   // again and again.
   mol.clear();
   // Stays null until the molecule is complete, so loadXyz() refuses to run after a load that
   // failed before that point.
   _mol = nullptr;
   has_mapping = false;
   atom_mapping_to_restore.clear();
   bond_mapping_to_restore.clear();
   inv_atom_mapping_to_restore.clear();
   inv_bond_mapping_to_restore.clear();
   _atoms.clear();
   _bonds.clear();
   _pseudo_labels.clear();
   _attachments.clear();
   _sgroup_order.clear();

   // The top of atom_stack is the atom from which the next bond starts, with one entry per open
   // branch below it. cycle_numbers[n] is the atom that opened ring n, or -1 while the slot is
   // free.
   Array<int> &atom_stack = _atom_stack;
   Array<int> &cycle_numbers = _cycle_numbers;
   atom_stack.clear();
   cycle_numbers.clear();

   int code;
   // An empty stream is a valid empty molecule, and loadXyz() may still follow it.
   if (!_getNextCode(code))
   {
      _mol = &mol;
      return;
   }

   // True at the start of each connected component, where an atom comes without a bond code before
   // it.
   bool first_atom = true;
   bool has_ext = false;

   while (true)
   {
      if (code == CMF_TERMINATOR)
         break;
      if (code == CMF_EXT)
      {
         // The section is only noted here. Its records refer to atoms and bonds of the built
         // molecule, so it is read after _buildMolecule.
         has_ext = true;
         break;
      }

      int n;
      // A ring number directly after an atom opens a ring. One that follows a bond code closes a
      // ring and is handled further down.
      if (!first_atom && startsCycleNumber(code) && _readCycleNumber(code, n))
      {
         if (atom_stack.size() == 0)
            throw Error("stack underflow");
         // the writer opens a ring in the lowest free slot, so an opening
         // never lies beyond the next new one
         if (n > cycle_numbers.size())
            throw Error("cycle #%d opened beyond the next free slot %d", n, cycle_numbers.size());
         // One new slot at a time: with two slots in use, number 2 adds a third, while number 3
         // has already been refused above.
         if (n == cycle_numbers.size())
            cycle_numbers.push(-1);
         if (cycle_numbers[n] != -1)
            throw Error("cycle #%d already in use", n);
         cycle_numbers[n] = atom_stack.top();
         _nextCodeOrFail(code);
         continue;
      }

      // Ends a component. Its last atom leaves the stack, and the next atom pushes an entry of its
      // own instead of being bonded to it.
      if (code == CMF_SEPARATOR)
      {
         if (atom_stack.size() == 0)
            throw Error("stack underflow");
         atom_stack.pop();
         _nextCodeOrFail(code);
         first_atom = true;
         continue;
      }

      if (code == CMF_OPEN_BRACKET)
      {
         if (atom_stack.size() == 0)
            throw Error("stack underflow");
         // The branch works on a copy of the current atom. From [5], opening gives [5, 5], a
         // branch atom 6 makes it [5, 6], and closing returns to [5], so the next bond starts at
         // atom 5 again.
         atom_stack.push(atom_stack.top());
         _nextCodeOrFail(code);
         continue;
      }

      if (code == CMF_CLOSE_BRACKET)
      {
         if (atom_stack.size() == 0)
            throw Error("stack underflow");
         atom_stack.pop();
         _nextCodeOrFail(code);
         continue;
      }

      int bond_idx = -1;
      if (!first_atom)
      {
         if (atom_stack.size() == 0)
            throw Error("stack underflow");
         bond_idx = _bonds.size();
         _BondDesc &bond = _bonds.push();
         // Zero is the right start for the remaining fields: no flags, no direction, no swapped
         // ends and no highlighting. The end stays -1 until the next atom or a ring closure
         // supplies it.
         memset((void *)&bond, 0, sizeof(bond));
         bond.beg = atom_stack.top();
         bond.end = -1;
         _readBond(code, bond);

         // A ring number after the bond code means the bond leads back to the atom that opened the
         // ring. No atom is created, the current atom stays on top of the stack, and the slot
         // becomes free for another ring.
         if (startsCycleNumber(code) && _readCycleNumber(code, n))
         {
            if (n >= cycle_numbers.size())
               throw Error("invalid index %d (size=%d)", n, cycle_numbers.size());
            if (cycle_numbers[n] == -1)
               throw Error("bad cycle number after bond symbol");
            _bonds[bond_idx].end = cycle_numbers[n];
            cycle_numbers[n] = -1;
            _nextCodeOrFail(code);
            continue;
         }
      }

      int atom_idx = _atoms.size();
      _AtomDesc &atom = _atoms.push();
      memset((void *)&atom, 0, sizeof(atom));
      // -1 means "not stated" in these three fields, because 0 is a real value for each: the first
      // label's offset, no hydrogens, and valence zero.
      atom.pseudo_atom_idx = -1;
      atom.hydrogens = -1;
      atom.valence = -1;

      // Along a chain the new atom replaces the top entry, so the stack grows only with branches
      // and with the first atom of a component.
      if (first_atom)
         atom_stack.push(atom_idx);
      else
         atom_stack.top() = atom_idx;
      if (bond_idx >= 0)
         _bonds[bond_idx].end = atom_idx;

      _readAtom(code, _atoms[atom_idx], atom_idx);
      first_atom = false;
   }

   // Everything from here on uses record numbers as atom and bond indices of the model, which
   // _buildMolecule checks.
   _buildMolecule(mol);

   if (has_ext)
      _readExtSection(mol);

   // The flags are handed out in stream order, also when a mapping renumbers the molecule below.
   if (atom_flags != nullptr)
   {
      atom_flags->clear();
      for (int i = 0; i < _atoms.size(); i++)
         atom_flags->push(_atoms[i].flags);
   }

   if (bond_flags != nullptr)
   {
      bond_flags->clear();
      for (int i = 0; i < _bonds.size(); i++)
         bond_flags->push(_bonds[i].flags);
   }

   if (!skip_cistrans)
   {
      for (int i = 0; i < _bonds.size(); i++)
      {
         // 0 means no mark and -1 means the bond is to be ignored. Any other value is the parity
         // itself.
         if (_bonds[i].cis_trans == 0)
            continue;
         if (_bonds[i].cis_trans == -1)
         {
            // a bond is marked ignored before its substituents are sorted,
            // so they need not sort; it must still be a double bond that
            // could carry cis-trans
            if (!MoleculeCisTrans::isGeomStereoBond(mol, i, nullptr, false))
               throw Error("ignored cis-trans mark on bond #%d, which cannot have cis-trans", i);
            mol.cis_trans.registerBondAndSubstituents(i);
            mol.cis_trans.ignore(i);
            continue;
         }
         mol.cis_trans.setParity(i, _bonds[i].cis_trans);
         mol.cis_trans.restoreSubstituents(i);
      }
   }

   if (!skip_valence)
   {
      // An explicit valence of 0 is passed on too. Only -1, which means none was in the stream, is
      // skipped.
      for (int i = 0; i < _atoms.size(); i++)
         if (_atoms[i].valence >= 0)
            mol.setValence(i, _atoms[i].valence);
   }

   if (!skip_stereocenters)
   {
      for (int i = 0; i < _atoms.size(); i++)
      {
         if (_atoms[i].stereo_type == 0)
            continue;
         // the text readers refuse such a centre, and no writer of ours
         // produces one
         if (!mol.stereocenters.isPossibleStereocenter(i))
            throw Error("stereocenter not possible on atom #%d", i);
         // An "any" centre has neither a group nor an orientation, so those two fields are not
         // used for it.
         if (_atoms[i].stereo_type == MoleculeStereocenters::STEREO_TYPE_ANY)
            mol.stereocenters.addAny(i);
         else
            mol.stereocenters.add(i, _atoms[i].stereo_type, _atoms[i].stereo_group,
                                  _atoms[i].stereo_invert_pyramid);
      }
   }

   for (int i = 0; i < _atoms.size(); i++)
   {
      if (_atoms[i].allene_stereo_parity == 0)
         continue;

      int left, right, subst[4];
      bool pure_h[4];
      int parity = _atoms[i].allene_stereo_parity;

      // Fills subst with two pairs, entries 0 and 1 for one end of the allene and 2 and 3 for the
      // other. An entry of -1 is a missing substituent.
      if (!MoleculeAlleneStereo::possibleCenter(mol, i, left, right, subst, pure_h))
         throw Error("invalid molecule allene stereo marker");

      // the writer stated the parity for each pair in written order
      for (int k = 0; k < 4; k += 2)
      {
         // This sort does not touch the parity, because the stored value already refers to the
         // sorted order. A missing second entry stays where it is.
         if (subst[k + 1] != -1 && subst[k + 1] < subst[k])
         {
            int t = subst[k];
            subst[k] = subst[k + 1];
            subst[k + 1] = t;
            bool h = pure_h[k];
            pure_h[k] = pure_h[k + 1];
            pure_h[k + 1] = h;
         }
      }
      // a hydrogen (or nothing) is kept second in its pair
      for (int k = 0; k < 4; k += 2)
      {
         if (pure_h[k])
         {
            int t = subst[k];
            subst[k] = subst[k + 1];
            subst[k + 1] = t;
            // Exchanging two substituents at one end mirrors the arrangement, so the parity turns
            // from 1 to 2 or from 2 to 1. If both pairs are exchanged, the two changes cancel out.
            parity = 3 - parity;
         }
      }
      mol.allene_stereo.add(i, left, right, subst, parity);
   }

   _mol = &mol;

   // Puts atoms and bonds back into the order given by the mapping. Entry i names the decoded
   // record that becomes item i, and the inverse tells where a record went: the mapping {2, 0, 1}
   // has the inverse {1, 2, 0}, so record 0 becomes atom 1.
   if (has_mapping)
   {
      inv_atom_mapping_to_restore.clear_resize(atom_mapping_to_restore.size());
      for (int i = 0; i < atom_mapping_to_restore.size(); i++)
         inv_atom_mapping_to_restore[atom_mapping_to_restore[i]] = i;

      inv_bond_mapping_to_restore.clear_resize(bond_mapping_to_restore.size());
      for (int i = 0; i < bond_mapping_to_restore.size(); i++)
         inv_bond_mapping_to_restore[bond_mapping_to_restore[i]] = i;

      // the stream's ring marks stand, as without a mapping: an aromatic
      // bond outside any ring is still a ring bond
      TAVREL_POOL_LOCAL(Array<int>, topology);
      topology.clear_resize(bond_mapping_to_restore.size());
      // Taken from mol before the clone below overwrites it, and already arranged in the restored
      // bond order.
      for (int i = 0; i < bond_mapping_to_restore.size(); i++)
         topology[i] = mol.getBondTopology(bond_mapping_to_restore[i]);

      TAVREL_POOL_LOCAL(Molecule, tmp);
      tmp.clear();
      tmp.makeEdgeSubmolecule(mol, atom_mapping_to_restore, bond_mapping_to_restore, nullptr, 0);
      // The reordered copy is built in a temporary because it is read from mol, which can be
      // replaced only once the copy is complete.
      mol.clone(tmp, nullptr, nullptr, 0);
      for (int i = 0; i < topology.size(); i++)
         mol.setEdgeTopology(i, topology[i]);
      mol.validateEdgeTopologies();
   }
}

// Decodes a ring number. Each prefix code adds CMF_NUM_OF_CYCLES, so two prefixes followed by
// CMF_CYCLES + 3 give twice that constant plus 3. On success code still holds the final number
// code, and the caller must fetch the next one. False is returned only if nothing was consumed.
bool CmfLoader::_readCycleNumber(int &code, int &n)
{
   bool plus = false;
   n = 0;

   while (code == CMF_CYCLES_PLUS)
   {
      plus = true;
      // saturates instead of wrapping: any number this large is refused
      if (n < (1 << 28))
         n += CMF_NUM_OF_CYCLES;
      if (!_getNextCode(code))
         throw Error("CYCLES_PLUS symbol must not be the last one");
   }

   if (code >= CMF_CYCLES && code < CMF_CYCLES + CMF_NUM_OF_CYCLES)
   {
      n += code - CMF_CYCLES;
      return true;
   }
   if (plus)
      throw Error("CYCLES_PLUS symbol must be followed by a cycle number");
   return false;
}

// Reads one atom and its modifiers, and leaves in code the first one that does not belong to it.
// The modifiers have a fixed order, from charge to highlighting. One that comes out of turn is not
// picked up here and falls back to the main loop.
void CmfLoader::_readAtom(int &code, _AtomDesc &atom, int atom_idx)
{
   if (code >= CMF_MIN_ATOM_NUMBER && code <= CMF_MAX_ATOM_NUMBER)
      atom.label = code;
   else if (code == CMF_PSEUDOATOM)
   {
      int len;
      if (!_getNextCode(len))
         throw Error("pseudo-atom identifier must be followed by length");
      if (len < 1)
         throw Error("empty pseudo-atom");

      atom.label = 0;
      // An offset rather than a pointer, since the array may move while later labels are added.
      atom.pseudo_atom_idx = _pseudo_labels.size();
      for (int i = 0; i < len; i++)
      {
         int c;
         if (!_getNextCode(c))
            throw Error("pseudo-atom label is incomplete");
         _pseudo_labels.push((char)c);
      }
      // All labels share one array, so each needs a terminator of its own.
      _pseudo_labels.push(0);
   }
   else if (code == CMF_RSITE)
   {
      atom.label = RSITE_ATOM_NUMBER;
      // The short form holds the lowest eight R-groups in one code. Higher ones need the extended
      // form below.
      atom.rsite_bits = _readByte("R-site bits expected");
   }
   else if (code == CMF_RSITE_EXT)
   {
      atom.label = RSITE_ATOM_NUMBER;
      // a bit set: R32 comes back as the sign bit
      atom.rsite_bits = (int)_scanner->readPackedUInt();
   }
   else
      throw Error("bad atom number: %d", code);

   _nextCodeOrFail(code);

   // most atoms have no modifier: the code that follows is the next bond,
   // branch, ring closure or the end
   if (!mayModifyAtom(code))
      return;

   // Charges are coded around CMF_SEPARATOR, so CMF_SEPARATOR + 2 means +2. A charge of zero is
   // never written, which leaves the middle code free to separate components, and it must not be
   // taken as a charge here.
   if (code >= CMF_SEPARATOR + CMF_MIN_CHARGE && code <= CMF_SEPARATOR + CMF_MAX_CHARGE && code != CMF_SEPARATOR)
   {
      atom.charge = code - CMF_SEPARATOR;
      _nextCodeOrFail(code);
   }
   if (code == CMF_CHARGE_EXT)
   {
      // Stored with an offset of 128 to allow negative values: 125 means -3.
      atom.charge = _readByte("charge expected") - 128;
      _nextCodeOrFail(code);
   }

   if (code >= CMF_ISOTOPE_ZERO && code <= CMF_ISOTOPE_OTHER)
   {
      // Isotopes are stored as a distance from the element's default isotope. With 12 as carbon's
      // default, the plus-one code gives 13. A distance of 0 names the default explicitly, unlike
      // an atom with no isotope code, which keeps 0.
      int diff;
      switch (code)
      {
      case CMF_ISOTOPE_ZERO:
         diff = 0;
         break;
      case CMF_ISOTOPE_PLUS1:
         diff = 1;
         break;
      case CMF_ISOTOPE_PLUS2:
         diff = 2;
         break;
      case CMF_ISOTOPE_MINUS1:
         diff = -1;
         break;
      case CMF_ISOTOPE_MINUS2:
         diff = -2;
         break;
      default:
         // Larger distances take one more code with an offset of 100, so 97 means -3.
         diff = _readByte("expecting mass difference") - 100;
      }
      // R-sites, like pseudo-atoms, are written against the table's slot 0
      int number = atom.label == RSITE_ATOM_NUMBER ? 0 : atom.label;
      // Slot 0 has default isotope 0, so for R-sites and pseudo-atoms the distance is the isotope
      // value itself. The first such call also makes Element build its isotope tables.
      atom.isotope = diff + Element::getDefaultIsotope(number);
      _nextCodeOrFail(code);
   }

   if (code >= CMF_RADICAL_SINGLET && code <= CMF_RADICAL_TRIPLET)
   {
      // The three codes follow one another and give 1 to 3, the numbering that
      // Element::radicalElectrons expects.
      atom.radical = code - CMF_RADICAL_SINGLET + 1;
      _nextCodeOrFail(code);
   }

   if (code >= CMF_STEREO_ANY && code <= CMF_STEREO_ABS_0 + CMF_STEREO_INVERTED)
   {
      int val = code;
      // An inverted centre is coded as its plain code plus CMF_STEREO_INVERTED, and those sums lie
      // above the plain range. The shift is taken off first, so the tests below see plain codes
      // only.
      if (val > CMF_STEREO_ABS_0)
      {
         atom.stereo_invert_pyramid = true;
         val -= CMF_STEREO_INVERTED;
      }
      if (val == CMF_STEREO_ANY)
         atom.stereo_type = MoleculeStereocenters::STEREO_TYPE_ANY;
      else if (val == CMF_STEREO_ABS_0)
         atom.stereo_type = MoleculeStereocenters::STEREO_TYPE_ABS;
      else if (val >= CMF_STEREO_AND_0 && val < CMF_STEREO_AND_0 + CMF_MAX_STEREOGROUPS)
      {
         atom.stereo_type = MoleculeStereocenters::STEREO_TYPE_AND;
         // Groups count from 1 in the molecule and from 0 in the code. The group of an absolute or
         // "any" centre stays 0.
         atom.stereo_group = val - CMF_STEREO_AND_0 + 1;
      }
      else
      {
         atom.stereo_type = MoleculeStereocenters::STEREO_TYPE_OR;
         atom.stereo_group = val - CMF_STEREO_OR_0 + 1;
      }
      _nextCodeOrFail(code);
   }

   if (code == CMF_ALLENE || code == CMF_ALLENE + 1)
   {
      // Gives parity 1 or 2, since 0 already means that the atom has no allene mark.
      atom.allene_stereo_parity = code - CMF_ALLENE + 1;
      _nextCodeOrFail(code);
   }

   if (code >= CMF_IMPLICIT_H && code <= CMF_IMPLICIT_H + CMF_MAX_IMPLICIT_H)
   {
      // A stated count of 0 differs from the initial -1, which leaves the hydrogens open.
      atom.hydrogens = code - CMF_IMPLICIT_H;
      _nextCodeOrFail(code);
   }

   if (code >= CMF_VALENCE && code <= CMF_VALENCE + CMF_MAX_VALENCE)
   {
      atom.valence = code - CMF_VALENCE;
      _nextCodeOrFail(code);
   }
   else if (code == CMF_VALENCE_EXT)
   {
      atom.valence = _readPackedInt();
      _nextCodeOrFail(code);
   }

   // A loop, because one atom may carry several attachment points. They are kept in a list of
   // their own and added once the atoms exist.
   while (code == CMF_ATTACHPT)
   {
      _AttachmentDesc &att = _attachments.push();
      att.atom = atom_idx;
      att.index = _readByte("expected attachment index");
      // no reader of ours gives more orders than R-groups (32)
      if (att.index > 32)
         throw Error("attachment order %d is beyond 32", att.index);
      _nextCodeOrFail(code);
   }

   while (code >= CMF_ATOM_FLAGS && code < CMF_ATOM_FLAGS + CMF_NUM_OF_ATOM_FLAGS)
   {
      // Each flag has its own code and sets its own bit, so an atom can have several of them in a
      // row.
      atom.flags |= 1 << (code - CMF_ATOM_FLAGS);
      _nextCodeOrFail(code);
   }

   if (code == CMF_HIGHLIGHTED)
   {
      atom.highlighted = true;
      _nextCodeOrFail(code);
   }
}

// Reads one bond code and its modifiers, and leaves in code what follows, which should be an atom
// or a ring number. Unlike atom modifiers, those of a bond may come in any order.
void CmfLoader::_readBond(int &code, _BondDesc &bond)
{
   bond.cis_trans = 0;
   bond.in_ring = false;

   switch (code)
   {
   case CMF_BOND_SINGLE_CHAIN:
      bond.type = 1;
      break;
   case CMF_BOND_SINGLE_RING:
      bond.type = 1;
      bond.in_ring = true;
      break;
   case CMF_BOND_DOUBLE_CHAIN:
      bond.type = 2;
      break;
   case CMF_BOND_DOUBLE_RING:
      bond.type = 2;
      bond.in_ring = true;
      break;
   case CMF_BOND_DOUBLE_CHAIN_CIS:
      bond.type = 2;
      bond.cis_trans = MoleculeCisTrans::CIS_PARITY;
      break;
   case CMF_BOND_DOUBLE_CHAIN_TRANS:
      bond.type = 2;
      bond.cis_trans = MoleculeCisTrans::TRANS_PARITY;
      break;
   case CMF_BOND_DOUBLE_RING_CIS:
      bond.type = 2;
      bond.in_ring = true;
      bond.cis_trans = MoleculeCisTrans::CIS_PARITY;
      break;
   case CMF_BOND_DOUBLE_RING_TRANS:
      bond.type = 2;
      bond.in_ring = true;
      bond.cis_trans = MoleculeCisTrans::TRANS_PARITY;
      break;
   case CMF_BOND_TRIPLE_CHAIN:
      bond.type = 3;
      break;
   case CMF_BOND_TRIPLE_RING:
      bond.type = 3;
      bond.in_ring = true;
      break;
   case CMF_BOND_AROMATIC:
      // the writer does not tell ring from chain here; aromatic means ring
      bond.type = AROMATIC_BOND_ORDER;
      bond.in_ring = true;
      break;
   case CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_RING:
      bond.type = 2;
      bond.in_ring = true;
      // Marks a double bond whose configuration is deliberately left out. _loadMolecule turns it
      // into an ignore entry after the build.
      bond.cis_trans = -1;
      break;
   case CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_CHAIN:
      bond.type = 2;
      bond.cis_trans = -1;
      break;
   default:
      throw Error("cannot decode bond: code %d", code);
   }

   while (true)
   {
      // A bond cannot be the last thing in the stream, because its far end is still unknown at
      // this point.
      if (!_getNextCode(code))
         throw Error("nothing is after the bond code");

      if (!mayModifyBond(code))
         break;
      if (code >= CMF_BOND_FLAGS && code < CMF_BOND_FLAGS + CMF_NUM_OF_BOND_FLAGS)
         bond.flags |= 1 << (code - CMF_BOND_FLAGS);
      else if (code == CMF_BOND_UP)
         bond.direction = BaseMolecule::BOND_DIR_UP;
      else if (code == CMF_BOND_DOWN)
         bond.direction = BaseMolecule::BOND_DIR_DOWN;
      else if (code == CMF_BOND_EITHER)
         bond.direction = BaseMolecule::BOND_DIR_EITHER;
      else if (code == CMF_BOND_SWAP_ENDS)
         bond.swap = true;
      else if (code == CMF_HIGHLIGHTED)
         bond.highlighted = true;
      else
         break;
   }
}

// --- building ------------------------------------------------------------------

void CmfLoader::_buildMolecule(Molecule &mol)
{
   // Creates the atoms and bonds in bulk from the records, then adds what the bulk calls do not
   // carry. One buffer is cut into five runs of equal length: for 10 atoms the charges start at 10
   // and the radicals at 40.
   int atoms = _atoms.size();
   _bond_build.clear_resize(5 * atoms);
   int *numbers = _bond_build.data(), *charges = numbers + atoms, *isotopes = charges + atoms,
       *hydrogens = isotopes + atoms, *radicals = hydrogens + atoms;
   for (int i = 0; i < atoms; i++)
   {
      const _AtomDesc &atom = _atoms[i];
      // A pseudo-atom goes in with number 0 and gets its label in the loop after the build.
      numbers[i] = atom.label;
      charges[i] = atom.charge;
      isotopes[i] = atom.isotope;
      hydrogens[i] = atom.hydrogens;
      radicals[i] = atom.radical;
   }
   mol.buildAtoms(atoms, numbers, charges, isotopes, hydrogens, radicals);
   // records name atoms by their number: a cleared molecule hands out the
   // same indices
   if (mol.vertexEnd() != atoms || mol.vertexCount() != atoms)
      throw Error("internal: %d atoms built as %d", atoms, mol.vertexCount());

   for (int i = 0; i < atoms; i++)
   {
      const _AtomDesc &atom = _atoms[i];
      int idx = i;
      if (atom.pseudo_atom_idx >= 0)
         mol.setPseudoAtom(idx, _pseudo_labels.data() + atom.pseudo_atom_idx);
      if (atom.label == RSITE_ATOM_NUMBER && atom.rsite_bits != 0)
         mol.setRSiteBits(idx, atom.rsite_bits);
      if (atom.highlighted)
         mol.highlightAtom(idx);
   }

   int bonds = _bonds.size();
   // The same buffer is used again, so the atom pointers above must not be read from here on. Each
   // bond needs four ints: two for its ends, one for the order and one for the topology.
   _bond_build.clear_resize(4 * bonds);
   int *ends = _bond_build.data(), *orders = ends + 2 * bonds, *topologies = orders + bonds;
   for (int i = 0; i < bonds; i++)
   {
      const _BondDesc &bond = _bonds[i];
      // The walk may have crossed a bond against its original direction. The swap mark restores
      // it: a bond from 3 to 7 is then built as 7 to 3.
      ends[2 * i] = bond.swap ? bond.end : bond.beg;
      ends[2 * i + 1] = bond.swap ? bond.beg : bond.end;
      orders[i] = bond.type;
      topologies[i] = bond.in_ring ? EDGE_TOPOLOGY_RING : EDGE_TOPOLOGY_CHAIN;
   }
   mol.buildBonds(ends, orders, topologies, bonds);
   // S-groups, flags and mappings name bonds by record number, so the model has to use the same
   // indices.
   if (mol.edgeEnd() != bonds || mol.edgeCount() != bonds)
      throw Error("internal: %d bonds built as %d", bonds, mol.edgeCount());

   for (int i = 0; i < bonds; i++)
   {
      const _BondDesc &bond = _bonds[i];
      // The ends are already in their final order here, which gives an up or down direction its
      // proper starting atom.
      if (bond.direction != 0)
         mol.setBondDirection(i, bond.direction);
      if (bond.highlighted)
         mol.highlightBond(i);
   }

   for (int i = 0; i < _attachments.size(); i++)
      mol.addAttachmentPoint(_attachments[i].index, _attachments[i].atom);

   mol.validateEdgeTopologies();
}

// --- extension section ---------------------------------------------------------

void CmfLoader::_readExtSection(Molecule &mol)
{
   // Reads records until the section's own terminator, as the main loop stopped at the extension
   // code without one. S-groups and R-site attachments go directly into the molecule, while a
   // mapping is only stored for the end of _loadMolecule.
   _sgroup_order.clear();

   while (true)
   {
      int code;
      if (!_getNextCode(code))
         throw Error("_readExtSection: unexpected end of the stream");

      if (code == CMF_TERMINATOR)
         break;

      if (code >= CMF_DATASGROUP && code <= CMF_GENERICSGROUP)
         _readSGroup(code, mol);
      else if (code == CMF_RSITE_ATTACHMENTS)
      {
         int rsite = _readPackedInt();
         // Only the upper bound needs a test, because _readPackedInt refuses what would be
         // negative.
         if (rsite >= _atoms.size())
            throw Error("R-site attachment record names atom %d of %d", rsite, _atoms.size());
         int n = _readPackedInt();
         if (n > _atoms.size())
            throw Error("R-site attachment record lists %d atoms of %d", n, _atoms.size());
         for (int i = 0; i < n; i++)
         {
            int atom = _readPackedInt();
            if (atom >= _atoms.size())
               throw Error("R-site attachment record names atom %d of %d", atom, _atoms.size());
            // The place in the record is the attachment order, so the first atom listed gets order
            // 0.
            mol.setRSiteAttachmentOrder(rsite, atom, i);
         }
      }
      else if (code == CMF_MAPPING)
      {
         _readMappingList(atom_mapping_to_restore, _atoms.size(), "atom");
         _readMappingList(bond_mapping_to_restore, _bonds.size(), "bond");
         has_mapping = true;
      }
      else
         throw Error("unexpected code: %d", code);
   }
}

void CmfLoader::_readMappingList(Array<int> &dest, int count, const char *what)
{
   // a permutation of exactly the decoded records, or the inverse and the
   // restored molecule would be garbage
   int n = _readPackedInt();
   if (n != count)
      throw Error("mapping record lists %d %ss, the molecule has %d", n, what, count);

   TAVREL_POOL_LOCAL(Array<char>, seen);
   // The right number of entries, each in range and none repeated, together prove that every
   // record is named exactly once.
   seen.clear_resize(count);
   seen.zerofill();

   dest.clear();
   for (int i = 0; i < n; i++)
   {
      int pos = _readPackedInt();
      if (pos >= count)
         throw Error("mapping record names %s %d of %d", what, pos, count);
      if (seen[pos])
         throw Error("mapping record names %s %d twice", what, pos);
      seen[pos] = 1;
      dest.push(pos);
   }
}

// The limit serves twice: no more entries than that, and each value below it. The length is
// checked before anything is stored.
void CmfLoader::_readUIntArray(Array<int> &dest, int limit, const char *what)
{
   int n = _readPackedInt();
   if (n > limit)
      throw Error("%s list of %d entries for %d", what, n, limit);

   dest.clear();
   for (int i = 0; i < n; i++)
   {
      int value = _readPackedInt();
      if (value >= limit)
         throw Error("%s list names %d of %d", what, value, limit);
      dest.push(value);
   }
}

// The atom and bond lists come first in each kind of S-group record, so this runs before the
// kind's own fields are read.
void CmfLoader::_readGeneralSGroup(BaseMolecule::SGroup &sgroup)
{
   _readUIntArray(sgroup.atoms, _atoms.size(), "S-group atom");
   _readUIntArray(sgroup.bonds, _bonds.size(), "S-group bond");
}

void CmfLoader::_readString(Array<char> &dest)
{
   // The stored length does not include the terminator, which is added at the end. A length of
   // 10000 is read as 4096, 4096 and 1808 characters.
   int len = _readPackedInt();

   // in pieces: a cut stream fails in the scanner, not after a huge
   // allocation for a length it does not hold
   dest.clear();
   while (len > 0)
   {
      int chunk = len < 4096 ? len : 4096;
      int size = dest.size();
      dest.resize(size + chunk);
      _scanner->read(chunk, dest.data() + size);
      len -= chunk;
   }
   dest.push(0);
}

// Adds one group to the pool of its kind and notes the code, so that _loadXyz can later match
// coordinates to groups in the same sequence. The fields must be read in exactly the order used
// here, as nothing in the stream marks where one ends.
void CmfLoader::_readSGroup(int code, Molecule &mol)
{
   if (code == CMF_GENERICSGROUP)
   {
      int idx = mol.generic_sgroups.add();
      _readGeneralSGroup(mol.generic_sgroups[idx]);
   }
   else if (code == CMF_DATASGROUP)
   {
      int idx = mol.data_sgroups.add();
      BaseMolecule::DataSGroup &sg = mol.data_sgroups[idx];
      _readGeneralSGroup(sg);
      _readString(sg.field_name);
      _readString(sg.data);
      int flags = _readByte("data S-group flags expected");
      // The low four bits are the position code and the next three are switches. The value 0x35,
      // for example, is position 5, detached and relative.
      sg.position_code = flags & 0x0F;
      sg.detached = (flags & (1 << 4)) != 0;
      sg.relative = (flags & (1 << 5)) != 0;
      sg.display_units = (flags & (1 << 6)) != 0;
   }
   else if (code == CMF_SUPERATOM)
   {
      int idx = mol.superatoms.add();
      BaseMolecule::Superatom &sg = mol.superatoms[idx];
      _readGeneralSGroup(sg);
      _readString(sg.label);
      // Stored one higher than the index, so that 0 can say there is no attachment bond and comes
      // out as -1. _readSGroupXYZ tests for that value.
      int bond = _readPackedInt() - 1;
      if (bond >= _bonds.size())
         throw Error("superatom attachment bond %d of %d", bond, _bonds.size());
      sg.attachment_bond = bond;
   }
   else if (code == CMF_REPEATINGUNIT)
   {
      int idx = mol.repeating_units.add();
      BaseMolecule::RepeatingUnit &sg = mol.repeating_units[idx];
      _readGeneralSGroup(sg);
      if (version >= 2)
         _readString(sg.subscript);
      else
      {
         // Older data has no subscript field. Reading one would consume the fields after it, so
         // the usual "n" is filled in instead.
         sg.subscript.clear();
         sg.subscript.appendString("n", true);
      }
      sg.connectivity = _readPackedInt();
   }
   else
   {
      // The caller passes only the five S-group codes, so what remains here is a multiple group.
      int idx = mol.multiple_groups.add();
      BaseMolecule::MultipleGroup &sg = mol.multiple_groups[idx];
      _readGeneralSGroup(sg);
      _readUIntArray(sg.parent_atoms, _atoms.size(), "multiple group parent atom");
      sg.multiplier = _readPackedInt();
   }

   _sgroup_order.push(code);
}

// --- coordinate block --------------------------------------------------------------

void CmfLoader::loadXyz(Scanner &scanner)
{
   asCmfError([&] { _loadXyz(scanner); });
}

void CmfLoader::_loadXyz(Scanner &scanner)
{
   // The record count, the mapping and the S-group order come from the last loadMolecule() call,
   // and the molecule it filled must still exist.
   if (_mol == nullptr)
      throw Error("loadMolecule() must be called prior to loadXyz()");
   Molecule &mol = *_mol;

   CmfSaver::VecRange range;
   // The block starts with its bounding box, as minimum and extent on each axis, and a byte
   // telling whether z is stored. All later coordinates are fractions of this box.
   range.xyz_min.x = scanner.readBinaryFloat();
   range.xyz_min.y = scanner.readBinaryFloat();
   range.xyz_min.z = scanner.readBinaryFloat();
   range.xyz_range.x = scanner.readBinaryFloat();
   range.xyz_range.y = scanner.readBinaryFloat();
   range.xyz_range.z = scanner.readBinaryFloat();
   range.have_z = scanner.readByte() != 0;
   // the writer's box is always finite; NaN or infinity would reach the
   // text writers as coordinates they cannot print
   const float box[6] = {range.xyz_min.x,   range.xyz_min.y,   range.xyz_min.z,
                         range.xyz_range.x, range.xyz_range.y, range.xyz_range.z};
   for (float v : box)
      if (!std::isfinite(v))
         throw Error("coordinate block: the bounding box is not finite");

   for (int i = 0; i < _atoms.size(); i++)
   {
      Vec3f pos;
      _readVec3f(scanner, pos, range);
      // Coordinates come in record order. After a mapping the atoms have moved, and the inverse
      // gives the new place of record i.
      int idx = has_mapping ? inv_atom_mapping_to_restore[i] : i;
      mol.setAtomXyz(idx, pos);
   }

   // the records came in this order; each kind's groups in pool order
   int positions[5];
   positions[0] = mol.data_sgroups.begin();
   positions[1] = mol.superatoms.begin();
   positions[2] = mol.repeating_units.begin();
   positions[3] = mol.multiple_groups.begin();
   positions[4] = mol.generic_sgroups.begin();

   for (int i = 0; i < _sgroup_order.size(); i++)
      _readSGroupXYZ(scanner, _sgroup_order[i], mol, positions, range);

   // Set last, so a block that breaks off does not mark the molecule as having coordinates.
   mol.have_xyz = true;
}

void CmfLoader::_readSGroupXYZ(Scanner &scanner, int code, Molecule &mol, int *positions,
                               const CmfSaver::VecRange &range)
{
   // A reference into the caller's array, so the step to the next group is remembered between
   // calls. The codes of the five kinds must run in the same order as the entries filled in
   // _loadXyz.
   int &pos = positions[code - CMF_DATASGROUP];

   if (code == CMF_DATASGROUP)
   {
      // The pool can run out if the molecule has fewer groups of this kind than the record order
      // says, so the end is tested before each access.
      if (pos == mol.data_sgroups.end())
         throw Error("no data S-group left for its coordinates");
      BaseMolecule::DataSGroup &sg = mol.data_sgroups[pos];
      pos = mol.data_sgroups.next(pos);
      _readBaseSGroupXyz(scanner, sg, range);
      _readVec2f(scanner, sg.display_pos, range);
   }
   else if (code == CMF_SUPERATOM)
   {
      if (pos == mol.superatoms.end())
         throw Error("no superatom left for its coordinates");
      BaseMolecule::Superatom &sg = mol.superatoms[pos];
      pos = mol.superatoms.next(pos);
      _readBaseSGroupXyz(scanner, sg, range);
      // The direction is in the block only for a superatom with an attachment bond. Reading it in
      // other cases would shift everything that follows.
      if (sg.attachment_bond != -1)
         _readDir2f(scanner, sg.bond_vector, range);
   }
   else if (code == CMF_REPEATINGUNIT)
   {
      if (pos == mol.repeating_units.end())
         throw Error("no repeating unit left for its coordinates");
      BaseMolecule::RepeatingUnit &sg = mol.repeating_units[pos];
      pos = mol.repeating_units.next(pos);
      _readBaseSGroupXyz(scanner, sg, range);
   }
   else if (code == CMF_MULTIPLEGROUP)
   {
      if (pos == mol.multiple_groups.end())
         throw Error("no multiple group left for its coordinates");
      BaseMolecule::MultipleGroup &sg = mol.multiple_groups[pos];
      pos = mol.multiple_groups.next(pos);
      _readBaseSGroupXyz(scanner, sg, range);
   }
   else
   {
      if (pos == mol.generic_sgroups.end())
         throw Error("no generic S-group left for its coordinates");
      BaseMolecule::SGroup &sg = mol.generic_sgroups[pos];
      pos = mol.generic_sgroups.next(pos);
      _readBaseSGroupXyz(scanner, sg, range);
   }
}

void CmfLoader::_readBaseSGroupXyz(Scanner &scanner, BaseMolecule::SGroup &sgroup, const CmfSaver::VecRange &range)
{
   unsigned int count = scanner.readPackedUInt();

   // one pair at a time: a count the block cannot hold ends in the scanner
   sgroup.brackets.clear();
   for (unsigned int i = 0; i < count; i++)
   {
      // push() adds a bracket as an array of two points, which are its two ends.
      Vec2f(&pair)[2] = sgroup.brackets.push();
      _readVec2f(scanner, pair[0], range);
      _readVec2f(scanner, pair[1], range);
   }
}

void CmfLoader::_readVec3f(Scanner &scanner, Vec3f &pos, const CmfSaver::VecRange &range)
{
   pos.x = _readFloatInRange(scanner, range.xyz_min.x, range.xyz_range.x);
   pos.y = _readFloatInRange(scanner, range.xyz_min.y, range.xyz_range.y);
   // a flat block keeps its plane: the stored minimum is every atom's z
   if (range.have_z)
      pos.z = _readFloatInRange(scanner, range.xyz_min.z, range.xyz_range.z);
   else
      pos.z = range.xyz_min.z;
}

void CmfLoader::_readVec2f(Scanner &scanner, Vec2f &pos, const CmfSaver::VecRange &range)
{
   pos.x = _readFloatInRange(scanner, range.xyz_min.x, range.xyz_range.x);
   pos.y = _readFloatInRange(scanner, range.xyz_min.y, range.xyz_range.y);
}

// A direction is the difference of two points in the box, so each component lies between minus and
// plus the extent. With an extent of 10, word 0 gives -10 and word 65535 gives +10, hence the
// doubled range.
void CmfLoader::_readDir2f(Scanner &scanner, Vec2f &dir, const CmfSaver::VecRange &range)
{
   dir.x = _readFloatInRange(scanner, -range.xyz_range.x, 2 * range.xyz_range.x);
   dir.y = _readFloatInRange(scanner, -range.xyz_range.y, 2 * range.xyz_range.y);
}

// Coordinates are 16-bit steps across the given range: 0 is the minimum and 65535 the maximum.
// With minimum 2 and range 10, the word 13107 is one fifth of the way and gives 4.
float CmfLoader::_readFloatInRange(Scanner &scanner, float min, float range)
{
   unsigned short word = scanner.readBinaryWord();
   float value = (float)((double)word / 65535.0 * (double)range + (double)min);
   // A finite minimum and a finite extent can still add up to more than a float holds, so the box
   // check in _loadXyz does not cover this case.
   if (!std::isfinite(value))
      throw Error("coordinate block: a coordinate beyond the float range");
   return value;
}

} // namespace tavrel
