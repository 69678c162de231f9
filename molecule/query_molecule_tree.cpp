/*
 * Builds the constraint trees of query atoms and bonds and answers questions about them.
 * Combinators assemble a tree from leaves; the questions in Node then walk it, resolving operators
 * in the base class, switching to the Inv twin of a question below a NOT, and asking leaves
 * through the virtual slots that Atom and Bond fill in. Operators own their children, so combining
 * moves nodes while clone and copy duplicate them. The last part compares finished trees with the
 * fixed shapes known to the Molfile writers, and there child order matters.
 */
#include "foundation/auto_ptr.h"
#include "molecule/query_molecule.h"

namespace tavrel
{

IMPL_ERROR(QueryMolecule::Atom, "query atom")

// ---------------------------------------------------------------------------
// Node: combinators, structure, three-valued reasoning over operators

QueryMolecule::Node::Node(int type_) : type(type_)
{
}

QueryMolecule::Node::~Node()
{
}

QueryMolecule::Node *QueryMolecule::Node::_combine(int op, Node *node1, Node *node2)
{
   // Equal operators are flattened rather than nested. As pop takes from the end, AND[a, b] joined
   // with AND[c, d] becomes AND[a, b, d, c].
   if (node1->type == op && node2->type == op)
   {
      // the second operand's children follow in reverse: writers and the
      // shape recognisers depend on this order
      while (node2->children.size() > 0)
         node1->children.add(node2->children.pop());
      // By now node2 is an empty shell whose children belong to node1, so deleting it destroys
      // none of them.
      delete node2;
      return node1;
   }
   if (node1->type == op)
   {
      node1->children.add(node2);
      return node1;
   }
   // Here the first operand lands behind the children of the second: a joined with AND[b, c] gives
   // AND[b, c, a].
   if (node2->type == op)
   {
      node2->children.add(node1);
      return node2;
   }

   // _neu creates a node of the operand's own class. The static_casts in child, und and oder rely
   // on that, so atom and bond nodes must not be mixed in one call.
   Node *res = node1->_neu();
   res->type = op;
   res->children.add(node1);
   res->children.add(node2);
   return res;
}

// Either operand may be deleted or returned, so a caller may go on only with the returned pointer.
// Dropping an unconstrained operand also keeps OP_NONE out of the new AND, where the inverse
// questions could throw on it.
QueryMolecule::Node *QueryMolecule::Node::_und(Node *node1, Node *node2)
{
   // no constraint vanishes in a conjunction
   if (node1->type == OP_NONE)
   {
      delete node1;
      return node2;
   }
   if (node2->type == OP_NONE)
   {
      delete node2;
      return node1;
   }
   return _combine(OP_AND, node1, node2);
}

QueryMolecule::Node *QueryMolecule::Node::_oder(Node *node1, Node *node2)
{
   // no constraint absorbs the other operand of a disjunction
   if (node1->type == OP_NONE)
   {
      delete node2;
      return node1;
   }
   if (node2->type == OP_NONE)
   {
      delete node1;
      return node2;
   }
   return _combine(OP_OR, node1, node2);
}

// A double negation is undone instead of nested: negating NOT(a) gives back a itself. The operand
// should carry a constraint, because the inverse questions throw when a NOT stands directly over
// OP_NONE.
QueryMolecule::Node *QueryMolecule::Node::_nicht(Node *node)
{
   if (node->type == OP_NOT)
   {
      Node *child;
      try
      {
         child = node->children.pop();
      }
      catch (...)
      {
         // the operand was handed over: a childless NOT must not leak
         delete node;
         throw;
      }
      // The child was popped first, so it outlives its NOT and passes to the caller.
      delete node;
      return child;
   }

   Node *res = node->_neu();
   res->type = OP_NOT;
   res->children.add(node);
   return res;
}

static bool _isOperator(int type)
{
   return type == QueryMolecule::OP_AND || type == QueryMolecule::OP_OR || type == QueryMolecule::OP_NOT;
}

// Finds the property wherever it stands in the tree, also below a NOT, so true means that it is
// mentioned and not that it is required. The inside of a fragment is not searched.
bool QueryMolecule::Node::hasConstraint(int what_type)
{
   if (type == what_type)
      return true;
   if (_isOperator(type))
   {
      for (int i = 0; i < children.size(); i++)
         if (children[i]->hasConstraint(what_type))
            return true;
   }
   return false;
}

bool QueryMolecule::Node::hasNoConstraintExcept(int what_type1, int what_type2)
{
   if (type == OP_NONE)
      return true;
   if (_isOperator(type))
   {
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->hasNoConstraintExcept(what_type1, what_type2))
            return false;
      return true;
   }
   return type == what_type1 || type == what_type2;
}

