/*
 * Runs one preview building from start to build command. Start creates the preview, Update moves
 * it to the traced point and stores the position and the verdict m_bCanPlace, and Place reads both
 * to queue a BuildAction. Rotation changes go through Update as well, so the verdict always
 * belongs to the current orientation. Stop and the destructor release the preview.
 */
#include "placement/GenericBuilder.h"

#include "assets/ModelManager.h"
#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityProxy.h"
#include "grid/Location.h"
#include "nimbral/Framework.h"
#include "placement/BuilderManager.h"
#include "placement/PlacementProxy.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"

#include <cstring>

namespace TorvaneBase
{
namespace
{
// Gives 0 when there is no local player, so the resource question can still be put.
uint32_t LocalPlayerID()
{
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    return pLocal ? pLocal->GetID() : 0;
}
} // namespace

GenericBuilder::~GenericBuilder()
{
    // Covers a builder deleted without Stop; after Stop the pointer is empty and this does
    // nothing.
    PlacementProxy::Release(m_spProxy);
}

GameEntity* GenericBuilder::GetProxy() const
{
    return m_spProxy.GetPtr();
}

void GenericBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    (void)iCount;
    (void)pEstate;
    m_pDefinition = StartPreview(szDefinition, m_spProxy, {"GenericBuilder::Start", "building "});
    if (!m_pDefinition)
        return;
    // A definition that brings no mesh shows the "PROXY" model instead, provided the model manager
    // knows it and can supply it.
    if (!m_spProxy->GetMesh())
    {
        ModelManager& models = ModelManager::Instance();
        const uint32_t iModel = models.GetDefinitionID("PROXY");
        if (iModel != 0 && models.GetModel(iModel, 0))
            m_spProxy->SetModel(iModel);
    }
    // "Market" starts turned by 180 degrees. SetRotation also runs Update, so the new preview is
    // placed and tested before the mouse moves.
    SetRotation(std::strcmp(szDefinition, "Market") == 0 ? VisVector_cl(180.0f, 0.0f, 0.0f) : VisVector_cl());
    m_sBuildClassName = szDefinition;
}

void GenericBuilder::SetRotation(const VisVector_cl& vRotation)
{
    StoreRotation(vRotation);
    if (m_spProxy)
        m_spProxy->SetOrientation(m_vRotation);
    // Turning changes the ground the preview covers, so the tests run again at the unchanged
    // position.
    Update(m_vPosition);
}

void GenericBuilder::OnMouseWheel(int iDelta)
{
    VisVector_cl vRotation = m_vRotation;
    // Three steps turn the preview by 5 * 3 = 15 degrees; a negative delta turns it back.
    vRotation.x += WHEEL_STEP_DEGREES * static_cast<float>(iDelta);
    SetRotation(vRotation);
}

void GenericBuilder::Update(const VisVector_cl& vPoint)
{
    // The cell that holds the point's footprint centre must lie on the map.
    const float fHalf = Location::SIZE / 2.0f;
    const Location cell(VisVector_cl(vPoint.x + fHalf, vPoint.y + fHalf, 0.0f));
    // Off the map nothing changes: preview, position and verdict stay those of the last point on
    // it, and Place goes on using them.
    if (!cell.IsValidMapLocation())
        return;
    m_vTracePosition = vPoint;
    m_vTracePosition.z = TerrainManager::sm_singleton.GetHeightAtPosition(vPoint);
    m_bCanPlace = true;
    m_vPosition = m_vTracePosition;
    if (!m_spProxy)
        return;
    m_pDefinition = m_spProxy->GetDefinition();
    m_spProxy->SetPosition(m_vPosition);
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    // A definition without intersection skips this test but still has to pass the resource and
    // enemy checks below.
    if (m_pDefinition && m_pDefinition->GetIntersection())
        m_bCanPlace = TestPlacement(pLocal, m_spProxy, "GameEntity", nullptr, PLACEMENT_TEST_BUILDERS);
    if (m_bCanPlace)
    {
        m_bCanPlace = BuilderManager::CheckSufficientResources(
            LocalPlayerID(), m_pDefinition ? m_pDefinition->GetName().c_str() : "", 1.0f);
        // Runs last, only for a place that is otherwise allowed and affordable; reduced mode
        // leaves it out.
        if (m_bCanPlace && !Nimbral::Framework::InReducedMode())
            m_bCanPlace = !TestEnemyUnitInRadius(pLocal, m_spProxy->GetPosition(), GetEnemyDetectRadius(),
                                                 nullptr, true);
    }
    PlacementProxy::ShowRefused(m_spProxy, !m_bCanPlace);
}

// Returns the GUIDs of the commands it queued, empty when there were none. Refusals are announced
// only for a new click, so dragging with the button held over bad ground does not repeat the
// failure call.
std::vector<int64_t> GenericBuilder::Place(bool bNewClick)
{
    std::vector<int64_t> guids;
    // A builder whose start failed has nothing to place: the click is refused.
    if (!m_spProxy || !m_spProxy->GetDefinition())
    {
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return guids;
    }
    Estate* pEstate = GetEstate(false);
    if (!pEstate)
    {
        Vision::Error.Warning(
            "GenericBuilder::Place : could not place an object because the estate to assign "
            "could not be determined.");
        return guids;
    }
    m_pDefinition = m_spProxy->GetDefinition();
    if (!m_bCanPlace)
    {
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return guids;
    }
    // The answer stored by Update may be out of date if resources were spent since, so the script
    // is asked again just before the command.
    if (!Nimbral::Framework::InReducedMode() &&
        !BuilderManager::CheckSufficientResources(LocalPlayerID(), m_pDefinition->GetName().c_str(), 1.0f))
    {
        SetBuildTestFailureCause(UNAFFORDABLE);
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return guids;
    }
    // While the button is held without a new click, only placement type 1 queues further commands.
    if (bNewClick || m_pDefinition->GetPlacementType() == 1)
    {
        const int64_t iGUID = BuildAction::GenerateGUID();
        // A negative GUID means none could be drawn: no command is queued and no feedback shown.
        if (iGUID < 0)
            return guids;
        guids.push_back(iGUID);
        ActionManager::Instance().AddAction(new BuildAction(pEstate, iGUID, m_pDefinition, m_vPosition,
                                                            m_vRotation, m_pParent, nullptr, nullptr));
    }
    ShowPlacedFeedback(m_pDefinition, this, bNewClick);
    return guids;
}

// m_pDefinition and m_bCanPlace keep their last values, so whether a build is running must be read
// from m_spProxy, as Place does.
void GenericBuilder::Stop()
{
    m_sBuildClassName.clear();
    PlacementProxy::Release(m_spProxy);
}
} // namespace TorvaneBase
