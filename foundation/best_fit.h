#ifndef __best_fit_h__
#define __best_fit_h__

// Least-squares fits of lines, planes and similarity transforms to point
// sets. The fits are members of the fitted types; their bodies live in
// best_fit.cpp, all on top of Matr3x3d::eigenSystem.
#include "foundation/line3f.h"
#include "foundation/matr3x3d.h"
#include "foundation/plane3f.h"
#include "foundation/transform3f.h"
#include "foundation/vec3f.h"

#endif
