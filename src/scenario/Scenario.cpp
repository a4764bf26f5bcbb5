#include "scenario/Scenario.h"

#include "environment/DayManager.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/Event.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "scenario/ScenarioDay.h"
#include "scenario/ScenarioManager.h"
#include "vision/VLeasedVector.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Scenario, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
const char* const SIG_CALL = "TorvaneBase::Scenario::CallScriptFunction";
const char* const SIG_VISIBILITY = "TorvaneBase::Scenario::UpdateObjectivesVisibility";
const char* const SIG_WIN = "bool __thiscall TorvaneBase::Scenario::CheckForWinCondition(void)";
const char* const SIG_LOSE = "bool __thiscall TorvaneBase::Scenario::CheckForLoseCondition(void)";

// Globals the map's script text cannot reach: files, processes, native libraries, and every
// way back to the unfiltered globals.
constexpr const char* BLOCKED[] = {"io",      "dofile",  "loadfile", "require", "loadstring", "load",
                                   "getfenv", "setfenv", "debug",    "module",  "package",    "newproxy"};
// Of "os", only these stay (time and date for scripts that show them).
constexpr const char* OS_KEPT[] = {"clock", "date", "difftime", "time"};

// __index of the script text's environment: upvalue 1 the globals, 2 the environment itself,
// 3 the filtered "os".
int SandboxIndex(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        const char* key = lua_tostring(L, 2);
        for (const char* blocked : BLOCKED)
            if (std::strcmp(key, blocked) == 0)
            {
                lua_pushnil(L);
                return 1;
            }
        if (std::strcmp(key, "_G") == 0)
        {
            lua_pushvalue(L, lua_upvalueindex(2));
            return 1;
        }
        if (std::strcmp(key, "os") == 0)
        {
            lua_pushvalue(L, lua_upvalueindex(3));
            return 1;
        }
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

// __newindex of the script text's environment: upvalue 1 the globals, 2 the table of the
// globals scenario texts made (weak values). New globals land in the globals, where the
// scenario script finds them; a global that a scenario text did not make is not the text's to
// replace, since the game's own scripts call their globals and would hand it their values.
int SandboxNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
        if (!lua_rawequal(L, -1, -2))
            return luaL_error(L, "the scenario script cannot replace the global '%s'",
                              lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2));
    }
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, lua_upvalueindex(2));
    return 0;
}

// The registry's table of the globals scenario texts made, created on first use.
constexpr const char* MADE_GLOBALS_KEY = "TorvaneBase.ScenarioGlobals";
void PushMadeGlobals(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, MADE_GLOBALS_KEY);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    LUA_NewWeakValuedRegistryTable(L, MADE_GLOBALS_KEY);
}

// Runs the map's scenario script text. Functions it defines land in the globals (the scenario
// script calls them by name), but the text itself, and every function it defines, sees the
// globals through a filter, and its environment's metatable is hidden from it. Precompiled
// text is refused. The run is one guarded call: its instruction budget and the memory ceiling
// stop a text that would never end. False, with the error in sError.
bool RunScenarioText(const std::string& sText, std::string& sError)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return false;
    const int top = lua_gettop(L);
    int status = VScriptResourceManager::LoadText(L, sText.data(), sText.size(), "=scenario");
    if (status != 0)
    {
        sError = std::string("it does not compile: ") + VScriptResourceManager::DescribeError(L, status);
        lua_settop(L, top);
        return false;
    }
    lua_newtable(L); // the environment
    const int env = lua_gettop(L);
    lua_newtable(L); // its metatable
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, env);
    lua_newtable(L); // the filtered os
    lua_getfield(L, LUA_GLOBALSINDEX, "os");
    if (lua_istable(L, -1))
        for (const char* kept : OS_KEPT)
        {
            lua_getfield(L, -1, kept);
            lua_setfield(L, -3, kept);
        }
    lua_pop(L, 1);
    lua_pushcclosure(L, &SandboxIndex, 3);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    PushMadeGlobals(L);
    lua_pushcclosure(L, &SandboxNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, env);
    lua_setfenv(L, -2);
    {
        VScriptResourceManager::ScopedGuardedCall guard;
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != 0)
        sError = std::string("it failed: ") + VScriptResourceManager::DescribeError(L, status);
    lua_settop(L, top);
    return status == 0;
}

