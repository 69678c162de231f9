/*
 * Reads the wall and monotonic clocks as whole microseconds, cutting finer digits off, and turns
 * such counts into seconds; a negative count converts as a huge positive one.
 */
#include <sys/time.h>
#include <time.h>

#include "foundation/nano.h"

uint64_t nanoClock()
{
   struct timeval t;
   gettimeofday(&t, nullptr);
   int64_t us = (int64_t)t.tv_sec * 1000000 + (int64_t)t.tv_usec;
   return (uint64_t)us;
}

uint64_t nanoMonotonicClock()
{
   struct timespec t;
   clock_gettime(CLOCK_MONOTONIC, &t);
   return (uint64_t)t.tv_sec * 1000000u + (uint64_t)(t.tv_nsec / 1000);
}

float nanoHowManySeconds(int64_t val)
{
   uint64_t v = (uint64_t)val;
   return (float)((double)v / 1000000.0);
}
