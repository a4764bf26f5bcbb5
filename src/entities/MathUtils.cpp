/*
 * Provides approximate trigonometry, matrix and box helpers, and random numbers. FastSin and
 * FastCos both bring their angle into one turn with WrapAngle before using a shared polynomial
 * that is valid only there. The matrix functions work on plain elements and handle the cases where
 * a division or an arc function would break down. Apart from the two random helpers, results
 * depend on the arguments alone.
 */
#include "entities/MathUtils.h"

#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "os/CRuntime.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace TorvaneBase
{
float FastAtan2(float y, float x)
{
    // With the sign bit cleared, the bit patterns of floats order as their magnitudes do, so
    // integers can be compared.
    const uint32_t ax = std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu;
    const uint32_t ay = std::bit_cast<uint32_t>(y) & 0x7FFFFFFFu;
    const bool swap = ax < ay;
    // Dividing the smaller magnitude by the larger keeps t within [-1, 1], the range the
    // polynomial is used on.
    const float t = swap ? x / y : y / x;
    const float z = t * t;
    const float w = z * z;
    const float p = (0.19992484f * z - 0.33333066f) + w * (0.10636754f * z - 0.14202571f) +
                    (w * w) * ((0.042587612f * z - 0.07495445f) + w * (0.00283406f * z - 0.01600503f));
    const float r = t + p * z * t;
    // Undoes the swap by atan(y/x) = ±pi/2 - atan(x/y). For y = 2, x = 1: t = 0.5, r is about
    // 0.4636 and the result about 1.1071.
    if (swap)
        return (y >= 0.0f ? 1.5707964f : -1.5707964f) - r;
    if (!std::signbit(x))
        return r;
    // Left half-plane: for y = 1, x = -2, r is about -0.4636 and adding pi gives about 2.6779.
    return y >= 0.0f ? r + 3.1415927f : r - 3.1415927f;
}

void WrapAngle(float& fAngle)
{
    // Far outside any real angle a 2-pi step no longer changes the float and the loops below
    // would never end: reduce such values (and give up on infinities) first.
    if (!std::isfinite(fAngle))
        return;
    // The remainder keeps its sign and is less than one turn, so the loops then have at most one
    // step left.
    if (std::fabs(fAngle) > 1.0e6f)
        fAngle = std::fmod(fAngle, 2.0f * Math::PI);
    while (fAngle >= Math::PI)
        fAngle -= 2.0f * Math::PI;
    while (fAngle < -Math::PI)
        fAngle += 2.0f * Math::PI;
}

namespace
{
// Needs x within [-pi, pi]. The parabola meets the sine at 0, ±pi/2 and ±pi; the second step pulls
// the values between closer and leaves 0 and ±1 alone. For pi/6 the parabola gives 0.5556 and the
// correction brings it to 0.5.
float FastSinWrapped(float x)
{
    constexpr float B = 4.0f / Math::PI;
    constexpr float C = 4.0f / (Math::PI * Math::PI);
    float y = B * x - C * x * std::fabs(x);
    y += 0.225f * (y * std::fabs(y) - y);
    return y;
}
} // namespace

float FastSin(float fAngle)
{
    WrapAngle(fAngle);
    return FastSinWrapped(fAngle);
}

float FastCos(float fAngle)
{
    // cos(a) = sin(a + pi/2). The shift comes before the wrap because it can push the angle past
    // pi.
    fAngle += Math::HALF_PI;
    WrapAngle(fAngle);
    return FastSinWrapped(fAngle);
}

void GetBoxCorners(const VisBoundingBox_cl& box, VisVector_cl corners[8])
{
    const VisVector_cl& lo = box.m_vMin;
    const VisVector_cl& hi = box.m_vMax;
    for (int i = 0; i < 8; ++i)
    {
        // The index bits choose the sides: corner 5 (binary 101) is high x, low y, high z.
        corners[i].x = (i & 4) ? hi.x : lo.x;
        corners[i].y = (i & 2) ? hi.y : lo.y;
        corners[i].z = (i & 1) ? hi.z : lo.z;
    }
}

void MultiplyMatrix4x4(VisMatrix4x4_cl& a, const VisMatrix4x4_cl& b)
{
    for (int r = 0; r < 4; ++r)
    {
        // The row is copied because its elements are overwritten while still needed. b has no such
        // copy and must be a different matrix from a.
        const float row[4] = {a.At(r, 0), a.At(r, 1), a.At(r, 2), a.At(r, 3)};
        for (int c = 0; c < 4; ++c)
            a.At(r, c) = row[0] * b.At(0, c) + row[1] * b.At(1, c) + row[2] * b.At(2, c) + row[3] * b.At(3, c);
    }
}

VisVector_cl InverseTransformPoint(const VisMatrix4x4_cl& m, const VisVector_cl& point)
{
    const VisVector_cl d = point - m.GetTranslation();
    // Inverse of the 3x3 part by its adjugate. A singular part has no inverse: the point is
    // then only moved by the translation.
    const float a00 = m.At(0, 0), a01 = m.At(0, 1), a02 = m.At(0, 2);
    const float a10 = m.At(1, 0), a11 = m.At(1, 1), a12 = m.At(1, 2);
    const float a20 = m.At(2, 0), a21 = m.At(2, 1), a22 = m.At(2, 2);
    // These three cofactors serve twice: for the determinant and, divided by it, as the first
    // column of the inverse.
    const float c00 = a11 * a22 - a12 * a21;
    const float c01 = a12 * a20 - a10 * a22;
    const float c02 = a10 * a21 - a11 * a20;
    const float det = a00 * c00 + a01 * c01 + a02 * c02;
    if (det == 0.0f || !std::isfinite(det))
        return d;
    const float inv = 1.0f / det;
    const float i00 = c00 * inv;
    const float i01 = (a02 * a21 - a01 * a22) * inv;
    const float i02 = (a01 * a12 - a02 * a11) * inv;
    const float i10 = c01 * inv;
    const float i11 = (a00 * a22 - a02 * a20) * inv;
    const float i12 = (a02 * a10 - a00 * a12) * inv;
    const float i20 = c02 * inv;
    const float i21 = (a01 * a20 - a00 * a21) * inv;
    const float i22 = (a00 * a11 - a01 * a10) * inv;
    return VisVector_cl(i00 * d.x + i01 * d.y + i02 * d.z, i10 * d.x + i11 * d.y + i12 * d.z,
                        i20 * d.x + i21 * d.y + i22 * d.z);
}

int GameplayRandomIndex(int n)
{
    if (n < 1)
        n = 1;
    return GameFramework::Instance().GetGameplayRNG().GetRandomInt(0, n - 1);
}

float RandomUnitFloat()
{
    return static_cast<float>(OS::Rand()) * (1.0f / 32767.0f);
}
VisVector_cl MatrixToEuler(const float m[9])
{
    const float fToDeg = 180.0f / 3.14159265358979f;
    // Rounding can leave the element slightly beyond ±1, where asin would return NaN.
    const float fSinPitch = std::fmax(-1.0f, std::fmin(1.0f, -m[6]));
    const float fPitch = std::asin(fSinPitch);
    float fYaw, fRoll;
    if (std::fabs(fSinPitch) < 0.99999f)
    {
        fYaw = std::atan2(m[3], m[0]);
        fRoll = std::atan2(m[7], m[8]);
    }
    else
    {
        // Near ±90 degrees of pitch the elements used above are all close to 0 and their angles
        // meaningless. With the roll taken as 0, m[1] is -sin(yaw) and m[4] is cos(yaw).
        fYaw = std::atan2(-m[1], m[4]);
        fRoll = 0.0f;
    }
    return VisVector_cl(fYaw * fToDeg, fPitch * fToDeg, fRoll * fToDeg);
}
} // namespace TorvaneBase
