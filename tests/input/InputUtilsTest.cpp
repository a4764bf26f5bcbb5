/*
 * Checks the life cycle of InputUtils on the shared InputManager. Init sizes the manager for 163
 * inputs and makes the cursor dialog unless reduced mode is on, DeInit takes both away, and Reset
 * puts the flags back. These objects outlive a single test, so the fixture resets them after each
 * one.
 */
#include "input/InputUtils.h"
#include "input/trInputDefinitions.h"

#include "nimbral/Framework.h"
#include "nimbral/InputManager.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
class InputUtilsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InputUtils::Reset();
        Nimbral::InputManager::Instance().Reset();
    }
};

TEST_F(InputUtilsTest, InitSizesTheInputManagerForEveryGameInput)
{
    ASSERT_TRUE(InputUtils::Init());
    EXPECT_EQ(Nimbral::InputManager::Instance().GetInputCount(), 163);
    EXPECT_EQ(static_cast<int>(INP_TR_MAX), 163);
    // The last scripted input is a valid id; the count is one past it.
    Nimbral::InputManager::Instance().SetState(INP_TR_SCRIPTED_MAX, true);
    EXPECT_TRUE(Nimbral::InputManager::Instance().GetState(INP_TR_SCRIPTED_MAX));

    InputUtils::DeInit();
    EXPECT_FALSE(Nimbral::InputManager::Instance().IsInitialized());
}

TEST_F(InputUtilsTest, CursorDialogExistsOnlyBetweenInitAndDeInit)
{
    EXPECT_EQ(MouseDialog::GetInstance(), nullptr);
    EXPECT_EQ(InputUtils::GetSystemCursor(), nullptr);
    ASSERT_TRUE(InputUtils::Init());
    ASSERT_NE(MouseDialog::GetInstance(), nullptr);
    EXPECT_EQ(InputUtils::GetMouseDialog(), MouseDialog::GetInstance());
    // The dialog exists but has no cursor yet, because the default one is installed by the first
    // window notification and none has been sent.
    EXPECT_EQ(InputUtils::GetSystemCursor(), nullptr);
    InputUtils::DeInit();
    EXPECT_EQ(MouseDialog::GetInstance(), nullptr);
}

TEST_F(InputUtilsTest, ReducedModeMakesNoCursorDialog)
{
    // The framework object must exist with reduced mode set before Init runs, or Init would make
    // the dialog.
    Nimbral::Framework framework;
    framework.SetReducedMode(true);
    ASSERT_TRUE(InputUtils::Init());
    EXPECT_EQ(MouseDialog::GetInstance(), nullptr);
}

TEST_F(InputUtilsTest, FlagsStartAsAtLoad)
{
    EXPECT_FALSE(InputUtils::IsScriptedInputMode());
    EXPECT_FALSE(InputUtils::IsMouseVisible());
    EXPECT_TRUE(InputUtils::IsMouseViewScrollEnabled());
    InputUtils::EnableScriptedInputModeUpdate(true);
    InputUtils::SetMouseVisible(true);
    InputUtils::Reset();
    EXPECT_FALSE(InputUtils::IsScriptedInputMode());
    EXPECT_FALSE(InputUtils::IsMouseVisible());
}
} // namespace
