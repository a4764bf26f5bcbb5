#include "actors/Actor.h"

#include "actors/ActorState.h"
#include "actors/ChoreStack.h"
#include "actors/ScriptChore.h"
#include "entities/GameEntityDefinition.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Actor, GameEntity, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_ON_INTERRUPTED =
    "void __thiscall TorvaneBase::Actor::OnInterrupted(bool,class TorvaneBase::ActorState *)";
// The message part of a log line is formatted into a buffer of this many characters.
constexpr size_t LOG_BUFFER_SIZE = 4096;
} // namespace

Actor::Actor() = default;

Actor::~Actor() = default;

bool Actor::BaseInit()
{
    const bool result = GameEntity::BaseInit();
    if (!m_pChoreStack)
        m_pChoreStack = std::make_unique<ChoreStack>(this);
    return result;
}

void Actor::DeInit()
{
    if (m_pChoreStack)
    {
        m_pChoreStack->SetAllowNewChores(true);
        m_pChoreStack->Clear();
        m_pChoreStack.reset();
    }
    GameEntity::DeInit();
}

VString Actor::ResolveChoreName(int iChoreID)
{
    VScriptInstance* script = GetScriptInstance();
    if (!script)
        return VString::Printf("%d", iChoreID);
    std::string name;
    script->CallFunction("Actor.ResolveChoreName", "*i>s", iChoreID, &name);
    return VString::Printf("%s", name.c_str());
}

void Actor::Log(const char* szLevel, const char* szFormat, ...)
{
    char message[LOG_BUFFER_SIZE];
    message[0] = '\0';
    if (szFormat)
    {
        va_list args;
        va_start(args, szFormat);
        std::vsnprintf(message, sizeof(message), szFormat, args);
        va_end(args);
    }
    std::string line = std::string("[ACTOR ") + (szLevel ? szLevel : "") + "] (" +
                       std::to_string(Nimbral::SimulationManager::Instance().GetCurrentTick()) + ")(";
    if (GameEntityDefinition* definition = GetDefinition())
        line += definition->GetName() + " ";
    line += "UID:" + std::to_string(GetUniqueID()) + ") ";
    Chore* top = m_pChoreStack ? m_pChoreStack->GetTop() : nullptr;
    if (top && top->IsOfType(ScriptChore::GetClassTypeId()))
    {
        const auto* chore = static_cast<const ScriptChore*>(top);
        line += std::string(ResolveChoreName(chore->GetChoreID()).AsChar()) + "[" +
                std::to_string(static_cast<uint32_t>(chore->GetChoreID())) + ":" +
                std::to_string(chore->GetPhase()) + "] ";
    }
    line += ": ";
    line += message;
    Vision::Error.SystemMessage("%s", line.c_str());
}

int16_t Actor::AddGait(int32_t iAnimationID, float fSpeed, bool bFirstRequest, bool bReversed, int16_t iIndex)
{
    Gait_s* gait = nullptr;
    if (iIndex < 0)
    {
        m_Gaits.push_back(Gait_s{static_cast<uint16_t>(m_Gaits.size())});
        gait = &m_Gaits.back();
    }
    else if (static_cast<size_t>(iIndex) < m_Gaits.size())
        gait = &m_Gaits[static_cast<size_t>(iIndex)];
    else
    {
        Log("WARNING", "Invalid gait id: %d", iIndex);
        return -1;
    }
    gait->m_fSpeed = fSpeed;
    gait->m_iAnimationID = iAnimationID;
    gait->m_bFirstRequest = bFirstRequest;
    gait->m_bReversed = bReversed;
    return static_cast<int16_t>(gait->m_iID);
}

void Actor::SetGait(uint16_t iID, bool bPlay)
{
    (void)bPlay;
    if (iID >= m_Gaits.size())
    {
        Log("WARNING", "Invalid gait id: %d", iID);
        return;
    }
    m_iGait = iID;
}

void Actor::OnInterrupted(bool bStoring, ActorState* pState)
{
    GameFramework::CheckSimulationTick(SIG_ON_INTERRUPTED);
    if (!pState)
        return;
    if (bStoring)
    {
        pState->SetGait(m_iGait);
        pState->SetWasPlayingGait(false);
    }
    else
        SetGait(pState->GetGait(), false);
    if (VScriptInstance* script = GetScriptInstance())
        script->CallFunction("Actor.OnInterrupted", "*ob", static_cast<VisTypedEngineObject_cl*>(pState),
                             bStoring);
}
} // namespace TorvaneBase
