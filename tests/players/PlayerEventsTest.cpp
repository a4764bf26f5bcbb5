// The events players raise and what goes with them: "OnLocalPlayerChanged" with the camera
// hand-over and the visibility refresh, and "OnLordDied" for the running scenario.
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamManager.h"
#include "scenario/ScenarioManager.h"

#include "TestSupport.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptComponent.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// Estates and the test's scenario count the events their scripts hear.
const char* COUNTING_SCRIPT = R"(
heard = 0
function OnEvent(self, event) heard = heard + 1 return 1 end
function Heard() return heard end
)";

int Heard(VisTypedEngineObject_cl* pObject)
{
    int heard = -1;
    pObject->GetComponentOfType<VScriptComponent>()->GetScriptInstance()->CallFunction("Heard", ">i", &heard);
    return heard;
}

// What the scenario will be to these events: a scripted object whose event-handler component
// hands each event to its script's "OnEvent".
class ScriptedScenario : public VisTypedEngineObject_cl
{
public:
    ScriptedScenario()
    {
        AddComponent(new Nimbral::EventHandlerComponent());
        Nimbral::ScriptTools::BindScriptToObject(this, "scripts/scenario.lua", "");
    }
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
        {
            int handled = 0;
            GetComponentOfType<VScriptComponent>()->GetScriptInstance()->CallFunction(
                "OnEvent", "*o>i", reinterpret_cast<VisTypedEngineObject_cl*>(iParamA), &handled);
        }
        VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
    }
};

// A unit as far as the local player's view goes: it counts its visibility updates.
class Unit : public GameEntity
{
public:
    void UpdateVisibility() override { ++m_iUpdates; }
    int m_iUpdates = 0;
};

class PlayerEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Data.Write("scripts/estate/estate.lua", COUNTING_SCRIPT);
        m_Data.Write("scripts/scenario.lua", COUNTING_SCRIPT);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        m_Players.Init();
        m_iLocalPlayerChanged =
            Nimbral::EventDefinitionManager::Instance().GetEventID("OnLocalPlayerChanged");
        m_iLordDied = Nimbral::EventDefinitionManager::Instance().GetEventID("OnLordDied");
    }
    void TearDown() override
    {
        ScenarioManager::sm_singleton.SetScenario(nullptr);
        m_Framework.GetEventHandler().Clear();
        m_Framework.SetMainCamera(nullptr);
        m_Framework.SetReducedMode(false);
        EstateManager::sm_instance.Reset();
        m_Players.Reset();
        GameEntityManager::sm_singleton.DeInit(); // the entities' groups
        TeamManager::sm_singleton.DestroyAllTeams();
        Nimbral::ScriptTools::Reset();
        Nimbral::EventDefinitionManager::Instance().Reset();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }

    // An estate whose script listens on the framework for the event, as scripts do.
    Estate* ListeningEstate(int iEventID)
    {
        Estate* estate = EstateManager::sm_instance.CreateEstate();
        m_Framework.GetEventHandler().AddEventListener(
            estate->GetComponentOfType<Nimbral::EventHandlerComponent>(), iEventID);
        return estate;
    }

    TestSupport::TempDir m_Data;
    PlayerManager& m_Players = PlayerManager::sm_singleton;
    GameFramework& m_Framework = GameFramework::Instance();
    int m_iLocalPlayerChanged = -1;
    int m_iLordDied = -1;
};
} // namespace

