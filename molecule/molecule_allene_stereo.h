#ifndef TAVREL_MOLECULE_MOLECULE_ALLENE_STEREO_H
#define TAVREL_MOLECULE_MOLECULE_ALLENE_STEREO_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/red_black.h"

namespace tavrel
{

class BaseMolecule;
struct Vec3f;

// Axial configurations of allenes (the middle atom of C=C=C). subst[0] and
// subst[1] belong to the left end, subst[2] and subst[3] to the right end;
// the parity (1 or 2) relates subst[0] to subst[2]. The store lives inside
// its molecule and works on that molecule only.
class MoleculeAlleneStereo
{
public:
   DECL_ERROR;

   explicit MoleculeAlleneStereo(BaseMolecule &mol);
   ~MoleculeAlleneStereo();

   MoleculeAlleneStereo(const MoleculeAlleneStereo &) = delete;
   MoleculeAlleneStereo &operator=(const MoleculeAlleneStereo &) = delete;
   MoleculeAlleneStereo(MoleculeAlleneStereo &&) = delete;
   MoleculeAlleneStereo &operator=(MoleculeAlleneStereo &&) = delete;

   void clear();

   int size() const;
   int begin() const;
   int end() const;
   int next(int pos) const;
   void get(int pos, int &atom_idx, int &left, int &right, int subst[4], int &parity) const;

   bool isCenter(int atom_idx) const;
   void getByAtomIdx(int atom_idx, int &left, int &right, int subst[4], int &parity) const;
   void add(int atom_idx, int left, int right, const int subst[4], int parity);

   static bool possibleCenter(BaseMolecule &mol, int atom_idx, int &left, int &right, int subst[4],
                              bool pure_h[4]);

   // From wedges and coordinates; sensible_bonds_out (one entry per bond)
   // gets 1 for every direction that was read.
   void buildFromBonds(bool ignore_errors, int *sensible_bonds_out);
   // Wedges that encode the stored parities.
   void markBonds();

   static bool checkSub(BaseMolecule &query, BaseMolecule &target, const int *mapping);

   // Edits of the owning molecule (mapping: source atom -> atom here, or -1).
   void buildOnSubmolecule(const MoleculeAlleneStereo &super, const int *mapping);
   void removeAtoms(const Array<int> &indices);
   void removeBonds(const Array<int> &indices);
   void registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx);

   // 1 when dir1 and dir2 point to the same side of the axis, -1 when to
   // opposite sides, 0 when undecided.
   static int sameside(const Vec3f &dir1, const Vec3f &dir2, const Vec3f &axis);

protected:
   struct _Atom
   {
      int left;
      int right;
      int subst[4];
      int parity;
   };

   BaseMolecule &_mol;
   RedBlackMap<int, _Atom> _centers;

   static bool _isAlleneCenter(BaseMolecule &mol, int atom_idx, _Atom &center, int *sensible_bonds_out);
};

} // namespace tavrel

#endif
