/*
 * Drives the SyncLog singleton through its whole path: lines are written to a global trace or to
 * an entity's ring, stamped with the current tick and a shared sequence number, then merged into a
 * text file by Dump. The tests set the tick by hand and read back either the in-memory traces or
 * the dumped file. The log, network peer and managers are process-wide, so the fixture resets them
 * around each test. The gate is checked by the writer before it logs, which is why most tests can
 * log without starting a network game.
 */
#include "network/SyncLog.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/SimulationManager.h"

#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
class SyncLogTest : public ::testing::Test
{
protected:
    // The singletons outlive a test, so the peer, second state flag, tick and sequence counter
    // must start from a known state here. Expected values such as sequence 0 and "[0] : x" depend
    // on it.
    void SetUp() override
    {
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        Nimbral::GameManager::Instance().Reset();
        Nimbral::SimulationManager::Instance().Reset();
    }
    void TearDown() override
    {
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        Nimbral::EntityManager::Instance().Reset();
    }

    // The peer must be in the in-game state for the gate to open. Ownership moves to SteamManager,
    // and passing nullptr there later ends the game.
    void StartNetworkGame()
    {
        auto pPeer = std::make_unique<NetworkPeer>();
        pPeer->SetState(NetworkPeer::STATE_IN_GAME);
        SteamManager::ms_instance.SetNetworkPeer(std::move(pPeer));
    }
    void SetTick(uint32_t iTick) { Nimbral::SimulationManager::Instance().SetCurrentTick(iTick); }
    // A writer as the game code writes: the gate first.
    void TracedGlobal(const char* szText)
    {
        // LogGlobal records even when the gate is closed, so this check alone keeps the line out.
        if (SyncLog::IsTraceActive())
            SyncLog::Instance().LogGlobal("%s", szText);
    }
    std::string Path(const char* szName) const { return (m_Dir.Path() / szName).string(); }

