/*
 * Packs the inputs of a box computation into a flat array of floats and keeps the last such key
 * with its result. A caller asks Find first and, on a miss, computes the box and passes both to
 * Store, which replaces the earlier pair.
 */
#include "entities/TransformedBoxMemo.h"

#include <cstring>

namespace TorvaneBase
{
namespace
{
void PutBox(float* pValues, const VisBoundingBox_cl& box)
{
    const float values[6] = {box.m_vMin.x, box.m_vMin.y, box.m_vMin.z,
                             box.m_vMax.x, box.m_vMax.y, box.m_vMax.z};
    std::memcpy(pValues, values, sizeof(values));
}
} // namespace

// Six box values and six pose values make 12; the entries after them stay 0 and are not compared.
TransformedBoxMemo::Key_s::Key_s(const VisBoundingBox_cl& local, const VisVector_cl& vPosition,
                                 const VisVector_cl& vAngles)
    : m_iCount(12)
{
    PutBox(m_Values, local);
    const float pose[6] = {vPosition.x, vPosition.y, vPosition.z, vAngles.x, vAngles.y, vAngles.z};
    std::memcpy(m_Values + 6, pose, sizeof(pose));
}

// Six box values and sixteen matrix entries make 22, which fills the array.
TransformedBoxMemo::Key_s::Key_s(const VisBoundingBox_cl& local, const VisMatrix4x4_cl& matrix) : m_iCount(22)
{
    PutBox(m_Values, local);
    std::memcpy(m_Values + 6, matrix.m, sizeof(matrix.m));
}

bool TransformedBoxMemo::Find(const Key_s& key, VisBoundingBox_cl& box) const
{
    // Bits, not values: -0 and 0, or two NaNs, may turn out differently.
    if (m_Key.m_iCount == 0 || key.m_iCount != m_Key.m_iCount ||
        std::memcmp(key.m_Values, m_Key.m_Values, sizeof(float) * key.m_iCount) != 0)
        return false;
    box = m_Box;
    return true;
}

void TransformedBoxMemo::Store(const Key_s& key, const VisBoundingBox_cl& box)
{
    m_Key = key;
    m_Box = box;
}
} // namespace TorvaneBase
