/*
 * Checks how ReplayManager writes, loads and plays replays, using real files in the fixture's
 * directory. WriteReplay fills ActionManager's history list, has it written and clears the lists,
 * so what a test later finds there came from the file or from the test itself. A load moves the
 * simulation clock to the start tick and fills both the history and the execution list; Advance
 * then runs the commands until the end tick halts the clock. Refused loads must leave a clock set
 * to 50 where it was. The managers are singletons, so callbacks, lists and playback state carry
 * over unless they are undone.
 */
#include "GameCommandSupport.h"

#include "commands/ReplayManager.h"
#include "commands/TauntAction.h"
#include "nimbral/GameManager.h"
#include "vision/VByteStream.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <iterator>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
using Strings = std::vector<std::string>;

class ReplayManagerTest : public GameCommandFixture
{
protected:
    void SetUp() override
    {
        GameCommandFixture::SetUp();
        ActionManager::Instance().JoinCallbacks();
        Replays().JoinCallbacks();
    }
    // Callbacks are left in the reverse order of joining, and before the base fixture is torn
    // down, so neither manager is still joined when the fixture's game goes.
    void TearDown() override
    {
        Replays().LeaveCallbacks();
        ActionManager::Instance().LeaveCallbacks();
        GameCommandFixture::TearDown();
    }
    static ReplayManager& Replays() { return ReplayManager::Instance(); }
    static Nimbral::SimulationManager& Clock() { return Nimbral::SimulationManager::Instance(); }

    // A replay of "castle.trmap" from 1000 to 5000 whose taunts carry their ticks as IDs:
    // one before the start, two inside.
    std::string WriteReplay()
    {
        // The ticks are out of order on purpose. 999 lies before the start tick 1000, so it is
        // stored and loaded like the others but must not run; 1005 and 2000 lie between start and
        // end.
        for (int32_t iTick : {1005, 999, 2000})
        {
            VSmartPtr<TauntAction> spTaunt = new TauntAction(iTick);
            spTaunt->SetExecuteTick(iTick);
            // One command gets another issuer, so that a loader which dropped or mixed up issuers
            // would be noticed.
            spTaunt->SetIssuer(iTick == 2000 ? m_pP2 : m_pP1);
            ActionManager::Instance().GetHistoryList().Append(spTaunt);
        }
        const std::string sPath = (m_Dir.Path() / "game.replay").string();
        EXPECT_TRUE(Replays().WriteReplay(sPath.c_str(), "castle.trmap", 1000, 5000));
        // Without this, the counts checked after a load could come from the commands appended
        // above instead of from the file.
        ActionManager::Instance().ClearLists();
        return sPath;
    }
    // Whether a captured line holds the text.
    static bool Mentions(const VisLogCapture& log, const std::string& sText)
    {
        return std::any_of(log.GetLines().begin(), log.GetLines().end(),
                           [&](const VisLogCapture::Line& line)
                           { return line.m_sText.find(sText) != std::string::npos; });
    }
    static std::vector<char> Bytes(const std::string& sPath)
    {
        // Binary mode and stream buffer iterators give the bytes unchanged: no line-end conversion
        // and no skipped whitespace. The empty braces are the end-of-stream iterator.
        std::ifstream in(sPath, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
};
} // namespace

TEST_F(ReplayManagerTest, PlaysTheHistoryFromTheStartTickAndHaltsAtTheEnd)
{
    const std::string sPath = WriteReplay();
    Clock().SetCurrentTick(50);
    // Asking for the map name only peeks into the file. It must work before a load without moving
    // the clock, starting playback or filling the lists.
    EXPECT_EQ(Replays().GetMapFilenameFromReplay(sPath.c_str()), "castle.trmap");
    EXPECT_EQ(Clock().GetCurrentTick(), 50u) << "reading the name changes nothing";
    EXPECT_FALSE(Replays().IsPlaying());
    EXPECT_TRUE(ActionManager::Instance().GetHistoryList().IsEmpty());

    ASSERT_TRUE(Replays().LoadReplay(sPath.c_str()));
    EXPECT_TRUE(Replays().IsPlaying());
    EXPECT_EQ(Replays().GetMapFilename(), "castle.trmap");
    EXPECT_EQ(Clock().GetCurrentTick(), 1000u);
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 3u);
    // All three commands are queued, the one from tick 999 included; it is dropped only when the
    // clock runs.
    EXPECT_EQ(ActionManager::Instance().GetExecutionList().GetCount(), 3u);
    // Index 2 is the taunt for tick 2000, since the file keeps the order in which the history was
    // filled, not tick order.
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetAt(2)->GetIssuer(), m_pP2);

    VisLogCapture log;
    // The clock makes 40 ticks a second, so 200 seconds would lead from 1000 to 9000. The halt has
    // to take effect inside this one call, or the clock would overshoot 5000.
    Clock().Advance(200.0f); // 8000 ticks' worth: the end tick stops it first
    EXPECT_EQ(Clock().GetCurrentTick(), 5000u);
    EXPECT_FALSE(Replays().IsPlaying());
    EXPECT_TRUE(Clock().IsHalted());
    EXPECT_EQ(Recorded(), (Strings{"taunt 1005", "taunt 2000"}));
    EXPECT_TRUE(log.Contains("ActionManager has an action from a previous tick (999)! Current tick is 1000"));
    EXPECT_EQ(Clock().Advance(1.0f), 0) << "halted";
    // The game unloading lets the next game's clock run.
    Replays().StopPlayback();
    // 0.05 seconds at 40 ticks a second are 2 ticks, which shows that the halt is gone and not
    // just the playback.
    EXPECT_EQ(Clock().Advance(0.05f), 2);
}