TEST_F(PlayerEventsTest, ANewLocalPlayerIsAnnouncedOnceAndEveryUnitLooksAgain)
{
    Estate* listener = ListeningEstate(m_iLocalPlayerChanged);
    Estate* deaf = EstateManager::sm_instance.CreateEstate();
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    VSmartPtr<Unit> unit = new Unit();
    VSmartPtr<Unit> other = new Unit();
    {
        Nimbral::ScopedSimulationTick tick;
        unit->AddToWorld(listener);
        other->AddToWorld(deaf);
    }

    struct Step
    {
        Player* m_pPlayer;
        int m_iHeard;   // by the listening estate's script, so far
        int m_iUpdates; // of each unit, so far
    };
    const Step steps[] = {{a, 1, 1}, {a, 1, 1}, {b, 2, 2}, {nullptr, 3, 3}, {nullptr, 3, 3}};
    for (const Step& step : steps)
    {
        m_Players.SetLocalPlayer(step.m_pPlayer);
        EXPECT_EQ(step.m_pPlayer, m_Players.GetLocalPlayer());
        EXPECT_EQ(step.m_iHeard, Heard(listener));
        EXPECT_EQ(step.m_iUpdates, unit->m_iUpdates);
        EXPECT_EQ(step.m_iUpdates, other->m_iUpdates);
    }
    EXPECT_EQ(0, Heard(deaf));
}

// The new local player's camera takes the main camera's view and becomes the main camera;
// in reduced mode, or without a main camera, the cameras stay as they are.
TEST_F(PlayerEventsTest, TheNewLocalPlayersCameraTakesOverTheView)
{
    struct Case
    {
        const char* m_szName;
        bool m_bReduced;
        bool m_bMainCamera;
        bool m_bTakesOver;
    };
    const Case cases[] = {
        {"normal play", false, true, true},
        {"reduced mode", true, true, false},
        {"no main camera", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_Players.Reset();
        m_Framework.SetReducedMode(c.m_bReduced);
        VSmartPtr<Nimbral::Camera> main = new Nimbral::Camera();
        VSmartPtr<Nimbral::ScrollingCamController> view = new Nimbral::ScrollingCamController();
        view->SetPosition(VisVector_cl(1000, 2000, 300));
        view->SetOrientation(45.0f, 60.0f);
        view->SetZoomDistance(5000.0f);
        main->SetController(view);
        main->SetPosition(VisVector_cl(900, 1900, 1200));
        m_Framework.SetMainCamera(c.m_bMainCamera ? main.GetPtr() : nullptr);

        Player* player = m_Players.CreatePlayer("A", VColorRef());
        m_Players.SetLocalPlayer(player);
        Nimbral::ScrollingCamController* own = player->GetCameraController();
        EXPECT_EQ(player, m_Players.GetLocalPlayer());
        if (c.m_bTakesOver)
        {
            EXPECT_EQ(player->GetCamera(), m_Framework.GetMainCamera());
            EXPECT_EQ(VisVector_cl(900, 1900, 1200), player->GetCamera()->GetPosition());
            EXPECT_EQ(VisVector_cl(1000, 2000, 300), own->GetPosition());
            EXPECT_EQ(45.0f, own->GetYaw());
            EXPECT_EQ(60.0f, own->GetPitch());
            EXPECT_EQ(5000.0f, own->GetZoomDistance());
        }
        else
        {
            EXPECT_EQ(c.m_bMainCamera ? main.GetPtr() : nullptr, m_Framework.GetMainCamera());
            EXPECT_EQ(VisVector_cl(), own->GetPosition());
        }
        m_Framework.SetMainCamera(nullptr);
    }
}

// The scenario hears "OnLordDied" once per elimination, and so does a script listening on the
// framework; without a scenario the event is not raised at all.
TEST_F(PlayerEventsTest, AnEliminatedLordIsAnnouncedToTheScenario)
{
    Estate* listener = ListeningEstate(m_iLordDied);
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    Nimbral::ScopedSimulationTick tick;

    a->Eliminate();
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(0, Heard(listener));

    VSmartPtr<ScriptedScenario> scenario = new ScriptedScenario();
    ScenarioManager::sm_singleton.SetScenario(scenario);
    b->Eliminate();
    EXPECT_TRUE(b->IsDead());
    EXPECT_EQ(1, Heard(scenario));
    EXPECT_EQ(1, Heard(listener));
    // The scenario listened only while the event went round.
    EXPECT_EQ(1, m_Framework.GetEventHandler().GetListenerCount(m_iLordDied));

    a->Eliminate();
    EXPECT_EQ(2, Heard(scenario));
    EXPECT_EQ(2, Heard(listener));
}
