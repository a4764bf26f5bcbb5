// The player's camera: its controller's limits, and one frame of steering from the mouse and
// keys for a table of inputs, at the game speed.

#include "../entities/EntityTestSupport.h"

#include "input/InputUtils.h"
#include "input/trInputDefinitions.h"
#include "nimbral/InputManager.h"
#include "placement/BaseBuilder.h"
#include "placement/BuilderManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <cmath>
#include <functional>

using namespace TorvaneBase;
using Nimbral::InputManager;

namespace
{
// A builder that carries nothing but a name, so the zoom cases can make "Wall" or "Gate" the
// current tool and show that the mouse wheel depends on that name. It keeps the pointer it is
// given, not a copy, so the string must outlive it; the literals used here do.
class NamedBuilder : public BaseBuilder
{
public:
    explicit NamedBuilder(const char* szName) : m_szName(szName) {}
    const char* GetName() const override { return m_szName; }

private:
    const char* m_szName;
};

// Gives each test a player whose camera starts from a fixed view: yaw 0, zoom 10000, offset at the
// origin. A test calls Frame() with a function that sets the inputs, Frame() runs one
// UpdateCamera(), and the test then reads the controller. Input, timer, builder and player state
// lives in singletons shared by the whole program, so what SetUp() or a test changes there has to
// be undone before the next test.
class PlayerCameraTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        InputManager::Instance().Init(InputManager::MAX_INPUTS);
        // The bounds leave ample room around the origin for the longest move tested, 2600 units in
        // a frame, so the expected offsets are those of the steering alone.
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-100000.0f, -100000.0f),
                                               VVertex2f(100000.0f, 100000.0f));
        m_pPlayer = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        m_pController = m_pPlayer->GetCameraController();
        // Looking along x from a known place, far from every limit.
        m_pController->SetYaw(0.0f, true);
        // The scroll step depends on the zoom: the expected 1300 units per frame hold only at
        // 10000.
        m_pController->SetZoom(10000.0f, true);
        m_pController->SetOffset(VisVector_cl(0, 0, 0), true);
        InputUtils::SetMouseViewScroll(true);
    }
    void TearDown() override
    {
        // The zoom test hands the manager builders that are locals of the test body, so the
        // pointer must not stay behind once the test has ended.
        BuilderManager::sm_singleton.SetCurrentBuilder(nullptr);
        GameFramework::Instance().SetReducedMode(false);
        Vision::Editor.SetInEditor(false, 0);
        InputManager::Instance().Reset();
        // The game speed test ends with a time scale of -1 and leaves it to this call to clean up.
        Vision::Timer.Reset();
        Vision::Video.SetMode(0, 0);
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // One frame of 0.1 seconds of the frame clock with the inputs given.
    void Frame(const std::function<void(InputManager&)>& fnInput)
    {
        InputManager& input = InputManager::Instance();
        // The middle of the 800 x 600 window, away from its edges. It is set before the case's own
        // inputs so that an edge case can still move the mouse elsewhere.
        input.SetMousePosition(400.0f, 300.0f);
        fnInput(input);
        // The clock moves and the timer takes in the new time before the camera update, which
        // works out its moves from that frame time. Inputs are not cleared afterwards: a key set
        // here stays down in the next Frame() until it is released or the manager is reset.
        Vision::Timer.AdvanceTime(0.1f);
        Vision::Timer.Update();
        m_pPlayer->UpdateCamera();
    }

    // Created by the PlayerManager in SetUp() and given up through its Reset() in TearDown(); the
    // fixture deletes neither the player nor the controller.
    Player* m_pPlayer = nullptr;
    Nimbral::ScrollingCamController* m_pController = nullptr;
};
} // namespace

