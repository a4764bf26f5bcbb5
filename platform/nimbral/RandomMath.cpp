/*
 * Turns uniform draws from the caller's generator into bell-shaped values and arc points; each
 * draw advances that generator, so call order shapes the results.
 */
#include "nimbral/RandomMath.h"

#include <cmath>

namespace Nimbral::Math
{
float GaussianRand(MTRandGenerator& generator)
{
    float fSum = 0.0f;
    for (int i = 0; i < 12; ++i)
        fSum += generator.GetRandomFloat();
    return fSum - 6.0f;
}

VisVector_cl GetRandomPointOnArc(const VisVector_cl& vCentre, float fRadius, float fDirectionDegrees,
                                 float fArcDegrees, MTRandGenerator& generator)
{
    float fDegrees = fDirectionDegrees;
    if (fArcDegrees != 0.0f)
        fDegrees += generator.GetRandomFloat(-0.5f * fArcDegrees, 0.5f * fArcDegrees);
    // Degrees to radians: direction 90 with arc 0 and radius 2 gives about 1.5708, a point 2 along
    // +y.
    const float fRadians = fDegrees * 0.017453292f;
    return VisVector_cl(vCentre.x + fRadius * std::cos(fRadians), vCentre.y + fRadius * std::sin(fRadians),
                        vCentre.z);
}
} // namespace Nimbral::Math
