#include "terrain/OccupationGrid.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/OrientedBoundingBox.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
OccupationGrid OccupationGrid::ms_instance;

namespace
{
// The cell coordinate of a position along one axis: fraction of the extent times N, clamped.
int32_t AxisCell(float fValue, float fMin, float fMax, int32_t iSize)
{
    float f = (fValue - fMin) / (fMax - fMin) * static_cast<float>(iSize);
    const float fLast = static_cast<float>(iSize - 1);
    if (!(f < fLast)) // also catches NaN
        f = fLast;
    if (f < 0.0f)
        f = 0.0f;
    return static_cast<int32_t>(f);
}

// Inside the box in the horizontal plane: within the half extents along the box's first two
// axes, the height of the point ignored.
bool IsPointInBox2D(const Nimbral::OrientedBoundingBox& box, const VisVector_cl& vPoint)
{
    VisVector_cl vOffset = vPoint - box.GetCenter();
    vOffset.z = 0.0f;
    const VisVector_cl& vExtents = box.GetExtents();
    return std::fabs(vOffset.Dot(box.GetBasis(0))) <= vExtents.x &&
           std::fabs(vOffset.Dot(box.GetBasis(1))) <= vExtents.y;
}
} // namespace

void OccupationGrid::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    EstateManager::sm_instance.RegisterCallback(this);
}

void OccupationGrid::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    EstateManager::sm_instance.DeregisterCallback(this);
}

void OccupationGrid::Regenerate()
{
    SetSize(Location::DIMENSION);
    Clear();
    const PlayerManager& players = PlayerManager::sm_singleton;
    for (uint32_t i = 0; i < players.GetCount(); ++i)
    {
        const Player* pPlayer = players.GetPlayerByIndex(i);
        m_Grids[pPlayer->GetID()].assign(static_cast<size_t>(m_iSize) * static_cast<size_t>(m_iSize), 0);
    }
    // Every entity of an estate adds its share, in ascending GUID order.
    if (const EntityGroup* pGroup = GameEntityManager::sm_singleton.FindGroup("GameEntity"))
    {
        // Walked in place: adding a share writes only the grids, never the group, and the
        // group holds every member meanwhile. A copy took and gave back a reference on every
        // entity, a write to each entity where the walk only reads one field; a rebuild runs
        // on every change of an estate's owner, three times as a game unloads.
        for (const VSmartPtr<GameEntity>& spEntity : pGroup->GetMembers())
            if (spEntity->GetEstate())
                spEntity->UpdateOccupation(+1);
    }
}

std::vector<uint8_t>* OccupationGrid::FindGrid(const Player* pPlayer)
{
    if (!pPlayer)
        return nullptr;
    const auto it = m_Grids.find(pPlayer->GetID());
    // A grid made for another size (the map changed since the rebuild) is not indexed.
    if (it == m_Grids.end() || it->second.size() != static_cast<size_t>(m_iSize) * static_cast<size_t>(m_iSize))
        return nullptr;
    return &it->second;
}

const uint8_t* OccupationGrid::GetGrid(const Player* pPlayer) const
{
    std::vector<uint8_t>* pGrid = const_cast<OccupationGrid*>(this)->FindGrid(pPlayer);
    return pGrid ? pGrid->data() : nullptr;
}

int32_t OccupationGrid::GetCellIndex(const VisVector_cl& vPosition) const
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& vMin = terrain.GetMin();
    const VVertex2f& vMax = terrain.GetMax();
    // Without a terrain extent every position would divide by zero.
    if (m_iSize <= 0 || !(vMax.x > vMin.x) || !(vMax.y > vMin.y))
        return -1;
    const int32_t cx = AxisCell(vPosition.x, vMin.x, vMax.x, m_iSize);
    const int32_t cy = AxisCell(vPosition.y, vMin.y, vMax.y, m_iSize);
    return cy * m_iSize + cx;
}

void OccupationGrid::UpdatePosition(const VisVector_cl& vPosition, int iDelta, const Player* pPlayer)
{
    std::vector<uint8_t>* pGrid = FindGrid(pPlayer);
    if (!pGrid)
        return;
    const int32_t iIndex = GetCellIndex(vPosition);
    if (iIndex < 0)
        return;
    const int iCount = (*pGrid)[static_cast<size_t>(iIndex)] + iDelta;
    if (iCount < 0 || iCount > 255)
        return;
    (*pGrid)[static_cast<size_t>(iIndex)] = static_cast<uint8_t>(iCount);
}

