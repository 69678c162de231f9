#include "molecule/molecule_3d_constraints.h"

namespace tavrel
{

IMPL_ERROR(Molecule3dConstraints, "molecule 3d constraints")

Molecule3dConstraints::Base::Base(int type_) : type(type_)
{
}

Molecule3dConstraints::Base::~Base()
{
}

Molecule3dConstraints::Molecule3dConstraints(QueryMolecule &mol) : _mol(mol)
{
}

Molecule3dConstraints::~Molecule3dConstraints()
{
}

void Molecule3dConstraints::add(Base *feature)
{
   _constraints.add(feature);
}

int Molecule3dConstraints::begin() const
{
   return 0;
}

int Molecule3dConstraints::end() const
{
   return _constraints.size();
}

int Molecule3dConstraints::next(int idx) const
{
   return idx + 1;
}

const Molecule3dConstraints::Base &Molecule3dConstraints::at(int idx) const
{
   return *_constraints[idx];
}

void Molecule3dConstraints::clear()
{
   _constraints.clear();
}

} // namespace tavrel
