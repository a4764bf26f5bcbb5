#pragma once
// The framework's random helpers over a named generator. Both use only float arithmetic on the
// generator's draws, so every machine computes the same values from the same seed.

#include "nimbral/MTRandGenerator.h"
#include "vision/VisVector.h"

namespace Nimbral::Math
{
// An approximately normal draw, mean 0 and deviation 1: the sum of twelve unit draws less 6.
// Twelve draws, no transcendental functions: cheap and identical everywhere. Range -6 to 6.
float GaussianRand(MTRandGenerator& generator);

// A point on an arc around a centre in the x-y plane: at fRadius from the centre, at an angle
// drawn uniformly within fArcDegrees around fDirectionDegrees (degrees from +x towards +y);
// z is the centre's. One draw; none for an arc of width 0.
VisVector_cl GetRandomPointOnArc(const VisVector_cl& vCentre, float fRadius, float fDirectionDegrees,
                                 float fArcDegrees, MTRandGenerator& generator);
} // namespace Nimbral::Math
