/*
 * Turns one molecule into a stream of byte codes and, on request, into a block of quantised
 * coordinates. A depth-first walk fixes the order: saveMolecule writes a bond and then the atom it
 * leads to, notes each one's written position, and hands those positions to the extension section,
 * which refers to atoms and bonds only by them. All codes leave through _output, which is the
 * plain output or an adapter over an LZW encoder, depending on the constructor. saveXyz must
 * follow saveMolecule, because it reuses the remembered molecule and atom sequence. It first finds
 * a box around every point it will write, then stores each coordinate as a 16-bit fraction of that
 * box.
 */
#include "molecule/formats/cmf_saver.h"

#include <cstring>

#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "graph/dfs_walk.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_symbol_codes.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(CmfSaver, "CMF saver")

static void _includePoint(Vec3f &min, Vec3f &max, const Vec3f &p)
{
   // The lower and upper tests are separate ifs, not alternatives: with the box starting inverted
   // (10000 down to -10000), the first point normally has to move both bounds.
   if (p.x < min.x)
      min.x = p.x;
   if (p.y < min.y)
      min.y = p.y;
   if (p.z < min.z)
      min.z = p.z;
   if (p.x > max.x)
      max.x = p.x;
   if (p.y > max.y)
      max.y = p.y;
   if (p.z > max.z)
      max.z = p.z;
}

CmfSaver::CmfSaver(Output &output) : TAVREL_POOL_MEMBER_INIT(_atom_sequence), _output(&output)
{
   _init();
}

CmfSaver::CmfSaver(LzwEncoder &encoder) : TAVREL_POOL_MEMBER_INIT(_atom_sequence), _output(nullptr)
{
   // Must run before the encoder is stored, because _init sets _ext_encoder to null.
   _init();
   _own_output.emplace(encoder);
   _output = &*_own_output;
   _ext_encoder = &encoder;
}

// Builds a chain from the far end: the encoder writes to the output, the adapter writes to the
// encoder, and _output points at the adapter. The pointer goes into this object's own member,
// which stays valid because the class cannot be copied.
CmfSaver::CmfSaver(LzwDict &dict, Output &output) : TAVREL_POOL_MEMBER_INIT(_atom_sequence), _output(nullptr)
{
   _init();
   if (!dict.isInitialized())
      dict.init(256, 16);
   _own_encoder.emplace(dict, output);
   _own_output.emplace(*_own_encoder);
   _output = &*_own_output;
}

CmfSaver::~CmfSaver()
{
   // the output goes before the encoder it writes through
   _own_output.reset();
   _own_encoder.reset();
}

// Leaves _output alone, so constructors may set it before or after. With the defaults set here no
// flags, bond directions, highlighting or index mapping are written; callers switch these on
// before saveMolecule.
void CmfSaver::_init()
{
   atom_flags = nullptr;
   bond_flags = nullptr;
   save_bond_dirs = false;
   save_highlighting = false;
   save_mapping = false;
   _ext_encoder = nullptr;
   _own_encoder_used = false;
   _mol = nullptr;
   _atom_sequence.clear();
}

const Array<int> &CmfSaver::getAtomSequence()
{
   return _atom_sequence;
}

// Keeps only the low eight bits, so callers check the range of a value before passing it here.
void CmfSaver::_encode(int code)
{
   _output->writeByte((byte)code);
}