// A text that failed is kept for its author in the user directory (never in the working
// folder, which may be anything), written beside and renamed over any earlier one.
std::string KeepInvalidText(const std::string& sText)
{
    const std::string& sUserDir = Nimbral::FileManager::Instance().GetUserDirectory();
    if (sUserDir.empty())
        return std::string();
    const std::filesystem::path target = std::filesystem::path(sUserDir) / Scenario::INVALID_SCENARIO_FILE;
    std::filesystem::path temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << sText;
        if (!out.flush())
            return std::string();
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec)
    {
        std::filesystem::remove(temporary, ec);
        return std::string();
    }
    return target.string();
}
} // namespace

void Scenario::EventCallback::AddEvent(ScenarioEvent* pEvent)
{
    if (std::none_of(m_Events.begin(), m_Events.end(),
                     [pEvent](const VSmartPtr<ScenarioEvent>& e) { return e.GetPtr() == pEvent; }))
        m_Events.emplace_back(pEvent);
}

void Scenario::EventCallback::EvaluateEvents(VScriptInstance* pScript)
{
    // Actions may change the lists: walk a copy.
    const std::vector<VSmartPtr<ScenarioEvent>> events = m_Events;
    for (const VSmartPtr<ScenarioEvent>& event : events)
        event->Evaluate(pScript);
}

Scenario::Scenario()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    DayManager::ms_instance.OnDayChanged.RegisterCallback(this);
}

Scenario::~Scenario()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    DayManager::ms_instance.OnDayChanged.DeregisterCallback(this);
}

VScriptInstance* Scenario::GetScriptInstance()
{
    if (VScriptInstance* script = m_pScript.Get())
        return script;
    const VScriptComponent* component = GetComponentOfType<VScriptComponent>();
    if (!component)
    {
        Vision::Error.Warning("Error trying to find the script component of the scenario object.");
        return nullptr;
    }
    m_pScript = component->GetScriptInstance();
    return m_pScript.Get();
}

bool Scenario::CallScriptFunction(const char* szFunction)
{
    VScriptInstance* script = GetScriptInstance();
    if (!script || !szFunction || !script->CallFunction(szFunction, "*"))
    {
        Vision::Error.Warning("%s: Error running the scenario function: %s", SIG_CALL,
                              szFunction ? szFunction : "<NULL>");
        return false;
    }
    return true;
}

void Scenario::ClearMadeGlobal(const char* szName)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L || !szName)
        return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, MADE_GLOBALS_KEY);
    if (lua_istable(L, top + 1))
    {
        lua_pushstring(L, szName);
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_pushstring(L, szName);
        lua_rawget(L, top + 1);
        if (!lua_isnil(L, -1) && lua_rawequal(L, -1, -2))
        {
            lua_pushstring(L, szName);
            lua_pushnil(L);
            lua_rawset(L, LUA_GLOBALSINDEX);
            lua_pushstring(L, szName);
            lua_pushnil(L);
            lua_rawset(L, top + 1);
        }
    }
    lua_settop(L, top);
}

void Scenario::RegisterEvents()
{
    m_Callbacks.clear();
    m_AllEvents.Clear();
    m_Objectives.clear();
    m_WinObjectives.clear();
    m_LoseObjectives.clear();
    m_ShownObjectives.clear();
    for (const VSmartPtr<ScenarioEvent>& event : ScenarioManager::sm_singleton.GetEvents())
    {
        for (int32_t id : event->m_CallbackIDs)
        {
            VSmartPtr<EventCallback>& callback = m_Callbacks[id];
            if (!callback)
                callback = new EventCallback();
            callback->AddEvent(event);
        }
        m_AllEvents.AddEvent(event);
        if (!event->m_bObjective)
            continue;
        m_Objectives.push_back(event);
        if (event->m_iKind == ScenarioEvent::KIND_WIN)
            m_WinObjectives.push_back(event);
        else if (event->m_iKind == ScenarioEvent::KIND_LOSE)
            m_LoseObjectives.push_back(event);
        if (event->m_bShown)
            m_ShownObjectives.push_back(event);
    }
    m_AllEvents.m_bPending = true;
}

void Scenario::LoadMapScript()
{
    const std::string& text = ScenarioManager::sm_singleton.GetScriptText();
    std::string error;
    if (!RunScenarioText(text, error))
    {
        const std::string kept = KeepInvalidText(text);
        Vision::Error.Warning("Scenario : The scenario script of the map '%s' is refused, %s%s%s",
                              Nimbral::GameManager::Instance().GetCurrentMapName().AsChar(), error.c_str(),
                              kept.empty() ? "" : "; the text is kept in ", kept.c_str());
    }
    RegisterEvents();
}

