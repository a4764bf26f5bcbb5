#include "framework/Constants.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "grid/LocationOffset.h"
#include "nimbral/GUIDManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace TorvaneBase;

TEST(LibraryStartupTest, ModuleRecord)
{
    EXPECT_STREQ("Torvane 3", g_TorvaneModule.GetName());
    EXPECT_STREQ("Brenwick Studios", g_TorvaneModule.GetMaker());
    EXPECT_STREQ("Torvane 3", g_TorvaneModule.GetDescription());
    // Known to the engine only between the framework's Init and DeInit.
    EXPECT_FALSE(Vision::GetTypeManager().IsModuleRegistered(&g_TorvaneModule));
}

TEST(LibraryStartupTest, EveryRegisteredClassIsCreatableByNameWithItsParent)
{
    struct Expected
    {
        const char* m_szClass;
        const char* m_szParent;
    };
    const Expected expected[] = {
        {"Location", "VTypedObject"},
        {"LocationOffset", "VTypedObject"},
        // The wall graph's data objects carry components but are typed as plain objects.
        {"WallLineData", "VTypedObject"},
        {"WallPointData", "VTypedObject"},
        {"WallConnectionRail", "VisTypedEngineObject_cl"},
        {"WallConnection", "LightEntity"},
        {"WallConnectionPoint", "LightEntity"},
        {"Formation", "VTypedObject"},
        {"FormationMovementOrder", "VTypedObject"},
        {"DeferredLightShader", "VDeferredLightExtShader"},
        {"SunTrackingShader", "VCompiledShaderPass"},
    };
    VTypeManager& types = Vision::GetTypeManager();
    ASSERT_TRUE(types.RegisterModule(&g_TorvaneModule));
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.m_szClass);
        VType* type = g_TorvaneModule.FindType(e.m_szClass);
        ASSERT_NE(nullptr, type);
        ASSERT_NE(nullptr, type->m_pBaseClass);
        EXPECT_STREQ(e.m_szParent, type->m_pBaseClass->m_lpszClassName);
        std::unique_ptr<VTypedObject> object(types.CreateObject(e.m_szClass));
        ASSERT_TRUE(object);
        EXPECT_EQ(type, object->GetTypeId());
    }
    // Every record in the module can be created by name.
    for (VType* type = g_TorvaneModule.GetFirstType(); type; type = type->m_pNextType)
    {
        std::unique_ptr<VTypedObject> object(type->CreateInstance());
        EXPECT_TRUE(object) << type->m_lpszClassName;
    }
    types.UnregisterModule(&g_TorvaneModule);
    // Made outside any game, the objects took ids from the process's counters (an estate its
    // GUID bucket): given back, so that a game played next in this process starts as in a fresh one.
    Nimbral::GUIDManager::Instance().Reset();
}

TEST(LibraryStartupTest, ConstantsAtLoad)
{
    EXPECT_EQ(40.0f, SIMULATION_TICKS_PER_SECOND);
    EXPECT_EQ(65536u, Location::AREA);
    EXPECT_EQ(256, Location::DIMENSION);
    EXPECT_EQ(100.0f, Location::SIZE);
    EXPECT_EQ(-1, Location::INVALID.x);
    EXPECT_EQ(-1, Location::INVALID.y);
    EXPECT_EQ(1.0f, Location::INVALID.GetDivisor());

    const VColorRef colours[PLAYER_COLOUR_COUNT] = {{0, 0, 255, 255},   {0, 255, 255, 255}, {0, 255, 0, 255},
                                                    {255, 255, 0, 255}, {255, 0, 0, 255},   {255, 0, 255, 255}};
    for (int i = 0; i < PLAYER_COLOUR_COUNT; ++i)
        EXPECT_EQ(colours[i], g_PlayerColours[i]) << i;
}

TEST(LibraryStartupTest, TheGuardIsTakenAtStartUpNotAtLoad)
{
    // A game started by an earlier test of this process keeps the guard for the process's life:
    // let it go, as in a process that never started one.
    LibraryStartup::ReleaseInstanceMutex();
    // This process has the library loaded, in a runtime folder of its own, and holds no lock:
    // a process that only links the library (a benchmark, a tool) never keeps the game out (the
    // probe's first number: its load alone took nothing).
    EXPECT_EQ(nullptr, LibraryStartup::GetInstanceMutex());
    EXPECT_FALSE(LibraryStartup::IsAnotherInstanceRunning());
    TestSupport::ProcessResult unheld = TestSupport::RunProcess(TestSupport::GuardProbePath());
    EXPECT_EQ(0, unheld.m_iExitCode);
    EXPECT_EQ("0 0\n", unheld.m_sOutput);

    // Taken as the game's start-up takes it, once: taking it again changes nothing.
    LibraryStartup::TakeInstanceMutex();
    ASSERT_EQ(ERROR_SUCCESS, LibraryStartup::GetInstanceMutexError());
    HANDLE held = LibraryStartup::GetInstanceMutex();
    ASSERT_NE(nullptr, held);
    LibraryStartup::TakeInstanceMutex();
    EXPECT_EQ(held, LibraryStartup::GetInstanceMutex());
    EXPECT_FALSE(LibraryStartup::IsAnotherInstanceRunning());

    // A second process in the same runtime folder finds it taken...
    TestSupport::ProcessResult same = TestSupport::RunProcess(TestSupport::GuardProbePath());
    EXPECT_EQ(0, same.m_iExitCode);
    EXPECT_EQ("0 183\n", same.m_sOutput);

    // ...one in another user's runtime folder does not.
    TestSupport::TempDir other;
    TestSupport::ProcessResult elsewhere = TestSupport::RunProcess(
        "XDG_RUNTIME_DIR='" + other.Path().string() + "' " + TestSupport::GuardProbePath());
    EXPECT_EQ("0 0\n", elsewhere.m_sOutput);
    LibraryStartup::ReleaseInstanceMutex();
}
