#include "placement/BuilderManager.h"

#include "nimbral/ScriptTools.h"
#include "placement/BaseBuilder.h"

namespace TorvaneBase
{
BuilderManager BuilderManager::sm_singleton;
bool BuilderManager::sm_bBuilderLocked = false;

bool BuilderManager::DeductResourceCost(uint32_t iPlayerID, const char* szDefinition, float fFactor)
{
    int iPaid = 0;
    if (!Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "DeductResourceCost", false, "isf>i",
                                            static_cast<int>(iPlayerID), szDefinition ? szDefinition : "",
                                            fFactor, &iPaid))
        return false;
    return iPaid != 0;
}

void BuilderManager::SetEntityPlaceCompleted(uint32_t iPlayerID, const char* szDefinition)
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnEntityPlaced", false, "is>",
                                       static_cast<int>(iPlayerID), szDefinition ? szDefinition : "");
}

bool BuilderManager::DeInit()
{
    if (m_pCurrentBuilder)
    {
        m_eMode = MODE_NONE;
        m_pCurrentBuilder->Stop();
        m_pCurrentBuilder = nullptr;
    }
    OnBuilderChanged.TriggerCallbacks();
    return true;
}

void BuilderManager::StopBuilding()
{
    if (m_pCurrentBuilder)
    {
        m_eMode = MODE_NONE;
        m_pCurrentBuilder->Stop();
        m_pCurrentBuilder = nullptr;
    }
    OnBuilderChanged.TriggerCallbacks();
}

void BuilderManager::SetMode(int iMode)
{
    // Only the four modes exist; anything else would leave the interface script guessing.
    if (iMode < MODE_NONE || iMode > MODE_REPAIRING)
        return;
    m_eMode = static_cast<BuilderModes_e>(iMode);
}
} // namespace TorvaneBase
