#ifndef TAVREL_MOLECULE_FORMATS_CMF_SYMBOL_CODES_H
#define TAVREL_MOLECULE_FORMATS_CMF_SYMBOL_CODES_H

// The one-byte codes of the compact molecule format, shared by its writer
// and its reader. Every value is stored in index pages and exported
// containers: none may ever change. Values 0 and 224 to 255 are no codes.

namespace tavrel
{

enum
{
   // 1 to 104: an element, by its atomic number
   CMF_MIN_ATOM_NUMBER = 1,
   CMF_MAX_ATOM_NUMBER = 104,

   CMF_PSEUDOATOM = 105, // label length byte, label bytes
   CMF_RSITE = 106,      // R-site bits as one byte

   CMF_BOND_SINGLE_CHAIN = 107,
   CMF_BOND_SINGLE_RING = 108,
   CMF_BOND_DOUBLE_CHAIN = 109,
   CMF_BOND_DOUBLE_RING = 110,
   CMF_BOND_DOUBLE_CHAIN_CIS = 111,
   CMF_BOND_DOUBLE_CHAIN_TRANS = 112,
   CMF_BOND_DOUBLE_RING_CIS = 113,
   CMF_BOND_DOUBLE_RING_TRANS = 114,
   CMF_BOND_TRIPLE_CHAIN = 115,
   CMF_BOND_TRIPLE_RING = 116,
   CMF_BOND_AROMATIC = 117,

   CMF_OPEN_BRACKET = 118,
   CMF_CLOSE_BRACKET = 119,

   // ring-closure numbers 0 to 15; each CMF_CYCLES_PLUS before one adds 16
   CMF_CYCLES = 120,
   CMF_NUM_OF_CYCLES = 16,
   CMF_CYCLES_PLUS = 136,

   // charge = code - CMF_SEPARATOR for -5 to +8; the zero slot separates
   // connected components
   CMF_MIN_CHARGE = -5,
   CMF_MAX_CHARGE = 8,
   CMF_SEPARATOR = 142,

   CMF_ISOTOPE_ZERO = 151,
   CMF_ISOTOPE_PLUS1 = 152,
   CMF_ISOTOPE_PLUS2 = 153,
   CMF_ISOTOPE_MINUS1 = 154,
   CMF_ISOTOPE_MINUS2 = 155,
   CMF_ISOTOPE_OTHER = 156, // byte: difference + 100

   CMF_STEREO_ANY = 157,
   CMF_STEREO_AND_0 = 158, // + group - 1, groups 1 to 4
   CMF_STEREO_OR_0 = 162,
   CMF_STEREO_ABS_0 = 166,
   CMF_STEREO_INVERTED = 9, // added to the AND, OR and ABS codes
   CMF_MAX_STEREOGROUPS = 4,

   CMF_ALLENE = 176, // + parity - 1

   CMF_VALENCE = 178, // + valence, 0 to CMF_MAX_VALENCE
   CMF_MAX_VALENCE = 6,

   CMF_IMPLICIT_H = 185, // + count, 0 to CMF_MAX_IMPLICIT_H
   CMF_MAX_IMPLICIT_H = 10,

   CMF_RADICAL_SINGLET = 196,
   CMF_RADICAL_DOUBLET = 197,
   CMF_RADICAL_TRIPLET = 198,

   CMF_BOND_FLAGS = 199, // + bit, bits 0 to 2
   CMF_NUM_OF_BOND_FLAGS = 3,
   CMF_ATOM_FLAGS = 202, // + bit, bits 0 and 1
   CMF_NUM_OF_ATOM_FLAGS = 2,

   CMF_BOND_UP = 204,
   CMF_BOND_DOWN = 205,
   CMF_BOND_EITHER = 206,
   CMF_BOND_SWAP_ENDS = 207,

   CMF_HIGHLIGHTED = 208,
   CMF_ATTACHPT = 209, // byte: attachment order

   CMF_TERMINATOR = 210,
   CMF_EXT = 211,

   CMF_DATASGROUP = 212,
   CMF_SUPERATOM = 213,
   CMF_REPEATINGUNIT = 214,
   CMF_MULTIPLEGROUP = 215,
   CMF_GENERICSGROUP = 216,
   CMF_RSITE_ATTACHMENTS = 217,

   CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_RING = 218,
   CMF_BOND_DOUBLE_IGNORED_CIS_TRANS_CHAIN = 219,

   CMF_RSITE_EXT = 220,  // packed R-site bits
   CMF_CHARGE_EXT = 221, // byte: charge + 128
   CMF_VALENCE_EXT = 222, // packed valence
   CMF_MAPPING = 223
};

} // namespace tavrel

#endif