// A missing file, or one cut short anywhere, changes neither the clock nor the lists.
TEST_F(ReplayManagerTest, DamagedReplaysChangeNothing)
{
    const std::string sPath = WriteReplay();
    const std::vector<char> bytes = Bytes(sPath);
    // A marker: WriteReplay has emptied the lists, so this is the only entry. A load that cleared
    // the history before it had checked the file would lose it.
    ActionManager::Instance().GetHistoryList().Append(new TauntAction(7));
    Clock().SetCurrentTick(50);
    VisLogCapture log;
    EXPECT_FALSE(Replays().LoadReplay((m_Dir.Path() / "missing.replay").string().c_str()));
    EXPECT_EQ(Replays().GetMapFilenameFromReplay((m_Dir.Path() / "missing.replay").string().c_str()), "");
    const std::string sCut = (m_Dir.Path() / "cut.replay").string();
    // Starts with an empty file and tries each seventh length. The full length is never reached,
    // so no round writes a whole replay.
    for (size_t iLength = 0; iLength < bytes.size(); iLength += 7)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before LoadReplay opens it.
        std::ofstream(sCut, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(iLength));
        EXPECT_FALSE(Replays().LoadReplay(sCut.c_str())) << iLength;
    }
    EXPECT_EQ(Clock().GetCurrentTick(), 50u);
    EXPECT_FALSE(Replays().IsPlaying());
    EXPECT_EQ(ActionManager::Instance().GetHistoryList().GetCount(), 1u);
    EXPECT_TRUE(ActionManager::Instance().GetExecutionList().IsEmpty());
}

// Another command-list version: nothing to replay, but the clock still moves and halts.
TEST_F(ReplayManagerTest, AnotherListVersionPlaysNothingButStillHalts)
{
    VArchive ar;
    // The last number is the version of the command list, here 2 where the playable files below
    // carry 1. The two before it are the start tick 10 and the end tick 20.
    ar << std::string("castle.trmap") << int32_t(0) << int32_t(10) << int32_t(20) << int32_t(2);
    const std::string sPath = (m_Dir.Path() / "v2.replay").string();
    ASSERT_TRUE(ar.SaveToFile(sPath.c_str()));
    ASSERT_TRUE(Replays().LoadReplay(sPath.c_str()));
    EXPECT_EQ(Clock().GetCurrentTick(), 10u);
    EXPECT_TRUE(ActionManager::Instance().GetHistoryList().IsEmpty());
    // Ten seconds are 400 ticks, far beyond the 10 that are left, so only the halt can leave the
    // clock at 20.
    Clock().Advance(10.0f);
    EXPECT_EQ(Clock().GetCurrentTick(), 20u);
    EXPECT_TRUE(Clock().IsHalted());
}

