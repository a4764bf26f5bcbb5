#pragma once
// The ballistic arc of GameLib's ShootBallisticProjectile: the launch speed that reaches the
// maximum range on flat ground, the high or low launch angle that hits the end point with it,
// and the apex the projectile's path passes through. Metres inside (100 world units to the
// metre), world units out.
//
// Two shots have no solution in the textbook formula and are answered soundly here: a target
// straight above or below the start (no horizontal distance to divide by) is shot vertically,
// and a target out of reach for the speed (a negative operand under the root, after the warning)
// gets the arc of the nearest reachable solution. No NaN reaches the path.

#include "vision/VisVector.h"

namespace TorvaneBase
{
struct BallisticShot_s
{
    float m_fAngle = 0.0f;           // launch angle, radians
    float m_fHorizontalSpeed = 0.0f; // metres per second
    float m_fVerticalSpeed = 0.0f;   // metres per second
    float m_fApexHeight = 0.0f;      // metres above the start
    float m_fApexDistance = 0.0f;    // metres along the ground to the apex
    bool m_bFlat = false;            // an angle of 0 or less: a flat shot
    VisVector_cl m_vApex;            // the path's middle node
    VisVector_cl m_vControlIn;       // its control points, in world space
    VisVector_cl m_vControlOut;
};

// Logs the boosting warning when the maximum range falls short of the horizontal distance, and
// the bad-values warning when the speed cannot reach the end point; neither stops the shot.
BallisticShot_s SolveBallisticShot(const VisVector_cl& vStart, const VisVector_cl& vEnd, float fMaxRange,
                                   bool bHighArc, float fApexScale);
} // namespace TorvaneBase
