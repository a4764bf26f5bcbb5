/*
 * Holds what a map brings for its scenario and the scenario object that runs on it. While a world
 * loads, the scene loader hands each chunk to OnHandleCallback, which passes the matching one to
 * ReadChunk; the events, details and script text wait here until a scenario is created or read
 * from a save. StartScenario then sets it going. Listening must begin before the world loads, and
 * unloading drops the map data and stops it.
 */
#include "scenario/ScenarioManager.h"

#include "assets/DefinitionFile.h"
#include "framework/GameFramework.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/StringUtils.h"
#include "scenario/Scenario.h"
#include "vision/VArchive.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneLoader.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
ScenarioManager ScenarioManager::sm_singleton;

bool ScenarioManager::LoadDefinitions()
{
    m_CallbackIDs.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/scenario.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open the scenario definitions file '%s' (%s)!", sPath.c_str(),
                              sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("scenario");
    const tinyxml2::XMLElement* pCallbacks = pRoot ? pRoot->FirstChildElement("callbacks") : nullptr;
    // A file without callbacks is valid and leaves the map empty.
    if (!pCallbacks)
        return true;
    for (const tinyxml2::XMLElement* pCallback = pCallbacks->FirstChildElement("callback"); pCallback;
         pCallback = pCallback->NextSiblingElement("callback"))
    {
        const char* szName = pCallback->Attribute("name");
        // An id that is missing or not a number is as invalid as -1.
        int iID = -1;
        // QueryIntAttribute leaves iID untouched when it fails, so the -1 above survives.
        // GetCallbackIDFromName also returns -1 for unknown names, so no callback may own that id.
        pCallback->QueryIntAttribute("id", &iID);
        if (iID == -1)
        {
            Vision::Error.Warning(
                "WARNING: The definition of a scenario callback (%s) is invalid! Please check the "
                "scenario definitions file.",
                szName ? szName : "");
            continue;
        }
        // emplace keeps the first entry: if "OnWin" has id 3 and a later "onwin" id 7, both
        // spellings give 3.
        m_CallbackIDs.emplace(Nimbral::StringUtils::ToLower(szName), iID);
    }
    return true;
}

int32_t ScenarioManager::GetCallbackIDFromName(const char* szName) const
{
    const auto it = m_CallbackIDs.find(Nimbral::StringUtils::ToLower(szName));
    return it != m_CallbackIDs.end() ? it->second : -1;
}
Scenario* ScenarioManager::GetCurrentScenario() const
{
    // The pointer is held as the engine's base class and SetScenario takes any such object, so the
    // type is checked before the cast.
    return m_spScenario && m_spScenario->IsOfType(Scenario::GetClassTypeId())
               ? static_cast<Scenario*>(m_spScenario.GetPtr())
               : nullptr;
}

bool ScenarioManager::ReadChunk(VArchive& ar)
{
    // A count of 0 or less is no failure: no events are read, and the map details and script still
    // follow.
    int32_t version = 0, reserved = 0, count = 0;
    ar >> version >> reserved >> count;
    // An event record is at least its version, two lengths, a callback count and a flag.
    if (count > 0 && static_cast<size_t>(count) > ar.GetBytesLeft() / 17)
        ar.Fail("scenario chunk with more events than the data holds");
    std::vector<VSmartPtr<ScenarioEvent>> events;
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        // Kept even when its record breaks off, so the names it half-read are let go below
        // rather than clearing the functions they name.
        VSmartPtr<ScenarioEvent> event = new ScenarioEvent();
        // The result can be ignored because a bad record leaves the archive failed, which ends the
        // loop and is tested below.
        event->ReadRecord(ar);
        events.push_back(event);
    }
    // Read into a copy, so a damaged chunk leaves the held details as they were.
    MapDetails_s details = m_MapDetails;
    details.Serialize(ar);
    uint32_t length = 0;
    ar >> length;
    if (!ar.IsFailed() && length > ar.GetBytesLeft())
        ar.Fail("scenario script longer than the data left");
    std::string text;
    if (!ar.IsFailed())
    {
        text.resize(length);
        for (char& c : text)
        {
            uint8_t byte = 0;
            ar >> byte;
            c = static_cast<char>(byte);
        }
        text = text.substr(0, text.find('\0'));
    }
    if (ar.IsFailed())
    {
        Vision::Error.Warning(
            "ScenarioManager : The map's scenario chunk is damaged; the map has no scenario");
        // The half-read events must not clear the global functions of the events already held.
        for (VSmartPtr<ScenarioEvent>& event : events)
        {
            event->m_Conditions.clear();
            event->m_sActions.clear();
        }
        return false;
    }
    // Members change only from here on, after everything was read. Events are added to those
    // already held, while the details and script text are replaced.
    m_Events.insert(m_Events.end(), events.begin(), events.end());
    m_MapDetails = details;
    m_sScriptText = std::move(text);
    return true;
}

