#ifndef TAVREL_MOLECULE_MOLECULE_STEREOCENTERS_H
#define TAVREL_MOLECULE_MOLECULE_STEREOCENTERS_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/red_black.h"

namespace tavrel
{

class BaseMolecule;
class Filter;
struct Vec3f;

// Tetrahedral stereocentres of one molecule. A centre's pyramid lists its four
// substituents so that, looking from pyramid[3] towards the centre, pyramid[0],
// pyramid[1], pyramid[2] run counterclockwise; -1 (implicit hydrogen or lone
// pair) may only stand in entry 3. Even permutations keep the configuration.
// The store lives inside its molecule and works on that molecule only.
class MoleculeStereocenters
{
public:
   DECL_ERROR;

   enum
   {
      STEREO_TYPE_ANY = 1,
      STEREO_TYPE_AND = 2,
      STEREO_TYPE_OR = 3,
      STEREO_TYPE_ABS = 4
   };

   explicit MoleculeStereocenters(BaseMolecule &mol);
   ~MoleculeStereocenters();

   MoleculeStereocenters(const MoleculeStereocenters &) = delete;
   MoleculeStereocenters &operator=(const MoleculeStereocenters &) = delete;
   MoleculeStereocenters(MoleculeStereocenters &&) = delete;
   MoleculeStereocenters &operator=(MoleculeStereocenters &&) = delete;

   void clear();

   // Perception from wedges on a drawing; sensible_bonds_out (one entry per
   // bond, zeroed by the caller) gets 1 for every direction that was used.
   void buildFromBonds(bool ignore_errors, int *sensible_bonds_out);
   void buildFrom3dCoordinates();

   // Wedges that encode the stored configurations.
   void markBonds();
   void markBond(int atom_idx);

   bool isPossibleStereocenter(int atom_idx, bool *possible_implicit_h = nullptr,
                               bool *possible_lone_pair = nullptr) const;

   // Iteration in ascending atom index.
   int size() const;
   int begin() const;
   int end() const;
   int next(int pos) const;
   int getAtomIndex(int pos) const;
   void get(int pos, int &atom_idx, int &type, int &group, int *pyramid) const;

   bool exists(int atom_idx) const;
   int getType(int atom_idx) const;
   int getGroup(int atom_idx) const;
   int *getPyramid(int atom_idx);
   const int *getPyramid(int atom_idx) const;
   void get(int atom_idx, int &type, int &group, int *pyramid) const;
   void setType(int atom_idx, int type, int group);

   void add(int atom_idx, int type, int group, bool inverse_pyramid);
   // A centre of unknown configuration (ANY) over the atom's neighbours as
   // they come, explicit hydrogens included.
   void addAny(int atom_idx);
   void add(int atom_idx, int type, int group, const int pyramid[4]);
   void remove(int atom_idx);

   void registerUnfoldedHydrogen(int atom_idx, int hydrogen_idx);

   bool haveAllAndAny() const;
   bool haveAllAbsAny() const;
   bool sameGroup(int idx1, int idx2) const;

   // Edits of the owning molecule: the removals and the flip run before the
   // graph changes, buildOnSubmolecule after the submolecule's atoms and
   // bonds exist (mapping: source atom -> atom here, or -1).
   void removeAtoms(const Array<int> &indices);
   void removeBonds(const Array<int> &indices);
   void flipBond(int atom_parent, int atom_from, int atom_to);
   void buildOnSubmolecule(const MoleculeStereocenters &super, const int *mapping);

   // Comparison under an atom mapping (query atom -> target atom, negative
   // for unmapped). The bool arguments are accepted and have no effect.
   static void getPyramidMapping(const MoleculeStereocenters &query, const MoleculeStereocenters &target,
                                 int query_atom, const int *mapping, int *mapping_out, bool reset_h_isotopes);
   static bool checkSub(const MoleculeStereocenters &query, const MoleculeStereocenters &target, const int *mapping,
                        bool reset_h_isotopes, const Filter *stereocenters_vertex_filter = nullptr);
   static bool isPyramidMappingRigid(const int mapping[4]);
   static bool isPyramidMappingRigid(const int *pyramid, int size, const int *mapping);

   // Reorderings that keep the configuration.
   static void moveImplicitHydrogenToEnd(int pyramid[4]);
   static void moveMinimalToEnd(int pyramid[4]);
   static void moveElementToEnd(int pyramid[4], int element);

   // Building blocks, reachable for their own tests.

   // (p0,p1,p2) -> (p1,p2,p0) when p3 is -1 (same configuration), otherwise
   // the four-cycle (p0,p1,p2,p3) -> (p1,p2,p3,p0), which mirrors it.
   static void _rotatePyramid(int *pyramid);
   void _restorePyramid(int atom_idx, int pyramid[4], bool invert) const;
   static int _sign(const Vec3f &v1, const Vec3f &v2, const Vec3f &v3);
   static int _xyzzy(const Vec3f &v1, const Vec3f &v2, const Vec3f &u);
   static int _onPlane(const Vec3f &v1, const Vec3f &v2, const Vec3f &v3, const Vec3f &v);

protected:
   struct _Atom
   {
      int type;
      int group;
      int pyramid[4];
   };

   BaseMolecule &_mol;
   RedBlackMap<int, _Atom> _stereocenters;

   void _buildOneCenter(int atom_idx, int *sensible_bonds_out);
   void _removeBondDir(int atom_from, int atom_to);
   void _convertAtomToImplicitHydrogen(int pyramid[4], int atom_to_remove) const;
   bool _isQuery() const;
};

} // namespace tavrel

#endif
