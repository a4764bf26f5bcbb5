// The input manager's mouse buttons: edges per frame, the drag past the dead zone (latched until
// the next press, still answered in the release frame), the double click by time and place, the
// focus switch and the drag positions.

#include "nimbral/InputManager.h"

#include <gtest/gtest.h>

using Nimbral::InputManager;

namespace
{
constexpr int LEFT = InputManager::INPUT_MOUSE_LEFT;

class InputMouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Input.Reset();
        ASSERT_TRUE(m_Input.Init(64));
    }
    void TearDown() override { m_Input.Reset(); }

    // A frame of the given length, then the host's events of the frame.
    void Frame(float fSeconds = 0.02f) { m_Input.Update(fSeconds); }
    void Press(float x, float y)
    {
        m_Input.SetMousePosition(x, y);
        m_Input.SetState(LEFT, true);
    }
    void Release() { m_Input.SetState(LEFT, false); }
    bool Dragging() const
    {
        return m_Input.GetMouseInputDragging(LEFT, true, InputManager::sm_fMouseDeadzoneEpsilon);
    }
    bool DoubleClicked() const
    {
        return m_Input.GetMouseInputDoubleClicked(LEFT, true, InputManager::sm_fMouseDoubleClickTimeoutSecs,
                                                  InputManager::sm_fMouseDeadzoneEpsilon);
    }

    InputManager& m_Input = InputManager::Instance();
};
} // namespace

TEST_F(InputMouseTest, EdgesLastOneFrame)
{
    Frame();
    Press(10, 10);
    EXPECT_TRUE(m_Input.GetMouseInputPress(LEFT, true));
    EXPECT_TRUE(m_Input.GetMouseInputIsPressed(LEFT, true));
    EXPECT_FALSE(m_Input.GetMouseInputRelease(LEFT, true));
    Frame();
    EXPECT_FALSE(m_Input.GetMouseInputPress(LEFT, true));
    EXPECT_TRUE(m_Input.GetMouseInputIsPressed(LEFT, true));
    Release();
    EXPECT_TRUE(m_Input.GetMouseInputRelease(LEFT, true));
    EXPECT_FALSE(m_Input.GetMouseInputIsPressed(LEFT, true));
    Frame();
    EXPECT_FALSE(m_Input.GetMouseInputRelease(LEFT, true));
}

TEST_F(InputMouseTest, ADragStartsPastTheDeadZoneAndStaysUntilTheNextPress)
{
    const float epsilon = InputManager::sm_fMouseDeadzoneEpsilon;
    struct Case
    {
        float m_fDx;
        bool m_bDragging;
    };
    // The dead zone's edge is still a click; just beyond it is a drag.
    const Case cases[] = {{0.0f, false}, {epsilon, false}, {epsilon + 0.01f, true}, {-3.0f * epsilon, true}};
    for (const Case& c : cases)
    {
        Frame();
        Press(100, 100);
        Frame();
        m_Input.SetMousePosition(100 + c.m_fDx, 100);
        EXPECT_EQ(c.m_bDragging, Dragging()) << c.m_fDx;
        // Back at the start, a drag stays a drag, and the release frame still tells it.
        m_Input.SetMousePosition(100, 100);
        EXPECT_EQ(c.m_bDragging, Dragging()) << c.m_fDx;
        Frame();
        Release();
        EXPECT_EQ(c.m_bDragging, Dragging()) << c.m_fDx;
        Frame();
        EXPECT_FALSE(Dragging()) << c.m_fDx;
    }
    // The drag's start and the cursor now.
    Frame();
    Press(40, 50);
    m_Input.SetMousePosition(70, 20);
    float sx = 0, sy = 0, cx = 0, cy = 0;
    m_Input.GetMouseDragPositions(LEFT, sx, sy, cx, cy);
    EXPECT_EQ(40.0f, sx);
    EXPECT_EQ(50.0f, sy);
    EXPECT_EQ(70.0f, cx);
    EXPECT_EQ(20.0f, cy);
}

TEST_F(InputMouseTest, ADoubleClickNeedsTimeAndPlaceAndStartsNoThird)
{
    const float timeout = InputManager::sm_fMouseDoubleClickTimeoutSecs;
    const float epsilon = InputManager::sm_fMouseDeadzoneEpsilon;
    struct Case
    {
        float m_fGap;  // seconds from the first press to the second
        float m_fMove; // pixels between them
        bool m_bDouble;
    };
    const Case cases[] = {
        {0.1f, 0.0f, true},    {timeout, 0.0f, true},         {timeout + 0.02f, 0.0f, false},
        {0.1f, epsilon, true}, {0.1f, epsilon + 0.5f, false},
    };
    for (const Case& c : cases)
    {
        m_Input.Reset();
        ASSERT_TRUE(m_Input.Init(64));
        Frame(1.0f);
        Press(200, 200);
        EXPECT_FALSE(DoubleClicked());
        Release();
        Frame(c.m_fGap);
        Press(200 + c.m_fMove, 200);
        EXPECT_EQ(c.m_bDouble, DoubleClicked()) << c.m_fGap << " " << c.m_fMove;
        Frame(0.0f);
        Release();
        EXPECT_EQ(c.m_bDouble, DoubleClicked()) << "release frame";
        Frame(0.0f);
        EXPECT_FALSE(DoubleClicked()) << "after the release";
    }
    // A third quick press after a double click is a first click again.
    Frame(0.05f);
    Press(200, 200);
    Release();
    Frame(0.05f);
    Press(200, 200);
    EXPECT_TRUE(DoubleClicked());
    Release();
    Frame(0.05f);
    Press(200, 200);
    EXPECT_FALSE(DoubleClicked());
}

TEST_F(InputMouseTest, FocusAndTheInterface)
{
    Frame();
    m_Input.SetMouseOverGUI(true);
    Press(5, 5);
    EXPECT_TRUE(m_Input.WasMousePressOverGUI(LEFT));
    m_Input.SetAppFocusEnabled(false);
    EXPECT_FALSE(m_Input.GetMouseInputPress(LEFT, true));
    EXPECT_TRUE(m_Input.GetMouseInputPress(LEFT, false));
    EXPECT_FALSE(m_Input.GetMouseInputIsPressed(LEFT, true));
    m_Input.SetAppFocusEnabled(true);
    Release();
    Frame();
    m_Input.SetMouseOverGUI(false);
    Press(5, 5);
    EXPECT_FALSE(m_Input.WasMousePressOverGUI(LEFT));
    // Ids outside the table answer nothing.
    EXPECT_FALSE(m_Input.GetMouseInputDragging(-1, false, 0.0f));
    EXPECT_FALSE(m_Input.GetMouseInputDoubleClicked(InputManager::MAX_INPUTS, false, 1.0f, 1.0f));
}
