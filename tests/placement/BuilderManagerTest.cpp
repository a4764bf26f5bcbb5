// The builder manager: the routing of definitions to builders, the mode calls, the per-frame
// mouse step (trace, wheel, held and pressed buttons, the input lock), the render hook's
// colours, the reset callback and the interface script's calls, recorded in order.

#include "PlacementTestSupport.h"

#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/InputManager.h"
#include "placement/ActorBuilder.h"
#include "placement/BridgeBuilder.h"
#include "placement/GenericBuilder.h"
#include "placement/ScriptedBuilder.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
using EntityTest::Recorded;

// Every callback records its name (and arguments); the resource questions answer yes.
const char* const SCRIPT = R"(
function OnStartBuilding() Record("OnStartBuilding") end
function OnStopBuilding() Record("OnStopBuilding") end
function OnStartDeleting() Record("OnStartDeleting") end
function OnStopDeleting() Record("OnStopDeleting") end
function OnStartRepairing() Record("OnStartRepairing") end
function OnStopRepairing() Record("OnStopRepairing") end
function OnCommand(flag) Record("OnCommand " .. tostring(flag)) end
function OnEntityPlaceFailed() Record("OnEntityPlaceFailed") end
function OnEntityPlacedLocal(name) Record("OnEntityPlacedLocal " .. name) end
function CheckSufficientResources(player, name, factor) return 1 end
)";

// A builder that records what the manager asks of it.
class RecordingBuilder : public BaseBuilder
{
public:
    void Update(const VisVector_cl& vPoint) override
    {
        m_vPosition = vPoint;
        Recorded().push_back("Update");
    }
    std::vector<int64_t> Place(bool bNewClick) override
    {
        Recorded().push_back(std::string("Place ") + (bNewClick ? "new" : "held"));
        return {};
    }
    void OnMouseWheel(int iDelta) override { Recorded().push_back("Wheel " + std::to_string(iDelta)); }
    void OnButtonNotHeld(int iInput) override { Recorded().push_back("NotHeld " + std::to_string(iInput)); }
    void Stop() override { Recorded().push_back("Stop"); }
    void Reset() override { Recorded().push_back("Reset"); }
    void Render() override { Recorded().push_back("Render"); }
    void SetCanPlace(bool bCanPlace) { m_bCanPlace = bCanPlace; }
    GameEntity* GetProxy() const override { return m_pProxy; }
    GameEntity* m_pProxy = nullptr;
};

class CountingListener : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        (void)pData;
        Recorded().push_back("changed");
    }
};

class BuilderManagerTest : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        Write("scripts/interface/cb_builder_manager.lua", SCRIPT);
        Nimbral::InputManager::Instance().Init(163);
        Manager().Init();
        Recorded().clear();
    }
    void TearDown() override
    {
        Manager().SetCurrentBuilder(nullptr);
        Manager().Reset();
        Nimbral::InputManager::Instance().Reset();
        Vision::DebugRenderer.Clear();
        Vision::Timer.Reset();
        MapFixture::TearDown();
    }
    static BuilderManager& Manager() { return BuilderManager::sm_singleton; }
    static Nimbral::InputManager& Input() { return Nimbral::InputManager::Instance(); }

    // One frame: the clock moves, the input manager starts the frame, the host feeds the mouse,
    // then the manager's step.
    void Frame(float x, float y, bool bLeft, bool bRight = false, float fWheel = 0.0f)
    {
        Vision::Timer.AdvanceTime(0.025f);
        Vision::Timer.Update();
        Input().Update(0.025f);
        Input().SetMousePosition(x, y);
        Input().SetState(Nimbral::InputManager::INPUT_MOUSE_LEFT, bLeft);
        Input().SetState(Nimbral::InputManager::INPUT_MOUSE_RIGHT, bRight);
        Input().SetMouseWheelDelta(fWheel);
        Manager().Update();
    }
};

