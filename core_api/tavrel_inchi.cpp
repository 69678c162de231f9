/*
 * Converts molecules to InChI texts and keys, and InChI texts back to molecules, through the C
 * interface of the InChI library. On the way out buildInput turns the molecule, or a dearomatized
 * copy, into flat atom and stereo records, and the library's text is copied into the caller's
 * array. On the way back moleculeFromOutput rebuilds atoms, bonds, charges and stereo from the
 * library's records, in an order its later steps depend on. Both directions share one dense atom
 * numbering from 0 and the same parity conventions. The library calls, and the freeing of what
 * they return, run under inchi_lock.
 */
#include "core_api/tavrel_inchi.h"

#include <cstring>

#include <inchi_api.h>

#include "molecule/c_locale_chars.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"

namespace tavrel
{
   IMPL_ERROR(TavrelInchi, "tavrel-inchi")

   OsLock TavrelInchi::inchi_lock;

   namespace
   {
      enum
      {
         ELEMENT_H = 1,
         ELEMENT_C = 6,
         ELEMENT_N = 7,
         ELEMENT_O = 8,
         ELEMENT_S = 16,
         // Molecule::getAtomAromaticity
         AROMATIC_ATOM = 1
      };

      // The library leaves its texts null when it has nothing to say.
      const char *orEmpty(const char *text)
      {
         return text == nullptr ? "" : text;
      }

      // Library outputs are freed, under the lock, on every path.
      struct InchiOutputRelease
      {
         inchi_Output &out;
         ~InchiOutputRelease()
         {
            FreeINCHI(&out);
         }
      };

      // The structure output has a release call of its own, hence a second guard. Both guards hold
      // only a reference, so the output struct has to be declared before its guard and outlive it.
      struct InchiStructRelease
      {
         inchi_OutputStruct &out;
         ~InchiStructRelease()
         {
            FreeStructFromINCHI(&out);
         }
      };

      // Turns a molecule's vertex index into the library's atom number. A negative index stands
      // for an absent substituent and becomes NO_ATOM; any other has to be a live vertex, because
      // the slots of unused indices hold no valid number.
      AT_NUM inchiNumber(const Array<int> &numbers, int atom)
      {
         return atom < 0 ? (AT_NUM)NO_ATOM : (AT_NUM)numbers[atom];
      }

      // The mark is relative to the atom whose record is being filled: an undefined single bond
      // gives 1EITHER when the direction is set as seen from this atom and 2EITHER when it is set
      // from the neighbour. Other directions give no mark, since defined centres go out as
      // separate stereo records.
      S_CHAR bondStereoMark(Molecule &mol, int atom, int nei, int bond)
      {
         if (mol.cis_trans.isIgnored(bond))
            return INCHI_BOND_STEREO_DOUBLE_EITHER;
         if (mol.getBondDirection2(atom, nei) == BaseMolecule::BOND_DIR_EITHER)
            return INCHI_BOND_STEREO_SINGLE_1EITHER;
         if (mol.getBondDirection2(nei, atom) == BaseMolecule::BOND_DIR_EITHER)
            return INCHI_BOND_STEREO_SINGLE_2EITHER;
         return INCHI_BOND_STEREO_NONE;
      }

      // Gives the count for num_iso_H[0]. There -1 asks the library to add hydrogens by its own
      // valence rules, while 0 or more fixes the number.
      S_CHAR implicitHydrogens(Molecule &mol, int atom, int number, int charge, int radical)
      {
         // The library may work the count out only when the molecule has nothing particular to
         // say: no count that would have to be written, no explicit valence and no hydrogen count
         // set by hand.
         if (!Molecule::shouldWriteHCount(mol, atom) && !mol.isExplicitValenceSet(atom) && !mol.isImplicitHSet(atom))
            return -1;
         // a carbon left aromatic by a failed dearomatization: the library
         // works its hydrogens out from the alternating bonds
         if (number == ELEMENT_C && charge == 0 && radical == 0 && mol.getAtomAromaticity(atom) == AROMATIC_ATOM)
            return -1;
         // -1 is also the fallback handed in here, so an atom whose count cannot be derived is
         // left to the library's rules instead of failing the conversion.
         return (S_CHAR)mol.getImplicitH_NoThrow(atom, -1);
      }