// Works in place because the parent, or the owner of the root, still points at this node. A
// matching leaf is therefore turned into OP_NONE, and the parent then drops it.
void QueryMolecule::Node::removeConstraints(int what_type)
{
   if (type == what_type)
   {
      type = OP_NONE;
      children.clear();
      return;
   }
   if (!_isOperator(type))
      return;

   // Going backwards keeps the indexes of unvisited children valid when one is removed.
   for (int i = children.size() - 1; i >= 0; i--)
   {
      children[i]->removeConstraints(what_type);
      if (children[i]->type == OP_NONE)
         children.remove(i);
   }
   // An emptied operator becomes OP_NONE itself, so the level above can drop it as well; a NOT
   // without its operand would break the children[0] accesses. An operator left with one child
   // stays as it is: AND[order, topology] without topology is AND[order].
   if (children.size() == 0)
      type = OP_NONE;
}

// Children are simplified before their parent gets its own _optimize call.
void QueryMolecule::Node::optimize()
{
   if (type == OP_NONE)
      return;
   if (_isOperator(type))
      for (int i = 0; i < children.size(); i++)
         children[i]->optimize();
   _optimize();
}

void QueryMolecule::Node::_optimize()
{
}

// Each child of an AND is asked on its own, so the answer leans towards true: false needs one
// child that excludes the value. For an OR one permitting branch is enough, and an OR without
// children permits nothing.
bool QueryMolecule::Node::possibleValue(int what_type, int what_value)
{
   switch (type)
   {
   case OP_NONE:
      return true;
   case OP_AND:
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->possibleValue(what_type, what_value))
            return false;
      return true;
   case OP_OR:
      for (int i = 0; i < children.size(); i++)
         if (children[i]->possibleValue(what_type, what_value))
            return true;
      return false;
   case OP_NOT:
      return children[0]->possibleValueInv(what_type, what_value);
   default:
      return _possibleValue(what_type, what_value);
   }
}

// Answers for the negation by pushing it down to the leaves. For NOT(AND[element 6, charge 1])
// element 6 stays possible, because the negated charge leaf does not restrict the element.
bool QueryMolecule::Node::possibleValueInv(int what_type, int what_value)
{
   switch (type)
   {
   case OP_NONE:
      throw BaseMolecule::Error("possibleValueInv(OP_NONE) not implemented");
   case OP_AND:
      // !(a & b) = !a | !b
      for (int i = 0; i < children.size(); i++)
         if (children[i]->possibleValueInv(what_type, what_value))
            return true;
      return false;
   case OP_OR:
      // !(a | b) = !a & !b
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->possibleValueInv(what_type, what_value))
            return false;
      return true;
   case OP_NOT:
      return children[0]->possibleValue(what_type, what_value);
   default:
   {
      // A recursive fragment also constrains neighbours and other
      // properties, so its negation excludes no single value.
      if (type == ATOM_FRAGMENT)
         return true;
      // Only a leaf that fixes one value can exclude something when negated. NOT(charge 1) rules
      // out charge 1, while a negated range such as 1..3 fixes no value and still answers true for
      // 2.
      int value;
      if (_sureValue(what_type, value))
         return what_value != value;
      return true;
   }
   }
}