void ScenarioManager::ClearMapData()
{
    m_spScenario = nullptr;
    // Events are reference counted: one still held elsewhere keeps its global functions until that
    // reference goes too.
    m_Events.clear();
    m_sScriptText.clear();
}
void ScenarioManager::OnSerialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0 || ar.IsFailed())
            return;
        VSmartPtr<Scenario> scenario = ar.ReadObject<Scenario>();
        // A failed read keeps the current scenario; a good read of no object clears it.
        if (!ar.IsFailed())
            m_spScenario = scenario.GetPtr();
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(GetCurrentScenario());
    }
}

void ScenarioManager::StartScenario()
{
    Scenario* scenario = GetCurrentScenario();
    if (!scenario)
    {
        Vision::Error.Warning("ERROR: No scenario found after game was loaded.");
        return;
    }
    // The script call below could replace the current scenario; this reference keeps the object
    // alive until SetInactive has run.
    VSmartPtr<Scenario> keep(scenario);
    scenario->CallScriptFunction("GiveInitialStartingGoods");
    scenario->SetInactive(false);
}
Scenario* ScenarioManager::CreateScenario()
{
    VSmartPtr<Scenario> scenario = new Scenario();
    scenario->AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(scenario, SCRIPT_FILE, "OnConstruct|OnInit");
    // The member's reference keeps the object alive once the local one ends, so the returned plain
    // pointer stays valid until the scenario is replaced or dropped.
    m_spScenario = scenario.GetPtr();
    return scenario;
}

Scenario* ScenarioManager::CreateNewGameScenario()
{
    VSmartPtr<Scenario> scenario = new Scenario();
    // The map's functions first, so that the script's "OnConstruct" and "OnInit" may use them.
    scenario->LoadMapScript();
    scenario->AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(scenario, SCRIPT_FILE, "OnConstruct|OnInit");
    m_spScenario = scenario.GetPtr();
    // Called after the scenario has become the current one, so code reached from "OnInit" finds it
    // through GetCurrentScenario.
    if (VScriptInstance* script = scenario->GetScriptInstance(); script && script->HasFunction("OnInit"))
        script->CallFunction("OnInit", "*");
    return scenario;
}

void ScenarioManager::OnBeforeWorldLoaded()
{
    VSceneLoader::OnCustomChunkSerialization.RegisterCallback(this);
    m_bRegistered = true;
    if (GameFramework::Instance().IsReducedMode())
        CreateScenario();
}

void ScenarioManager::OnAfterGameUnloaded()
{
    // In reduced mode the scenario stays until OnBeforeWorldUnloaded clears it with the map data.
    if (!GameFramework::Instance().IsReducedMode())
        m_spScenario = nullptr;
}

void ScenarioManager::OnBeforeWorldUnloaded()
{
    ClearMapData();
    VSceneLoader::OnCustomChunkSerialization.DeregisterCallback(this);
    m_bRegistered = false;
}

void ScenarioManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The sender is compared before the cast below, which is valid only for data sent by the chunk
    // callback.
    if (!pData || pData->m_pSender != &VSceneLoader::OnCustomChunkSerialization)
        return;
    auto* chunk = static_cast<VSceneChunkDataObject_cl*>(pData);
    if (!chunk->IsLoading() || chunk->GetChunkID() != CHUNK_ID)
        return;
    VArchive ar(chunk->GetChunkData(), chunk->GetChunkSize());
    // The result needs no handling: ReadChunk gives its own warning and keeps nothing of a bad
    // chunk.
    ReadChunk(ar);
}
} // namespace TorvaneBase