      // Fills the records for one library call. The order matters: size checks, then the complete
      // numbering, then atoms, then stereo records that refer to atoms by number. A throw can
      // leave the arrays half filled, so they are of use only after a normal return.
      void buildInput(Molecule &mol, Array<inchi_Atom> &atoms, Array<inchi_Stereo0D> &stereo, Array<int> &numbers)
      {
         // refused before any record is written: the records cannot hold more
         if (mol.vertexCount() > TavrelInchi::MAX_ATOMS)
            throw TavrelInchi::Error("Molecule with %d atoms cannot be converted into InChI (at most %d)",
                                     mol.vertexCount(), (int)TavrelInchi::MAX_ATOMS);
         // The neighbour arrays of an atom record have a fixed length and the loop below writes
         // them without testing k, so each degree is checked beforehand.
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            if (mol.getVertex(v).degree() > TavrelInchi::MAX_NEIGHBOURS)
               throw TavrelInchi::Error("Atom %d has %d neighbours; InChI accepts at most %d", v,
                                        mol.getVertex(v).degree(), (int)TavrelInchi::MAX_NEIGHBOURS);

         // Vertex indices may have gaps, while the library wants 0 to count - 1. With live
         // vertices 0, 2 and 5 the array becomes 0, -1, 1, -1, -1, 2. It must be complete before
         // the atom loop, which also looks up neighbours that have not been visited yet.
         numbers.clear_resize(mol.vertexEnd());
         numbers.fffill();
         int count = 0;
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            numbers[v] = count++;

         atoms.clear_resize(count);
         // Fields not written below rely on being zero: the isotopic hydrogen counts from
         // num_iso_H[1] up, and the last byte of elname, which strncpy does not reach when it
         // copies at most ATOM_EL_LEN - 1 characters.
         atoms.zerofill();
         stereo.clear();

         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         {
            int number = mol.getAtomNumber(v);
            // Pseudoatoms and R-sites are turned away before Element::toString, because their
            // numbers do not name a chemical element.
            if (number == PSEUDO_ATOM_NUMBER)
               throw TavrelInchi::Error("Molecule with pseudoatom (%s) cannot be converted into InChI",
                                        mol.getPseudoAtom(v));
            if (number == RSITE_ATOM_NUMBER)
               throw TavrelInchi::Error("Molecule with RGroups cannot be converted into InChI");

            inchi_Atom &atom = atoms[numbers[v]];
            strncpy(atom.elname, Element::toString(number), ATOM_EL_LEN - 1);
            const Vec3f &xyz = mol.getAtomXyz(v);
            atom.x = xyz.x;
            atom.y = xyz.y;
            atom.z = xyz.z;

            const Vertex &vertex = mol.getVertex(v);
            int k = 0;
            // k is the dense position in the record, whereas i is the vertex's own iterator and
            // may skip values. Walking every atom's neighbours writes each bond twice, once in the
            // record of either end.
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i), k++)
            {
               int nei = vertex.neiVertex(i), bond = vertex.neiEdge(i);
               atom.neighbor[k] = (AT_NUM)numbers[nei];
               int order = mol.getBondOrder(bond);
               switch (order)
               {
               case 1:
                  atom.bond_type[k] = INCHI_BOND_TYPE_SINGLE;
                  break;
               case 2:
                  atom.bond_type[k] = INCHI_BOND_TYPE_DOUBLE;
                  break;
               case 3:
                  atom.bond_type[k] = INCHI_BOND_TYPE_TRIPLE;
                  break;
               case AROMATIC_BOND_ORDER:
                  atom.bond_type[k] = INCHI_BOND_TYPE_ALTERN;
                  break;
               default:
                  throw TavrelInchi::Error("unexpected bond order %d", order);
               }
               atom.bond_stereo[k] = bondStereoMark(mol, v, nei, bond);
            }
            atom.num_bonds = (AT_NUM)k;

            int charge = mol.getAtomCharge(v);
            // an atom whose valence the element rules reject still has its
            // InChI; the library reports the valence itself
            int radical = mol.getAtomRadical_NoThrow(v, 0);
            atom.isotopic_mass = (AT_NUM)mol.getAtomIsotope(v);
            atom.radical = (S_CHAR)radical;
            atom.charge = (S_CHAR)charge;
            atom.num_iso_H[0] = implicitHydrogens(mol, v, number, charge, radical);
         }

