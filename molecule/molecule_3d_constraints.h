#ifndef TAVREL_MOLECULE_MOLECULE_3D_CONSTRAINTS_H
#define TAVREL_MOLECULE_MOLECULE_3D_CONSTRAINTS_H

#include "foundation/exception.h"
#include "foundation/ptr_array.h"

namespace tavrel
{

class QueryMolecule;

// The three-dimensional features of a query: points, lines and planes built
// from its atoms and from one another, and the tests that target coordinates
// must pass. Features refer to one another by their position in the list.
// The store lives inside its query and works on that query only.
class Molecule3dConstraints
{
public:
   DECL_ERROR;

   // Every feature kind derives from Base; the list deletes features
   // through it.
   class Base
   {
   public:
      explicit Base(int type_);
      virtual ~Base();

      Base(const Base &) = delete;
      Base &operator=(const Base &) = delete;

      int type;
   };

   explicit Molecule3dConstraints(QueryMolecule &mol);
   ~Molecule3dConstraints();

   Molecule3dConstraints(const Molecule3dConstraints &) = delete;
   Molecule3dConstraints &operator=(const Molecule3dConstraints &) = delete;

   // Takes ownership of the feature and appends it.
   void add(Base *feature);

   int begin() const;
   int end() const;
   int next(int idx) const;
   const Base &at(int idx) const;

   void clear();

protected:
   QueryMolecule &_mol;
   PtrArray<Base> _constraints;
};

} // namespace tavrel

#endif