// Both values must fit the same branch of an OR, which two separate possibleValue calls cannot
// tell. With OR[AND[element 6, charge 1], AND[element 7, charge 0]] the pair element 6 and charge
// 0 is impossible, though each value alone is possible.
bool QueryMolecule::Node::possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2)
{
   switch (type)
   {
   case OP_NONE:
      return true;
   case OP_AND:
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->possibleValuePair(what_type1, what_value1, what_type2, what_value2))
            return false;
      return true;
   case OP_OR:
      for (int i = 0; i < children.size(); i++)
         if (children[i]->possibleValuePair(what_type1, what_value1, what_type2, what_value2))
            return true;
      return false;
   case OP_NOT:
      return children[0]->possibleValuePairInv(what_type1, what_value1, what_type2, what_value2);
   default:
      return _possibleValuePair(what_type1, what_value1, what_type2, what_value2);
   }
}

// The pair is excluded only if no part of the negated tree leaves room for it. For NOT(AND[element
// 6, charge 1]) the pair (6, 1) fails at both leaves, while (6, 0) passes at the charge leaf.
bool QueryMolecule::Node::possibleValuePairInv(int what_type1, int what_value1, int what_type2, int what_value2)
{
   switch (type)
   {
   case OP_NONE:
      throw BaseMolecule::Error("possibleValuePairInv(OP_NONE) not implemented");
   case OP_AND:
      for (int i = 0; i < children.size(); i++)
         if (children[i]->possibleValuePairInv(what_type1, what_value1, what_type2, what_value2))
            return true;
      return false;
   case OP_OR:
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->possibleValuePairInv(what_type1, what_value1, what_type2, what_value2))
            return false;
      return true;
   case OP_NOT:
      return children[0]->possibleValuePair(what_type1, what_value1, what_type2, what_value2);
   default:
   {
      if (type == ATOM_FRAGMENT)
         return true;
      int value1, value2;
      bool sure1 = _sureValue(what_type1, value1);
      bool sure2 = _sureValue(what_type2, value2);

      // A leaf on one property alone excludes every pair with its value, whatever the other value
      // is: NOT(element 6) refuses element 6 with any charge.
      if (sure1 && !hasConstraint(what_type2) && what_value1 == value1)
         return false;
      if (sure2 && !hasConstraint(what_type1) && what_value2 == value2)
         return false;
      if (sure1 && sure2 && what_value1 == value1)
         return what_value2 != value2;
      return true;
   }
   }
}

// Children that fix a value must agree on it; at least one must fix it.
bool QueryMolecule::Node::_sureValueAgreeing(int what_type, int &value_out, bool inverse)
{
   // A separate flag is needed because -1 is a legitimate value, for instance a charge.
   bool found = false;
   int found_value = -1;

   for (int i = 0; i < children.size(); i++)
   {
      int value;
      bool sure = inverse ? children[i]->sureValueInv(what_type, value) : children[i]->sureValue(what_type, value);
      if (!sure)
         continue;
      if (found && value != found_value)
         return false;
      found = true;
      found_value = value;
   }
   if (!found)
      return false;
   value_out = found_value;
   return true;
}

// Every child must fix the same value; no children give -1.
bool QueryMolecule::Node::_sureValueUnanimous(int what_type, int &value_out, bool inverse)
{
   // The first child is recognised by its index and not by the starting -1, which could equally be
   // a real value.
   int found_value = -1;

   for (int i = 0; i < children.size(); i++)
   {
      int value;
      bool sure = inverse ? children[i]->sureValueInv(what_type, value) : children[i]->sureValue(what_type, value);
      if (!sure)
         return false;
      if (i > 0 && value != found_value)
         return false;
      found_value = value;
   }
   value_out = found_value;
   return true;
}

// In an AND one child that fixes the value is enough: AND[element 6, charge 1] surely has element
// 6. In an OR each branch has to fix it, so OR[element 6, charge 1] has no sure element. The
// output is meaningful only when true is returned.
bool QueryMolecule::Node::sureValue(int what_type, int &value_out)
{
   switch (type)
   {
   case OP_NONE:
      return false;
   case OP_AND:
      return _sureValueAgreeing(what_type, value_out, false);
   case OP_OR:
      return _sureValueUnanimous(what_type, value_out, false);
   case OP_NOT:
      return children[0]->sureValueInv(what_type, value_out);
   default:
      return _sureValue(what_type, value_out);
   }
}