// Writes the whole record in one pass over the walk. Each step after the first is either the start
// of a new component or a bond followed by an atom or by a ring-closure number; the extension
// section and the end code come last.
void CmfSaver::saveMolecule(Molecule &mol)
{
   // the own encoder's run is finished after one molecule: bytes sent after
   // that would never be flushed
   if (_own_encoder && _own_encoder_used)
      throw Error("a saver over a dictionary writes one molecule only");
   // Set before anything is written, so a save that throws also uses up a saver over a dictionary.
   _own_encoder_used = true;

   DfsWalk walk(mol);

   if (_ext_encoder != nullptr)
      _ext_encoder->start();

   walk.walk();
   const Array<DfsWalk::SeqElem> &v_seq = walk.getSequence();

   TAVREL_POOL_LOCAL(Array<int>, mapping);
   TAVREL_POOL_LOCAL(Array<int>, branch_counters);
   TAVREL_POOL_LOCAL(Array<int>, cycle_numbers);
   TAVREL_POOL_LOCAL(Array<int>, bond_mapping);

   walk.calcMapping(mapping);
   // Sized by vertexEnd, not by the number of atoms, because it is indexed by atom index and
   // indices can have gaps.
   branch_counters.clear_resize(mol.vertexEnd());
   branch_counters.zerofill();
   cycle_numbers.clear();
   // Filled with -1, so a bond that the walk has not written stays recognisable as having no
   // position.
   bond_mapping.clear_resize(mol.edgeEnd());
   bond_mapping.fffill();
   _atom_sequence.clear();

   int bond_counter = 0;

   for (int i = 0; i < v_seq.size(); i++)
   {
      int v_idx = v_seq[i].vertex;
      int v_prev = v_seq[i].from_vertex;
      int e_idx = v_seq[i].from_edge;

      if (i > 0)
      {
         // No previous atom means that a new component starts; the separator takes the place of a
         // bond. The very first atom gets neither.
         if (v_prev < 0)
            _encode(CMF_SEPARATOR);
         else
         {
            // all branches but the last are bracketed
            int n_branches = walk.numBranches(v_prev);
            // Counts the branches of v_prev already begun. With three branches the codes are:
            // open, first branch, close, open, second branch, close, third branch. An atom with a
            // single branch gets no brackets. Ring-closing bonds pass through here too and count
            // as branches.
            int &counter = branch_counters[v_prev];

            if (n_branches > 1 && counter > 0)
               _encode(CMF_CLOSE_BRACKET);
            if (n_branches > 1 && counter < n_branches - 1)
               _encode(CMF_OPEN_BRACKET);
            counter++;
            if (counter > n_branches)
               throw Error("unexpected branch");

            _encodeBond(mol, e_idx, mapping.data());
            // The position is the number of bonds written before this one, ring-closing bonds
            // included, which is also the order in which a reader meets them.
            bond_mapping[e_idx] = bond_counter;

            if (save_bond_dirs)
            {
               int dir = mol.getBondDirection(e_idx);
               if (dir != 0)
               {
                  // A direction is relative to the bond's begin atom, while the record implies the
                  // direction of the walk, from v_prev to v_idx. If the bond is stored the other
                  // way round, the swap code goes out before the direction code.
                  const Edge &edge = mol.getEdge(e_idx);
                  if (edge.begin == v_idx && edge.end == v_prev)
                     _encode(CMF_BOND_SWAP_ENDS);
                  else if (edge.begin != v_prev || edge.end != v_idx)
                     throw Error("internal");

                  if (dir == BaseMolecule::BOND_DIR_UP)
                     _encode(CMF_BOND_UP);
                  else if (dir == BaseMolecule::BOND_DIR_DOWN)
                     _encode(CMF_BOND_DOWN);
                  else
                     _encode(CMF_BOND_EITHER);
               }
            }

            bond_counter++;

            // A closing bond leads back to an atom already written, so the number of the slot that
            // atom opened stands in for the atom, and the slot is freed for reuse. If the atom
            // opened several slots the lowest goes first; they are interchangeable, since all name
            // the same atom.
            if (walk.isClosure(e_idx))
            {
               int slot;
               for (slot = 0; slot < cycle_numbers.size(); slot++)
                  if (cycle_numbers[slot] == v_idx)
                     break;
               if (slot == cycle_numbers.size())
                  throw Error("cycle number not found");
               _encodeCycleNumer(slot);
               cycle_numbers[slot] = -1;
               continue;
            }
         }
      }

      // Reached once per atom, since closures have left the loop body by now. The sequence
      // therefore lists atoms in written order, the order in which saveXyz emits their
      // coordinates.
      _encodeAtom(mol, v_idx, mapping.data());
      _atom_sequence.push(v_idx);

      // rings opening here take the lowest free slots
      int openings = walk.numOpenings(v_idx);
      // One number is written for each ring that opens here. If slots 0 and 2 are busy and two
      // rings open, they take 1 and then 3, and the list grows only when no slot is free.
      for (int k = 0; k < openings; k++)
      {
         int slot;
         for (slot = 0; slot < cycle_numbers.size(); slot++)
            if (cycle_numbers[slot] == -1)
               break;
         if (slot == cycle_numbers.size())
            cycle_numbers.push(v_idx);
         else
            cycle_numbers[slot] = v_idx;
         _encodeCycleNumer(slot);
      }
   }

   Mapping full_mapping;
   // These pointers refer to arrays local to this call, so the structure must not be kept beyond
   // it.
   full_mapping.atom_mapping = &mapping;
   full_mapping.bond_mapping = &bond_mapping;
   _encodeExtSection(mol, full_mapping);

   _encode(CMF_TERMINATOR);

   if (_own_encoder)
      _own_encoder->finish();

   // Only the address is kept, so the molecule has to stay alive and unchanged until saveXyz has
   // run.
   _mol = &mol;
}

