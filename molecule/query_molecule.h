#ifndef TAVREL_MOLECULE_QUERY_MOLECULE_H
#define TAVREL_MOLECULE_QUERY_MOLECULE_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/molecule_arom.h"

namespace tavrel
{

class Output;

// A search query: every atom and every bond carries an expression tree of
// constraints instead of fixed chemistry. The BaseMolecule questions are
// answered from the trees with three-valued reasoning: a value is reported
// only when every atom (bond) that can match the tree has it, and a
// "possible" test is false only when the tree excludes the value.
class QueryMolecule : public BaseMolecule
{
public:
   // Node type codes. 0..3 combine children and serve atom and bond trees;
   // the others are leaves constraining one property.
   enum OpType
   {
      OP_NONE = 0,
      OP_AND = 1,
      OP_OR = 2,
      OP_NOT = 3,

      ATOM_ELEMENT = 4,
      ATOM_PSEUDO_LABEL = 5,
      ATOM_RSITE = 6,
      ATOM_CHARGE = 7,
      ATOM_ISOTOPE = 8,
      ATOM_RADICAL = 9,
      ATOM_VALENCE = 10,
      ATOM_DEGREE = 11,
      ATOM_BOND_ORDER_SUM = 12,
      ATOM_H_COUNT = 13,
      ATOM_SUBSTITUENT_COUNT = 14,
      ATOM_RING_COUNT = 15,
      ATOM_MIN_RING_SIZE = 16,
      ATOM_RING_BOND_COUNT = 17,
      ATOM_RING_BONDS_DRAWN = 18,
      ATOM_UNSATURATED = 19,
      ATOM_FRAGMENT = 20,
      ATOM_AROMATIC = 21,

      BOND_ORDER = 22,
      BOND_TOPOLOGY = 23,

      ATOM_HIGHLIGHTED = 24
   };

   // Atom kinds of the Molfile writers (parseQueryAtom).
   enum
   {
      QUERY_ATOM_ANY_BUT_H = 0,
      QUERY_ATOM_HALOGEN = 1,
      QUERY_ATOM_NOT_C_OR_H = 2,
      QUERY_ATOM_LIST = 3,
      QUERY_ATOM_NOT_LIST = 4
   };

   // Bond kinds of the Molfile writers (getQueryBondType).
   enum
   {
      QUERY_BOND_DOUBLE_OR_AROMATIC = 0,
      QUERY_BOND_SINGLE_OR_AROMATIC = 1,
      QUERY_BOND_SINGLE_OR_DOUBLE = 2,
      QUERY_BOND_ANY = 3
   };

   // Expression tree node. Operators own their children; the reasoning
   // below walks operators here and asks leaves through the virtual slots.
   class Node
   {
   public:
      explicit Node(int type_);
      virtual ~Node();

      Node(const Node &) = delete;
      Node &operator=(const Node &) = delete;

      int type;
      PtrArray<Node> children;

      // Some target satisfying the tree can have the value (or both values).
      bool possibleValue(int what_type, int what_value);
      bool possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2);
      // Every target satisfying the tree has this one value.
      bool sureValue(int what_type, int &value_out);
      // Every target satisfying the tree has a value from the list.
      bool sureValueBelongs(int what_type, const int *arr, int count);

      // The same questions for NOT(this), De Morgan applied on the way down.
      bool possibleValueInv(int what_type, int what_value);
      bool possibleValuePairInv(int what_type1, int what_value1, int what_type2, int what_value2);
      bool sureValueInv(int what_type, int &value_out);
      bool sureValueBelongsInv(int what_type, const int *arr, int count);

      bool hasConstraint(int what_type);
      bool hasNoConstraintExcept(int what_type1, int what_type2);

      void removeConstraints(int what_type);

      void optimize();

   protected:
      // A new node of the receiver's class, of type OP_NONE.
      virtual Node *_neu() = 0;

      // Leaf answers.
      virtual bool _possibleValue(int what_type, int what_value) = 0;
      virtual bool _possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2) = 0;
      virtual bool _sureValue(int what_type, int &value_out) = 0;
      virtual bool _sureValueBelongs(int what_type, const int *arr, int count) = 0;

      virtual void _optimize();

      bool _sureValueAgreeing(int what_type, int &value_out, bool inverse);
      bool _sureValueUnanimous(int what_type, int &value_out, bool inverse);