// AND and OR swap their rules under negation. A value can still come out through a second NOT:
// NOT(OR[NOT(element 6), charge 1]) means element 6 without charge 1, so 6 is sure.
bool QueryMolecule::Node::sureValueInv(int what_type, int &value_out)
{
   switch (type)
   {
   case OP_NONE:
      throw BaseMolecule::Error("sureValueInv(OP_NONE) not implemented");
   case OP_AND:
      return _sureValueUnanimous(what_type, value_out, true);
   case OP_OR:
      return _sureValueAgreeing(what_type, value_out, true);
   case OP_NOT:
      return children[0]->sureValue(what_type, value_out);
   default:
      // a negated constraint never fixes a value
      return false;
   }
}

// One child within the list settles an AND, while an OR needs all its branches there: OR[element
// 6, element 7] belongs to {6, 7, 8} although no single value is sure.
bool QueryMolecule::Node::sureValueBelongs(int what_type, const int *arr, int count)
{
   switch (type)
   {
   case OP_NONE:
      return false;
   case OP_AND:
      for (int i = 0; i < children.size(); i++)
         if (children[i]->sureValueBelongs(what_type, arr, count))
            return true;
      return false;
   case OP_OR:
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->sureValueBelongs(what_type, arr, count))
            return false;
      return true;
   case OP_NOT:
      return children[0]->sureValueBelongsInv(what_type, arr, count);
   default:
      return _sureValueBelongs(what_type, arr, count);
   }
}

// Negated leaves give no guarantee, so true can arise only through a further NOT below or from an
// AND without children.
bool QueryMolecule::Node::sureValueBelongsInv(int what_type, const int *arr, int count)
{
   switch (type)
   {
   case OP_NONE:
      throw BaseMolecule::Error("sureValueBelongsInv(OP_NONE) not implemented");
   case OP_AND:
      for (int i = 0; i < children.size(); i++)
         if (!children[i]->sureValueBelongsInv(what_type, arr, count))
            return false;
      return true;
   case OP_OR:
      for (int i = 0; i < children.size(); i++)
         if (children[i]->sureValueBelongsInv(what_type, arr, count))
            return true;
      return false;
   case OP_NOT:
      return children[0]->sureValueBelongs(what_type, arr, count);
   default:
      return false;
   }
}

// ---------------------------------------------------------------------------
// Atom

QueryMolecule::Atom::Atom() : Node(OP_NONE), value_min(0), value_max(0)
{
}

QueryMolecule::Atom::Atom(int type_, int value) : Node(type_), value_min(value), value_max(value)
{
   // The range test depends on the numeric order of OpType: codes from ATOM_CHARGE to
   // ATOM_UNSATURATED all take one number. A new code placed between them is accepted here without
   // further change.
   bool single_valued = type_ == ATOM_ELEMENT || type_ == ATOM_RSITE ||
                        (type_ >= ATOM_CHARGE && type_ <= ATOM_UNSATURATED) || type_ == ATOM_AROMATIC ||
                        type_ == ATOM_HIGHLIGHTED;
   if (!single_valued)
      throw Error("bad type: %d", type_);
}

// Both bounds are inclusive. Callers must keep value_min_ no greater than value_max_, as neither
// the bounds nor the type are checked here.
QueryMolecule::Atom::Atom(int type_, int value_min_, int value_max_)
    : Node(type_), value_min(value_min_), value_max(value_max_)
{
}

QueryMolecule::Atom::Atom(int type_, const char *value) : Node(type_), value_min(0), value_max(0)
{
   if (type_ != ATOM_PSEUDO_LABEL)
      throw Error("bad type: %d", type_);
   label.readString(value, true);
}

QueryMolecule::Atom::Atom(int type_, QueryMolecule *value) : Node(type_), value_min(0), value_max(0)
{
   // taken over before the check, so a refused fragment is destroyed
   // with the node instead of leaking
   fragment.reset(value);
   if (type_ != ATOM_FRAGMENT)
      throw Error("bad type: %d", type_);
}

QueryMolecule::Atom::~Atom()
{
}

