#ifndef TAVREL_FOUNDATION_NANO_H
#define TAVREL_FOUNDATION_NANO_H

#include <cstdint>

// Wall-clock time since the Unix epoch in microseconds (not nanoseconds).
uint64_t nanoClock();

// Microseconds on the monotonic clock: for durations and timeouts, which a
// wall-clock step must not disturb.
uint64_t nanoMonotonicClock();

// A count of nanoClock units, read as unsigned, in seconds.
float nanoHowManySeconds(int64_t val);

#endif