    // A file that can't be opened reads as no lines, just like an empty one.
    static std::vector<std::string> ReadLines(const std::string& sPath)
    {
        std::ifstream file(sPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    SyncLog& Log() { return SyncLog::Instance(); }
    TestSupport::TempDir m_Dir;
};
} // namespace

using Strings = std::vector<std::string>;

// The gate needs all three: a network game, the trace enabled, the second state flag clear.
TEST_F(SyncLogTest, GateClosedWritesNothing)
{
    struct Case
    {
        bool bNetwork;
        bool bEnabled;
        bool bSecondFlag;
        bool bOpen;
    };
    // Rows two to four each break exactly one condition (no network game, trace disabled, second
    // flag set), so each condition is shown to close the gate by itself.
    const Case cases[] = {
        {false, false, false, false}, {false, true, false, false}, {true, false, false, false},
        {true, true, true, false},    {true, true, false, true},
    };
    for (const Case& c : cases)
    {
        // Undoes the previous row, so the rows don't depend on their order.
        SyncLog::Instance().Reset();
        SteamManager::ms_instance.SetNetworkPeer(nullptr);
        if (c.bNetwork)
            StartNetworkGame();
        Log().SetEnabled(c.bEnabled);
        Nimbral::GameManager::Instance().SetSecondStateFlag(c.bSecondFlag);
        EXPECT_EQ(SyncLog::IsTraceActive(), c.bOpen);
        TracedGlobal("line");
        EXPECT_EQ(Log().GetGlobalTrace().size(), c.bOpen ? 1u : 0u);
    }
    // A peer that has left (state 0) or closed (8) is no running game.
    SteamManager::ms_instance.GetNetworkPeer()->SetState(0);
    // The loop ended on its open row: the trace is still enabled and the second flag clear, so the
    // peer's state alone closes the gate here.
    EXPECT_FALSE(SyncLog::IsTraceActive());
    SteamManager::ms_instance.GetNetworkPeer()->SetState(8);
    EXPECT_FALSE(SyncLog::IsTraceActive());
}

// Both traces draw on one counter: "g1" gets 0, "ex" gets 1 and "g2" gets 2, which leaves a gap in
// the global trace. Global lines carry GUID 0.
TEST_F(SyncLogTest, LinesAreStampedWithTickAndSequence)
{
    SetTick(12);
    Log().LogGlobal("g%d", 1);
    Log().Log(uint64_t{77}, "e%s", "x");
    Log().LogGlobal("g%d", 2);
    const auto& global = Log().GetGlobalTrace();
    ASSERT_EQ(global.size(), 2u);
    EXPECT_EQ(global[0].m_iSequence, 0);
    EXPECT_EQ(global[1].m_iSequence, 2);
    EXPECT_EQ(global[1].m_sText, "g2");
    EXPECT_EQ(global[0].m_iGUID, 0);
    EXPECT_EQ(global[0].m_iTick, 12);
    const std::vector<SyncLog::Entry_s>* pRing = Log().GetEntityTrace(77);
    ASSERT_NE(pRing, nullptr);
    // A ring has its full size from the first line on; slots not yet written hold empty text, so
    // the size doesn't tell how many lines there are.
    ASSERT_EQ(pRing->size(), SyncLog::ENTITY_RING_SIZE);
    EXPECT_EQ((*pRing)[0].m_iSequence, 1);
    EXPECT_EQ((*pRing)[0].m_iGUID, 77);
    EXPECT_EQ((*pRing)[0].m_sText, "ex");
    EXPECT_TRUE((*pRing)[1].m_sText.empty());
}

TEST_F(SyncLogTest, OldGlobalLinesAreDroppedUpToTheTickGiven)
{
    for (int32_t iTick : {5, 6, 6, 7})
    {
        SetTick(iTick);
        Log().LogGlobal("t%d", iTick);
    }
    Log().Log(uint64_t{77}, "entity");
    // The bound is exclusive: of ticks 5, 6, 6 and 7 only the first goes.
    Log().DropGlobalBefore(6);
    ASSERT_EQ(Log().GetGlobalTrace().size(), 3u) << "the lines of tick 6 are kept";
    EXPECT_EQ(Log().GetGlobalTrace()[0].m_sText, "t6");
    Log().DropGlobalBefore(8);
    EXPECT_TRUE(Log().GetGlobalTrace().empty());
    EXPECT_NE(Log().GetEntityTrace(77), nullptr) << "entity rings are left alone";
}

TEST_F(SyncLogTest, LongLinesAreCut)
{
    const std::string sLong(5000, 'z');
    Log().LogGlobal("%s", sLong.c_str());
    EXPECT_EQ(Log().GetGlobalTrace()[0].m_sText.size(), 4095u);
    // A null format still adds an entry, with empty text, unlike a null entity, whose line is
    // dropped.
    Log().LogGlobal(nullptr);
    EXPECT_EQ(Log().GetGlobalTrace()[1].m_sText, "");
}

// An entity that wrote 4001 lines keeps lines 2 to 4001.
TEST_F(SyncLogTest, RingKeepsTheLastLines)
{
    for (int i = 1; i <= 4001; ++i)
    {
        SetTick(static_cast<uint32_t>(i));
        Log().Log(uint64_t{5}, "line %d", i);
    }
    const std::vector<SyncLog::Entry_s>& ring = *Log().GetEntityTrace(5);
    EXPECT_EQ(ring[0].m_sText, "line 4001") << "the oldest slot was overwritten";
    EXPECT_EQ(ring[1].m_sText, "line 2");
    EXPECT_EQ(ring[3999].m_sText, "line 4000");

    // The dump has to undo the wrap, as slot 0 holds the newest line. No entity has GUID 5, so the
    // lines carry no GUID part.
    const std::string sFile = Log().Dump(std::vector<uint64_t>{5}, Path("ring.txt").c_str(), 0, 100000);
    const Strings lines = ReadLines(sFile);
    ASSERT_EQ(lines.size(), 4000u);
    EXPECT_EQ(lines.front(), "[2] : line 2");
    EXPECT_EQ(lines.back(), "[4001] : line 4001");
}

// Global, entity, global in one tick: sequence n, n+1, n+2, and the dump keeps that order.
TEST_F(SyncLogTest, DumpOrdersByTickThenSequence)
{
    Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    VisBaseEntity_cl* pEntity = entities.CreateEntity("VisBaseEntity_cl", VisVector_cl());
    ASSERT_NE(pEntity, nullptr);
    const uint64_t iGUID = pEntity->GetUniqueID();

    SetTick(20);
    // Written first, so it has the lowest sequence number but the later tick; ordering by sequence
    // alone would put it at the top.
    Log().Log(pEntity, "late entity line");
    SetTick(10);
    Log().LogGlobal("first global");
    Log().Log(pEntity, "health %.1f", 5.0);
    Log().LogGlobal("second global");
    Log().Log(uint64_t{987654}, "a gone entity"); // no entity has this GUID any more
    SetTick(30);
    Log().LogGlobal("out of range");
    Log().Log(static_cast<const VisBaseEntity_cl*>(nullptr), "ignored");

    // Both ends of the range are inclusive: ticks 10 and 20 are dumped, 30 is not. The line of
    // GUID 987654 is in range but left out because that GUID isn't listed.
    const std::string sFile =
        Log().Dump(std::vector<const VisBaseEntity_cl*>{pEntity}, Path("synclog.txt").c_str(), 10, 20);
    EXPECT_EQ(sFile, Path("synclog.txt"));
    const std::string sGUID = std::to_string(iGUID);
    EXPECT_EQ(ReadLines(sFile), (Strings{
                                    "[10] : first global",
                                    "[10] GUID: " + sGUID + ": health 5.0",
                                    "[10] : second global",
                                    "[20] GUID: " + sGUID + ": late entity line",
                                }));

    // A listed GUID whose entity is gone still dumps its lines, without the GUID part.
    const std::string sSecond = Log().Dump(std::vector<uint64_t>{987654}, Path("gone.txt").c_str(), 0, 100);
    EXPECT_EQ(ReadLines(sSecond), (Strings{"[10] : first global", "[10] : second global",
                                           "[10] : a gone entity", "[30] : out of range"}));
}

// A game entity with a definition names it after its GUID.
TEST_F(SyncLogTest, DumpNamesTheDefinitionOfAGameEntity)
{
    Vision::GetTypeManager().RegisterModule(&TorvaneBase::g_TorvaneModule);
    VSmartPtr<TorvaneBase::GameEntityDefinition> definition = new TorvaneBase::GameEntityDefinition();
    definition->SetName("Keep");
    auto* keep = static_cast<TorvaneBase::GameEntity*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl()));
    ASSERT_NE(nullptr, keep);
    {
        // The scope puts SetDefinition inside a simulation tick and ends it before the test sets
        // its own tick.
        Nimbral::ScopedSimulationTick tick;
        keep->SetDefinition(definition);
    }
    SetTick(3);
    Log().Log(keep, "built");
    // Read while the entity exists; the reset below ends its life.
    const std::string guid = std::to_string(keep->GetUniqueID());
    const std::string sFile =
        Log().Dump(std::vector<uint64_t>{keep->GetUniqueID()}, Path("keep.txt").c_str(), 0, 10);
    EXPECT_EQ(ReadLines(sFile), (Strings{"[3] GUID: " + guid + "; Definition: Keep: built"}));
    {
        // Done here and not left to TearDown, which runs only after the entity's module has been
        // unregistered.
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().Reset();
    }
    Vision::GetTypeManager().UnregisterModule(&TorvaneBase::g_TorvaneModule);
}