void CmfSaver::_encodeCycleNumer(int n)
{
   // Each plus code stands for one full block of CMF_NUM_OF_CYCLES. With N for that constant, slot
   // 2N + 3 is written as two plus codes and then CMF_CYCLES + 3; slots below N take a single
   // code.
   while (n >= CMF_NUM_OF_CYCLES)
   {
      _encode(CMF_CYCLES_PLUS);
      n -= CMF_NUM_OF_CYCLES;
   }
   _encode(CMF_CYCLES + n);
}

// Writes the code for the atom's kind, followed by its modifiers in a fixed order; those at their
// default value are left out. The mapping is needed because stereo marks are expressed in terms of
// written order, not atom indices.
void CmfSaver::_encodeAtom(Molecule &mol, int idx, const int *mapping)
{
   bool pseudo = mol.isPseudoAtom(idx);
   bool rsite = !pseudo && mol.isRSite(idx);
   int number = 0;

   if (pseudo)
   {
      const char *label = mol.getPseudoAtom(idx);
      size_t len = strlen(label);
      if (len < 1)
         throw Error("empty pseudo-atom");
      if (len > 255)
         throw Error("pseudo-atom labels %d characters long are not supported (255 is the limit)", (int)len);
      // The length byte delimits the label, so no terminator is stored: "Pol" becomes the code, 3
      // and three characters.
      _encode(CMF_PSEUDOATOM);
      _encode((int)len);
      _output->write(label, (int)len);
   }
   else if (rsite)
   {
      // the bits are a set: R32 is the sign bit, not a negative count
      unsigned int bits = (unsigned int)mol.getRSiteBits(idx);
      // Sets that use only R1 to R8 fit one byte: R3 with R8 is 4 + 128 = 132. R9 alone is 256 and
      // takes the packed form.
      if (bits <= 255)
      {
         _encode(CMF_RSITE);
         _encode((int)bits);
      }
      else
      {
         _encode(CMF_RSITE_EXT);
         _output->writePackedUInt(bits);
      }
   }
   else
   {
      number = mol.getAtomNumber(idx);
      // The atomic number itself serves as the code, so it must stay inside the range reserved for
      // atoms.
      if (number < CMF_MIN_ATOM_NUMBER || number > CMF_MAX_ATOM_NUMBER)
         throw Error("unexpected atom label");
      _encode(number);
   }

   int charge = mol.getAtomCharge(idx);
   if (charge != 0)
   {
      // Small charges are offsets around the separator code. A zero charge would collide with the
      // separator itself, but it never gets here.
      if (charge >= CMF_MIN_CHARGE && charge <= CMF_MAX_CHARGE)
         _encode(CMF_SEPARATOR + charge);
      else if (charge >= -128 && charge <= 127)
      {
         // Shifts -128..127 to 0..255 so that it fits one byte; a charge of -100 would be stored
         // as 28.
         _encode(CMF_CHARGE_EXT);
         _encode(charge + 128);
      }
      else
         throw Error("unexpected atom charge: %d", charge);
   }

   int isotope = mol.getAtomIsotope(idx);
   if (isotope > 0)
   {
      // Stored as the distance from the element's default isotope: where the default is 12,
      // isotope 13 gives 1 and takes a single code. An isotope of 0 means none is set and writes
      // nothing.
      int diff = isotope - Element::getDefaultIsotope(number);
      if (diff == 0)
         _encode(CMF_ISOTOPE_ZERO);
      else if (diff == 1)
         _encode(CMF_ISOTOPE_PLUS1);
      else if (diff == 2)
         _encode(CMF_ISOTOPE_PLUS2);
      else if (diff == -1)
         _encode(CMF_ISOTOPE_MINUS1);
      else if (diff == -2)
         _encode(CMF_ISOTOPE_MINUS2);
      else if (diff + 100 >= 0 && diff + 100 <= 255)
      {
         // The offset of 100 lets one byte cover differences from -100 to 155; a difference of 5
         // is stored as 105.
         _encode(CMF_ISOTOPE_OTHER);
         _encode(diff + 100);
      }
      else
         throw Error("unexpected %s isotope: %d", pseudo ? mol.getPseudoAtom(idx) : (rsite ? "R" : Element::toString(number)),
                     isotope);
   }

   if (!pseudo && !rsite)
   {
      int radical = 0;
      try
      {
         // The lookup can throw for an atom whose radical cannot be determined; the atom is then
         // written without a radical code instead of failing the whole save.
         radical = mol.getAtomRadical(idx);
      }
      catch (Element::Error &)
      {
         radical = 0;
      }
      if (radical == 1)
         _encode(CMF_RADICAL_SINGLET);
      else if (radical == 2)
         _encode(CMF_RADICAL_DOUBLET);
      else if (radical == 3)
         _encode(CMF_RADICAL_TRIPLET);
      else if (radical > 0)
         throw Error("bad radical value: %d", radical);
   }

   int stereo_type = mol.stereocenters.getType(idx);
   if (stereo_type == MoleculeStereocenters::STEREO_TYPE_ANY)
      _encode(CMF_STEREO_ANY);
   else if (stereo_type > 0)
   {
      const int *pyramid = mol.stereocenters.getPyramid(idx);
      // A -1 in the last place marks a centre with only three listed neighbours.
      int size = pyramid[3] == -1 ? 3 : 4;
      bool rigid = MoleculeStereocenters::isPyramidMappingRigid(pyramid, size, mapping);
      int code;

      if (stereo_type == MoleculeStereocenters::STEREO_TYPE_ABS)
         code = CMF_STEREO_ABS_0;
      else
      {
         // Groups count from 1, so group 1 takes the base code and group 3 the base plus 2. The
         // limit keeps the sum inside the block of codes of its type.
         int group = mol.stereocenters.getGroup(idx);
         if (group < 1 || group > CMF_MAX_STEREOGROUPS)
            throw Error("stereogroup number %d out of range", group);
         if (stereo_type == MoleculeStereocenters::STEREO_TYPE_AND)
            code = CMF_STEREO_AND_0 + group - 1;
         else if (stereo_type == MoleculeStereocenters::STEREO_TYPE_OR)
            code = CMF_STEREO_OR_0 + group - 1;
         else
            throw Error("unknown stereocenter type %d", stereo_type);
      }
      // The pyramid is listed by atom index. When putting its atoms in written order changes the
      // handedness, the inverted variant of the code records that.
      if (!rigid)
         code += CMF_STEREO_INVERTED;
      _encode(code);
   }

   if (mol.allene_stereo.isCenter(idx))
   {
      int left, right, parity, subst[4];
      mol.allene_stereo.getByAtomIdx(idx, left, right, subst, parity);
      // the stored parity refers to the substituents in written order
      if (subst[0] >= 0 && subst[1] >= 0 && mapping[subst[1]] >= 0 && mapping[subst[1]] < mapping[subst[0]])
         parity = 3 - parity;
      // The two ends are tested independently, and 3 - parity exchanges 1 and 2. If both ends are
      // reversed the changes cancel: 1 becomes 2 and then 1 again. An end with a missing
      // substituent has nothing to exchange.
      if (subst[2] >= 0 && subst[3] >= 0 && mapping[subst[3]] >= 0 && mapping[subst[3]] < mapping[subst[2]])
         parity = 3 - parity;
      _encode(parity == 1 ? CMF_ALLENE : CMF_ALLENE + 1);
   }

   if (!pseudo && !rsite)
   {
      int hcount = -1;
      try
      {
         // The count is written only when one of these checks asks for it; otherwise hcount stays
         // -1 and the record says nothing about hydrogens.
         if (Molecule::shouldWriteHCount(mol, idx) || Molecule::hCountNotDerivable(mol, idx))
            hcount = mol.getImplicitH(idx);
      }
      catch (Element::Error &)
      {
         hcount = -1;
      }
      // Zero is a real count here and gets its own code, distinct from writing none.
      if (hcount >= 0)
      {
         if (hcount > CMF_MAX_IMPLICIT_H)
            throw Error("implicit hydrogen count %d out of range", hcount);
         _encode(CMF_IMPLICIT_H + hcount);
      }
   }

   // Aromatic atoms have their valence spelled out, except for uncharged carbon (6) and oxygen
   // (8).
   if (!pseudo && !rsite && mol.getAtomAromaticity(idx) == 1 && (charge != 0 || (number != 6 && number != 8)))
   {
      int valence = -1;
      bool known = true;
      try
      {
         valence = mol.getAtomValence(idx);
      }
      catch (Element::Error &)
      {
         known = false;
      }
      if (known)
      {
         if (valence >= 0 && valence <= CMF_MAX_VALENCE)
            _encode(CMF_VALENCE + valence);
         else
         {
            _encode(CMF_VALENCE_EXT);
            _output->writePackedUInt((unsigned int)valence);
         }
      }
   }

   int n_orders = mol.attachmentPointCount();
   for (int order = 1; order <= n_orders; order++)
   {
      int atom;
      // Each order can list several atoms, ending at -1. An atom found under more than one order
      // gets a code pair for each.
      for (int j = 0; (atom = mol.getAttachmentPoint(order, j)) != -1; j++)
      {
         if (atom != idx)
            continue;
         // one byte holds the order
         if (order > 255)
            throw Error("attachment order %d is out of range", order);
         _encode(CMF_ATTACHPT);
         _encode(order);
      }
   }

   // The array is indexed by atom index and must cover this one. Each set bit becomes a separate
   // code; bits from CMF_NUM_OF_ATOM_FLAGS upwards are ignored.
   if (atom_flags != nullptr)
   {
      int flags = (*atom_flags)[idx];
      for (int bit = 0; bit < CMF_NUM_OF_ATOM_FLAGS; bit++)
         if (flags & (1 << bit))
            _encode(CMF_ATOM_FLAGS + bit);
   }

   if (save_highlighting && mol.isAtomHighlighted(idx))
      _encode(CMF_HIGHLIGHTED);
}

