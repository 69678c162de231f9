#ifndef TAVREL_MOLECULE_MOLECULE_CIS_TRANS_H
#define TAVREL_MOLECULE_MOLECULE_CIS_TRANS_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class BaseMolecule;
struct Vec3f;

// Double-bond configurations of one molecule, one record per bond index.
// The parity relates substituents [0] (at the bond's begin atom) and [2] (at
// its end atom): cis when they are on the same side. The store lives inside
// its molecule and works on that molecule only.
class MoleculeCisTrans
{
public:
   DECL_ERROR;

   enum
   {
      CIS_PARITY = 1,
      TRANS_PARITY = 2
   };

   explicit MoleculeCisTrans(BaseMolecule &mol);
   ~MoleculeCisTrans();

   MoleculeCisTrans(const MoleculeCisTrans &) = delete;
   MoleculeCisTrans &operator=(const MoleculeCisTrans &) = delete;
   MoleculeCisTrans(MoleculeCisTrans &&) = delete;
   MoleculeCisTrans &operator=(MoleculeCisTrans &&) = delete;

   void clear();

   // From coordinates; bonds with a non-zero entry in exclude_bonds (may be
   // null) are marked ignored.
   void build(const int *exclude_bonds);
   // From SMILES marks per bond: 0 none, 1 '/', 2 '\' read from begin to end.
   void buildFromSmiles(const int *dirs);

   bool exists() const;
   int count() const;

   int getParity(int bond_idx) const;
   void setParity(int bond_idx, int parity);
   bool isIgnored(int bond_idx) const;
   void ignore(int bond_idx);

   const int *getSubstituents(int bond_idx) const;
   // The stored substituents with explicit plain hydrogens filled in.
   void getSubstituents_All(int bond_idx, int substituents[4]) const;

   void registerBond(int bond_idx);
   bool registerBondAndSubstituents(int bond_idx);
   void add(int bond_idx, const int substituents[4], int parity);
   void restoreSubstituents(int bond_idx);

   void registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx);
   bool convertableToImplicitHydrogen(int hydrogen_idx) const;

   // Edits of the owning molecule. The source of buildOnSubmolecule may be
   // the owning molecule itself (mapping: source atom -> atom here, or -1).
   void flipBond(int atom_parent, int atom_from, int atom_to);
   void buildOnSubmolecule(BaseMolecule &super, const int *mapping);

   bool isRingTransBond(int bond_idx) const;

   static bool isGeomStereoBond(BaseMolecule &mol, int bond_idx, int *substituents, bool have_xyz);
   static bool sortSubstituents(BaseMolecule &mol, int *substituents, bool *parity_changed);

   static int sameside(const Vec3f &beg, const Vec3f &end, const Vec3f &nei_beg, const Vec3f &nei_end);
   static bool sameline(const Vec3f &beg, const Vec3f &end, const Vec3f &nei_beg);

   static int applyMapping(int parity, const int *substituents, const int *mapping, bool sort);
   static int getMappingParitySign(BaseMolecule &query, BaseMolecule &target, int bond_idx, const int *mapping);
   static bool checkSub(BaseMolecule &query, BaseMolecule &target, const int *mapping);

protected:
   struct _Bond
   {
      void clear()
      {
         parity = 0;
         ignored = 0;
         substituents[0] = substituents[1] = substituents[2] = substituents[3] = -1;
      }

      int parity;
      int ignored;
      int substituents[4];
   };

   BaseMolecule &_mol;
   Array<_Bond> _bonds;

   void _growTo(int bond_idx);

   static int _sameside(BaseMolecule &mol, int beg, int end, int nei_beg, int nei_end);
   static bool _sameline(BaseMolecule &mol, int beg, int end, int nei_beg);
   static bool _pureH(BaseMolecule &mol, int atom_idx);
   static bool _commonHasLonePair(BaseMolecule &mol, int v1, int v2);
   static int _getPairParity(int v1, int v2, const int *mapping, bool sort);
   void _fillAtomExplicitHydrogens(int atom_idx, int substituents[2]) const;
};

} // namespace tavrel

#endif