TEST_F(BuilderManagerTest, DefinitionsAreRoutedToTheirBuilders)
{
    struct Row
    {
        const char* m_szBuilder;
        const char* m_szDefinition;
        const char* m_szExpected; // the current builder's name; null: none
    };
    const Row rows[] = {
        {"GameEntity", "Hut", "GameEntity"},
        {"Actor", "Soldier", "Actor"},
        {"Scripted", "Hut", "Scripted"},
        {"NoSuchBuilder", "WoodBridge", "Bridge"},
        {"GameEntity", "stonebridge", "Bridge"},
        {"NoSuchBuilder", "Hut", nullptr},
        // The wall definitions go to the wall tool, whatever builder is named.
        {"GameEntity", "WoodenWall", "Wall"},
        {nullptr, nullptr, nullptr},
    };
    for (const Row& row : rows)
    {
        Manager().StartBuilding(row.m_szBuilder, row.m_szDefinition, 1, nullptr);
        const BaseBuilder* pCurrent = Manager().GetCurrentBuilder();
        if (row.m_szExpected)
        {
            ASSERT_NE(pCurrent, nullptr) << row.m_szDefinition;
            EXPECT_STREQ(pCurrent->GetName(), row.m_szExpected) << row.m_szDefinition;
            EXPECT_EQ(pCurrent, Manager().GetBuilder(row.m_szExpected));
        }
        else
        {
            EXPECT_EQ(pCurrent, nullptr) << (row.m_szDefinition ? row.m_szDefinition : "null");
        }
        EXPECT_EQ(Manager().GetMode(), BuilderManager::MODE_BUILDING);
        Manager().StopBuilding();
        EXPECT_EQ(Manager().GetMode(), pCurrent ? BuilderManager::MODE_NONE : BuilderManager::MODE_BUILDING);
    }
    EXPECT_STREQ(Manager().GetBuilder("Wall")->GetName(), "Wall");
    EXPECT_EQ(Manager().GetBuilder(nullptr), nullptr);
}

TEST_F(BuilderManagerTest, ASecondStartStopsTheFirstAndFiresTheChangeCallbackTwice)
{
    CountingListener listener;
    Manager().OnBuilderChanged.RegisterCallback(&listener);
    Manager().StartBuilding("GameEntity", "Hut", 1, nullptr);
    Recorded().clear();
    Manager().StartBuilding("Actor", "Soldier", 4, nullptr);
    EXPECT_EQ(Recorded(),
              (std::vector<std::string>{"OnStopBuilding", "changed", "OnStartBuilding", "changed"}));
    Recorded().clear();
    Manager().StopBuilding();
    Manager().StopBuilding();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnStopBuilding", "changed", "changed"}));
    Manager().OnBuilderChanged.DeregisterCallback(&listener);
}

TEST_F(BuilderManagerTest, ModeChangesCallTheScriptEvenForTheSameMode)
{
    Manager().SetMode(BuilderManager::MODE_DELETING);
    Manager().SetMode(BuilderManager::MODE_DELETING);
    Manager().SetMode(BuilderManager::MODE_REPAIRING);
    Manager().SetMode(BuilderManager::MODE_NONE);
    Manager().SetMode(4);
    Manager().SetMode(-1);
    EXPECT_EQ(Recorded(),
              (std::vector<std::string>{"OnStartDeleting", "OnStopDeleting", "OnStartDeleting",
                                        "OnStopDeleting", "OnStartRepairing", "OnStopRepairing"}));
    EXPECT_EQ(Manager().GetMode(), BuilderManager::MODE_NONE);
}

TEST_F(BuilderManagerTest, TheMouseStepFeedsTheCurrentBuilder)
{
    RecordingBuilder builder;
    Manager().SetCurrentBuilder(&builder);
    const float x = Centre(20), y = Centre(20);
    Frame(x, y, false);                   // moved: trace, button not held
    Frame(x, y, true);                    // pressed this frame
    Frame(x, y, true);                    // held on a still mouse: no change, nothing
    Frame(x + 10.0f, y, true);            // held and moved
    Frame(x + 10.0f, y, false, false, 2); // released, wheel
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Update", "NotHeld 19", "Update", "Place new", "Update",
                                                    "Place held", "Update", "Wheel 2", "NotHeld 19"}));
    // The trace hit the flat ground under the cursor.
    EXPECT_NEAR(builder.GetPosition().x, x + 10.0f, 0.5f);
    EXPECT_NEAR(builder.GetPosition().y, y, 0.5f);
    EXPECT_NEAR(builder.GetPosition().z, 0.0f, 0.5f);

    // The right button stops building and resets the mode.
    Recorded().clear();
    Frame(x, y, false, true);
    EXPECT_EQ(Manager().GetCurrentBuilder(), nullptr);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Update", "NotHeld 19", "Stop", "OnStopBuilding"}));
}

TEST_F(BuilderManagerTest, TheInputLockBlocksEveryMouseInput)
{
    RecordingBuilder builder;
    Manager().SetCurrentBuilder(&builder);
    Manager().SetMode(BuilderManager::MODE_DELETING);
    Recorded().clear();
    BuilderManager::SetBuilderLocked(true);
    Frame(Centre(20), Centre(20), true, false, 3);
    Frame(Centre(21), Centre(20), false, true, -1);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(Manager().GetCurrentBuilder(), &builder);
    BuilderManager::SetBuilderLocked(false);
    Frame(Centre(22), Centre(20), true);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Update", "Place new", "OnCommand true"}));
}