void OccupationGrid::MovePosition(const VisVector_cl& vFrom, const VisVector_cl& vTo, const Player* pPlayer)
{
    std::vector<uint8_t>* pGrid = FindGrid(pPlayer);
    if (!pGrid)
        return;
    const int32_t iFrom = GetCellIndex(vFrom);
    if (iFrom < 0)
        return;
    const int32_t iTo = GetCellIndex(vTo);
    uint8_t& iLeft = (*pGrid)[static_cast<size_t>(iFrom)];
    if (iFrom == iTo)
    {
        // Down and up again leaves any count above 0; at 0 the step down is dropped and the
        // step up counts.
        if (iLeft == 0)
            iLeft = 1;
        return;
    }
    if (iLeft > 0)
        --iLeft;
    uint8_t& iEntered = (*pGrid)[static_cast<size_t>(iTo)];
    if (iEntered < 255)
        ++iEntered;
}

void OccupationGrid::UpdateFootprint(const Nimbral::OrientedBoundingBox& box, int8_t iDelta, const Player* pPlayer)
{
    std::vector<uint8_t>* pGrid = FindGrid(pPlayer);
    if (!pGrid)
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const float fCellSize = (terrain.GetMax().x - terrain.GetMin().x) / static_cast<float>(m_iSize);
    if (!(fCellSize > 0.0f))
        return;

    // The box's axis-aligned bounds: the centre plus or minus each axis scaled by its half extent.
    const VisVector_cl& vCenter = box.GetCenter();
    const VisVector_cl& vExtents = box.GetExtents();
    VisVector_cl vReach;
    for (int iAxis = 0; iAxis < 3; ++iAxis)
    {
        const VisVector_cl& vBasis = box.GetBasis(iAxis);
        const float fExtent = vExtents[iAxis];
        vReach.x += std::fabs(vBasis.x) * fExtent;
        vReach.y += std::fabs(vBasis.y) * fExtent;
        vReach.z += std::fabs(vBasis.z) * fExtent;
    }
    // A negative half extent makes the reach negative and turns the bounds inside out.
    const VisVector_cl vLower = vCenter - vReach;
    const VisVector_cl vUpper = vCenter + vReach;
    // Written so that NaN bounds are refused as well.
    if (!(vLower.x <= vUpper.x) || !(vLower.y <= vUpper.y) || !(vLower.z <= vUpper.z))
        return;
    const float fLargestEdge = std::max({vUpper.x - vLower.x, vUpper.y - vLower.y, vUpper.z - vLower.z});
    if (fLargestEdge > MAX_FOOTPRINT_EDGE)
        return;

    const int32_t nx = std::max<int32_t>(1, static_cast<int32_t>((vUpper.x - vLower.x) / fCellSize));
    const int32_t ny = std::max<int32_t>(1, static_cast<int32_t>((vUpper.y - vLower.y) / fCellSize));
    for (int32_t i = 1; i <= nx; ++i)
    {
        for (int32_t j = 1; j <= ny; ++j)
        {
            const VisVector_cl vSample(vLower.x + static_cast<float>(i) * fCellSize,
                                       vLower.y + static_cast<float>(j) * fCellSize, vLower.z);
            if (!IsPointInBox2D(box, vSample))
                continue;
            // As for positions: a count that would leave 0..255 is left alone rather than
            // wrapped, so a removal never turns an empty cell into a full one.
            uint8_t& iCounter = (*pGrid)[static_cast<size_t>(GetCellIndex(vSample))];
            const int iCount = iCounter + iDelta;
            if (iCount >= 0 && iCount <= 255)
                iCounter = static_cast<uint8_t>(iCount);
        }
    }
}

void OccupationGrid::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded ||
        pData->m_pSender == &Vision::Callbacks.OnAfterSceneLoaded)
    {
        Regenerate();
    }
    else if (pData->m_pSender == &EstateManager::sm_instance)
    {
        if (!Nimbral::GameManager::Instance().GetFirstStateFlag())
            Regenerate();
    }
}

int64_t OccupationGrid::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Nimbral::FrameworkCallbacks::OnGameLoaded ? GAME_LOADED_SORTING_KEY : 0;
}
} // namespace TorvaneBase