void Scenario::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The map tools run the framework reduced: the scenario is edited there, not played.
    if (GameFramework::Instance().IsReducedMode() || m_bInactive || ScenarioDay::IsPaused())
    {
        m_bSkipped = true;
        return;
    }
    if (pData && pData->m_pSender == &DayManager::ms_instance.OnDayChanged)
    {
        m_AllEvents.m_bPending = true;
        return;
    }
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        OnTick();
}

void Scenario::OnTick()
{
    VSmartPtr<Scenario> self(this);
    VScriptInstance* script = GetScriptInstance();
    // Copied before any timer runs (a script may add or drop events), and held to the end of
    // the tick.
    VLeasedVector<VSmartPtr<ScenarioEvent>> all(m_TickEvents);
    all->assign(m_AllEvents.GetEvents().begin(), m_AllEvents.GetEvents().end());
    for (const VSmartPtr<ScenarioEvent>& event : *all)
        event->UpdateTimer(script);
    const bool allPending = m_AllEvents.m_bPending;
    if (allPending || m_bSkipped)
    {
        m_AllEvents.EvaluateEvents(script);
        m_AllEvents.m_bPending = false;
        m_bSkipped = false;
    }
    for (auto& [id, callback] : m_Callbacks)
    {
        if (!callback->m_bPending)
            continue;
        if (!allPending)
            callback->EvaluateEvents(script);
        callback->m_bPending = false;
    }
    UpdateObjectivesVisibility();
    if (CheckForWinCondition())
    {
        CallScriptFunction("WinGame");
        m_bInactive = true;
    }
    else if (CheckForLoseCondition())
    {
        CallScriptFunction("LoseGame");
        m_bInactive = true;
    }
}

void Scenario::UpdateObjectivesVisibility()
{
    for (const VSmartPtr<ScenarioEvent>& event : m_ShownObjectives)
    {
        const bool visible =
            event->m_bObjective && event->m_bShown && event->m_bActive && event->CheckDayCondition();
        if (visible == event->m_bVisible)
            continue;
        event->m_bVisible = visible;
        VScriptInstance* script = GetScriptInstance();
        if (!script ||
            !script->CallFunction("Scenario.OnObjectiveVisibilityChanged", "*i", event->m_iObjectiveID))
            Vision::Error.Warning(
                "%s: Error running the scenario function: Scenario.OnObjectiveVisibilityChanged",
                SIG_VISIBILITY);
    }
}

bool Scenario::CheckForWinCondition()
{
    GameFramework::CheckSimulationTick(SIG_WIN);
    if (m_WinObjectives.empty())
        return false;
    for (const VSmartPtr<ScenarioEvent>& event : m_WinObjectives)
        if (event->m_fProgress < 1.0f)
            return false;
    VScriptInstance* script = GetScriptInstance();
    for (const VSmartPtr<ScenarioEvent>& event : m_WinObjectives)
        if (event->GetProgress(script) < 1.0f)
            return false;
    return true;
}

bool Scenario::CheckForLoseCondition()
{
    GameFramework::CheckSimulationTick(SIG_LOSE);
    GetScriptInstance();
    return std::any_of(m_LoseObjectives.begin(), m_LoseObjectives.end(),
                       [](const VSmartPtr<ScenarioEvent>& e) { return e->m_fProgress == 1.0f; });
}

ScenarioEvent* Scenario::FindObjective(int32_t iID) const
{
    for (const VSmartPtr<ScenarioEvent>& event : m_Objectives)
        if (event->m_iObjectiveID == iID)
            return event;
    return nullptr;
}

float Scenario::GetObjectiveProgress(int32_t iID, bool bRecompute, float* pCurrent, float* pTarget)
{
    ScenarioEvent* event = FindObjective(iID);
    if (!event)
        return 0.0f;
    const float progress = bRecompute ? event->GetProgress(GetScriptInstance()) : event->m_fProgress;
    if (!event->m_Conditions.empty())
    {
        if (pCurrent)
            *pCurrent = event->m_Conditions.front().m_fCurrent;
        if (pTarget)
            *pTarget = event->m_Conditions.front().m_fTarget;
    }
    return progress;
}