// Ticks are compared as unsigned numbers: a range from a wrapped first tick holds nothing.
TEST_F(SyncLogTest, DumpRangeIsUnsigned)
{
    SetTick(5);
    Log().LogGlobal("five");
    // 5 - 400 is -395, which becomes 4294966901 as uint32_t. Tick 5 lies below that; a signed
    // comparison would have let the line in.
    const std::string sFile =
        Log().Dump(std::vector<uint64_t>{}, Path("wrap.txt").c_str(), static_cast<uint32_t>(5 - 400), 5);
    EXPECT_TRUE(ReadLines(sFile).empty());
}

TEST_F(SyncLogTest, DumpTakesTheFirstFreeNumberedName)
{
    m_Dir.Write("synclog.txt", "keep me\n");
    m_Dir.Write("synclog.1.txt", "keep me too\n");
    Log().LogGlobal("x");
    // The number goes before the extension and existing files stay untouched, so a caller has to
    // take the file's real name from the return value.
    const std::string sFile = Log().Dump(std::vector<uint64_t>{}, Path("synclog.txt").c_str(), 0, 10);
    EXPECT_EQ(sFile, Path("synclog.2.txt"));
    EXPECT_EQ(ReadLines(Path("synclog.txt")), Strings{"keep me"});
    EXPECT_EQ(ReadLines(Path("synclog.1.txt")), Strings{"keep me too"});
    EXPECT_EQ(ReadLines(sFile), Strings{"[0] : x"});

    // A name without extension takes the number after it.
    m_Dir.Write("plain", "");
    EXPECT_EQ(Log().Dump(std::vector<uint64_t>{}, Path("plain").c_str(), 0, 10), Path("plain.1.txt"));
}

