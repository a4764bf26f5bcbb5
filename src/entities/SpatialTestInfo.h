#pragma once
// The spatial part of an entity query: a centre, a range band and how distance is measured.
// The range setters are the only writers of the ranges and keep 0 <= minimum <= maximum, each
// with its square (squared in double, stored as float).
//
// Dimension modes: TEST_2D ignores height; TEST_3D measures in space; TEST_3D_HORIZONTAL
// ignores height for the distance but refuses entities more than 30 units above or below the
// centre. The bounding-box switch also accepts entities whose box comes within the maximum
// range, even those nearer than the minimum.

#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;

class SpatialTestInfo
{
public:
    enum Dimension_e : int32_t
    {
        TEST_2D = 0,
        TEST_3D = 1,
        TEST_3D_HORIZONTAL = 2
    };
    // The height band of the horizontal test.
    static constexpr float HORIZONTAL_HEIGHT_LIMIT = 30.0f;

    SpatialTestInfo() = default;

    void SetMaxRange(const float& fRange);
    void SetMinRange(const float& fRange);
    float GetMinRange() const { return m_fMinRange; }
    float GetMaxRange() const { return m_fMaxRange; }
    float GetMinRangeSquared() const { return m_fMinRangeSquared; }
    float GetMaxRangeSquared() const { return m_fMaxRangeSquared; }

    bool Test(const GameEntity* pEntity) const;

    VisVector_cl m_vPoint;
    int32_t m_iDimension = TEST_2D;
    bool m_bTestBoundingBox = false;
    bool m_bTestLineOfSight = false;
    GameEntity* m_pLineOfSightSource = nullptr;

private:
    float m_fMinRange = 0.0f;
    float m_fMinRangeSquared = 0.0f;
    float m_fMaxRange = 0.0f;
    float m_fMaxRangeSquared = 0.0f;
};
} // namespace TorvaneBase