// The order picks the code, and for every order but aromatic the ring or chain topology picks its
// variant. Flag and highlighting codes follow the bond code, so they apply to the bond just
// written.
void CmfSaver::_encodeBond(Molecule &mol, int idx, const int *mapping)
{
   int order = mol.getBondOrder(idx);
   bool ring = mol.getBondTopology(idx) == EDGE_TOPOLOGY_RING;

   if (order == 1)
      _encode(ring ? CMF_BOND_SINGLE_RING : CMF_BOND_SINGLE_CHAIN);
   else if (order == 3)
      _encode(ring ? CMF_BOND_TRIPLE_RING : CMF_BOND_TRIPLE_CHAIN);
   else if (order == AROMATIC_BOND_ORDER)
      _encode(CMF_BOND_AROMATIC);
   else if (order == 2)
   {
      // Parity is defined by the order of the substituents' indices, so it is converted to written
      // positions before cis or trans is chosen. Without a parity, a bond marked as ignored still
      // gets a code of its own, so the mark is not lost.
      int parity = mol.cis_trans.getParity(idx);
      if (parity != 0)
      {
         int written = MoleculeCisTrans::applyMapping(parity, mol.cis_trans.getSubstituents(idx), mapping, true);
         if (written == MoleculeCisTrans::CIS_PARITY)
            _encode(ring ? CMF_BOND_DOUBLE_RING_CIS : CMF_BOND_DOUBLE_CHAIN_CIS);
         else
            _encode(ring ? CMF_BOND_DOUBLE_RING_TRANS : CMF_BOND_DOUBLE_CHAIN_TRANS);
      }
      else if (mol.cis_trans.isIgnored(idx))
         _encode(ring ? CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_RING : CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_CHAIN);
      else
         _encode(ring ? CMF_BOND_DOUBLE_RING : CMF_BOND_DOUBLE_CHAIN);
   }
   else
      throw Error("bad bond order: %d", order);

   if (bond_flags != nullptr)
   {
      int flags = (*bond_flags)[idx];
      for (int bit = 0; bit < CMF_NUM_OF_BOND_FLAGS; bit++)
         if (flags & (1 << bit))
            _encode(CMF_BOND_FLAGS + bit);
   }

   if (save_highlighting && mol.isBondHighlighted(idx))
      _encode(CMF_HIGHLIGHTED);
}