QueryMolecule::Node *QueryMolecule::Atom::_neu()
{
   return new Atom();
}

QueryMolecule::Atom *QueryMolecule::Atom::child(int idx)
{
   return static_cast<Atom *>(children[idx]);
}

bool QueryMolecule::Atom::valueWithinRange(int value) const
{
   return value_min <= value && value <= value_max;
}

// A range does not count even if it contains the value: charge 0..2 does not match charge 1.
// Leaves below a NOT do count.
bool QueryMolecule::Atom::hasConstraintWithValue(int what_type, int what_value)
{
   if (type == OP_NONE)
      return false;
   if (_isOperator(type))
   {
      for (int i = 0; i < children.size(); i++)
         if (child(i)->hasConstraintWithValue(what_type, what_value))
            return true;
      return false;
   }
   return type == what_type && value_min == what_value && value_max == what_value;
}

QueryMolecule::Atom *QueryMolecule::Atom::und(Atom *node1, Atom *node2)
{
   return static_cast<Atom *>(_und(node1, node2));
}

QueryMolecule::Atom *QueryMolecule::Atom::oder(Atom *node1, Atom *node2)
{
   return static_cast<Atom *>(_oder(node1, node2));
}

QueryMolecule::Atom *QueryMolecule::Atom::nicht(Atom *node)
{
   return static_cast<Atom *>(_nicht(node));
}

QueryMolecule::Atom *QueryMolecule::Atom::clone()
{
   AutoPtr<Atom> res(new Atom());
   res->copy(*this);
   return res.release();
}

// The source must not lie inside this node's own children or fragment, since both are discarded
// before the source has been fully read.
void QueryMolecule::Atom::copy(Atom &other)
{
   if (&other == this)
      return;

   type = other.type;
   value_min = other.value_min;
   value_max = other.value_max;

   fragment.reset(nullptr);
   if (other.fragment.get() != nullptr)
   {
      QueryMolecule *frag = new QueryMolecule();
      // The new molecule gets its owner before it is filled, so it is released if cloning throws.
      fragment.reset(frag);
      frag->clone(other.fragment.ref(), nullptr, nullptr, 0);
      frag->fragment_smarts.copy(other.fragment->fragment_smarts);
   }

   label.copy(other.label);

   children.clear();
   for (int i = 0; i < other.children.size(); i++)
      children.add(other.child(i)->clone());
}

// A recursive fragment describes the atom it hangs on through its first atom, so questions about
// that atom go to the first atom's tree. Null means that nothing is known, which callers read as
// possible but not sure.
QueryMolecule::Atom *QueryMolecule::Atom::_fragmentFirstAtom()
{
   QueryMolecule *frag = fragment.get();
   if (frag == nullptr || frag->vertexCount() == 0)
      return nullptr;
   return &frag->getAtom(frag->vertexBegin());
}

bool QueryMolecule::Atom::_possibleValue(int what_type, int what_value)
{
   if (type == what_type)
      return valueWithinRange(what_value);
   if (type == ATOM_FRAGMENT)
   {
      Atom *first = _fragmentFirstAtom();
      return first == nullptr || first->possibleValue(what_type, what_value);
   }
   return true;
}

// A leaf restricts one property, so the value of the other one is free here; the AND above checks
// it through its other children.
bool QueryMolecule::Atom::_possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2)
{
   if (type == what_type1)
      return valueWithinRange(what_value1);
   if (type == what_type2)
      return valueWithinRange(what_value2);
   if (type == ATOM_FRAGMENT)
   {
      Atom *first = _fragmentFirstAtom();
      return first == nullptr || first->possibleValuePair(what_type1, what_value1, what_type2, what_value2);
   }
   return true;
}

bool QueryMolecule::Atom::_sureValue(int what_type, int &value_out)
{
   if (type == what_type)
   {
      // A real range leaves the value open; only equal bounds fix it.
      if (value_min != value_max)
         return false;
      value_out = value_min;
      return true;
   }
   if (type == ATOM_FRAGMENT)
   {
      Atom *first = _fragmentFirstAtom();
      return first != nullptr && first->sureValue(what_type, value_out);
   }
   return false;
}