TEST_F(PlayerCameraTest, ANewControllerHasItsLimitsAndFirstTurn)
{
    // A second player is needed because SetUp() has already changed the yaw and zoom of the
    // fixture's own.
    Player* fresh = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
    Nimbral::ScrollingCamController* controller = fresh->GetCameraController();
    EXPECT_EQ(fresh->GetCamera()->GetController(), controller);
    EXPECT_EQ(controller->GetMinZoom(), 3481.6f);
    EXPECT_EQ(controller->GetMaxZoom(), 32768.0f);
    EXPECT_EQ(controller->GetMinPitch(), 5.0f);
    EXPECT_EQ(controller->GetMaxPitch(), 88.0f);
    EXPECT_EQ(controller->GetYaw(), -90.0f);
    EXPECT_EQ(controller->GetZoomDistance(), 3481.6f) << "the zoom starts inside its limits";
    controller->Zoom(-100000.0f);
    EXPECT_EQ(controller->GetZoomDistance(), 3481.6f);
    controller->SetPitch(89.0f, true);
    EXPECT_EQ(controller->GetPitch(), 88.0f);
}

TEST_F(PlayerCameraTest, ZoomByWheelAndKeys)
{
    struct Case
    {
        const char* m_szName;
        std::function<void(InputManager&)> m_fnInput;
        // Zoom distance after one frame that starts at 10000; a smaller value is closer.
        float m_fZoom;
    };
    // The lambdas below capture these by reference, so they are declared ahead of the table and
    // live until the loop is done.
    NamedBuilder wall("Wall"), gate("Gate");
    // One unit of wheel takes off 750, so 2 units give 8500 and 1 unit gives 9250. The key for
    // zooming in takes off 150, and the one for zooming out with shift adds 500. A tool other than
    // "Wall" stops the wheel but not the keys.
    const Case cases[] = {
        {"wheel", [](InputManager& in) { in.SetMouseWheelDelta(2.0f); }, 8500.0f},
        {"wheel with control",
         [](InputManager& in)
         {
             in.SetMouseWheelDelta(2.0f);
             in.SetState(InputManager::INPUT_CONTROL, true);
         },
         10000.0f},
        {"wheel with the wall tool",
         [&](InputManager& in)
         {
             in.SetMouseWheelDelta(1.0f);
             BuilderManager::sm_singleton.SetCurrentBuilder(&wall);
         },
         9250.0f},
        {"wheel with another tool",
         [&](InputManager& in)
         {
             in.SetMouseWheelDelta(1.0f);
             BuilderManager::sm_singleton.SetCurrentBuilder(&gate);
         },
         10000.0f},
        {"key in with another tool",
         [&](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_ZOOM_IN, true);
             BuilderManager::sm_singleton.SetCurrentBuilder(&gate);
         },
         9850.0f},
        {"key out fast",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_ZOOM_OUT, true);
             in.SetState(InputManager::INPUT_SHIFT, true);
         },
         10500.0f},
        {"both keys: in wins",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_ZOOM_IN, true);
             in.SetState(INP_VIEWPORT_ZOOM_OUT, true);
         },
         9850.0f},
        {"view scroll off",
         [](InputManager& in)
         {
             in.SetMouseWheelDelta(2.0f);
             in.SetState(INP_VIEWPORT_ZOOM_IN, true);
             InputUtils::SetMouseViewScroll(false);
         },
         10000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Set at once, so no case builds on the zoom the last one left.
        m_pController->SetZoom(10000.0f, true);
        Frame(c.m_fnInput);
        EXPECT_FLOAT_EQ(m_pController->GetZoomDistance(), c.m_fZoom);
        // A case may leave keys down, the view scroll off or a builder selected; all of it is put
        // back here, since SetUp() runs once for the whole table.
        InputManager::Instance().Reset();
        InputManager::Instance().Init(InputManager::MAX_INPUTS);
        InputUtils::SetMouseViewScroll(true);
        BuilderManager::sm_singleton.SetCurrentBuilder(nullptr);
    }
}

