#pragma once
// The fixture the entity tests share: the library's classes known to the engine, a data folder
// of the test's own, a recorder that scripts and event listeners write into (so the order of
// script calls and events can be checked as one list), and every singleton back to empty after.

#include "entities/GameEntityManager.h"
#include "environment/DayManager.h"
#include "grid/Location.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VType.h"
#include "vision/VisionEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace EntityTest
{
inline std::vector<std::string>& Recorded()
{
    static std::vector<std::string> s_lines;
    return s_lines;
}

// Record("text") from a script appends the text.
inline int LuaRecord(lua_State* L)
{
    const char* szText = lua_tostring(L, 1);
    Recorded().push_back(szText ? szText : "?");
    return 0;
}

// Listens to an entity's events and records "event:<name>".
class EventRecorder : public VisTypedEngineObject_cl
{
public:
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        (void)iParamB;
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            Recorded().push_back("event:" + reinterpret_cast<Nimbral::Event*>(iParamA)->GetName());
    }
};

class EntityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&TorvaneBase::g_TorvaneModule);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "Record", &LuaRecord);
        Recorded().clear();
        auto& events = Nimbral::EventDefinitionManager::Instance();
        TorvaneBase::GameFramework::s_iEventOnDeInit = events.GetEventID("OnDeInit");
        TorvaneBase::GameFramework::s_iEventOnRemoveFromWorld = events.GetEventID("OnRemoveFromWorld");
    }

    void TearDown() override
    {
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        TorvaneBase::GameEntityManager::sm_singleton.FreeQuadTree();
        TorvaneBase::GameEntityManager::sm_singleton.DeInit();
        Nimbral::GUIDManager::Instance().Reset();
        Nimbral::ScriptTools::Reset();
        Nimbral::EventDefinitionManager::Instance().Reset();
        Vision::GetTypeManager().UnregisterModule(&TorvaneBase::g_TorvaneModule);
        // The frame clock and the day cycle some tests drive, as a game's end leaves them.
        Vision::Timer.Reset();
        TorvaneBase::DayManager::ms_instance.DeInit();
        // The grid a world's load sized, back to its load-time defaults as a world's unload leaves it.
        TorvaneBase::Location::ResetSize();
    }

    void Write(const std::string& sName, const std::string& sContent) { m_Dir.Write(sName, sContent); }

    TestSupport::TempDir m_Dir;
};
} // namespace EntityTest