// Each value of the range must occur in the list. The range 6..8 fits {6, 7, 8}, while 6..9 spans
// four values and is refused before the walk. The subtraction is done in long long because int
// could overflow with extreme bounds.
bool QueryMolecule::Atom::_sureValueBelongs(int what_type, const int *arr, int count)
{
   if (type != what_type)
      return false;
   // a list of count entries holds at most count distinct values, so a
   // wider range cannot be covered; this also bounds the walk below
   if ((long long)value_max - value_min >= (long long)count)
      return false;
   for (int value = value_min; value <= value_max; value++)
   {
      int i;
      for (i = 0; i < count; i++)
         if (arr[i] == value)
            break;
      if (i == count)
         return false;
   }
   return true;
}

void QueryMolecule::Atom::_optimize()
{
   if (type != ATOM_FRAGMENT || fragment->vertexCount() != 1)
      return;

   // a one-atom fragment constrains nothing but that atom
   AutoPtr<QueryMolecule> frag(fragment.release());
   // The fragment was released into a local owner first: copy resets the fragment member, which
   // would otherwise destroy the very atom being copied.
   copy(frag->getAtom(frag->vertexBegin()));
}

QueryMolecule::Atom *QueryMolecule::Atom::sureConstraint(int what_type)
{
   int count = 0;
   Atom *found = _findSureConstraint(what_type, count);
   return count == 1 ? found : nullptr;
}

// The count runs through the whole recursion, so sureConstraint can tell one leaf from several.
// AND[charge 1, NOT(charge 2)] counts two and yields null; NOT(charge 1) counts one but returns no
// leaf, so it yields null too.
QueryMolecule::Atom *QueryMolecule::Atom::_findSureConstraint(int what_type, int &count)
{
   switch (type)
   {
   case OP_AND:
   case OP_OR:
   {
      Atom *found = nullptr;
      for (int i = 0; i < children.size(); i++)
      {
         Atom *res = child(i)->_findSureConstraint(what_type, count);
         if (res != nullptr)
            found = res;
      }
      return found;
   }
   case OP_NOT:
      // leaves under a negation are counted but never returned
      child(0)->_findSureConstraint(what_type, count);
      return nullptr;
   case OP_NONE:
      return nullptr;
   default:
      if (type != what_type)
         return nullptr;
      count++;
      return this;
   }
}

// ---------------------------------------------------------------------------
// Bond

QueryMolecule::Bond::Bond() : Node(OP_NONE), value(0)
{
}

QueryMolecule::Bond::Bond(int type_, int value_) : Node(type_), value(value_)
{
}

QueryMolecule::Bond::~Bond()
{
}

QueryMolecule::Node *QueryMolecule::Bond::_neu()
{
   return new Bond();
}

QueryMolecule::Bond *QueryMolecule::Bond::child(int idx)
{
   return static_cast<Bond *>(children[idx]);
}

QueryMolecule::Bond *QueryMolecule::Bond::und(Bond *node1, Bond *node2)
{
   return static_cast<Bond *>(_und(node1, node2));
}

QueryMolecule::Bond *QueryMolecule::Bond::oder(Bond *node1, Bond *node2)
{
   return static_cast<Bond *>(_oder(node1, node2));
}

QueryMolecule::Bond *QueryMolecule::Bond::nicht(Bond *node)
{
   return static_cast<Bond *>(_nicht(node));
}

// The whole subtree is duplicated, so the copy can be changed without touching the original.
// AutoPtr frees the partial copy if a child's clone throws.
QueryMolecule::Bond *QueryMolecule::Bond::clone()
{
   AutoPtr<Bond> res(new Bond());
   res->type = type;
   res->value = value;
   for (int i = 0; i < children.size(); i++)
      res->children.add(child(i)->clone());
   return res.release();
}

// A leaf on another property says nothing about this one, so the value stays possible.
bool QueryMolecule::Bond::_possibleValue(int what_type, int what_value)
{
   if (type == what_type)
      return value == what_value;
   return true;
}

