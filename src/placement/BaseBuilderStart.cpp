// BaseBuilder: what the preview builders (generic, scripted, actor) share when they start a
// placement and turn their previews.

#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "placement/BaseBuilder.h"
#include "placement/PlacementProxy.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
// Builders share this lookup, so that a missing definition gives the same warning text whichever
// tool asked. A null name skips the manager and is printed as ''.
GameEntityDefinition* BaseBuilder::FindStartDefinition(const char* szDefinition, const StartTexts_s& texts,
                                                       bool bWarn)
{
    GameEntityDefinition* pDefinition =
        szDefinition ? GameEntityManager::sm_singleton.GetDefinition(szDefinition) : nullptr;
    if (!pDefinition && bWarn)
        Vision::Error.Warning("%s : Failed to load a definition for %s'%s'", texts.m_szFunction,
                              texts.m_szDefinitionKind, szDefinition ? szDefinition : "");
    return pDefinition;
}

GameEntityDefinition* BaseBuilder::StartPreview(const char* szDefinition, VSmartPtr<GameEntityProxy>& spProxy,
                                                const StartTexts_s& texts)
{
    // State is cleared before anything can fail: a start that returns null leaves no preview, no
    // estate and no old build class behind. The build class stays empty on success too, so a
    // caller that needs one sets it afterwards.
    m_pEstate = nullptr;
    m_bCanPlace = true;
    ClearBuildTestFailureCause();
    PlacementProxy::Release(spProxy);
    m_sBuildClassName.clear();
    GameEntityProxy* pProxy = PlacementProxy::Create(nullptr, m_vPosition);
    if (!pProxy)
    {
        Vision::Error.Warning("%s : Could not create an instance of class '%s'; Aborting", texts.m_szFunction,
                              "GameEntityProxy");
        return nullptr;
    }
    // The smart pointer takes the proxy before the lookup, so the failure path can release it and
    // pProxy stays valid for SetDefinition.
    spProxy = pProxy;
    GameEntityDefinition* pDefinition = FindStartDefinition(szDefinition, texts, true);
    if (!pDefinition)
    {
        // Nothing to preview: a proxy without a definition would be placed as nothing.
        PlacementProxy::Release(spProxy);
        return nullptr;
    }
    pProxy->SetDefinition(pDefinition);
    return pDefinition;
}

void BaseBuilder::StoreRotation(const VisVector_cl& vRotation)
{
    // One subtraction, not a modulo: 450 becomes 90, 800 becomes 440, and 360 or a negative yaw
    // stays as given.
    m_vRotation = vRotation;
    if (m_vRotation.x > 360.0f)
        m_vRotation.x -= 360.0f;
}
} // namespace TorvaneBase
