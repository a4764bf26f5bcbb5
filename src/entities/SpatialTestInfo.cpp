/*
 * Keeps a query's range band consistent and decides whether an entity lies in it. Distances stay
 * squared, so no root is taken. The cheap centre-distance check comes first; the world box is
 * fetched just for entities that fail it while the box switch is on.
 */
#include "entities/SpatialTestInfo.h"

#include "entities/GameEntity.h"
#include "nimbral/Math.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
float Square(float fValue)
{
    const double d = fValue;
    return static_cast<float>(d * d);
}
} // namespace

void SpatialTestInfo::SetMaxRange(const float& fRange)
{
    // This return ends the setters' calls to each other: with a band of 10 to 20, SetMaxRange(5)
    // calls SetMinRange(5), which calls SetMaxRange(5) back and stops here.
    if (fRange == m_fMaxRange)
        return;
    const float fValue = fRange < 0.0f ? 0.0f : fRange;
    m_fMaxRange = fValue;
    m_fMaxRangeSquared = Square(fValue);
    if (m_fMinRange > m_fMaxRange)
        SetMinRange(m_fMaxRange);
}

void SpatialTestInfo::SetMinRange(const float& fRange)
{
    if (fRange == m_fMinRange)
        return;
    const float fValue = fRange < 0.0f ? 0.0f : fRange;
    m_fMinRange = fValue;
    m_fMinRangeSquared = Square(fValue);
    if (m_fMaxRange <= m_fMinRange)
        SetMaxRange(m_fMinRange);
}

bool SpatialTestInfo::Test(const GameEntity* pEntity) const
{
    if (m_fMaxRangeSquared < 0.0f)
        return false;
    const VisVector_cl vPosition = pEntity->GetLockstepPosition();
    float dx = vPosition.x - m_vPoint.x;
    float dy = vPosition.y - m_vPoint.y;
    float dz = vPosition.z - m_vPoint.z;
    if (m_iDimension == TEST_3D_HORIZONTAL && std::fabs(dz) > HORIZONTAL_HEIGHT_LIMIT)
        return false;
    if (m_iDimension == TEST_2D || m_iDimension == TEST_3D_HORIZONTAL)
        dz = 0.0f;
    // A maximum of 0 means no distance limit; the height band above still counts.
    if (!(m_fMaxRange > 0.0f))
        return true;
    const float s = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                                       static_cast<double>(dz) * dz);
    if (m_fMinRangeSquared <= s && s <= m_fMaxRangeSquared)
        return true;
    if (!m_bTestBoundingBox)
        return false;
    VisBoundingBox_cl box;
    pEntity->GetWorldBoundingBox(box);
    VisVector_cl vPoint = m_vPoint;
    if (m_iDimension == TEST_2D)
    {
        // Box and point are flattened together, so the distance is purely horizontal.
        box.m_vMin.z = box.m_vMax.z = 0.0f;
        vPoint.z = 0.0f;
    }
    return static_cast<float>(Nimbral::Math::PointToBoxDistanceSquared(box, vPoint)) <= m_fMaxRangeSquared;
}
} // namespace TorvaneBase
