// GameLib's formation functions as scripts use them: registering layouts and asking units for a
// place in formation, over a 20000 x 20000 grid mesh.

#include "ScriptTestSupport.h"

#include "framework/LibraryStartup.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <string>

using namespace TorvaneBase;

namespace
{
class FormationScriptTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        ScriptTest::Fixture::SetUp();
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(Manager().Init());
        Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
    }
    void TearDown() override
    {
        ScriptTest::Fixture::TearDown();
        Manager().DeInit();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }
    static PathFindingManager& Manager() { return PathFindingManager::sm_singleton; }
};

// Ids count up from the table's length and are never reused, also for equal values; a layout
// with fewer than one column is refused with the warning and nil, and takes no id.
TEST_F(FormationScriptTest, RegisterFormationCountsIdsAndRefusesNoColumns)
{
    const uint32_t iBase = Manager().GetFormationDefinitionCount();
    VisLogCapture log;
    ASSERT_EQ("", Run(R"(
        first = GameLib.RegisterFormation(150, 4, 10, 20, true)
        second = GameLib.RegisterFormation(150, 4, 10, 20, true)
        none = GameLib.RegisterFormation(150, 0)
        negative = GameLib.RegisterFormation(150, -3)
        one = GameLib.RegisterFormation(90, 1)
        eq(none, nil, "0 columns")
        eq(negative, nil, "-3 columns")
        eq(second, first + 1, "never reused")
        eq(one, second + 1, "refusals take no id")
    )"));
    EXPECT_EQ(2u, log.Count(VLogLevel_e::Warning));
    EXPECT_TRUE(
        log.Contains("PathFindingManager::RegisterFormation : A formation needs at least one column"));
    lua_getglobal(L, "first");
    EXPECT_EQ(static_cast<lua_Number>(iBase + 1), lua_tonumber(L, -1));
    lua_pop(L, 1);
    FormationDefinition_s definition;
    ASSERT_TRUE(Manager().GetFormationDefinition(static_cast<uint16_t>(iBase + 1), definition));
    EXPECT_EQ(150.0f, definition.m_fSpacing);
    EXPECT_EQ(4u, definition.m_iColumns);
    EXPECT_EQ(10.0f, definition.m_fJitterMin);
    EXPECT_EQ(20.0f, definition.m_fJitterMax);
    EXPECT_TRUE(definition.m_bFlag);
    ASSERT_TRUE(Manager().GetFormationDefinition(static_cast<uint16_t>(iBase + 3), definition));
    EXPECT_EQ(90.0f, definition.m_fSpacing);
    EXPECT_EQ(1u, definition.m_iColumns);
    EXPECT_EQ(0.0f, definition.m_fJitterMin) << "optional values default";
    EXPECT_FALSE(definition.m_bFlag);

    EXPECT_EQ("", Run(R"(
        expect_error(2, "Expected float", GameLib.RegisterFormation, "wide", 4)
        expect_error(3, "Expected int", GameLib.RegisterFormation, 150)
    )"));
    EXPECT_EQ(iBase + 3, Manager().GetFormationDefinitionCount());
}

// The 65,535th registration takes the last id; the next would wrap to the default's 0 and is
// refused, now and later.
TEST_F(FormationScriptTest, TheLastIdIsTheLast)
{
    while (Manager().GetFormationDefinitionCount() < 0xFFFE)
        ASSERT_NE(0, Manager().RegisterFormation(FormationDefinition_s{}));
    VisLogCapture log;
    ASSERT_EQ("", Run(R"(
        eq(GameLib.RegisterFormation(100, 2), 65535, "the last id")
        eq(GameLib.RegisterFormation(100, 2), nil, "the id would wrap")
        eq(GameLib.RegisterFormation(100, 2), nil, "still none")
    )"));
    EXPECT_TRUE(log.Contains("PathFindingManager::RegisterFormation : No formation ids left"));
    EXPECT_EQ(0xFFFFu, Manager().GetFormationDefinitionCount());
}

} // namespace
