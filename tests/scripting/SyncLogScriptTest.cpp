// The trace and tick-guard entries of MultiplayerLib: scripts write their text as it stands, and
// only while a network game is traced.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Matched as a whole string, so the function signature in front is part of the expected message.
const char* const GUARD =
    "int __cdecl MultiplayerLib_SyncCheck(struct lua_State *) : Not in a simulation tick!";

// Gives each test an empty trace, no network peer, a reset game manager and one entity that
// scripts know as unit. Trace and peer belong to singletons, so TearDown clears them again.
class SyncLogScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        Nimbral::GameManager::Instance().Reset();
        // The cast is unchecked and relies on the class name passed to CreateEntity.
        m_pEntity = static_cast<GameEntity*>(
            Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl()));
        ASSERT_NE(m_pEntity, nullptr);
        Global("unit", m_pEntity);
    }
    void TearDown() override
    {
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        EntityScriptFixture::TearDown();
    }
    // The peer is put in the in-game state before ownership moves to the Steam manager.
    static void StartNetworkGame()
    {
        auto pPeer = std::make_unique<NetworkPeer>();
        pPeer->SetState(NetworkPeer::STATE_IN_GAME);
        SteamManager::ms_instance.SetNetworkPeer(std::move(pPeer));
    }
    // An entity without a trace gives a null pointer and so an empty list. Entries with empty text
    // are skipped here, whereas GlobalLines keeps them.
    std::vector<std::string> EntityLines() const
    {
        std::vector<std::string> lines;
        if (const auto* pTrace = SyncLog::Instance().GetEntityTrace(m_pEntity->GetUniqueID()))
            for (const SyncLog::Entry_s& e : *pTrace)
                if (!e.m_sText.empty())
                    lines.push_back(e.m_sText);
        return lines;
    }
    std::vector<std::string> GlobalLines() const
    {
        std::vector<std::string> lines;
        for (const SyncLog::Entry_s& e : SyncLog::Instance().GetGlobalTrace())
            lines.push_back(e.m_sText);
        return lines;
    }

    GameEntity* m_pEntity = nullptr;
};

TEST_F(SyncLogScriptTest, TextIsWrittenAsItStandsWhileTraced)
{
    // The percent sequences have no matching arguments, so the text would come out changed if it
    // were ever used as a format string.
    const std::string CHUNK = R"(
        MultiplayerLib.SyncLog(unit, "100% sure %s %d %n %%")
        MultiplayerLib.SyncLogGlobal("%s%s%s%s at 50%")
    )";
    // Only the first row writes; each other row changes one condition from it, so every condition
    // is shown to block the trace alone.
    const struct
    {
        bool m_bNetworkGame;
        bool m_bEnabled;
        bool m_bSecondFlag;
        bool m_bWritten;
    } CASES[] = {
        {true, true, false, true},
        {false, true, false, false}, // a single-player game
        {true, false, false, false}, // tracing off
        {true, true, true, false},   // the game manager's second flag
    };
    for (const auto& c : CASES)
    {
        // Lines from the row before would otherwise be counted again.
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        if (c.m_bNetworkGame)
            StartNetworkGame();
        SyncLog::Instance().SetEnabled(c.m_bEnabled);
        Nimbral::GameManager::Instance().SetSecondStateFlag(c.m_bSecondFlag);
        ASSERT_EQ("", Run(CHUNK));
        const std::vector<std::string> noLines;
        EXPECT_EQ(EntityLines(), c.m_bWritten ? std::vector<std::string>{"100% sure %s %d %n %%"} : noLines);
        EXPECT_EQ(GlobalLines(), c.m_bWritten ? std::vector<std::string>{"%s%s%s%s at 50%"} : noLines);
        // The last row raises this flag and TearDown does not touch the game manager, so it is
        // lowered here.
        Nimbral::GameManager::Instance().SetSecondStateFlag(false);
    }
}

TEST_F(SyncLogScriptTest, RefusedArgumentsWriteNothing)
{
    // Tracing is fully on, so empty traces can only come from the refusals.
    StartNetworkGame();
    SyncLog::Instance().SetEnabled(true);
    // The entity is reported as argument 1 but the text after it as 3. A native object of another
    // class is refused like nil, and the number 5 is not converted to a string.
    ASSERT_EQ("", Run(R"(
        local ENTITY = "Expected native object of type GameEntity *"
        expect_error(1, ENTITY, MultiplayerLib.SyncLog, nil, "text")
        expect_error(1, ENTITY, MultiplayerLib.SyncLog, MultiplayerLib.GetLobbyBrowser(), "text")
        expect_error(3, "Expected const char *", MultiplayerLib.SyncLog, unit, 5)
        expect_error(3, "Expected const char *", MultiplayerLib.SyncLog, unit)
        expect_error(2, "Expected const char *", MultiplayerLib.SyncLogGlobal, {})
    )"));
    EXPECT_TRUE(EntityLines().empty());
    EXPECT_TRUE(GlobalLines().empty());
}

TEST_F(SyncLogScriptTest, SyncCheckWarnsOutsideATickOnly)
{
    VisLogCapture log;
    {
        // The tick lasts until the closing brace of this block; the calls after it run outside any
        // tick.
        Nimbral::ScopedSimulationTick tick;
        ASSERT_EQ("", Run("MultiplayerLib.SyncCheck()"));
    }
    EXPECT_EQ(log.GetAllTexts().size(), 0u);
    // Two calls must give two warnings, so the message is not limited to its first occurrence.
    ASSERT_EQ("", Run("MultiplayerLib.SyncCheck() MultiplayerLib.SyncCheck()"));
    size_t n = 0;
    for (const std::string& s : log.GetAllTexts())
        n += s == GUARD ? 1 : 0;
    EXPECT_EQ(n, 2u);
}
} // namespace
