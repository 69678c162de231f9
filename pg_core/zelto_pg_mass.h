#ifndef ZELTO_PG_CORE_ZELTO_PG_MASS_H
#define ZELTO_PG_CORE_ZELTO_PG_MASS_H

namespace tavrel
{
   // The number of a mass value (its text, read as the comparisons read it: the number at its start).
   // A text without one fails with ZeltoPgError "invalid mass '…': a number expected".
   float zeltoPgReadMass(const char *text);
} // namespace tavrel

#endif