// Scrolling: keys that cancel, diagonals as fast as one key, modifiers that stop keys but not
// the window's edges. Looking along x, "up" moves along +x and "left" along the camera's right
// vector, forward x (0, 0, 1), that is -y; one key moves 1.3 x 0.1 x 10000.
TEST_F(PlayerCameraTest, ScrollByKeysAndEdges)
{
    struct Case
    {
        const char* m_szName;
        std::function<void(InputManager&)> m_fnInput;
        float m_fX, m_fY;
    };
    // A diagonal keeps the length of a single move: 1300 / sqrt(2) is about 919.2 on each axis.
    const float d = 1300.0f, diag = 1300.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"up", [](InputManager& in) { in.SetState(INP_VIEWPORT_UP, true); }, d, 0.0f},
        {"left", [](InputManager& in) { in.SetState(INP_VIEWPORT_LEFT, true); }, 0.0f, -d},
        {"left and right",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_LEFT, true);
             in.SetState(INP_VIEWPORT_RIGHT, true);
         },
         0.0f, 0.0f},
        {"left and up",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_LEFT, true);
             in.SetState(INP_VIEWPORT_UP, true);
         },
         diag, -diag},
        {"down fast",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_DOWN, true);
             in.SetState(InputManager::INPUT_SHIFT, true);
         },
         -2.0f * d, 0.0f},
        {"key under control",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_UP, true);
             in.SetState(InputManager::INPUT_CONTROL, true);
         },
         0.0f, 0.0f},
        {"key under alt",
         [](InputManager& in)
         {
             in.SetState(INP_VIEWPORT_UP, true);
             in.SetState(InputManager::INPUT_ALT, true);
         },
         0.0f, 0.0f},
        {"top edge under control",
         [](InputManager& in)
         {
             in.SetMousePosition(400.0f, 1.0f);
             in.SetState(InputManager::INPUT_CONTROL, true);
         },
         d, 0.0f},
        {"right edge", [](InputManager& in) { in.SetMousePosition(799.0f, 300.0f); }, 0.0f, d},
        {"one pixel inside", [](InputManager& in) { in.SetMousePosition(798.0f, 2.0f); }, 0.0f, 0.0f},
        {"edge with view scroll off",
         [](InputManager& in)
         {
             in.SetMousePosition(0.0f, 300.0f);
             InputUtils::SetMouseViewScroll(false);
         },
         0.0f, 0.0f},
    };
    // The edges are measured against this size. With a width of 800, x = 799 scrolls and 798 does
    // not; at the top, y = 1 scrolls and 2 does not.
    Vision::Video.SetMode(800, 600);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_pController->SetOffset(VisVector_cl(0, 0, 0), true);
        Frame(c.m_fnInput);
        // The tolerance covers rounding in the diagonal and in the camera's direction vectors.
        EXPECT_NEAR(m_pController->GetOffset().x, c.m_fX, 0.01f);
        EXPECT_NEAR(m_pController->GetOffset().y, c.m_fY, 0.01f);
        InputManager::Instance().Reset();
        InputManager::Instance().Init(InputManager::MAX_INPUTS);
        InputUtils::SetMouseViewScroll(true);
    }
}

TEST_F(PlayerCameraTest, MouseTurnIsCappedOneWayAndStopsEverythingElse)
{
    struct Case
    {
        float m_fMouseX;
        // The yaw is compared unwrapped: 1.0 would turn 1800 degrees and is cut to 179.9, while
        // -1.0 gives the full -1800.
        float m_fTurn;
    };
    // 18000 x 0.1 degrees per unit of mouse movement, at most 179.9 one way.
    const Case cases[] = {
        {0.001f, 1.8f}, {0.0999f, 179.82f}, {0.1f, 179.9f}, {1.0f, 179.9f}, {-1.0f, -1800.0f}};
    // Visible beforehand, so that the turn has a cursor to hide and the release has one to bring
    // back.
    InputUtils::SetMouseVisible(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_fMouseX);
        m_pController->SetYaw(0.0f, true);
        m_pController->SetOffset(VisVector_cl(0, 0, 0), true);
        Frame(
            [&](InputManager& in)
            {
                in.SetMouseInputPressed(Player::MOUSE_ROTATE_INPUT, true);
                in.SetAnalogState(InputManager::INPUT_MOUSE_DELTA_X, c.m_fMouseX);
                // Held on purpose: without the turn this key would move the offset 1300 along x.
                in.SetState(INP_VIEWPORT_UP, true);
            });
        EXPECT_NEAR(m_pController->GetYaw(), c.m_fTurn, 1e-3f);
        EXPECT_EQ(m_pController->GetOffset(), VisVector_cl(0, 0, 0)) << "no scrolling while turning";
        EXPECT_TRUE(InputManager::Instance().IsMousePositionLocked());
        EXPECT_FALSE(InputUtils::IsMouseVisible());
    }
    // The button stayed down through all the cases, so this is the first frame in which the camera
    // update sees it released.
    Frame([](InputManager& in) { in.SetMouseInputPressed(Player::MOUSE_ROTATE_INPUT, false); });
    EXPECT_FALSE(InputManager::Instance().IsMousePositionLocked());
    EXPECT_TRUE(InputUtils::IsMouseVisible()) << "the cursor comes back as it was";
}