// Stores a length and then the characters. One trailing zero is dropped as redundant, so "abc"
// with its terminator is written as 3 and three bytes; an empty string is just the length 0.
void CmfSaver::_encodeString(const Array<char> &str)
{
   int len = str.size();
   if (len > 0 && str[len - 1] == 0)
      len--;
   _output->writePackedUInt((unsigned int)len);
   if (len > 0)
      _output->write(str.data(), len);
}

// Writes the size and then the written position of each listed index, keeping the list's order.
// With mapping[4] = 0 and mapping[7] = 2, the list {4, 7} becomes 2, 0, 2. An index without a
// position throws, since dropping it would make the size wrong.
void CmfSaver::_encodeUIntArray(const Array<int> &data, const Array<int> &mapping)
{
   _output->writePackedUInt((unsigned int)data.size());
   for (int i = 0; i < data.size(); i++)
   {
      int index = data[i];
      if (index < 0)
         throw Error("Internal error: index is invald: %d", index);
      int mapped = mapping[index];
      if (mapped < 0)
         throw Error("Internal error: mapping is invald");
      _output->writePackedUInt((unsigned int)mapped);
   }
}

// Negative entries belong to unused indices and are left out of both the count and the values: {1,
// -1, 0} becomes 2, 1, 0. The values stay in order of index, so the gaps are closed up.
void CmfSaver::_encodeUIntArraySkipNegative(const Array<int> &data)
{
   int count = 0;
   for (int i = 0; i < data.size(); i++)
      if (data[i] >= 0)
         count++;
   _output->writePackedUInt((unsigned int)count);
   for (int i = 0; i < data.size(); i++)
      if (data[i] >= 0)
         _output->writePackedUInt((unsigned int)data[i]);
}

