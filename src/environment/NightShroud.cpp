/*
 * Turns light emitters and shroud-affecting buildings into textured quads, and supplies the fade
 * and terrain rectangle that go with them. RenderNightShroud sets up the camera and projection,
 * empties one pass's image and fills it through DrawLights or DrawBuildings. ShroudPostProcess
 * works apart from the passes: once set up, each Apply reads the terrain bounds and the visual
 * time of day and keeps the results as members. Serialize can restore such a process and attach it
 * to a renderer node again.
 */
#include "environment/NightShroud.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "environment/DayManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/OrientedBoundingBox.h"
#include "players/Estate.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ShroudPostProcess, VPostProcessingBaseComponent, &g_TorvaneModule)

namespace
{
void DrawLights(ShroudImage_s& image, const Player* pLocal)
{
    image.m_szTexture = NightShroudTargets::CIRCLE_TEXTURE;
    for (const LightEmitter_s& emitter : DayManager::ms_instance.GetLightEmitters())
    {
        GameEntity* pEntity = emitter.m_pEntity.Get();
        if (!pEntity)
            continue;
        // An owner-only emitter counts just for the local player's own estate, so an entity
        // without an estate is skipped too.
        if (emitter.m_bOwnerOnly)
        {
            const Estate* pEstate = pEntity->GetEstate();
            if (!pEstate || pEstate->GetPlayer() != pLocal)
                continue;
        }
        // The axes are half the quad's side: a radius of 500 gives a 1000 by 1000 square centred
        // on the entity.
        const float fRadius = static_cast<float>(emitter.m_iRadius);
        ShroudQuad_s quad;
        quad.m_vAxisX = VisVector_cl(fRadius, 0.0f, 0.0f);
        quad.m_vAxisY = VisVector_cl(0.0f, fRadius, 0.0f);
        quad.m_fX = pEntity->GetPosition().x;
        quad.m_fY = pEntity->GetPosition().y;
        image.m_Quads.push_back(quad);
    }
}

void DrawBuildings(ShroudImage_s& image)
{
    image.m_szTexture = NightShroudTargets::SQUARE_TEXTURE;
    std::vector<GameEntity*> buildings;
    GetShroudBuildings(buildings);
    for (GameEntity* pBuilding : buildings)
    {
        const VisMatrix4x4_cl world = pBuilding->GetWorldMatrix();
        // The box is taken by value because the next step moves it into world space; a reference
        // could change the building's own footprint.
        for (Nimbral::OrientedBoundingBox box : pBuilding->GetFootprintBoxes())
        {
            box *= world;
            VisVector_cl vAxisX = box.GetBasis(0);
            VisVector_cl vAxisY = box.GetBasis(1);
            // Unit axes leave the length to the extents and the margin alone: an extent of 100
            // gives an axis of 150.
            vAxisX.Normalize();
            vAxisY.Normalize();
            ShroudQuad_s quad;
            quad.m_vAxisX = vAxisX * (NightShroudTargets::BUILDING_SCALE * box.GetExtents().x);
            quad.m_vAxisY = vAxisY * (NightShroudTargets::BUILDING_SCALE * box.GetExtents().y);
            quad.m_fX = box.GetCenter().x;
            quad.m_fY = box.GetCenter().y;
            image.m_Quads.push_back(quad);
        }
    }
}
} // namespace

// The buildings that darken the shroud around them: the "Building" group's entities passing the
// default test (in the world, not dying) whose script answers "AffectsShroud" with non-zero.
void GetShroudBuildings(std::vector<GameEntity*>& buildings)
{
    std::vector<GameEntity*> candidates;
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntities(candidates, "Building", test, GameEntityManager::ALL);
    // Removed entities are freed only after the frame, so a script that removes one while it
    // answers leaves the candidates valid.
    for (GameEntity* pEntity : candidates)
    {
        VScriptInstance* pScript = pEntity->GetScriptInstance();
        if (!pScript || !pScript->HasFunction("DoFunction"))
            continue;
        // Starts at zero, so a script that writes no answer counts as not affecting the shroud.
        int iAffects = 0;
        pScript->CallFunction("DoFunction", "*s>i", "AffectsShroud", &iAffects);
        if (iAffects != 0)
            buildings.push_back(pEntity);
    }
}

