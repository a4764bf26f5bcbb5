/*
 * Solves both lines in parametric form with 2-D cross products and writes vResult only after the
 * tests have passed.
 */
#include "nimbral/GeometryUtils.h"

namespace Nimbral
{
bool GeometryUtils::Intersect2DLines(const VisVector_cl& a0, const VisVector_cl& a1, const VisVector_cl& b0,
                                     const VisVector_cl& b1, VisVector_cl& vResult, bool bInfiniteLines)
{
    const float dax = a1.x - a0.x;
    const float day = a1.y - a0.y;
    const float dbx = b1.x - b0.x;
    const float dby = b1.y - b0.y;
    const float denominator = dax * dby - day * dbx;
    if (denominator == 0.0f)
        return false;
    const float ox = b0.x - a0.x;
    const float oy = b0.y - a0.y;
    // For (0,0)-(4,0) and (1,-1)-(1,1) the denominator is 8, t is 2 / 8 = 0.25 and the crossing x
    // is 1.
    const float t = (ox * dby - oy * dbx) / denominator;
    if (!bInfiniteLines)
    {
        const float u = (ox * day - oy * dax) / denominator;
        // Written as a negated "inside" test so that a NaN in t or u is rejected too.
        if (!(t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f))
            return false;
    }
    vResult.Set(a0.x + t * dax, a0.y + t * day, 0.0f);
    return true;
}
} // namespace Nimbral