bool QueryMolecule::Bond::_possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2)
{
   if (type == what_type1)
      return value == what_value1;
   if (type == what_type2)
      return value == what_value2;
   // a leaf on another property excludes neither value
   return true;
}

bool QueryMolecule::Bond::_sureValue(int what_type, int &value_out)
{
   if (type != what_type)
      return false;
   value_out = value;
   return true;
}

bool QueryMolecule::Bond::_sureValueBelongs(int, const int *, int)
{
   throw BaseMolecule::Error("not implemented");
}

// ---------------------------------------------------------------------------
// Shapes that the Molfile writers name

bool QueryMolecule::isKnownAttr(Atom &qa)
{
   // Only leaves with one exact value qualify; a range such as charge 0..1 is not treated as a
   // plain attribute.
   switch (qa.type)
   {
   case ATOM_CHARGE:
   case ATOM_ISOTOPE:
   case ATOM_RADICAL:
   case ATOM_VALENCE:
   case ATOM_H_COUNT:
   case ATOM_SUBSTITUENT_COUNT:
   case ATOM_RING_BOND_COUNT:
   case ATOM_RING_BONDS_DRAWN:
   case ATOM_UNSATURATED:
      return qa.value_min == qa.value_max;
   default:
      return false;
   }
}

// Looks past plain attributes to the one child that says which atom is meant: AND[NOT(element 1),
// charge 1] gives the NOT node. If several such children remain the result is null. The pointer
// refers into the tree and must not be deleted.
QueryMolecule::Atom *QueryMolecule::stripKnownAttrs(Atom &qa)
{
   if (qa.type != OP_AND || qa.children.size() == 0)
      return &qa;

   Atom *rest = nullptr;
   int rest_count = 0;
   for (int i = 0; i < qa.children.size(); i++)
   {
      if (isKnownAttr(*qa.child(i)))
         continue;
      rest = qa.child(i);
      rest_count++;
   }
   if (rest_count == 1)
      return rest;
   // With nothing but attributes there is no core to single out, so the whole node is returned.
   if (rest_count == 0)
      return &qa;
   return nullptr;
}

static bool _isSingleElement(QueryMolecule::Atom &qa)
{
   return qa.type == QueryMolecule::ATOM_ELEMENT && qa.value_min == qa.value_max;
}

bool QueryMolecule::isNotAtom(Atom &qa, int elem)
{
   if (qa.type != OP_NOT)
      return false;
   Atom &c = *qa.child(0);
   return _isSingleElement(c) && c.value_min == elem;
}

// Accepts OR[6, 7] as a list, and both NOT(OR[6, 7]) and AND[NOT(6), NOT(7)] as an excluding list.
// After false the list may be partly filled, so it must not be used.
bool QueryMolecule::collectAtomList(Atom &qa, Array<int> &list, bool &notlist)
{
   list.clear();

   if (qa.type == OP_OR || qa.type == OP_NOT)
   {
      notlist = (qa.type == OP_NOT);
      Atom *node = &qa;
      if (qa.type == OP_NOT)
      {
         node = qa.child(0);
         if (node->type != OP_OR)
            return false;
      }
      for (int i = 0; i < node->children.size(); i++)
      {
         Atom &c = *node->child(i);
         if (!_isSingleElement(c))
            return false;
         list.push(c.value_min);
      }
      return true;
   }

   if (qa.type == OP_AND)
   {
      notlist = true;
      for (int i = 0; i < qa.children.size(); i++)
      {
         Atom &c = *qa.child(i);
         if (c.type != OP_NOT)
            return false;
         Atom &e = *c.child(0);
         if (!_isSingleElement(e))
            return false;
         list.push(e.value_min);
      }
      return true;
   }

   // Other node types leave the list empty and notlist untouched, so callers must initialise
   // notlist and check the list size as well.
   return true;
}