// A replay carries a checksum of its content: every single-bit flip anywhere in the file is
// refused with the file named, before anything changes. A replay made on another version of
// the map is refused too.
TEST_F(ReplayManagerTest, DamagedOrForeignReplaysAreRefusedByTheirChecksums)
{
    const std::string sPath = WriteReplay();
    const std::vector<char> bytes = Bytes(sPath);
    ASSERT_EQ(0, std::memcmp(bytes.data(), "TRPL", 4));
    Clock().SetCurrentTick(50);
    const std::string sFlipped = (m_Dir.Path() / "flipped.replay").string();
    // Flips bits 0, 3 and 6 of each byte in turn. A flip in the first four bytes spoils the TRPL
    // tag, and files without the tag are accepted as bare archives, so a damaged tag must not
    // become a way round the checksum.
    for (size_t iByte = 0; iByte < bytes.size(); ++iByte)
        for (int iBit = 0; iBit < 8; iBit += 3)
        {
            // Each round starts from the intact bytes, so exactly one bit is wrong at a time.
            std::vector<char> flipped = bytes;
            flipped[iByte] = static_cast<char>(flipped[iByte] ^ (1 << iBit));
            std::ofstream(sFlipped, std::ios::binary | std::ios::trunc)
                .write(flipped.data(), static_cast<std::streamsize>(flipped.size()));
            VisLogCapture log;
            EXPECT_FALSE(Replays().LoadReplay(sFlipped.c_str())) << iByte << ":" << iBit;
            EXPECT_TRUE(Mentions(log, "'" + sFlipped + "'")) << iByte << ":" << iBit;
        }
    EXPECT_EQ(Clock().GetCurrentTick(), 50u);
    EXPECT_FALSE(Replays().IsPlaying());
    EXPECT_TRUE(ActionManager::Instance().GetHistoryList().IsEmpty());
    {
        VisLogCapture log;
        std::vector<char> flipped = bytes;
        // The last byte belongs to the archive, which the checksum covers, while tag and version
        // stay intact. That makes the checksum message the expected one.
        flipped.back() = static_cast<char>(flipped.back() ^ 1);
        std::ofstream(sFlipped, std::ios::binary | std::ios::trunc)
            .write(flipped.data(), static_cast<std::streamsize>(flipped.size()));
        EXPECT_EQ(Replays().GetMapFilenameFromReplay(sFlipped.c_str()), "");
        EXPECT_TRUE(log.Contains("ReplayManager : The replay '" + sFlipped +
                                 "' failed its checksum (the file is "
                                 "damaged)"));
    }

    const uint32_t iMap = Nimbral::GameManager::Instance().GetMapChecksum();
    // The file holds the map checksum from the time of writing. Changing the game's value by one
    // makes the intact file look foreign.
    Nimbral::GameManager::Instance().SetMapChecksum(iMap + 1);
    VisLogCapture log;
    EXPECT_FALSE(Replays().LoadReplay(sPath.c_str()));
    // Restored before the checks, because the value belongs to a singleton and the load at the end
    // needs it to match again.
    Nimbral::GameManager::Instance().SetMapChecksum(iMap);
    EXPECT_TRUE(Mentions(log, "was recorded on a different version of the map")) << sPath;
    EXPECT_EQ(Clock().GetCurrentTick(), 50u);
    EXPECT_TRUE(Replays().LoadReplay(sPath.c_str()));
}

// A replay in the form that predates the checksum (the bare archive) still plays.
TEST_F(ReplayManagerTest, AReplayWithoutTheEnvelopeStillPlays)
{
    VArchive ar;
    // The archive is saved without tag, checksums or file version in front. List version 1 tells
    // the loader that a command list follows, here an empty one.
    ar << std::string("castle.trmap") << int32_t(0) << int32_t(10) << int32_t(20) << int32_t(1);
    ActionList history;
    history.Serialize(ar);
    const std::string sPath = (m_Dir.Path() / "bare.replay").string();
    ASSERT_TRUE(ar.SaveToFile(sPath.c_str()));
    EXPECT_EQ(Replays().GetMapFilenameFromReplay(sPath.c_str()), "castle.trmap");
    ASSERT_TRUE(Replays().LoadReplay(sPath.c_str()));
    EXPECT_EQ(Clock().GetCurrentTick(), 10u);
}

