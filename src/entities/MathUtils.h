#pragma once
// Small numeric helpers shared by entities, units, walls and placement: a fast arc tangent,
// sine and cosine, an angle wrap, box corners, a 4x4 product, a point into a matrix's frame,
// and two random helpers (one synchronised, one for presentation only). All in 32-bit floats
// with a fixed order of operations, so every machine gets the same bits.

#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"
#include "vision/VisVector.h"

namespace TorvaneBase
{
// Angle of (x, y) in radians, the quadrant of atan2. (0, 0) gives NaN: callers test the
// distance first.
float FastAtan2(float y, float x);
// Brings an angle into [-pi, pi).
void WrapAngle(float& fAngle);
float FastSin(float fAngle);
float FastCos(float fAngle);
// Yaw, pitch and roll in degrees of a rotation Rz(yaw) * Ry(pitch) * Rx(roll), row-major; at
// the gimbal lock the roll is folded into the yaw.
VisVector_cl MatrixToEuler(const float m[9]);
// The eight corners, x slowest and z fastest.
void GetBoxCorners(const VisBoundingBox_cl& box, VisVector_cl corners[8]);
// a = a x b.
void MultiplyMatrix4x4(VisMatrix4x4_cl& a, const VisMatrix4x4_cl& b);
// (point - translation) times the inverse of the 3x3 part.
VisVector_cl InverseTransformPoint(const VisMatrix4x4_cl& matrix, const VisVector_cl& point);
// |a - b| squared, x, then y, then z.
inline float SquaredDistance(const VisVector_cl& a, const VisVector_cl& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
// 0 to n - 1 from the gameplay generator (n below 1 counts as 1).
int GameplayRandomIndex(int n);
// rand() / 32767 from the C runtime generator: presentation only.
float RandomUnitFloat();
} // namespace TorvaneBase