TEST_F(SyncLogTest, DumpThatCannotBeWrittenReportsIt)
{
    // Must exist before the calls to catch their warnings. Each failed dump, null name included,
    // returns an empty string and warns once.
    VisLogCapture log;
    EXPECT_EQ(Log().Dump(std::vector<uint64_t>{}, Path("no/such/folder/x.txt").c_str(), 0, 10), "");
    EXPECT_EQ(Log().Dump(std::vector<uint64_t>{}, nullptr, 0, 10), "");
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2u);
}

// Clearing drops both traces; the sequence numbers go on.
TEST_F(SyncLogTest, ClearKeepsTheSequence)
{
    Log().LogGlobal("a");
    Log().Log(uint64_t{3}, "b");
    Log().Clear();
    EXPECT_TRUE(Log().GetGlobalTrace().empty());
    // The ring itself is gone, not just emptied.
    EXPECT_EQ(Log().GetEntityTrace(3), nullptr);
    Log().LogGlobal("c");
    EXPECT_EQ(Log().GetGlobalTrace()[0].m_iSequence, 2);
}

TEST_F(SyncLogTest, CallbacksClearAndRestartTheSequence)
{
    Log().LogGlobal("a");
    Log().LogGlobal("b");
    // The handler tells events apart by the callback the data object was built with. Restarting
    // the sequence at a tick keeps dumps in order, since they sort by tick first.
    Nimbral::SimulationTickDataObject tick(&Nimbral::FrameworkCallbacks::OnSimulationTick, 1);
    Log().OnHandleCallback(&tick);
    EXPECT_EQ(Log().GetSequenceCounter(), 2) << "disabled: the counter runs on";
    // Enabling is enough for the restart: no network game runs here, so the gate is still closed.
    Log().SetEnabled(true);
    Log().OnHandleCallback(&tick);
    EXPECT_EQ(Log().GetSequenceCounter(), 0);
    IVisCallbackDataObject_cl loaded(&Nimbral::FrameworkCallbacks::OnGameLoaded);
    Log().OnHandleCallback(&loaded);
    EXPECT_TRUE(Log().GetGlobalTrace().empty());
}
