/*
 * Saves or restores one height edit as a version and five fields, which both directions must
 * handle in the same order.
 */
#include "terrain/TerrainModification.h"

namespace TorvaneBase
{
void TerrainModification::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_iX << m_iY << m_iWidth << m_iHeight << m_fValue;
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (version < 1)
    {
        *this = TerrainModification();
        return;
    }
    ar >> m_iX >> m_iY >> m_iWidth >> m_iHeight >> m_fValue;
}
} // namespace TorvaneBase
