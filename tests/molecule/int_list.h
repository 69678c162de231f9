/*
 * Copies a braced list or a vector into an owned array, which then converts implicitly to a const
 * array reference.
 */
#ifndef TAVREL_TESTS_MOLECULE_INT_LIST_H
#define TAVREL_TESTS_MOLECULE_INT_LIST_H

#include <initializer_list>
#include <vector>

#include "foundation/array.h"

namespace tavrel_test
{
   // A list argument written in place.
   struct Ints
   {
      tavrel::Array<int> arr;
      Ints(std::initializer_list<int> v)
      {
         for (int x : v)
            arr.push(x);
      }
      explicit Ints(const std::vector<int> &v)
      {
         for (int x : v)
            arr.push(x);
      }
      // The reference points into this object, so one taken from a temporary dangles after the
      // full expression.
      operator const tavrel::Array<int> &() const
      {
         return arr;
      }
   };
} // namespace tavrel_test

#endif