// The end tick and every command's tick may lie at most a longest game after the start, where
// the clock is moved: beyond that a replay would run for nothing, up to 2^31 ticks, and is refused
// (and not written), however sound its checksum.
TEST_F(ReplayManagerTest, AnEndTickOrACommandBeyondTheLongestGameFromTheStartIsRefused)
{
    const int32_t LONGEST = ReplayManager::LONGEST_GAME_TICKS;
    // With start 1000 and a limit of 72000, tick 73000 is the last one allowed and 73001 the first
    // refused, for the end tick and for commands alike. Where both are too late, the end tick is
    // the one named.
    struct Case
    {
        int32_t m_iStart, m_iEnd;
        std::vector<int32_t> m_Commands;
        const char* m_szRefusal; // the cause named, or null when it plays
    } const CASES[] = {
        {1000, 1000 + LONGEST, {}, nullptr},
        {1000, 1001 + LONGEST, {}, "its end tick 73001 lies more than 72000 ticks"},
        {1000, 1000 + LONGEST, {1200, 1000 + LONGEST}, nullptr},
        {1000, 2000, {1200, 1001 + LONGEST}, "its command on tick 73001 lies more than 72000 ticks"},
        {0, INT32_MAX, {2147450000}, "its end tick 2147483647"},
        {0, 100, {2147450000}, "its command on tick 2147450000"},
        {0, INT32_MAX, {10}, "its end tick 2147483647"},
        {-1, 100, {}, "its start tick -1 is negative"},
    };
    for (const Case& c : CASES)
    {
        SCOPED_TRACE(c.m_iEnd);
        VArchive ar;
        ar << std::string("castle.trmap") << int32_t(0) << c.m_iStart << c.m_iEnd << int32_t(1);
        ActionList history;
        for (int32_t iTick : c.m_Commands)
        {
            VSmartPtr<TauntAction> spTaunt = new TauntAction(iTick);
            spTaunt->SetExecuteTick(iTick);
            history.Append(spTaunt);
        }
        history.Serialize(ar);
        // In its envelope, with its checksums sound: only the ticks are wrong.
        std::vector<uint8_t> bytes = {'T', 'R', 'P', 'L'};
        // The envelope is the tag in bytes 0 to 3, the file version in 4 to 7, the content
        // checksum in 8 to 11 and the map checksum in 12 to 15, with the archive from 16 on. The
        // checksum's place is filled with 0 until it can be computed.
        VAppendU32LE(bytes, ReplayManager::FILE_VERSION);
        VAppendU32LE(bytes, 0);
        VAppendU32LE(bytes, Nimbral::GameManager::Instance().GetMapChecksum());
        bytes.insert(bytes.end(), ar.GetData(), ar.GetData() + ar.GetSize());
        // Covers everything after the checksum field itself, so the map checksum is protected too.
        // The loop then stores it low byte first, matching the other fields: 0x11223344 becomes 44
        // 33 22 11.
        const uint32_t iChecksum = VSceneFile::Checksum(bytes.data() + 12, bytes.size() - 12);
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<uint8_t>(iChecksum >> (8 * i));
        const std::string sPath = (m_Dir.Path() / "long.replay").string();
        std::ofstream(sPath, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        Clock().SetCurrentTick(50);
        VisLogCapture log;
        EXPECT_EQ(!c.m_szRefusal, Replays().LoadReplay(sPath.c_str()));
        if (c.m_szRefusal)
        {
            EXPECT_EQ(Clock().GetCurrentTick(), 50u);
            EXPECT_FALSE(Replays().IsPlaying());
            // The expected cause is only the start of the message, as Mentions looks for a part of
            // a line.
            EXPECT_TRUE(Mentions(log, "Replay '" + sPath + "' is refused: " + c.m_szRefusal))
                << c.m_szRefusal;
        }
        // What would be refused is not written either.
        ActionManager::Instance().ClearLists();
        // WriteReplay takes its commands from ActionManager's list, so the case's commands are put
        // back there. The lists were cleared first because a load that succeeded has already
        // filled them.
        for (size_t i = 0; i < history.GetCount(); ++i)
            ActionManager::Instance().GetHistoryList().Append(history.GetAt(i));
        const std::string sWritten = (m_Dir.Path() / "written.replay").string();
        std::remove(sWritten.c_str());
        EXPECT_EQ(!c.m_szRefusal,
                  Replays().WriteReplay(sWritten.c_str(), "castle.trmap", c.m_iStart, c.m_iEnd));
        ActionManager::Instance().ClearLists();
        // A case that played would otherwise leave playback running, and the next refused case
        // would fail its IsPlaying check.
        Replays().StopPlayback();
        Replays().Reset();
    }
}