void RenderNightShroud(NightShroudTargets& targets, int iPass)
{
    // The index selects one of two images below, so anything else has to be turned away first.
    if (iPass != NightShroudTargets::PASS_LIGHTS && iPass != NightShroudTargets::PASS_BUILDINGS)
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& vMin = terrain.GetMin();
    const VVertex2f& vMax = terrain.GetMax();
    targets.m_vCamera =
        VisVector_cl((vMin.x + vMax.x) / 2.0f, (vMin.y + vMax.y) / 2.0f, NightShroudTargets::CAMERA_HEIGHT);
    const float fDepth = NightShroudTargets::FAR_DEPTH - NightShroudTargets::NEAR_DEPTH;
    // Maps the terrain's width and height onto -1..1: a width of 4000 gives 0.0005, which takes
    // the edge 2000 from the centre to 1. An empty rectangle gives 0 instead of a division by
    // zero.
    targets.m_Projection[0] = vMax.x > vMin.x ? 2.0f / (vMax.x - vMin.x) : 0.0f;
    targets.m_Projection[1] = vMax.y > vMin.y ? -2.0f / (vMax.y - vMin.y) : 0.0f;
    targets.m_Projection[2] = 1.0f / fDepth;
    // With the scale above, depth 100 maps to 0 and depth 50000 to 1.
    targets.m_Projection[3] = -NightShroudTargets::NEAR_DEPTH / fDepth;
    ShroudImage_s& image = targets.m_Images[iPass];
    // Clearing and counting come before the grid test, so a pass without a grid leaves an empty
    // image, not the previous quads.
    image.m_Quads.clear();
    ++image.m_iRenderCount;
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    if (!OccupationGrid::ms_instance.GetGrid(pLocal))
        return;
    if (iPass == NightShroudTargets::PASS_LIGHTS)
        DrawLights(image, pLocal);
    else
        DrawBuildings(image);
}

ShroudPostProcess::ShroudPostProcess(VDeferredRenderingSystem* pNode) : m_pNode(pNode)
{
    SetUp();
}

float ShroudPostProcess::GetShroudFade(float fTimeOfDay)
{
    // With the night from 0.85 to 0.15, 0.925 gives 0.5 on the way in and 0.075 gives 0.5 on the
    // way out; both sides reach 1 at midnight.
    if (fTimeOfDay > DayManager::NIGHT_START)
        return (fTimeOfDay - DayManager::NIGHT_START) / 0.15f;
    if (fTimeOfDay < DayManager::NIGHT_END)
        return 1.0f - fTimeOfDay / 0.15f;
    return 0.0f;
}

void ShroudPostProcess::SetUp()
{
    if (m_bSetUp)
        return;
    Record("SetUp", {PRIORITY}, "DeferredShadingNightShroud");
    m_bSetUp = true;
}

void ShroudPostProcess::TearDown()
{
    if (!m_bSetUp)
        return;
    Record("TearDown", {});
    m_bSetUp = false;
}

void ShroudPostProcess::Apply()
{
    if (!m_bSetUp)
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& vMin = terrain.GetMin();
    const VVertex2f& vMax = terrain.GetMax();
    m_TerrainSizeAndOffset[0] = vMax.x - vMin.x;
    m_TerrainSizeAndOffset[1] = vMax.y - vMin.y;
    m_TerrainSizeAndOffset[2] = vMin.x;
    m_TerrainSizeAndOffset[3] = vMin.y;
    m_fShroudFade = GetShroudFade(DayManager::ms_instance.GetVisualTimeOfDay());
    ++m_iApplyCount;
}

void ShroudPostProcess::Serialize(VArchive& ar)
{
    VPostProcessingBaseComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << IsActive();
        ar.WriteObject(GetOwner());
        return;
    }
    int32_t iVersion = 0;
    bool bActive = true;
    ar >> iVersion;
    if (iVersion != ARCHIVE_VERSION)
    {
        // An archive that has already failed keeps its first error.
        if (!ar.IsFailed())
            ar.Fail("unknown night shroud post-process version");
        return;
    }
    ar >> bActive;
    VDeferredRenderingSystem* pNode = ar.ReadObject<VDeferredRenderingSystem>();
    if (ar.IsFailed())
        return;
    // Set only after the failure check, so a broken record leaves the active flag as it was.
    SetActive(bActive);
    // Without a node there is nothing to draw into: the process stays detached.
    if (!pNode)
        return;
    if (!pNode->GetPostProcess<ShroudPostProcess>())
        pNode->AddComponent(this);
    m_pNode = pNode;
    SetUp();
}
} // namespace TorvaneBase
