#pragma once
// The data of the framework's terrain-changed callback: which terrain sector changed (null
// for the whole terrain) and how (CHANGE_HEIGHTS: its height samples).

#include "vision/VisCallback.h"

#include <cstdint>

class VTerrainSector;

namespace Nimbral
{
class TerrainModifiedDataObject : public IVisCallbackDataObject_cl
{
public:
    static constexpr int32_t CHANGE_HEIGHTS = 1;

    TerrainModifiedDataObject(VisCallback_cl* pSender, VTerrainSector* pSector, int32_t iChange)
        : IVisCallbackDataObject_cl(pSender), m_pSector(pSector), m_iChange(iChange)
    {
    }
    VTerrainSector* m_pSector;
    int32_t m_iChange;
};
} // namespace Nimbral