void CmfSaver::_encodeBaseSGroup(BaseMolecule::SGroup &sgroup, const Mapping &mapping)
{
   _encodeUIntArray(sgroup.atoms, *mapping.atom_mapping);
   _encodeUIntArray(sgroup.bonds, *mapping.bond_mapping);
}

// Writes R-site attachments, then S-groups, then the optional mapping. The S-group kinds must keep
// the order used in _writeSGroupsXyz, because the coordinate block carries no kind codes of its
// own.
void CmfSaver::_encodeExtSection(Molecule &mol, const Mapping &mapping)
{
   bool ext_opened = false;
   // The section marker is written at most once, by whichever part first has content; a molecule
   // with nothing to add gets no section at all.
   auto open = [&]() {
      if (!ext_opened)
      {
         _encode(CMF_EXT);
         ext_opened = true;
      }
   };
   const Array<int> &atom_mapping = *mapping.atom_mapping;

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      if (!mol.isRSite(i))
         continue;
      int count = 0;
      // The attachment points are counted beforehand because the count precedes them in the
      // record; the list ends at the first negative answer.
      while (mol.getRSiteAttachmentPointByOrder(i, count) >= 0)
         count++;
      if (count == 0)
         continue;

      open();
      _encode(CMF_RSITE_ATTACHMENTS);
      int idx = atom_mapping[i];
      if (idx < 0)
         throw Error("Internal error: idx < 0");
      _output->writePackedUInt((unsigned int)idx);
      _output->writePackedUInt((unsigned int)count);
      for (int j = 0; j < count; j++)
      {
         int idx2 = atom_mapping[mol.getRSiteAttachmentPointByOrder(i, j)];
         if (idx2 < 0)
            throw Error("Internal error: idx2 < 0");
         _output->writePackedUInt((unsigned int)idx2);
      }
   }

   if (mol.countSGroups() > 0)
   {
      open();

      for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
      {
         _encode(CMF_GENERICSGROUP);
         _encodeBaseSGroup(mol.generic_sgroups[i], mapping);
      }

      for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
      {
         BaseMolecule::DataSGroup &sg = mol.data_sgroups[i];
         _encode(CMF_DATASGROUP);
         _encodeBaseSGroup(sg, mapping);
         _encodeString(sg.field_name);
         _encodeString(sg.data);
         if (sg.position_code < 0 || sg.position_code > 9)
            throw Error("DataSGroup dasp_pos field should be less than 10: %d", sg.position_code);
         // The low four bits hold the position code and the next three are switches. Position 5
         // with detached and display_units set gives 5 + 16 + 64 = 85.
         int flags = sg.position_code;
         if (sg.detached)
            flags |= 1 << 4;
         if (sg.relative)
            flags |= 1 << 5;
         if (sg.display_units)
            flags |= 1 << 6;
         _encode(flags);
      }

      for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
      {
         BaseMolecule::Superatom &sg = mol.superatoms[i];
         _encode(CMF_SUPERATOM);
         _encodeBaseSGroup(sg, mapping);
         _encodeString(sg.label);
         if (sg.attachment_bond < -1)
            throw Error("internal error: SGroup bond index is invalid: %d", sg.attachment_bond);
         int bond = sg.attachment_bond == -1 ? -1 : (*mapping.bond_mapping)[sg.attachment_bond];
         // Packed values are unsigned, so positions are shifted by one and 0 means no bond; the
         // bond at position 4 is written as 5.
         _output->writePackedUInt((unsigned int)(bond + 1));
      }

      for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
      {
         BaseMolecule::RepeatingUnit &sg = mol.repeating_units[i];
         _encode(CMF_REPEATINGUNIT);
         _encodeBaseSGroup(sg, mapping);
         _encodeString(sg.subscript);
         _output->writePackedUInt((unsigned int)sg.connectivity);
      }

      for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
      {
         BaseMolecule::MultipleGroup &sg = mol.multiple_groups[i];
         _encode(CMF_MULTIPLEGROUP);
         _encodeBaseSGroup(sg, mapping);
         // The parent atoms go through the same mapping as the group's own atoms, so each of them
         // must have been written too.
         _encodeUIntArray(sg.parent_atoms, atom_mapping);
         if (sg.multiplier < 0)
            throw Error("internal error: SGroup multiplier is negative: %d", sg.multiplier);
         _output->writePackedUInt((unsigned int)sg.multiplier);
      }
   }

   if (save_mapping)
   {
      open();
      _encode(CMF_MAPPING);
      // Atoms first, then bonds; both lists are in order of index and hold written positions.
      _encodeUIntArraySkipNegative(atom_mapping);
      _encodeUIntArraySkipNegative(*mapping.bond_mapping);
   }
}

