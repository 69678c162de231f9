/*
 * Arranges whole molecules in rows through a chain of steps that each read what an earlier one
 * stored. prepare measures the molecules it gets through cb_getMol and sets the scale factor,
 * scaleSz turns the item boxes into scaled sizes, calcContentSize sums these into line widths and
 * heights, and process walks the lines and passes each item's position to cb_process. adjustMol
 * applies the same scale factor to a molecule and carries its brackets and data labels along with
 * the atoms.
 */
#include "layout/metalayout.h"

#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

IMPL_ERROR(Metalayout, "metalayout")

void Metalayout::LayoutItem::clear()
{
   type = ITEM_TYPE_MOLECULE;
   id = 0;
   fragment = false;
   over = false;
   explicit_vertical_offset = false;
   vertical_offset = 0;
   min.zero();
   max.zero();
   scaled_size.zero();
}

Metalayout::LayoutLine::LayoutLine()
{
   clear();
}

Metalayout::LayoutLine::~LayoutLine()
{
}

void Metalayout::LayoutLine::clear()
{
   items.clear();
   height = 0;
   width = 0;
}

Metalayout::Metalayout()
    : context(nullptr), cb_process(nullptr), cb_getMol(nullptr), horizontal_gap_factor(1.4f),
      vertical_gap_factor(0.8f), bond_length(1.0f), _average_bond_length(1.0f), _scale_factor(1.0f)
{
   clear();
}

void Metalayout::clear()
{
   // Only the lines go: callbacks, gap factors, bond_length and the last scale factor stay.
   _lines.clear();
}

bool Metalayout::isEmpty() const
{
   return _lines.size() == 0;
}

Metalayout::LayoutLine &Metalayout::newLine()
{
   // push() hands out the next kept object emptied, or a new one
   return _lines.push();
}

template <typename Add> void Metalayout::_forEachFragment(Add add)
{
   for (int i = 0; i < _lines.size(); i++)
   {
      Array<LayoutItem> &items = _lines[i].items;

      for (int j = 0; j < items.size(); j++)
         if (items[j].fragment)
            add(cb_getMol(items[j].id, context));
   }
}

float Metalayout::_getAverageBondLength()
{
   if (_lines.size() == 0)
      return 1.0f;

   // The mean is taken over bonds, not over molecules: one molecule with a bond of length 1 and
   // another with three bonds totalling 6 give 7 / 4 = 1.75.
   float sum = 0;
   int total = 0;

   _forEachFragment([&](BaseMolecule &mol) {
      total += mol.edgeCount();
      sum += getTotalMoleculeBondLength(mol);
   });

   if (total > 0)
      return sum / total;

   // no bonds anywhere: the atoms' spacing stands in for the bond length
   sum = 0;
   total = 0;

   _forEachFragment([&](BaseMolecule &mol) {
      // A lone atom has no distance to give and would only pull the mean down if it were counted.
      if (mol.vertexCount() > 1)
      {
         sum += getTotalMoleculeClosestDist(mol);
         total += mol.vertexCount();
      }
   });

   if (total > 0)
      return sum / total;

   return 1.0f;
}

void Metalayout::arrange(void *owner, float bond_len, BaseMolecule &(*get_mol)(int id, void *context),
                         void (*process_item)(LayoutItem &item, const Vec2f &pos, void *context))
{
   context = owner;
   bond_length = bond_len;
   cb_getMol = get_mol;
   cb_process = process_item;
   prepare();
   scaleSz();
   calcContentSize();
   process();
}

void Metalayout::prepare()
{
   _average_bond_length = _getAverageBondLength();

   // Protects the division below. Molecules whose atoms all share one point end here too, as their
   // bonds have length 0.
   if (_average_bond_length < 0.0001f)
      throw Error("average bond length is too small");

   _scale_factor = bond_length / _average_bond_length;
}

