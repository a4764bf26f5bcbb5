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
#include "vision/VisionEngine.h"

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
        Vision::Editor.SetInEditor(false, 0);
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

// The new local player's camera takes the main camera's view and becomes the main camera; in
// the framework's tool mode (though not in the engine's editor alone), or without a main camera,
// the cameras stay as they are. The view is the one shown, taken at once: the player's shown
// offset, yaw, pitch and zoom equal the main camera's on the same frame, the pitch within the
// player's limits (5 to 88), whatever the main controller was still easing towards. A free-look
// main camera hands over its place and direction and leaves the player's zoom.
TEST_F(PlayerEventsTest, TheNewLocalPlayersCameraTakesOverTheViewAsShown)
{
    struct Case
    {
        const char* m_szName;
        bool m_bReduced;
        bool m_bEditor;
        bool m_bMainCamera;
        bool m_bMainController;
        bool m_bFreelook;
        float m_fPitch;
        bool m_bTakesOver;
        float m_fTakenPitch;
    };
    const Case cases[] = {
        {"normal play", false, false, true, true, false, 60.0f, true, 60.0f},
        {"in the engine's editor", false, true, true, true, false, 60.0f, true, 60.0f},
        {"pitch beyond the player's limit", false, false, true, true, false, 95.0f, true, 88.0f},
        {"free-look main camera", false, false, true, true, true, 2.0f, true, 5.0f},
        {"tool mode", true, false, true, true, false, 60.0f, false, 0.0f},
        {"no main camera", false, false, false, true, false, 60.0f, false, 0.0f},
        // Without a view to take, the player's camera still becomes the main camera.
        {"a main camera without a controller", false, false, true, false, false, 60.0f, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_Players.Reset();
        m_Framework.SetReducedMode(c.m_bReduced);
        Vision::Editor.SetInEditor(c.m_bEditor, 0);
        VSmartPtr<Nimbral::Camera> main = new Nimbral::Camera();
        VSmartPtr<Nimbral::ScrollingCamController> view = new Nimbral::ScrollingCamController();
        view->SetOffset(VisVector_cl(1000, 2000, 300), true);
        view->SetYaw(45.0f, true);
        view->SetPitch(c.m_fPitch, true);
        view->SetZoom(5000.0f, true);
        // Where the main view was still easing to: not what is shown.
        view->SetOffset(VisVector_cl(7000, 7000, 0), false);
        view->SetYaw(135.0f, false);
        view->SetZoom(9000.0f, false);
        VSmartPtr<Nimbral::FreelookCamController> freelook = new Nimbral::FreelookCamController();
        freelook->SetPosition(VisVector_cl(1000, 2000, 300));
        freelook->SetOrientation(45.0f, c.m_fPitch);
        if (!c.m_bMainController)
            main->SetController(nullptr);
        else if (c.m_bFreelook)
            main->SetController(freelook);
        else
            main->SetController(view);
        main->SetPosition(VisVector_cl(900, 1900, 1200));
        m_Framework.SetMainCamera(c.m_bMainCamera ? main.GetPtr() : nullptr);

        Player* player = m_Players.CreatePlayer("A", VColorRef());
        Nimbral::ScrollingCamController* own = player->GetCameraController();
        const float fOwnZoom = own->GetZoomDistance();
        const float fOwnShownZoom = own->GetCurrentZoom();
        m_Players.SetLocalPlayer(player);
        EXPECT_EQ(player, m_Players.GetLocalPlayer());
        if (c.m_bTakesOver)
        {
            EXPECT_EQ(player->GetCamera(), m_Framework.GetMainCamera());
            EXPECT_EQ(VisVector_cl(900, 1900, 1200), player->GetCamera()->GetPosition());
            for (const VisVector_cl& offset : {own->GetOffset(), own->GetCurrentOffset()})
                EXPECT_EQ(VisVector_cl(1000, 2000, 300), offset);
            for (float fYaw : {own->GetYaw(), own->GetCurrentYaw()})
                EXPECT_EQ(45.0f, fYaw);
            for (float fPitch : {own->GetPitch(), own->GetCurrentPitch()})
                EXPECT_EQ(c.m_fTakenPitch, fPitch);
            EXPECT_EQ(c.m_bFreelook ? fOwnZoom : 5000.0f, own->GetZoomDistance());
            EXPECT_EQ(c.m_bFreelook ? fOwnShownZoom : 5000.0f, own->GetCurrentZoom());
        }
        else
        {
            Nimbral::Camera* expected = c.m_bMainCamera ? main.GetPtr() : nullptr;
            if (c.m_bMainCamera && !c.m_bMainController)
                expected = player->GetCamera();
            EXPECT_EQ(expected, m_Framework.GetMainCamera());
            EXPECT_EQ(VisVector_cl(), own->GetCurrentOffset());
            EXPECT_EQ(-90.0f, own->GetYaw());
            EXPECT_EQ(VisVector_cl(), player->GetCamera()->GetPosition());
        }
        m_Framework.SetMainCamera(nullptr);
    }
    Vision::Editor.SetInEditor(false, 0);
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