      // The combinators take their operands over and give back the result,
      // which is one of the operands or a new node.
      static Node *_und(Node *node1, Node *node2);
      static Node *_oder(Node *node1, Node *node2);
      static Node *_nicht(Node *node);
      static Node *_combine(int op, Node *node1, Node *node2);
   };

   class Atom : public Node
   {
   public:
      DECL_ERROR;

      Atom();
      Atom(int type_, int value);
      Atom(int type_, int value_min_, int value_max_);
      Atom(int type_, const char *value);
      Atom(int type_, QueryMolecule *value);
      ~Atom() override;

      Atom *child(int idx);

      bool valueWithinRange(int value) const;
      bool hasConstraintWithValue(int what_type, int what_value);

      Atom *clone();
      void copy(Atom &other);

      // The single leaf of that type in the tree, or null when there is
      // none or more than one.
      Atom *sureConstraint(int what_type);

      static Atom *und(Atom *node1, Atom *node2);
      static Atom *oder(Atom *node1, Atom *node2);
      static Atom *nicht(Atom *node);

      int value_min;
      int value_max;
      Array<char> label;
      AutoPtr<QueryMolecule> fragment;

   protected:
      Node *_neu() override;

      bool _possibleValue(int what_type, int what_value) override;
      bool _possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2) override;
      bool _sureValue(int what_type, int &value_out) override;
      bool _sureValueBelongs(int what_type, const int *arr, int count) override;

      void _optimize() override;

      Atom *_findSureConstraint(int what_type, int &count);
      // The tree of the fragment's first atom, or null without atoms.
      Atom *_fragmentFirstAtom();
   };

   class Bond : public Node
   {
   public:
      Bond();
      Bond(int type_, int value_);
      ~Bond() override;

      int value;

      Bond *child(int idx);

      Bond *clone();

      static Bond *und(Bond *node1, Bond *node2);
      static Bond *oder(Bond *node1, Bond *node2);
      static Bond *nicht(Bond *node);

   protected:
      Node *_neu() override;

      bool _possibleValue(int what_type, int what_value) override;
      bool _possibleValuePair(int what_type1, int what_value1, int what_type2, int what_value2) override;
      bool _sureValue(int what_type, int &value_out) override;
      bool _sureValueBelongs(int what_type, const int *arr, int count) override;
   };

   QueryMolecule();
   ~QueryMolecule() override;

   void clear() override;

   QueryMolecule &asQueryMolecule() override;
   bool isQueryMolecule() override;
   BaseMolecule *neu() override;

   int getAtomNumber(int idx) override;
   int getAtomCharge(int idx) override;
   int getAtomIsotope(int idx) override;
   int getAtomRadical(int idx) override;
   int getAtomAromaticity(int idx) override;
   int getExplicitValence(int idx) override;
   int getAtomValence(int idx) override;
   int getAtomSubstCount(int idx) override;
   int getAtomRingBondsCount(int idx) override;

   int getAtomMaxH(int idx) override;
   int getAtomMinH(int idx) override;
   int getAtomTotalH(int idx) override;

   bool isPseudoAtom(int idx) override;
   const char *getPseudoAtom(int idx) override;

   bool isRSite(int atom_idx) override;
   int getRSiteBits(int atom_idx) override;
   void allowRGroupOnRSite(int atom_idx, int rg_idx) override;

   bool isSaturatedAtom(int idx) override;

   int getBondOrder(int idx) override;
   int getBondTopology(int idx) override;

   bool atomNumberBelongs(int idx, const int *numbers, int count) override;
   bool possibleAtomNumber(int idx, int number) override;
   bool possibleAtomNumberAndCharge(int idx, int number, int charge) override;
   bool possibleAtomNumberAndIsotope(int idx, int number, int isotope) override;
   bool possibleAtomIsotope(int idx, int isotope) override;
   bool possibleAtomCharge(int idx, int charge) override;

   void getAtomDescription(int idx, Array<char> &description) override;
   void getBondDescription(int idx, Array<char> &description) override;

   bool possibleBondOrder(int idx, int order) override;

   bool bondStereoCare(int idx) override;

   bool aromatize() override;
   bool dearomatize() override;

   void invalidateAtom(int index, int mask) override;

   virtual bool possibleAtomRadical(int idx, int radical);

   Atom &getAtom(int idx);
   Bond &getBond(int idx);

   int addAtom(Atom *atom);
   int addBond(int beg, int end, Bond *bond);

   void resetAtom(int idx, Atom *atom);
   Atom *releaseAtom(int idx);
   void resetBond(int idx, Bond *bond);
   Bond *releaseBond(int idx);

   void setBondStereoCare(int idx, bool stereo_care);

   void optimize();

   bool possibleNitrogenV5(int idx);

   // Tree shapes that the Molfile writers name.
   static bool isKnownAttr(Atom &qa);
   static Atom *stripKnownAttrs(Atom &qa);
   static bool isNotAtom(Atom &qa, int elem);
   static bool collectAtomList(Atom &qa, Array<int> &list, bool &notlist);
   static int parseQueryAtom(QueryMolecule &qm, int aid, Array<int> &list);

   static bool isOrBond(Bond &qb, int type1, int type2);
   static bool isSingleOrDouble(Bond &qb);
   static int getQueryBondType(Bond &qb);

   Molecule3dConstraints spatial_constraints;
   Array<int> fixed_atoms;
   QueryMoleculeAromaticity aromaticity;
   Array<char> fragment_smarts;
   Array<int> components;

protected:
   void _getAtomDescription(Atom *atom, Output &out, int depth);
   void _getBondDescription(Bond *bond, Output &out);

   int _getAtomMinH(Atom *atom);
   int _calcAtomConnectivity(int idx);

   void _mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                              const Array<int> &mapping, int skip_flags) override;
   void _postMergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                  const Array<int> &mapping, int skip_flags) override;
   void _flipBond(int atom_parent, int atom_from, int atom_to) override;
   void _removeAtoms(const Array<int> &indices, const int *mapping) override;
   void _removeBonds(const Array<int> &indices) override;

   Array<int> _min_h;
   Array<bool> _bond_stereo_care;
   PtrArray<Atom> _atoms;
   PtrArray<Bond> _bonds;
};

} // namespace tavrel

#endif
