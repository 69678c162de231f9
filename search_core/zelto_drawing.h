#ifndef ZELTO_SEARCH_CORE_ZELTO_DRAWING_H
#define ZELTO_SEARCH_CORE_ZELTO_DRAWING_H

namespace tavrel
{
   class BaseMolecule;
   class BaseReaction;

   // Stereo marks for a structure that has just been given a new drawing:
   // the old bond directions mean nothing on it.
   class ZeltoDrawing
   {
   public:
      // Wedges for every stereocentre and allene centre replace the stored
      // directions. A double bond whose configuration is not known, or one
      // the drawing shows the other way round, is marked "either": a plain
      // double bond in a drawing states the configuration it is drawn with,
      // and a reader would take it as given.
      static void markStereo(BaseMolecule &mol);
      // The same for every molecule of the reaction.
      static void markStereo(BaseReaction &reaction);

      // A Molfile is read by programs that show it, and it states stereo
      // only through a drawing: a structure without one is laid out in 2D
      // and given its marks before it is written; coordinates that came
      // with it are kept. True when a drawing was made.
      static bool drawForMolfile(BaseMolecule &mol);
      static bool drawForMolfile(BaseReaction &reaction);
      static bool hasStereo(BaseMolecule &mol);
      // Coordinates that show the structure: not every atom on one point
      // (a lone atom needs none).
      static bool hasDrawing(BaseMolecule &mol);

   private:
      static void _markCisTrans(BaseMolecule &mol);
   };
} // namespace tavrel

#endif
