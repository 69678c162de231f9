#ifndef TAVREL_MOLECULE_SMILES_CANONICAL_SMILES_SAVER_H
#define TAVREL_MOLECULE_SMILES_CANONICAL_SMILES_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class Molecule;
class Output;

// SMILES that is the same for one molecule whatever the order of its atoms
// and bonds and whether its hydrogens are explicit, without the stereo that
// symmetry makes meaningless. Works on a pooled copy; the caller's molecule
// is never changed.
class CanonicalSmilesSaver
{
public:
   DECL_ERROR;

   explicit CanonicalSmilesSaver(Output &output);
   ~CanonicalSmilesSaver();

   CanonicalSmilesSaver(const CanonicalSmilesSaver &) = delete;
   CanonicalSmilesSaver &operator=(const CanonicalSmilesSaver &) = delete;

   void saveMolecule(Molecule &mol) const;

   // Drop stereocentres and cis-trans bonds that symmetry makes meaningless.
   bool find_invalid_stereo;
   // Passed to the writer: an unsure hydrogen count is written without it.
   bool ignore_invalid_hcount;

protected:
   Output &_output;
};

} // namespace tavrel

#endif