void Metalayout::scaleSz()
{
   for (int i = 0; i < _lines.size(); i++)
   {
      Array<LayoutItem> &items = _lines[i].items;

      for (int j = 0; j < items.size(); j++)
      {
         LayoutItem &item = items[j];

         // Other items keep the scaled_size their owner gave them.
         if (!item.fragment)
            continue;

         float w = (item.max.x - item.min.x) * _scale_factor;
         float h = (item.max.y - item.min.y) * _scale_factor;

         // A single atom has an empty box; it gets a square of one bond length so that it still
         // takes up room.
         item.scaled_size.set(w > bond_length ? w : bond_length, h > bond_length ? h : bond_length);
      }
   }
}

void Metalayout::calcContentSize()
{
   _content_size.zero();

   for (int i = 0; i < _lines.size(); i++)
   {
      LayoutLine &line = _lines[i];
      Array<LayoutItem> &items = line.items;

      for (int j = 0; j < items.size(); j++)
      {
         const LayoutItem &item = items[j];
         float h;

         // Widths add up in place, so the line must come in zeroed; a second pass over the same
         // lines would count each item twice.
         line.width += item.scaled_size.x;

         if (item.explicit_vertical_offset)
         {
            // The line is kept symmetric about its middle, so the larger part counts on both
            // sides: size 5 with offset 1 leaves 4 below and needs a height of 8.
            float below = item.scaled_size.y - item.vertical_offset;

            h = 2 * (item.vertical_offset > below ? item.vertical_offset : below);
         }
         else if (item.over)
            h = 2 * item.scaled_size.y + 2.0f;
         else
            h = item.scaled_size.y;

         if (h > line.height)
            line.height = h;
      }

      // gaps lie only between items: an empty line is 0 wide, not one gap short of it
      if (items.size() > 1)
         line.width += horizontal_gap_factor * bond_length * (items.size() - 1);

      if (line.width > _content_size.x)
         _content_size.x = line.width;
      _content_size.y += line.height;
   }

   if (_lines.size() > 1)
      _content_size.y += vertical_gap_factor * bond_length * (_lines.size() - 1);
}

void Metalayout::process()
{
   float y = 0;

   for (int i = 0; i < _lines.size(); i++)
   {
      LayoutLine &line = _lines[i];
      float x = 0;

      // y runs downwards and stops at the middle of each line. Heights 2 and 4 with a gap of 0.8
      // between the lines give -1 and -4.8.
      y -= line.height / 2;

      for (int j = 0; j < line.items.size(); j++)
      {
         LayoutItem &item = line.items[j];

         // The position is the item's left edge and the middle of its line.
         cb_process(item, Vec2f(x, y), context);
         x += item.scaled_size.x + horizontal_gap_factor * bond_length;
      }

      y -= line.height / 2 + vertical_gap_factor * bond_length;
   }
}

namespace
{

template <typename Group>
void moveGroupBrackets(ObjPool<Group> &groups, const Vec2f &min, float scale, const Vec2f &pos)
{
   for (int i = groups.begin(); i != groups.end(); i = groups.next(i))
   {
      BaseMolecule::Brackets &brackets = groups[i].brackets;

      for (int j = 0; j < brackets.size(); j++)
         for (int k = 0; k < 2; k++)
         {
            Vec2f &p = brackets[j][k];

            p.set((p.x - min.x) * scale + pos.x, (p.y - min.y) * scale + pos.y);
         }
   }
}

} // namespace