// In the framework's tool mode the map tools steer the view, not the player; the engine's editor
// flag alone stops nothing.
TEST_F(PlayerCameraTest, TheToolModeStopsSteeringAndTheEditorFlagAloneDoesNot)
{
    GameFramework::Instance().SetReducedMode(true);
    Frame([](InputManager& in) { in.SetState(INP_VIEWPORT_ROTATE_RIGHT, true); });
    EXPECT_EQ(m_pController->GetYaw(), 0.0f);
    // Switched off first, so that the second frame runs with the editor flag alone.
    GameFramework::Instance().SetReducedMode(false);
    Vision::Editor.SetInEditor(true, 0);
    Frame([](InputManager& in) { in.SetState(INP_VIEWPORT_ROTATE_RIGHT, true); });
    Vision::Editor.SetInEditor(false, 0);
    // Exactly one step from 0, which also shows that the frame in tool mode left no turn to catch
    // up on.
    EXPECT_FLOAT_EQ(m_pController->GetYaw(), 1.7f);
}

TEST_F(PlayerCameraTest, RotationKeysTurnAFixedStepPerFrame)
{
    Frame([](InputManager& in) { in.SetState(INP_VIEWPORT_ROTATE_RIGHT, true); });
    EXPECT_FLOAT_EQ(m_pController->GetYaw(), 1.7f);
    Frame(
        [](InputManager& in)
        {
            // The key is still down from the frame before and has to be released, or both
            // directions would be held at once.
            in.SetState(INP_VIEWPORT_ROTATE_RIGHT, false);
            in.SetState(INP_VIEWPORT_ROTATE_LEFT, true);
            in.SetState(InputManager::INPUT_SHIFT, true);
        });
    // Shift raises the step from 1.7 to 5 degrees, and left subtracts: 1.7 - 5 = -3.3. Neither
    // step is multiplied by the 0.1 seconds of the frame.
    EXPECT_FLOAT_EQ(m_pController->GetYaw(), 1.7f - 5.0f);
}

// The frame time runs at the game speed: half speed doubles each move, and a stopped game
// moves nothing rather than dividing by zero.
TEST_F(PlayerCameraTest, TheGameSpeedScalesMovesAndZeroStopsThem)
{
    // At half speed the 0.1 seconds count as 0.1 / 0.5 = 0.2, so the key moves 1.3 x 0.2 x 10000 =
    // 2600.
    Vision::Timer.SetSlowMotionTimeScale(0.5f);
    Frame([](InputManager& in) { in.SetState(INP_VIEWPORT_UP, true); });
    EXPECT_NEAR(m_pController->GetOffset().x, 2600.0f, 0.01f);
    for (float fSpeed : {0.0f, -1.0f})
    {
        Vision::Timer.SetSlowMotionTimeScale(fSpeed);
        // The offset still holds the 2600 of the first frame, so standing still is checked against
        // this copy and not against the origin.
        const VisVector_cl before = m_pController->GetOffset();
        Frame(
            [](InputManager& in)
            {
                in.SetState(INP_VIEWPORT_UP, true);
                in.SetState(INP_VIEWPORT_ROTATE_LEFT, true);
            });
        EXPECT_EQ(m_pController->GetOffset(), before);
        // The rotation step does not grow with the frame time, yet a speed of zero or below stops
        // it too: the yaw is still the 0 from SetUp().
        EXPECT_EQ(m_pController->GetYaw(), 0.0f);
    }
}
