/*
 * Checks that a scope guard gives the calling thread a locale with a decimal point and puts back
 * the earlier one when it ends, also when guards are nested. Calling uselocale with a null handle
 * queries the thread's locale without changing it, which is how the tests compare handles.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale.h>

#include "foundation/locale_guard.h"

using namespace tavrel;

namespace
{
   // A locale with a comma as decimal point, if the system has one.
   locale_t commaLocale()
   {
      const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"};
      for (const char *n : names)
      {
         locale_t l = newlocale(LC_NUMERIC_MASK, n, (locale_t)0);
         if (l != (locale_t)0)
            return l;
      }
      return (locale_t)0;
   }

   char decimalPoint()
   {
      char buf[16];
      // The text is "1.5" or "1,5", so index 1 holds the separator of the locale in force.
      snprintf(buf, sizeof(buf), "%.1f", 1.5);
      return buf[1];
   }
} // namespace

TEST(LocaleGuardTest, NestingRestoresEachLevel)
{
   locale_t before = uselocale((locale_t)0);
   {
      LocaleGuard outer;
      locale_t in_outer = uselocale((locale_t)0);
      EXPECT_NE(before, in_outer);
      EXPECT_EQ('.', decimalPoint());
      {
         LocaleGuard inner;
         EXPECT_EQ('.', decimalPoint());
      }
      EXPECT_EQ(in_outer, uselocale((locale_t)0));
   }
   EXPECT_EQ(before, uselocale((locale_t)0));
}

TEST(LocaleGuardTest, RestoresAThreadLocale)
{
   locale_t own = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
   if (own == (locale_t)0)
      GTEST_SKIP() << "no C.UTF-8 locale";
   locale_t prev = uselocale(own);
   {
      LocaleGuard outer;
      {
         LocaleGuard inner;
      }
      EXPECT_NE(own, uselocale((locale_t)0));
   }
   EXPECT_EQ(own, uselocale((locale_t)0));
   // The earlier locale goes back first, because a locale must not be freed while a thread still
   // uses it.
   uselocale(prev);
   freelocale(own);
}

TEST(LocaleGuardTest, OverridesCommaLocaleForThisThread)
{
   locale_t comma = commaLocale();
   // Without such a locale the test could not tell a working guard from one that does nothing, so
   // it is skipped.
   if (comma == (locale_t)0)
      GTEST_SKIP() << "no locale with a decimal comma installed";
   locale_t prev = uselocale(comma);
   ASSERT_EQ(',', decimalPoint());
   {
      LocaleGuard guard;
      EXPECT_EQ('.', decimalPoint());
   }
   EXPECT_EQ(',', decimalPoint());
   EXPECT_EQ(comma, uselocale((locale_t)0));
   uselocale(prev);
   freelocale(comma);
}
