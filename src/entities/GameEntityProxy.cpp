/*
 * Runs the life of a placement preview, from set-up through moves and highlighting to taking it
 * down. BaseInit supplies the estate and the components that SetHighlighted later depends on;
 * SetDefinition then brings in script, model and attachments, and moves reach the script only once
 * it is bound. BaseInit and DeInit call HeavyEntity directly, so whatever GameEntity does in its
 * own versions does not happen here.
 */
#include "entities/GameEntityProxy.h"

#include "assets/PoseManager.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/HighlightComponent.h"
#include "entities/ScannerComponent.h"
#include "entities/ShaderAssignmentComponent.h"
#include "entities/VisionPoseDriver.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "players/Player.h"
#include "players/PlayerManager.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(GameEntityProxy, GameEntity, &g_TorvaneModule)

GameEntityProxy::GameEntityProxy()
{
    SetStatic(false);
    m_bSeesPresentedMove = true;
}

bool GameEntityProxy::BaseInit()
{
    const bool bResult = HeavyEntity::BaseInit();
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    SetEstate(pLocal ? pLocal->GetPrimaryEstate() : nullptr);
    // Both components are added only if absent, so running the set-up again makes no duplicates.
    if (!GetShaderAssignment())
        AddComponent(new ShaderAssignmentComponent());
    if (!GetHighlightComponent())
        AddComponent(new HighlightComponent(false));
    return bResult;
}

void GameEntityProxy::SetDefinition(GameEntityDefinition* pDefinition)
{
    if (pDefinition == m_pDefinition)
        return;
    // A null definition is stored, but the model, script and attachments of the previous one stay.
    m_pDefinition = pDefinition;
    if (!pDefinition)
        return;
    // The first script bound stays for good; a later definition changes the model and attachments
    // only. "OnProxyInit" runs before either of these is applied.
    if (!GetScriptInstance() && !pDefinition->GetScriptPath().empty())
    {
        Nimbral::ScriptTools::BindScriptToObject(this, pDefinition->GetScriptPath().c_str(), "");
        CallScriptFunction("OnProxyInit");
    }
    SetModel(pDefinition->GetModelID());
    ApplyDefinitionAttachments(true);
}

void GameEntityProxy::OnObject3DChanged(int iFlags)
{
    GameEntity::OnObject3DChanged(iFlags);
    if ((iFlags & VIS_OBJECT3D_POSCHANGED) && GetScriptInstance())
        CallScriptFunction("OnProxyMoved");
}

void GameEntityProxy::DeInit()
{
    RaiseEvent(GameFramework::s_iEventOnDeInit);
    if (VisionPoseDriver* pDriver = GetAnimationDriver())
        PoseManager::Instance().ReleasePoseDriver(pDriver, this);
    if (ScannerComponent* pScanner = GetScanner())
    {
        VSmartPtr<ScannerComponent> keep(pScanner);
        RemoveComponent(pScanner);
    }
    // The script hears of the end after the pose driver and scanner are gone, but before the base
    // class takes the entity down.
    CallScriptFunction("OnProxyDeInit");
    HeavyEntity::DeInit();
    delete m_pAttachments;
    // TraceCollisionPlanes tests this pointer, so it must not keep the deleted address.
    m_pAttachments = nullptr;
}

void GameEntityProxy::SetHighlighted(bool bOn, VColorRef colour, float fFadeIn, float fFadeOut)
{
    HighlightComponent* pHighlight = GetHighlightComponent();
    if (!pHighlight)
        return;
    const int iState = pHighlight->GetState();
    if (bOn && pHighlight->GetColor() == colour &&
        (iState == HighlightComponent::STATE_FADING_IN || iState == HighlightComponent::STATE_ON))
        return;
    if (iState == HighlightComponent::STATE_OFF)
        pHighlight->JoinRenderHook();
    if (!bOn)
    {
        pHighlight->SetState(HighlightComponent::STATE_FADING_OUT);
        return;
    }
    pHighlight->SetState(HighlightComponent::STATE_FADING_IN);
    pHighlight->SetExponent(2.0f);
    pHighlight->SetColor(colour);
    // Times become rates: a fade in of 0.5 gives 2.0, while 0 or less keeps the component's
    // present rate.
    pHighlight->SetFadeRates(fFadeIn > 0.0f ? 1.0f / fFadeIn : pHighlight->GetFadeInRate(),
                             fFadeOut > 0.0f ? 1.0f / fFadeOut : pHighlight->GetFadeOutRate());
}
} // namespace TorvaneBase