// --- coordinate block --------------------------------------------------------

void CmfSaver::saveXyz(Output &output)
{
   if (_mol == nullptr)
      throw Error("saveMolecule() must be called prior to saveXyz()");
   Molecule &mol = *_mol;
   if (!mol.have_xyz)
      throw Error("saveXyz(): molecule has no XYZ");

   Vec3f min(10000, 10000, 10000), max(-10000, -10000, -10000);
   for (int i = 0; i < _atom_sequence.size(); i++)
   {
      const Vec3f &pos = mol.getAtomXyz(_atom_sequence[i]);
      _includePoint(min, max, pos);
   }
   // Has to come before the range is computed: a bracket or label position outside the box would
   // make _writeFloatInRange throw.
   _updateSGroupsXyzMinMax(mol, min, max);

   VecRange range;
   range.xyz_min = min;
   range.xyz_range.set(max.x - min.x, max.y - min.y, max.z - min.z);
   // When all points share nearly the same z, the per-point z is left out; the common value is
   // still in xyz_min.
   range.have_z = !(range.xyz_range.z < 1e-6f);

   // The box and the z flag come first because no later value can be decoded without them.
   output.writeBinaryFloat(range.xyz_min.x);
   output.writeBinaryFloat(range.xyz_min.y);
   output.writeBinaryFloat(range.xyz_min.z);
   output.writeBinaryFloat(range.xyz_range.x);
   output.writeBinaryFloat(range.xyz_range.y);
   output.writeBinaryFloat(range.xyz_range.z);
   output.writeByte(range.have_z ? 1 : 0);

   for (int i = 0; i < _atom_sequence.size(); i++)
      _writeVec3f(output, mol.getAtomXyz(_atom_sequence[i]), range);

   _writeSGroupsXyz(mol, output, range);
}

// Brackets are flat and count as lying at z = 0. If all atoms sit at z = 5, a single bracket
// stretches the box to 0..5 and makes have_z true.
void CmfSaver::_updateBaseSGroupXyzMinMax(BaseMolecule::SGroup &sgroup, Vec3f &min, Vec3f &max)
{
   for (int i = 0; i < sgroup.brackets.size(); i++)
   {
      for (int k = 0; k < 2; k++)
      {
         Vec3f p(sgroup.brackets[i][k].x, sgroup.brackets[i][k].y, 0);
         _includePoint(min, max, p);
      }
   }
}

void CmfSaver::_updateSGroupsXyzMinMax(Molecule &mol, Vec3f &min, Vec3f &max)
{
   for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
      _updateBaseSGroupXyzMinMax(mol.generic_sgroups[i], min, max);

   for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
   {
      BaseMolecule::DataSGroup &sg = mol.data_sgroups[i];
      _updateBaseSGroupXyzMinMax(sg, min, max);
      // The display position is written as a point as well, so it has to widen the box just as the
      // brackets do.
      Vec3f p(sg.display_pos.x, sg.display_pos.y, 0);
      _includePoint(min, max, p);
   }

   for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
      _updateBaseSGroupXyzMinMax(mol.superatoms[i], min, max);

   // Superatom bond vectors are not included above, because they are directions and _writeDir2f
   // scales them separately.
   for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
      _updateBaseSGroupXyzMinMax(mol.repeating_units[i], min, max);

   for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
      _updateBaseSGroupXyzMinMax(mol.multiple_groups[i], min, max);
}

