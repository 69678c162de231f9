#include <gtest/gtest.h>

#include <chrono>
#include <sys/time.h>
#include <thread>

#include "foundation/nano.h"

TEST(NanoTest, MicrosecondsSinceEpoch)
{
   struct timeval tv;
   gettimeofday(&tv, nullptr);
   uint64_t now = nanoClock();
   uint64_t expected = (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
   EXPECT_GE(now, expected);
   EXPECT_LT(now - expected, 1000000u); // µs, not ns

   uint64_t start = nanoClock();
   std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // crosses a second boundary
   uint64_t diff = nanoClock() - start;
   EXPECT_GE(diff, 1100000u);
   EXPECT_LT(diff, 3000000u);
}

TEST(NanoTest, HowManySeconds)
{
   EXPECT_FLOAT_EQ(2.5f, nanoHowManySeconds(2500000));
   EXPECT_FLOAT_EQ(0.0f, nanoHowManySeconds(0));
   // a negative difference reads as a huge unsigned count
   EXPECT_GT(nanoHowManySeconds(-1), 1.8e13f);
}