TEST_F(BuilderManagerTest, ClicksWithoutABuilder)
{
    // Deleting with no builder: the script hears the command.
    Manager().SetMode(BuilderManager::MODE_DELETING);
    Recorded().clear();
    Frame(Centre(20), Centre(20), true);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnCommand true"}));

    // Building asked for a definition no builder takes: a click is refused, nothing is touched.
    Manager().SetMode(BuilderManager::MODE_NONE);
    Manager().StartBuilding("NoSuchBuilder", "Hut", 1, nullptr);
    Recorded().clear();
    Frame(Centre(20), Centre(20), false);
    Frame(Centre(20), Centre(20), true);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnEntityPlaceFailed"}));
}

TEST_F(BuilderManagerTest, TheRenderHookDrawsFootprintsInTheColoursOfTheState)
{
    RecordingBuilder builder;
    GameEntity* pProxy = MakeAtCell("Hut", 30, 30, false);
    pProxy->SetWasVisibleInLastFrames(true);
    GameEntity* pHut = MakeAtCell("Hut", 35, 30, true, m_pPrimary);
    pHut->SetWasVisibleInLastFrames(true);
    builder.m_pProxy = pProxy;
    Manager().SetCurrentBuilder(&builder);

    auto render = [&](int iEntry)
    {
        Vision::DebugRenderer.Clear();
        Recorded().clear();
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iEntry);
        Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
    };
    auto colours = [&]()
    {
        std::vector<std::string> seen;
        for (const auto& line : Vision::DebugRenderer.GetLines())
        {
            const std::string s = std::to_string(line.m_Color.r) + "," + std::to_string(line.m_Color.g) +
                                  "," + std::to_string(line.m_Color.b);
            if (seen.empty() || seen.back() != s)
                seen.push_back(s);
        }
        return seen;
    };
    render(BuilderManager::RENDER_HOOK_ENTRY);
    // The builders render in name order (the manager's own four do nothing visible); the hut in
    // grey, the proxy green.
    EXPECT_EQ(colours(), (std::vector<std::string>{"40,40,40", "0,180,0"}));
    EXPECT_EQ(Vision::DebugRenderer.GetLines().size(), 8u);
    builder.SetCanPlace(false);
    render(BuilderManager::RENDER_HOOK_ENTRY);
    EXPECT_EQ(colours(), (std::vector<std::string>{"40,40,40", "140,0,0"}));
    BuilderManager::SetBuilderLocked(true);
    render(BuilderManager::RENDER_HOOK_ENTRY);
    EXPECT_EQ(colours(), (std::vector<std::string>{"40,40,40"}));
    BuilderManager::SetBuilderLocked(false);
    // Another stage draws nothing; footprints off draws nothing.
    render(VRH_GROUND_OVERLAYS);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty());
    Manager().SetDrawFootprints(false);
    render(BuilderManager::RENDER_HOOK_ENTRY);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty());
    // No entity, or one not seen in the last frames: nothing drawn.
    BaseBuilder::DrawFootprint(nullptr, VColorRef(1, 2, 3, 255));
    pHut->SetWasVisibleInLastFrames(false);
    BaseBuilder::DrawFootprint(pHut, VColorRef(1, 2, 3, 255));
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty());
}

TEST_F(BuilderManagerTest, TheResetCallbackResetsEveryBuilder)
{
    Manager().StartBuilding("Actor", "Soldier", 4, nullptr);
    auto* pActor = static_cast<ActorBuilder*>(Manager().GetBuilder("Actor"));
    ASSERT_EQ(pActor->GetProxyList().size(), 4u);
    Nimbral::FrameworkCallbacks::OnReset.TriggerCallbacks();
    // The actor tool keeps its units across a reset (it has no preview state of its own to
    // drop); the manager stays building.
    EXPECT_EQ(Manager().GetCurrentBuilder(), pActor);
    Manager().DeInit();
    EXPECT_EQ(Manager().GetBuilder("Actor"), nullptr);
    EXPECT_FALSE(Nimbral::FrameworkCallbacks::OnReset.IsRegistered(&Manager()));
    EXPECT_FALSE(Vision::Callbacks.OnRenderHook.IsRegistered(&Manager()));
}
} // namespace
