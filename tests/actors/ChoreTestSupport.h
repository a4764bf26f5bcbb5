#pragma once
// The chore tests' fixture: the entity fixture with two unit definitions (one scripted, one
// without a script), a unit made from the scripted one inside a simulation tick, and chores of
// the tests' own that return what they are told and count their runs.

#include "../entities/EntityTestSupport.h"

#include "actors/Actor.h"
#include "actors/Chore.h"
#include "actors/ChoreStack.h"
#include "entities/GameEntityManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptInstance.h"

#include <string>
#include <vector>

namespace ChoreTest
{
// The unit script: "DoChore" records each call and returns the result set for the chore id
// (0 unless set); chore names and interruptions are recorded too.
inline const char* const UNIT_SCRIPT = R"(
results = {}
names = { [3] = "Patrol" }
function SetResult(id, result) results[id] = result end
function DoChore(self, chore, id, phase)
  Record("DoChore " .. id .. " " .. phase)
  if phase == 999 then return 0 end
  return results[id] or 0
end
Actor = {}
function Actor.ResolveChoreName(self, id) return names[id] end
function Actor.OnInterrupted(self, state, storing) Record("OnInterrupted " .. tostring(storing)) end
)";

inline const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Spearman"><scripting path="scripts/unit.lua"/></unit>
  <unit name="Mute"/>
  <unit name="Idle"><scripting path="scripts/idle.lua"/></unit>
</definitions>)";

// A chore of the tests: returns m_iReturn from every run and counts the runs.
class TestChore : public TorvaneBase::Chore
{
public:
    explicit TestChore(int iReturn = RESULT_RUNNING) : m_iReturn(iReturn) {}
    int Run() override
    {
        ++m_iRuns;
        SetResult(m_iReturn);
        return m_iReturn;
    }
    int m_iReturn;
    int m_iRuns = 0;
};

class ChoreFixture : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/unit.lua", UNIT_SCRIPT);
        Write("scripts/idle.lua", "function OnCreate(self) end\n");
        Write("definitions/units.xml", DEFINITIONS);
        TorvaneBase::GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        SetTick(1000);
        m_pActor = MakeActor("Spearman");
        Recorded().clear();
    }

    TorvaneBase::Actor* MakeActor(const char* szDefinition)
    {
        auto* actor = static_cast<TorvaneBase::Actor*>(TorvaneBase::GameEntityManager::sm_singleton.Create(
            szDefinition, VisVector_cl(100, 100, 0), VisVector_cl()));
        // The stack tests build their own stacks: the unit's bottom script chore goes.
        if (actor && actor->GetChoreStack())
            actor->GetChoreStack()->Clear();
        return actor;
    }

    static std::vector<std::string>& Recorded() { return EntityTest::Recorded(); }
    static void SetTick(uint32_t iTick) { Nimbral::SimulationManager::Instance().SetCurrentTick(iTick); }
    static uint32_t Tick() { return Nimbral::SimulationManager::Instance().GetCurrentTick(); }
    void SetScriptResult(int iChoreID, int iResult)
    {
        m_pActor->GetScriptInstance()->CallFunction("SetResult", "ii", iChoreID, iResult);
    }
    TorvaneBase::ChoreStack& Stack() { return *m_pActor->GetChoreStack(); }
    // The stack bottom first, as the tests' names of its chores.
    std::vector<const TorvaneBase::Chore*> Chores()
    {
        std::vector<const TorvaneBase::Chore*> chores;
        for (uint32_t i = 0; i < Stack().GetCount(); ++i)
            chores.push_back(Stack().GetChore(i));
        return chores;
    }

    Nimbral::ScopedSimulationTick m_Tick;
    TorvaneBase::Actor* m_pActor = nullptr;
};
} // namespace ChoreTest
