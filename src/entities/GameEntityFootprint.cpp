// GameEntity: what it marks on the ground: its share of the occupation grid (by position or
// by footprint boxes) and the terrain detail textures its definition's footprints name.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "players/Estate.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
// Adds iDelta to the grid at the entity's present place. To take a mark back, the negated delta
// must meet the same transform, boxes and player as the call that set it.
void GameEntity::UpdateOccupation(int iDelta)
{
    if (!m_bAttackable)
        return;
    const Player* pPlayer = m_pEstate ? m_pEstate->GetPlayer() : nullptr;
    OccupationGrid& grid = OccupationGrid::ms_instance;
    if (m_bUseBoundingBoxForShroud)
    {
        const VisMatrix4x4_cl matrix = GetLockstepMatrix();
        // Footprint updates take 8 bits, so a delta must lie within -128 to 127; UpdatePosition
        // gets the full int.
        const int8_t iDelta8 = static_cast<int8_t>(iDelta);
        VisBoundingBox_cl meshBox;
        const std::vector<Nimbral::OrientedBoundingBox>& footprints = GetFootprintBoxes();
        // Covers entities whose holder has no boxes; without a mesh box either, nothing is marked.
        if (footprints.empty() && GetMeshBoundingBox(meshBox))
        {
            Nimbral::OrientedBoundingBox box(meshBox);
            box *= matrix;
            grid.UpdateFootprint(box, iDelta8, pPlayer);
        }
        // Iterates by copy: multiplying the stored box would shift it again on every update.
        for (Nimbral::OrientedBoundingBox box : footprints)
        {
            box *= matrix;
            grid.UpdateFootprint(box, iDelta8, pPlayer);
        }
        return;
    }
    const Nimbral::LockstepTransformComponent* pLockstep = m_spLockstep.GetPtr();
    grid.UpdatePosition(pLockstep && pLockstep->IsEnabled() ? pLockstep->GetPosition() : GetPosition(),
                        iDelta, pPlayer);
}

// Removes the earlier textures first, so calling it again replaces them, and without a definition
// it only removes.
void GameEntity::PlaceDetailTextures()
{
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (uint32_t iID : m_DetailTextures)
        terrain.RemoveDetailTexture(iID);
    m_DetailTextures.clear();
    if (!m_pDefinition)
        return;
    const std::vector<GameEntityDefinition::BoxInfo>& infos = m_pDefinition->GetFootprints();
    const VisMatrix4x4_cl& matrix = GetRotationMatrix();
    VisMatrix3x3_cl rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.At(r, c) = matrix.At(r, c);
    const std::vector<Nimbral::OrientedBoundingBox>& boxes = GetFootprintBoxes();
    // Pairs records and boxes by index. The second bound covers a missing holder, which yields no
    // boxes.
    for (size_t i = 0; i < infos.size() && i < boxes.size(); ++i)
    {
        const GameEntityDefinition::BoxInfo& info = infos[i];
        if (info.m_sShapeTexture.empty() || info.m_sColourTexture.empty())
            continue;
        const uint32_t iID =
            terrain.PlaceDetailTexture(Vision::TextureManager.Load2DTexture(info.m_sShapeTexture.c_str()),
                                       Vision::TextureManager.Load2DTexture(info.m_sColourTexture.c_str()),
                                       Vision::TextureManager.Load2DTexture(info.m_sSecondTexture.c_str()),
                                       boxes[i], GetPosition(), GetScaling(), rotation);
        // Only non-zero IDs are kept, for removal on the next call.
        if (iID != 0)
            m_DetailTextures.push_back(iID);
    }
}
} // namespace TorvaneBase
