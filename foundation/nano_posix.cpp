#include <sys/time.h>

#include "foundation/nano.h"

uint64_t nanoClock()
{
   struct timeval t;
   gettimeofday(&t, nullptr);
   int64_t us = (int64_t)t.tv_sec * 1000000 + (int64_t)t.tv_usec;
   return (uint64_t)us;
}

float nanoHowManySeconds(int64_t val)
{
   uint64_t v = (uint64_t)val;
   return (float)((double)v / 1000000.0);
}