int QueryMolecule::parseQueryAtom(QueryMolecule &qm, int aid, Array<int> &list)
{
   Atom &qa = qm.getAtom(aid);
   Atom *core = stripKnownAttrs(qa);

   // The null test comes first because stripKnownAttrs finds no single core when several children
   // are left.
   if (core != nullptr && isNotAtom(*core, 1))
      return QUERY_ATOM_ANY_BUT_H;

   bool notlist = false;
   if (!collectAtomList(qa, list, notlist) || list.size() == 0)
      return -1;

   if (notlist || qa.type == OP_NOT)
   {
      // Carbon and hydrogen may have been written in either order, so both are accepted.
      if (list.size() == 2 && ((list[0] == 6 && list[1] == 1) || (list[0] == 1 && list[1] == 6)))
         return QUERY_ATOM_NOT_C_OR_H;
      return QUERY_ATOM_NOT_LIST;
   }

   static const int halogens[5] = {9, 17, 35, 53, 85};
   if (list.size() == 5)
   {
      // The comparison is positional: the same five elements in another order are reported as an
      // ordinary list, which still names the same atoms.
      int i;
      for (i = 0; i < 5; i++)
         if (list[i] != halogens[i])
            break;
      if (i == 5)
         return QUERY_ATOM_HALOGEN;
   }
   return QUERY_ATOM_LIST;
}

// Single-child AND and OR nodes say nothing of their own.
static QueryMolecule::Bond *_skipSingleChildOperators(QueryMolecule::Bond &qb)
{
   // NOT is not skipped although it also has one child, since that would reverse the meaning. Such
   // leftovers arise when removeConstraints takes topology out of AND[order, topology].
   QueryMolecule::Bond *node = &qb;
   while ((node->type == QueryMolecule::OP_AND || node->type == QueryMolecule::OP_OR) && node->children.size() == 1)
      node = node->child(0);
   return node;
}

// The two orders may stand either way round, but both must be direct BOND_ORDER leaves of the OR.
bool QueryMolecule::isOrBond(Bond &qb, int type1, int type2)
{
   Bond *node = _skipSingleChildOperators(qb);
   if (node->type != OP_OR || node->children.size() != 2)
      return false;
   Bond &c0 = *node->child(0);
   Bond &c1 = *node->child(1);
   if (c0.type != BOND_ORDER || c1.type != BOND_ORDER)
      return false;
   return (c0.value == type1 && c1.value == type2) || (c0.value == type2 && c1.value == type1);
}

// Recognises AND[NOT(aromatic), OR[1, 2]] in exactly this child order, so building the operands
// the other way round makes the shape unknown here.
bool QueryMolecule::isSingleOrDouble(Bond &qb)
{
   Bond *node = _skipSingleChildOperators(qb);
   if (node->type != OP_AND || node->children.size() != 2)
      return false;
   if (!isOrBond(*node->child(1), 1, 2))
      return false;
   Bond &first = *node->child(0);
   if (first.type != OP_NOT)
      return false;
   Bond &order = *first.child(0);
   return order.type == BOND_ORDER && order.value == AROMATIC_BOND_ORDER;
}

int QueryMolecule::getQueryBondType(Bond &qb)
{
   // A bond limited only by topology, or not at all, accepts any order.
   if (!qb.hasConstraint(BOND_ORDER))
      return QUERY_BOND_ANY;

   // the writers carry ring or chain apart from the bond kind
   AutoPtr<Bond> stripped;
   Bond *node = &qb;
   int topology;
   if (qb.sureValue(BOND_TOPOLOGY, topology))
   {
      // removeConstraints edits in place, so it works on a clone and the caller's bond keeps its
      // topology. For example AND[OR[1, 2], topology] becomes AND[OR[1, 2]], which the recognisers
      // then see through.
      stripped.reset(qb.clone());
      stripped->removeConstraints(BOND_TOPOLOGY);
      node = stripped.get();
   }

   if (isSingleOrDouble(*node) || isOrBond(*node, 1, 2))
      return QUERY_BOND_SINGLE_OR_DOUBLE;
   if (isOrBond(*node, 1, AROMATIC_BOND_ORDER))
      return QUERY_BOND_SINGLE_OR_AROMATIC;
   if (isOrBond(*node, 2, AROMATIC_BOND_ORDER))
      return QUERY_BOND_DOUBLE_OR_AROMATIC;
   // No named kind fits, as with a bond of one fixed order, so callers must handle -1.
   return -1;
}

} // namespace tavrel