void Metalayout::adjustMol(BaseMolecule &mol, const Vec2f &min, const Vec2f &pos)
{
   // The centres are taken before the atoms move. Both passes over the data groups skip the
   // relative ones, so the k-th centre belongs to the same group in each.
   TAVREL_POOL_LOCAL(Array<Vec2f>, centers);

   centers.clear();

   for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
   {
      BaseMolecule::DataSGroup &group = mol.data_sgroups[i];

      if (!group.relative)
         mol.getSGroupAtomsCenterPoint(group, centers.push());
   }

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      const Vec3f &p = mol.getAtomXyz(i);

      mol.setAtomXyz(i, (p.x - min.x) * _scale_factor + pos.x, (p.y - min.y) * _scale_factor + pos.y, 0);
   }

   // Brackets drawn around groups would otherwise stay where the molecule was.
   moveGroupBrackets(mol.data_sgroups, min, _scale_factor, pos);
   moveGroupBrackets(mol.superatoms, min, _scale_factor, pos);
   moveGroupBrackets(mol.repeating_units, min, _scale_factor, pos);
   moveGroupBrackets(mol.multiple_groups, min, _scale_factor, pos);
   moveGroupBrackets(mol.generic_sgroups, min, _scale_factor, pos);

   int k = 0;

   for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
   {
      BaseMolecule::DataSGroup &group = mol.data_sgroups[i];

      if (group.relative)
         continue;

      Vec2f now;

      mol.getSGroupAtomsCenterPoint(group, now);
      // The label moves by the shift of its group's centre, and its distance from that centre is
      // not scaled: a centre going from (1, 1) to (4, -2) takes a label from (1.5, 2) to (4.5,
      // -1).
      group.display_pos.x += now.x - centers[k].x;
      group.display_pos.y += now.y - centers[k].y;
      k++;
   }
}

void Metalayout::getBoundRect(Vec2f &min, Vec2f &max, BaseMolecule &mol)
{
   min.zero();
   max.zero();

   bool first = true;

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      const Vec3f &p = mol.getAtomXyz(i);

      // The first atom sets the box. Growing it from (0, 0) would pull the origin in: atoms at x
      // from 5 to 7 would give 0 to 7.
      if (first)
      {
         min.set(p.x, p.y);
         max.set(p.x, p.y);
         first = false;
         continue;
      }

      extendBox(min, max, Vec2f(p.x, p.y));
   }
}

void Metalayout::extendBox(Vec2f &min, Vec2f &max, const Vec2f &p)
{
   if (p.x < min.x)
      min.x = p.x;
   if (p.y < min.y)
      min.y = p.y;
   if (p.x > max.x)
      max.x = p.x;
   if (p.y > max.y)
      max.y = p.y;
}

// Lengths are measured in the xy plane; z is ignored.
float Metalayout::getTotalMoleculeBondLength(BaseMolecule &mol)
{
   float sum = 0;

   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
   {
      const Edge &edge = mol.getEdge(i);
      const Vec3f &a = mol.getAtomXyz(edge.begin);
      const Vec3f &b = mol.getAtomXyz(edge.end);

      sum += Vec2f::dist(Vec2f(a.x, a.y), Vec2f(b.x, b.y));
   }

   return sum;
}

float Metalayout::getTotalMoleculeClosestDist(BaseMolecule &mol)
{
   TAVREL_POOL_LOCAL(Array<float>, dist);

   // -1: no other atom seen yet
   dist.clear_resize(mol.vertexEnd());
   for (int i = 0; i < dist.size(); i++)
      dist[i] = -1;

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      const Vec3f &a = mol.getAtomXyz(i);

      // Each pair is measured once and offered to both atoms. Atoms at x = 0, 1 and 3 have the
      // nearest distances 1, 1 and 2, which sum to 4.
      for (int j = mol.vertexNext(i); j != mol.vertexEnd(); j = mol.vertexNext(j))
      {
         const Vec3f &b = mol.getAtomXyz(j);
         float d = Vec2f::dist(Vec2f(a.x, a.y), Vec2f(b.x, b.y));

         if (dist[i] < 0 || d < dist[i])
            dist[i] = d;
         if (dist[j] < 0 || d < dist[j])
            dist[j] = d;
      }
   }

   float sum = 0;

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (dist[i] >= 0)
         sum += dist[i];

   return sum;
}

} // namespace tavrel
