/*
 * Runs one preview entity under the control of an interface script. The preview in m_spProxy
 * doubles as the on/off state: Start fills it, Stop empties it, and Update, SetRotation and Place
 * test it before use. Update writes m_vPosition and m_bCanPlace, hands over to the script, which
 * may change both through the Override methods, and only then applies them to the preview; Place
 * later relies on the verdict left there.
 */
#include "placement/ScriptedBuilder.h"

#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityProxy.h"
#include "nimbral/ScriptTools.h"
#include "placement/BuilderManager.h"
#include "placement/PlacementProxy.h"
#include "players/Player.h"
#include "players/PlayerManager.h"

namespace TorvaneBase
{
ScriptedBuilder::~ScriptedBuilder()
{
    PlacementProxy::Release(m_spProxy);
}

GameEntity* ScriptedBuilder::GetProxy() const
{
    return m_spProxy.GetPtr();
}

bool ScriptedBuilder::BuildPositionValid()
{
    return m_spProxy && TestPlacement(PlayerManager::sm_singleton.GetLocalPlayer(), m_spProxy, "GameEntity",
                                      nullptr, PLACEMENT_TEST_BUILDERS);
}

void ScriptedBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    (void)iCount;
    (void)pEstate;
    m_pDefinition =
        StartPreview(szDefinition, m_spProxy, {"TorvaneBase::ScriptedBuilder::Start", "GameEntity: "});
    if (!m_pDefinition)
        return;
    m_vRotation.x = 0.0f;
    m_sBuildClassName = szDefinition;
}

void ScriptedBuilder::SetRotation(const VisVector_cl& vRotation)
{
    // The rotation is stored even with no preview; a live one is turned from the stored
    // m_vRotation, not from the argument.
    StoreRotation(vRotation);
    if (m_spProxy)
        m_spProxy->SetOrientation(m_vRotation);
}

void ScriptedBuilder::OnMouseWheel(int iDelta)
{
    Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, "OnScriptedBuildMouseWheel", false, "i",
                                       iDelta);
}

void ScriptedBuilder::Update(const VisVector_cl& vPoint)
{
    // A builder whose start failed has no preview to move and nothing to ask about.
    if (!m_spProxy)
        return;
    m_vPosition = vPoint;
    m_pDefinition = m_spProxy->GetDefinition();
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    // A missing local player is passed as id 0 and a missing definition as an empty name.
    m_bCanPlace = BuilderManager::CheckSufficientResources(
        pLocal ? pLocal->GetID() : 0, m_pDefinition ? m_pDefinition->GetName().c_str() : "", 1.0f);
    // Tested only when the resources suffice; either refusal also keeps the update script from
    // running this frame.
    if (m_bCanPlace)
        m_bCanPlace = !TestEnemyUnitInRadius(pLocal, vPoint, GetEnemyDetectRadius(), nullptr, true);
    if (m_bCanPlace)
        Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, "OnScriptedBuildUpdate", false, "");
    // The script may have stopped the builder.
    if (!m_spProxy)
        return;
    // Read after the script, so a position or refusal it set through the Override methods shows in
    // the same frame.
    m_spProxy->SetPosition(m_vPosition);
    PlacementProxy::ShowRefused(m_spProxy, !m_bCanPlace);
}

std::vector<int64_t> ScriptedBuilder::Place(bool bNewClick)
{
    if (!m_spProxy || !m_spProxy->GetDefinition())
    {
        // Only a new click reports the failure; other calls end silently.
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return {};
    }
    m_pDefinition = m_spProxy->GetDefinition();
    if (!m_bCanPlace)
    {
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return {};
    }
    // Held by a reference: the script may stop the builder from the command call.
    VSmartPtr<GameEntityDefinition> spDefinition = m_pDefinition;
    if (bNewClick)
        Nimbral::ScriptTools::RunLuaScript(BuilderManager::SCRIPT_PATH, "OnScriptedBuildCommand", false, "b",
                                           true);
    ShowPlacedFeedback(spDefinition, this, bNewClick);
    return {};
}

void ScriptedBuilder::Stop()
{
    m_sBuildClassName.clear();
    PlacementProxy::Release(m_spProxy);
}
} // namespace TorvaneBase