void Scenario::SetObjectiveActive(int32_t iID, bool bActive)
{
    ScenarioEvent* event = FindObjective(iID);
    if (!event || event->m_bActive == bActive)
        return;
    event->m_bActive = bActive;
    if (bActive)
        m_AllEvents.m_bPending = true;
}

bool Scenario::IsObjectiveActive(int32_t iID) const
{
    const ScenarioEvent* event = FindObjective(iID);
    return event && event->m_bActive;
}

bool Scenario::IsObjectiveCurrentlyVisibleInHUD(int32_t iID) const
{
    const ScenarioEvent* event = FindObjective(iID);
    return event && event->m_bVisible;
}

bool Scenario::IsObjectiveShownWithRatioComponents(int32_t iID) const
{
    const ScenarioEvent* event = FindObjective(iID);
    return event && event->m_bRatioDisplay;
}

bool Scenario::IsObjectiveShownAsCountdown(int32_t iID) const
{
    const ScenarioEvent* event = FindObjective(iID);
    return event && event->m_bCountdownDisplay;
}

void Scenario::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == EVENT_MESSAGE && iParamA)
    {
        auto* object = reinterpret_cast<VisTypedEngineObject_cl*>(iParamA);
        if (object->IsOfType(Nimbral::Event::GetClassTypeId()))
        {
            const int32_t id = ScenarioManager::sm_singleton.GetCallbackIDFromName(
                static_cast<Nimbral::Event*>(object)->GetName().AsChar());
            if (auto it = m_Callbacks.find(id); id != -1 && it != m_Callbacks.end())
                it->second->m_bPending = true;
        }
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void Scenario::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        LoadMapScript();
        VisTypedEngineObject_cl::Serialize(ar);
        int32_t version = 0;
        ar >> version;
        // A state record is at least its version.
        const uint32_t count = ar.ReadCount(4);
        const std::vector<VSmartPtr<ScenarioEvent>>& events = ScenarioManager::sm_singleton.GetEvents();
        const bool bSameEvents = count != 0 && count == events.size();
        if (bSameEvents)
            for (const VSmartPtr<ScenarioEvent>& event : events)
                event->SerializeState(ar);
        else
            for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
            {
                ScenarioEvent dropped;
                dropped.SerializeState(ar);
            }
        if (version >= 2)
            SerializeSchedule(ar, bSameEvents);
        m_bInactive = true;
    }
    else
    {
        VisTypedEngineObject_cl::Serialize(ar);
        const std::vector<VSmartPtr<ScenarioEvent>>& events = ScenarioManager::sm_singleton.GetEvents();
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(events.size()));
        for (const VSmartPtr<ScenarioEvent>& event : events)
            event->SerializeState(ar);
        SerializeSchedule(ar, true);
    }
}

void Scenario::SerializeSchedule(VArchive& ar, bool bKeep)
{
    // Which events the next tick evaluates. Filing the events marks them all pending, which
    // the straight run does only on a new day: without these flags a loaded game evaluated
    // everything on its first tick and its events' last evaluated ticks parted from the
    // straight run's.
    if (ar.IsSaving())
    {
        ar << m_AllEvents.m_bPending << m_bSkipped;
        ar.WriteCount(static_cast<uint32_t>(m_Callbacks.size()));
        for (const auto& [id, callback] : m_Callbacks)
            ar << id << callback->m_bPending;
        return;
    }
    bool bAllPending = false;
    bool bSkipped = false;
    ar >> bAllPending >> bSkipped;
    // A callback entry is its id and flag.
    const uint32_t iCallbacks = ar.ReadCount(5);
    std::vector<std::pair<int32_t, bool>> pending;
    for (uint32_t i = 0; i < iCallbacks && !ar.IsFailed(); ++i)
    {
        int32_t iID = 0;
        bool bPending = false;
        ar >> iID >> bPending;
        pending.emplace_back(iID, bPending);
    }
    // Flags of another map's events (the state was dropped) leave the events as filed.
    if (ar.IsFailed() || !bKeep)
        return;
    m_AllEvents.m_bPending = bAllPending;
    m_bSkipped = bSkipped;
    for (const auto& [iID, bPending] : pending)
        if (auto it = m_Callbacks.find(iID); it != m_Callbacks.end())
            it->second->m_bPending = bPending;
}

void Scenario::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    if (VScriptInstance* script = GetScriptInstance(); script && script->HasFunction("OnInit"))
        script->CallFunction("OnInit", "*");
}
} // namespace TorvaneBase