// Writes the number of brackets and then the two end points of each, so a group without brackets
// takes only the count.
void CmfSaver::_writeBaseSGroupXyz(Output &output, BaseMolecule::SGroup &sgroup, const VecRange &range)
{
   output.writePackedUInt((unsigned int)sgroup.brackets.size());
   for (int i = 0; i < sgroup.brackets.size(); i++)
   {
      _writeVec2f(output, sgroup.brackets[i][0], range);
      _writeVec2f(output, sgroup.brackets[i][1], range);
   }
}

// Follows the kinds in the same order as _encodeExtSection, and within a kind the same pool order,
// so that the n-th block here belongs to the n-th S-group in the record.
void CmfSaver::_writeSGroupsXyz(Molecule &mol, Output &output, const VecRange &range)
{
   for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
      _writeBaseSGroupXyz(output, mol.generic_sgroups[i], range);

   for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
   {
      BaseMolecule::DataSGroup &sg = mol.data_sgroups[i];
      _writeBaseSGroupXyz(output, sg, range);
      _writeVec2f(output, sg.display_pos, range);
   }

   for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
   {
      BaseMolecule::Superatom &sg = mol.superatoms[i];
      _writeBaseSGroupXyz(output, sg, range);
      // the reader expects a direction exactly when the record names a bond
      if (sg.attachment_bond >= 0 && sg.attachment_bond < mol.edgeEnd() && mol.hasEdge(sg.attachment_bond))
         _writeDir2f(output, sg.bond_vector, range);
   }

   for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
      _writeBaseSGroupXyz(output, mol.repeating_units[i], range);

   for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
      _writeBaseSGroupXyz(output, mol.multiple_groups[i], range);
}

void CmfSaver::_writeVec3f(Output &output, const Vec3f &pos, const VecRange &range)
{
   _writeFloatInRange(output, pos.x, range.xyz_min.x, range.xyz_range.x);
   _writeFloatInRange(output, pos.y, range.xyz_min.y, range.xyz_range.y);
   // Atoms take two words in a flat molecule and three otherwise, as announced by the flag after
   // the box.
   if (range.have_z)
      _writeFloatInRange(output, pos.z, range.xyz_min.z, range.xyz_range.z);
}

void CmfSaver::_writeVec2f(Output &output, const Vec2f &pos, const VecRange &range)
{
   _writeFloatInRange(output, pos.x, range.xyz_min.x, range.xyz_range.x);
   _writeFloatInRange(output, pos.y, range.xyz_min.y, range.xyz_range.y);
}

// Zero lands in the middle of the scale, at word 32768. A component longer than the box is wide
// along that axis falls outside the scale and throws.
void CmfSaver::_writeDir2f(Output &output, const Vec2f &dir, const VecRange &range)
{
   // directions are quantised over a range symmetric about zero
   _writeFloatInRange(output, dir.x, -range.xyz_range.x, 2 * range.xyz_range.x);
   _writeFloatInRange(output, dir.y, -range.xyz_range.y, 2 * range.xyz_range.y);
}

// Maps [min, min + range] linearly to 0..65535, rounding to the nearest step. With min 0 and range
// 10, the value 2.5 gives 16383.75 + 0.5 and is stored as 16384. The precision is thus range /
// 65535.
void CmfSaver::_writeFloatInRange(Output &output, float v, float min, float range)
{
   // An axis with practically no extent would mean dividing by about zero. A word is still
   // written, so the layout does not depend on the extent; the negated test also catches a NaN
   // range.
   if (!(range > 1e-6f))
   {
      output.writeBinaryWord(0);
      return;
   }

   double t = ((double)v - (double)min) / (double)range * 65535.0 + 0.5;
   // Written as a negated condition so that a NaN, for which both comparisons are false, is
   // rejected as well.
   if (!(t >= 0 && t <= 65536))
      throw Error("Internal error: Value %f is outsize of [%f, %f]", (double)v, (double)min, (double)min + range);
   // the top value itself rounds onto the last step, never past it
   unsigned int word = (unsigned int)t;
   if (word > 65535)
      word = 65535;
   output.writeBinaryWord((unsigned short)word);
}

} // namespace tavrel