         // A double bond record reads X-A=B-Y: a substituent of the begin atom, the begin atom,
         // the end atom, a substituent of the end atom. Entries 0 and 1 of subst belong to the
         // begin atom, 2 and 3 to the end atom. The molecule's parity relates entries 0 and 2, so
         // these two are written and cis maps to odd directly.
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         {
            int parity = mol.cis_trans.getParity(b);
            if (parity == 0)
               continue;
            int subst[4];
            mol.cis_trans.getSubstituents_All(b, subst);
            const Edge &edge = mol.getEdge(b);
            inchi_Stereo0D &rec = stereo.push();
            rec.neighbor[0] = inchiNumber(numbers, subst[0]);
            rec.neighbor[1] = inchiNumber(numbers, edge.begin);
            rec.neighbor[2] = inchiNumber(numbers, edge.end);
            rec.neighbor[3] = inchiNumber(numbers, subst[2]);
            rec.central_atom = NO_ATOM;
            rec.type = INCHI_StereoType_DoubleBond;
            rec.parity = parity == MoleculeCisTrans::CIS_PARITY ? INCHI_PARITY_ODD : INCHI_PARITY_EVEN;
         }

         MoleculeStereocenters &centers = mol.stereocenters;
         for (int i = centers.begin(); i != centers.end(); i = centers.next(i))
         {
            int center, type, group, pyramid[4];
            centers.get(i, center, type, group, pyramid);
            // A centre marked ANY has no handedness to state, so it gets no record. The other
            // types all go out as a plain parity, and their group is not passed on.
            if (type == MoleculeStereocenters::STEREO_TYPE_ANY)
               continue;
            inchi_Stereo0D &rec = stereo.push();
            if (pyramid[3] == -1)
            {
               // an implicit hydrogen: seen from the centre itself
               rec.neighbor[0] = inchiNumber(numbers, center);
               for (int k = 0; k < 3; k++)
                  rec.neighbor[k + 1] = inchiNumber(numbers, pyramid[k]);
               // The order (a, b, c, H) would be even, as in the branch below. Here the centre
               // takes the hydrogen's place and stands in front, (centre, a, b, c). Moving the
               // last entry past three others takes three swaps, an odd number, so the parity
               // becomes odd.
               rec.parity = INCHI_PARITY_ODD;
            }
            else
            {
               for (int k = 0; k < 4; k++)
                  rec.neighbor[k] = inchiNumber(numbers, pyramid[k]);
               rec.parity = INCHI_PARITY_EVEN;
            }
            rec.central_atom = inchiNumber(numbers, center);
            rec.type = INCHI_StereoType_Tetrahedral;
         }
      }

      // The library writes N(=O) of nitro groups and N-oxides as five-valent
      // nitrogen; the molecule model wants the charge-separated form.
      void neutralizeV5Nitrogen(Molecule &mol)
      {
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         {
            if (mol.getAtomNumber(v) != ELEMENT_N || !mol.isNitrogenV5(v))
               continue;
            const Vertex &vertex = mol.getVertex(v);
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            {
               int nei = vertex.neiVertex(i), bond = vertex.neiEdge(i);
               int number = mol.getAtomNumber(nei);
               if (number != ELEMENT_O && number != ELEMENT_S)
                  continue;
               // The neighbour has to be neutral and without a radical, as it is about to receive
               // the negative charge and lose one bond order.
               if (mol.getBondOrder(bond) != 2 || mol.getAtomCharge(nei) != 0 || mol.getAtomRadical(nei) != 0)
                  continue;
               // In a nitro group N(=O)=O the first oxygen found becomes O- on a single bond and
               // the nitrogen N+, which gives [N+](=O)[O-]. The loop must stop there: going on
               // would strip the second oxygen of its double bond as well.
               mol.setAtomCharge(v, 1);
               mol.setAtomCharge(nei, -1);
               mol.setBondOrder(bond, 1);
               break;
            }
         }
      }

      // NO_ATOM is negative and is rejected too, so a stereo record with an absent neighbour ends
      // in an error and is not used as an index.
      void checkAtom(int atom, int count)
      {
         if (atom < 0 || atom >= count)
            throw TavrelInchi::Error("Tavrel-InChI: Internal error: atom number %d out of range", atom);
      }

      // Reads the X-A=B-Y layout that buildInput writes, and restates its parity for the
      // substituents the molecule itself lists first at each end.
      void addCisTrans(Molecule &mol, const inchi_Stereo0D &rec, int count)
      {
         const AT_NUM *n = rec.neighbor;
         for (int k = 0; k < 4; k++)
            checkAtom(n[k], count);
         int bond = mol.findEdgeIndex(n[1], n[2]);
         if (bond < 0)
            throw TavrelInchi::Error("Tavrel-InChI: Internal error: cannot find cis-trans bond indices");
         // Has to run before getSubstituents below, since it registers the substituents that the
         // record is compared with.
         if (!mol.cis_trans.registerBondAndSubstituents(bond))
            throw TavrelInchi::Error("Tavrel-InChI: Unsupported cis-trans configuration for bond %d (atoms %d-%d-%d-%d)",
                                     bond, n[0], n[1], n[2], n[3]);

         const Edge &edge = mol.getEdge(bond);
         // the record's substituents, at the bond's begin and end atom
         int at_begin = edge.begin == n[1] ? n[0] : n[3];
         // The record may run against the stored bond. If the edge begins at n[2], then n[3] is
         // the substituent at its begin and n[0] the one at its end.
         int at_end = edge.begin == n[1] ? n[3] : n[0];
         const int *subst = mol.cis_trans.getSubstituents(bond);

         // An end can carry two substituents and the record names just one of them. Whether it
         // named the first or the second at each end decides if the parity still holds for the
         // first pair.
         bool first_at_begin;
         if (at_begin == subst[0])
            first_at_begin = true;
         else if (at_begin == subst[1])
            first_at_begin = false;
         else
            throw TavrelInchi::Error("Tavrel-InChI: Internal error: cannot find cis-trans bond indices");
         bool first_at_end;
         if (at_end == subst[2])
            first_at_end = true;
         else if (at_end == subst[3])
            first_at_end = false;
         else
            throw TavrelInchi::Error("Tavrel-InChI: Internal error: cannot find cis-trans bond indices (#2)");

         // odd is cis for the record's pair; one swapped side swaps it
         bool cis = rec.parity == INCHI_PARITY_ODD;
         // Say the record is odd, thus cis, for subst[0] and subst[3]. The flags are then true and
         // false, and subst[2], on the other side of subst[3], is trans to subst[0]. With both
         // ends swapped the two changes cancel out.
         if (first_at_begin != first_at_end)
            cis = !cis;
         mol.cis_trans.setParity(bond, cis ? MoleculeCisTrans::CIS_PARITY : MoleculeCisTrans::TRANS_PARITY);
      }

      // The inverse of the tetrahedral part of buildInput. The pyramid's order alone carries the
      // handedness, so a record of the opposite parity gets its first two entries exchanged.
      void addStereocenter(Molecule &mol, const inchi_Stereo0D &rec, int count)
      {
         const AT_NUM *n = rec.neighbor;
         checkAtom(rec.central_atom, count);
         for (int k = 0; k < 4; k++)
            checkAtom(n[k], count);
         bool even = rec.parity == INCHI_PARITY_EVEN;
         int pyramid[4];
         // A centre listed as its own first neighbour marks an implicit hydrogen. Centre 1 with
         // neighbours 1, 0, 2, 3 and odd parity gives the pyramid 0, 2, 3, -1, which buildInput
         // would write out as the same odd record; even parity gives 2, 0, 3, -1.
         if (n[0] == rec.central_atom)
         {
            pyramid[0] = even ? n[2] : n[1];
            pyramid[1] = even ? n[1] : n[2];
            pyramid[2] = n[3];
            pyramid[3] = -1;
         }
         else
         {
            pyramid[0] = even ? n[0] : n[1];
            pyramid[1] = even ? n[1] : n[0];
            pyramid[2] = n[2];
            pyramid[3] = n[3];
         }
         mol.stereocenters.add(rec.central_atom, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
      }

      // Rebuilds the molecule while the library's memory is still allocated. Atoms come first so
      // that index i is the library's atom i; isotopic hydrogens are appended after them, leaving
      // those numbers intact; stereo comes last because it looks up finished bonds. The molecule
      // is cleared at the start, so a throw further on leaves it partly built.
      void moleculeFromOutput(const inchi_OutputStruct &out, Molecule &mol)
      {
         mol.clear();
         int count = out.num_atoms;
         if (count < 0 || (count > 0 && out.atom == nullptr))
            throw TavrelInchi::Error("Tavrel-InChI: Internal error: no atoms in the library's output");

         for (int i = 0; i < count; i++)
         {
            // The extra byte ends the symbol even if elname fills its whole field.
            char symbol[ATOM_EL_LEN + 1];
            memcpy(symbol, out.atom[i].elname, ATOM_EL_LEN);
            symbol[ATOM_EL_LEN] = 0;
            mol.addAtom(Element::fromString(symbol));
         }

         for (int i = 0; i < count; i++)
         {
            const inchi_Atom &atom = out.atom[i];
            // The bond count comes from the library and indexes arrays of MAXVAL entries, so it is
            // capped at that length.
            int bonds = atom.num_bonds < MAXVAL ? atom.num_bonds : MAXVAL;
            for (int k = 0; k < bonds; k++)
            {
               int nei = atom.neighbor[k];
               checkAtom(nei, count);
               // a bond may be listed at one end or at both
               if (nei == i || mol.findEdgeIndex(i, nei) >= 0)
                  continue;
               int type = atom.bond_type[k];
               if (type == INCHI_BOND_TYPE_NONE)
                  throw TavrelInchi::Error("Tavrel-InChI: NONE-typed bonds are not supported");
               if (type > INCHI_BOND_TYPE_TRIPLE || type < 0)
                  throw TavrelInchi::Error("Tavrel-InChI: ALTERN-typed bonds are not supported");
               // The types that get this far, 1 to 3, equal the bond orders single, double and
               // triple and are passed on unchanged.
               mol.addBond(i, nei, type);
            }
         }

         // num_iso_H[1] to num_iso_H[3] count attached hydrogens by mass, and each becomes an atom
         // of its own. A CD3 carbon with num_iso_H[2] = 3 gains three bonded hydrogens of isotope
         // 2.
         for (int i = 0; i < count; i++)
            for (int mass = 1; mass <= NUM_H_ISOTOPES; mass++)
               for (int h = 0; h < out.atom[i].num_iso_H[mass]; h++)
               {
                  int hydrogen = mol.addAtom(ELEMENT_H);
                  mol.setAtomIsotope(hydrogen, mass);
                  mol.addBond(i, hydrogen, 1);
               }

         for (int i = 0; i < count; i++)
         {
            const inchi_Atom &atom = out.atom[i];
            mol.setAtomCharge(i, atom.charge);
            // The library returns the mass as a shift from the element's usual one, offset by
            // ISOTOPIC_SHIFT_FLAG. For carbon-13 the field is the flag plus 1, so with a default
            // isotope of 12 the sum gives 13. Zero means no label.
            if (atom.isotopic_mass != 0)
               mol.setAtomIsotope(i, Element::getDefaultIsotope(mol.getAtomNumber(i)) + atom.isotopic_mass -
                                         ISOTOPIC_SHIFT_FLAG);
            if (atom.radical != 0)
               mol.setAtomRadical(i, atom.radical);
            // Only the hydrogens without an isotope label are set here; the labelled ones already
            // exist as atoms. A negative count sets nothing.
            if (atom.num_iso_H[0] >= 0)
               mol.setImplicitH(i, atom.num_iso_H[0]);
         }

         // Has to follow the loop above, which would otherwise overwrite the new charges with
         // those of the library's records.
         neutralizeV5Nitrogen(mol);

         int records = out.stereo0D == nullptr ? 0 : out.num_stereo0D;
         for (int i = 0; i < records; i++)
         {
            const inchi_Stereo0D &rec = out.stereo0D[i];
            // Unknown and undefined parities carry no configuration to store, so such records are
            // dropped, as are stereo types other than the two handled below.
            if (rec.parity != INCHI_PARITY_ODD && rec.parity != INCHI_PARITY_EVEN)
               continue;
            if (rec.type == INCHI_StereoType_DoubleBond)
               addCisTrans(mol, rec, count);
            else if (rec.type == INCHI_StereoType_Tetrahedral)
               addStereocenter(mol, rec, count);
         }
      }
   } // namespace

   TavrelInchi::TavrelInchi()
       : TAVREL_POOL_MEMBER_INIT(warning), TAVREL_POOL_MEMBER_INIT(log), TAVREL_POOL_MEMBER_INIT(aux_info),
         TAVREL_POOL_MEMBER_INIT(options)
   {
      // Gives options its terminating zero before a conversion can hand its storage to the
      // library.
      clear();
   }

   TavrelInchi::~TavrelInchi()
   {
   }

   void TavrelInchi::clear()
   {
      // options is read as an empty text and not just cleared, because the library receives its
      // data pointer as a C string.
      options.readString("", true);
      warning.clear();
      log.clear();
      aux_info.clear();
   }

   // Replaces the former options altogether; null means none. Every slash is changed, so "/SNon
   // /FixedH" is stored as "-SNon -FixedH".
   void TavrelInchi::setOptions(const char *text)
   {
      options.readString(text == nullptr ? "" : text, true);
      for (int i = 0; i < options.size(); i++)
         if (options[i] == '/')
            options[i] = '-';
   }

   void TavrelInchi::saveMoleculeIntoInchi(Molecule &molecule, Array<char> &result)
   {
      TAVREL_POOL_LOCAL(Array<inchi_Atom>, atoms);
      TAVREL_POOL_LOCAL(Array<inchi_Stereo0D>, stereo);
      TAVREL_POOL_LOCAL(Array<int>, numbers);
      TAVREL_POOL_LOCAL(Molecule, dearomatized);

      warning.clear();
      log.clear();
      aux_info.clear();

      // The caller's molecule is not dearomatized itself. The first aromatic bond found causes one
      // clone of the whole molecule, and the search ends there; without such a bond the original
      // is used directly.
      Molecule *source = &molecule;
      for (int b = molecule.edgeBegin(); b != molecule.edgeEnd(); b = molecule.edgeNext(b))
      {
         if (molecule.getBondOrder(b) != AROMATIC_BOND_ORDER)
            continue;
         dearomatized.clone(molecule, nullptr, nullptr, 0);
         try
         {
            dearomatized.dearomatize();
         }
         catch (DearomatizationsGroups::Error &)
         {
            // what could not be localised goes to the library as alternating bonds
         }
         source = &dearomatized;
         break;
      }

      // Runs before the lock is taken, so a molecule that is refused does not hold up other
      // threads.
      buildInput(*source, atoms, stereo, numbers);

      // The library answers an empty structure with "no structural data" and leaks a little on that path:
      // give its answer without calling it.
      if (atoms.size() == 0)
         throw Error("Tavrel-InChI: InChI generation failed: . Code: %d.", (int)inchi_Ret_EOF);

      inchi_Input input;
      memset(&input, 0, sizeof(input));
      input.atom = atoms.size() > 0 ? atoms.data() : nullptr;
      input.stereo0D = stereo.size() > 0 ? stereo.data() : nullptr;
      input.szOptions = options.data();
      input.num_atoms = (AT_NUM)atoms.size();
      input.num_stereo0D = (AT_NUM)stereo.size();

      inchi_Output out;
      memset(&out, 0, sizeof(out));

      // Locals are destroyed in reverse order, so with the lock declared ahead of the release
      // guard FreeINCHI still runs under the lock, also when one of the errors below is thrown.
      OsLocker locker(inchi_lock);
      int code = GetINCHI(&input, &out);
      InchiOutputRelease release{out};

      if (out.szMessage != nullptr)
         warning.readString(out.szMessage, true);
      if (out.szLog != nullptr)
      {
         // An option the library does not know is treated as an error here, even if an InChI was
         // generated.
         if (strncmp(out.szLog, "Unrecognized option:", 20) == 0)
         {
            const char *end = strchr(out.szLog, '\n');
            int length = end == nullptr ? (int)strlen(out.szLog) : (int)(end - out.szLog);
            // Only the first line of the log is quoted. Its last character is cut off, and the
            // format string puts a full stop in that place.
            if (length > 0)
               length--;
            throw Error("Tavrel-InChI: %.*s.", length, out.szLog);
         }
         log.readString(out.szLog, true);
      }
      if (out.szAuxInfo != nullptr)
         aux_info.readString(out.szAuxInfo, true);

      // A warning still counts as success, provided there is a text. The library's message and log
      // have been copied by now, so they stay readable in this object after the throw.
      if ((code != inchi_Ret_OKAY && code != inchi_Ret_WARNING) || out.szInChI == nullptr)
         throw Error("Tavrel-InChI: InChI generation failed: %s. Code: %d.", orEmpty(out.szMessage), code);

      result.readString(out.szInChI, true);
   }

   // Static and independent of any object's options or messages. The buffer is sized and zeroed
   // first, so the library has room for the whole key.
   void TavrelInchi::InChIKey(const char *inchi, Array<char> &result)
   {
      result.clear_resize(KEY_SIZE);
      result.zerofill();

      // the library takes an empty or blank text for a bad prefix
      bool blank = true;
      // Stops at the first character that is not a space. A null pointer never enters the loop and
      // so counts as blank.
      for (const char *p = inchi; p != nullptr && *p != 0 && blank; p++)
         blank = isCLocaleSpace((unsigned char)*p);
      if (blank)
         throw Error("INCHIKEY_EMPTY_INPUT");

      int code;
      {
         OsLocker locker(inchi_lock);
         // The two zeros and the null pointers decline the extra hash parts. The key lands in the
         // caller's own buffer and there is nothing to free, so the lock can end with this call.
         code = GetINCHIKeyFromINCHI(inchi, 0, 0, result.data(), nullptr, nullptr);
      }

      switch (code)
      {
      case INCHIKEY_OK:
         return;
      case INCHIKEY_UNKNOWN_ERROR:
         throw Error("INCHIKEY_UNKNOWN_ERROR");
      case INCHIKEY_EMPTY_INPUT:
         throw Error("INCHIKEY_EMPTY_INPUT");
      case INCHIKEY_INVALID_INCHI_PREFIX:
         throw Error("INCHIKEY_INVALID_INCHI_PREFIX");
      case INCHIKEY_NOT_ENOUGH_MEMORY:
         throw Error("INCHIKEY_NOT_ENOUGH_MEMORY");
      case INCHIKEY_INVALID_INCHI:
         throw Error("INCHIKEY_INVALID_INCHI");
      case INCHIKEY_INVALID_STD_INCHI:
         throw Error("INCHIKEY_INVALID_STD_INCHI");
      default:
         throw Error("Undefined error");
      }
   }

   // The molecule is left alone until the library has accepted the text; a failure after that can
   // leave it incomplete. The options set on this object apply here as well.
   void TavrelInchi::loadMoleculeFromInchi(const char *inchi, Molecule &molecule)
   {
      TAVREL_POOL_LOCAL(Array<char>, text);
      // the library's input field is not const
      text.readString(inchi == nullptr ? "" : inchi, true);

      // Cleared up front so that texts of an earlier conversion are not taken for this one's.
      warning.clear();
      log.clear();
      aux_info.clear();

      inchi_InputINCHI input;
      input.szInChI = text.data();
      input.szOptions = options.data();

      inchi_OutputStruct out;
      memset(&out, 0, sizeof(out));

      // Held to the end of the function, because moleculeFromOutput reads memory owned by the
      // library and the guard then frees it, before the lock goes.
      OsLocker locker(inchi_lock);
      int code = GetStructFromINCHI(&input, &out);
      InchiStructRelease release{out};

      if (out.szMessage != nullptr)
         warning.readString(out.szMessage, true);
      if (out.szLog != nullptr)
         log.readString(out.szLog, true);
      // the library answers a text it cannot parse with "no structure"
      // (-1), which is no molecule either
      if (code != inchi_Ret_OKAY && code != inchi_Ret_WARNING)
         throw Error("Tavrel-InChI: InChI loading failed: %s. Code: %d.", orEmpty(out.szMessage), code);

      moleculeFromOutput(out, molecule);
   }

   // A fixed text that is not asked of the library, so it has to be kept in step by hand with the
   // library that is linked.
   const char *TavrelInchi::version()
   {
      // the Debian libinchi the module links with
      return "InChI version 1, Software version 1.03 (API Library) Build of May 9, 2010";
   }
} // namespace tavrel
