// The channel layer: distances from the context layer's sources, spread at once for new
// sources by the bounded search and recalculated in six stages for removed ones; its seeds,
// messages and archive record.

#include "grid/ChannelLayer.h"
#include "framework/LibraryStartup.h"
#include "grid/ContextLayer.h"
#include "grid/SpreadLayer.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
const char* const STARTED = "Channel layer recalc started.";
const char* const COMPLETE = "Channel layer recalc complete.";

struct Rect
{
    int x0, y0, x1, y1; // max exclusive
};

class ChannelLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMap(32);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    }
    void TearDown() override
    {
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }

    void SetMap(int iCells) { ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * static_cast<float>(iCells))); }

    // The terrain manager's layers, the channel layer listening to its context layer.
    void CreateLayers()
    {
        TerrainManager::sm_singleton.CreateLayers();
        m_pChannel = TerrainManager::sm_singleton.GetChannelLayer();
        m_pContext = TerrainManager::sm_singleton.GetContextLayer();
        m_pSpread = TerrainManager::sm_singleton.GetSpreadLayer();
        ASSERT_NE(m_pChannel, nullptr);
    }
    // Runs the first recalculation to its end: six updates.
    void Settle()
    {
        for (int i = 0; i < 6; ++i)
            m_pChannel->Update();
        ASSERT_EQ(m_pChannel->GetStage(), ChannelLayer::NO_STAGE);
        ASSERT_FALSE(m_pChannel->IsRecalculationRequested());
    }
    // A tick as the terrain manager runs it for these two layers.
    void Tick()
    {
        m_pContext->DispatchChanges();
        m_pChannel->Update();
    }
    void SetContext(const Rect& r, int64_t iValue)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                m_pContext->Set(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), iValue, true,
                                true);
    }
    int64_t Distance(int x, int y) const
    {
        return m_pChannel->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    }

    // What the distances must be: Chebyshev steps to the nearest source less one (so a source
    // and its neighbours read 0), at most 6. With bBorder, the cells just off the map count as
    // sources, as after a recalculation.
    static int Expected(int x, int y, const std::vector<Rect>& sources, bool bBorder)
    {
        const int d = Location::DIMENSION;
        int steps = 7;
        if (bBorder)
            steps = std::min({x + 1, y + 1, d - x, d - y});
        for (const Rect& r : sources)
        {
            const int dx = std::max({0, r.x0 - x, x - (r.x1 - 1)});
            const int dy = std::max({0, r.y0 - y, y - (r.y1 - 1)});
            const int k = std::max(dx, dy);
            steps = std::min(steps, k == 0 ? 0 : k);
        }
        return std::min(6, std::max(0, steps - 1));
    }
    // Every cell against Expected; the number of mismatches (the first few are reported).
    int CountMismatches(const std::vector<Rect>& sources, bool bBorder) const
    {
        int wrong = 0;
        const int d = Location::DIMENSION;
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x)
                if (Distance(x, y) != Expected(x, y, sources, bBorder) && ++wrong <= 5)
                    ADD_FAILURE() << "cell " << x << "," << y << " reads " << Distance(x, y) << ", expected "
                                  << Expected(x, y, sources, bBorder);
        return wrong;
    }

    ChannelLayer* m_pChannel = nullptr;
    ContextLayer* m_pContext = nullptr;
    SpreadLayer* m_pSpread = nullptr;
    // No world is loaded here, so every layer made warns; the tests read the log themselves.
    VisLogCapture m_Log;

private:
    GridTestSupport::GridSizeKeeper m_GridSize;
};

std::vector<std::string> Messages(const VisLogCapture& log)
{
    return log.GetTexts(VLogLevel_e::SystemMessage);
}
} // namespace

TEST_F(ChannelLayerTest, SearchStoreTypeAndValueInterface)
{
    EXPECT_EQ(ChannelLayer::SEARCH_QUEUE_SIZE, 16384);
    EXPECT_EQ(sizeof(ChannelLayer::sm_SearchQueue) / sizeof(ChannelLayer::sm_SearchQueue[0]), 16384u);
    const VType* type = g_TorvaneModule.FindType("ChannelLayer");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->m_pBaseClass, Layer::GetClassTypeId());

    VSmartPtr<ChannelLayer> channel = new ChannelLayer();
    EXPECT_TRUE(channel->GetSeeds().empty());
    channel->Init();
    // Reading gives the distance bits only; the index read and the tests see the whole byte.
    channel->Set(Location(1, 1), 0xC3, false, false);
    EXPECT_EQ(channel->Get(Location(1, 1)), 3);
    EXPECT_EQ(channel->GetAtIndex(1 + 32), 0xC3);
    int64_t value = -1;
    EXPECT_TRUE(channel->GetValueAtIndex(1 + 32, value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(channel->GetValueAtIndex(32 * 32, value));
    EXPECT_TRUE(channel->IsFlagged(Location(1, 1), 0x80));
    EXPECT_TRUE(channel->And(Location(1, 1), 0xC0));
    // Adding reads the distance and writes the whole byte.
    channel->Add(Location(1, 1), 1);
    EXPECT_EQ(channel->GetAtIndex(1 + 32), 4);
}

TEST_F(ChannelLayerTest, InitRequestsARecalculationAndJoinsTheContextLayer)
{
    CreateLayers();
    EXPECT_TRUE(m_pChannel->IsInitialized());
    EXPECT_EQ(m_pChannel->GetStage(), ChannelLayer::NO_STAGE);
    EXPECT_TRUE(m_pChannel->IsRecalculationRequested());
    EXPECT_FALSE(m_pChannel->GetPhase());
    EXPECT_EQ(m_pChannel->GetPendingChanges(), (std::vector<Area>{Area(Location(0, 0), Location(32, 32))}));
    EXPECT_EQ(m_pChannel->GetContextLayer(), m_pContext);
    EXPECT_TRUE(m_pContext->GetChangeCallback().IsRegistered(m_pChannel));

    // DeInit leaves the context layer: its changes no longer reach the channel layer.
    m_pChannel->DeInit();
    EXPECT_FALSE(m_pContext->GetChangeCallback().IsRegistered(m_pChannel));
    EXPECT_EQ(m_pChannel->GetContextLayer(), nullptr);
    SetContext({5, 5, 6, 6}, 1);
    m_pContext->DispatchChanges();
    EXPECT_EQ(m_pChannel->GetAtIndex(5 + 5 * 32), 0);
}

TEST_F(ChannelLayerTest, SixStagesInOrderWithTheTwoMessages)
{
    CreateLayers();
    m_Log.Clear();
    const int d = Location::DIMENSION;
    for (int update = 1; update <= 6; ++update)
    {
        SCOPED_TRACE(update);
        m_pChannel->Update();
        EXPECT_TRUE(m_pChannel->IsValid()) << "the channel layer keeps no pending changes";
        EXPECT_TRUE(m_pChannel->GetPhase());
        EXPECT_EQ(m_pChannel->GetStage(), update);
        const std::vector<std::string> expected =
            update < 6 ? std::vector<std::string>{STARTED} : std::vector<std::string>{STARTED, COMPLETE};
        EXPECT_EQ(Messages(m_Log), expected);
        // After stage s the cells s or fewer steps inside the border are settled, with the
        // current phase; the rest still carry the old one.
        for (int y = 0; y < d; ++y)
            for (int x = 0; x < d; ++x)
            {
                const int ring = std::min({x, y, d - 1 - x, d - 1 - y});
                const int64_t byte = m_pChannel->GetAtIndex(x + y * d);
                if (ring < update)
                    ASSERT_EQ(byte, 0x40 | ring) << x << "," << y;
                else
                    ASSERT_EQ(byte, update == 6 ? 0x46 : 0) << x << "," << y;
            }
    }
    EXPECT_FALSE(m_pChannel->IsRecalculationRequested());
    EXPECT_EQ(CountMismatches({}, true), 0);
    // Nothing more happens until something changes.
    m_Log.Clear();
    m_pChannel->Update();
    EXPECT_TRUE(Messages(m_Log).empty());
    EXPECT_EQ(m_pChannel->GetStage(), ChannelLayer::NO_STAGE);
}

TEST_F(ChannelLayerTest, NewSourceSpreadsAtOnceByTheBoundedSearch)
{
    CreateLayers();
    Settle();
    const uint16_t idBefore = m_pSpread->GetCurrentID();
    m_Log.Clear();
    SetContext({16, 16, 17, 17}, 0x0008);
    m_pContext->DispatchChanges();
    ASSERT_EQ(m_pChannel->GetSeeds().size(), 1u);
    EXPECT_EQ(m_pChannel->GetSeeds()[0], LocationOffset(16, 16));
    EXPECT_EQ(m_pChannel->GetAtIndex(16 + 16 * 32), 0x46 | 0x80)
        << "source bit set, distance kept until the update";
    m_pChannel->Update();
    EXPECT_TRUE(m_pChannel->GetSeeds().empty());
    EXPECT_TRUE(Messages(m_Log).empty()) << "no recalculation for a new source";

    for (int y = 16 - 8; y <= 16 + 8; ++y)
        for (int x = 16 - 8; x <= 16 + 8; ++x)
        {
            const int ring = std::max(std::abs(x - 16), std::abs(y - 16));
            const int64_t expected = ring <= 1 ? 0 : std::min(ring - 1, 6);
            ASSERT_EQ(Distance(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(Distance(16, 16), 0);
    EXPECT_EQ(m_pChannel->GetAtIndex(16 + 16 * 32), 0xC0);
    EXPECT_EQ(Distance(18, 16), 1);
    EXPECT_EQ(Distance(22, 10), 5);
    EXPECT_EQ(Distance(23, 16), 6);
    EXPECT_EQ(CountMismatches({{16, 16, 17, 17}}, true), 0);

    // One search: one fresh ID, stamped exactly on the cells it queued (distance below 6).
    const uint16_t id = m_pSpread->GetCurrentID();
    EXPECT_EQ(id, idBefore + 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const bool inside = std::abs(x - 16) <= 6 && std::abs(y - 16) <= 6;
            ASSERT_EQ(m_pSpread->IsVisited(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), id),
                      inside)
                << x << "," << y;
        }
    // No seeds, no search.
    m_pChannel->Update();
    EXPECT_EQ(m_pSpread->GetCurrentID(), id);
}

TEST_F(ChannelLayerTest, RemovedSourceRecalculatesTheMap)
{
    CreateLayers();
    Settle();
    SetContext({16, 16, 17, 17}, 1);
    Tick();
    m_Log.Clear();
    SetContext({16, 16, 17, 17}, 0);
    m_pContext->DispatchChanges();
    EXPECT_TRUE(m_pChannel->IsRecalculationRequested());
    EXPECT_EQ(m_pChannel->GetAtIndex(16 + 16 * 32), 0x40) << "source bit cleared";
    m_pChannel->Update();
    EXPECT_EQ(Messages(m_Log), std::vector<std::string>{STARTED});
    EXPECT_FALSE(m_pChannel->GetPhase()) << "the phase flips with every recalculation";
    for (int i = 2; i <= 6; ++i)
    {
        EXPECT_EQ(Messages(m_Log).size(), 1u) << i;
        m_pChannel->Update();
    }
    EXPECT_EQ(Messages(m_Log), (std::vector<std::string>{STARTED, COMPLETE}));
    EXPECT_EQ(CountMismatches({}, true), 0);
    EXPECT_EQ(Distance(16, 16), 6);
    EXPECT_EQ(m_pChannel->GetAtIndex(16 + 16 * 32), 6);
}

TEST_F(ChannelLayerTest, NewSourceBesideAnOldOneOnlyLowersDistances)
{
    CreateLayers();
    Settle();
    SetContext({10, 10, 12, 11}, 1);
    Tick();
    std::vector<int64_t> before;
    for (int i = 0; i < 32 * 32; ++i)
        before.push_back(m_pChannel->GetAtIndex(i) & 0x3F);
    SetContext({12, 10, 13, 11}, 2);
    Tick();
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_LE(m_pChannel->GetAtIndex(i) & 0x3F, before[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(Distance(8, 10), before[8 + 10 * 32]) << "as close to the old source as before";
    EXPECT_EQ(CountMismatches({{10, 10, 12, 11}, {12, 10, 13, 11}}, true), 0);
}

TEST_F(ChannelLayerTest, SourcesAddedDuringARecalculationKeepTheirValues)
{
    CreateLayers();
    Settle();
    SetContext({8, 8, 9, 9}, 1);
    Tick();
    SetContext({8, 8, 9, 9}, 0);
    Tick(); // recalculation started, stage 0 done
    Tick(); // stage 1
    ASSERT_EQ(m_pChannel->GetStage(), 2);
    // A new source spreads at once, with the current phase, and the remaining stages leave it.
    SetContext({20, 20, 21, 21}, 1);
    m_pContext->DispatchChanges();
    EXPECT_EQ(m_pChannel->GetSeeds().size(), 1u);
    m_pChannel->Update();
    EXPECT_EQ(m_pChannel->GetAtIndex(21 + 21 * 32), 0x00)
        << "neighbour: distance 0 with the current phase (false)";
    EXPECT_EQ(m_pChannel->GetAtIndex(20 + 20 * 32), 0x80);
    while (m_pChannel->GetStage() != ChannelLayer::NO_STAGE)
        Tick();
    EXPECT_EQ(CountMismatches({{20, 20, 21, 21}}, true), 0);

    // A source removed while a recalculation runs waits for the next one, which drops the seeds
    // gathered meanwhile and still reaches their sources.
    SetContext({8, 8, 9, 9}, 1);
    Tick();
    SetContext({20, 20, 21, 21}, 0);
    Tick(); // started
    SetContext({8, 8, 9, 9}, 0);
    SetContext({4, 20, 5, 21}, 1);
    m_pContext->DispatchChanges();
    EXPECT_TRUE(m_pChannel->IsRecalculationRequested());
    EXPECT_TRUE(m_pChannel->GetSeeds().empty());
    m_Log.Clear();
    for (int i = 0; i < 5; ++i)
        m_pChannel->Update(); // stages 1 to 5: the first recalculation completes
    EXPECT_EQ(Messages(m_Log), std::vector<std::string>{COMPLETE});
    m_pChannel->Update(); // the requested one starts
    EXPECT_EQ(Messages(m_Log), (std::vector<std::string>{COMPLETE, STARTED}));
    for (int i = 0; i < 5; ++i)
        m_pChannel->Update();
    EXPECT_EQ(Messages(m_Log), (std::vector<std::string>{COMPLETE, STARTED, COMPLETE}));
    EXPECT_EQ(CountMismatches({{4, 20, 5, 21}}, true), 0);
}

TEST_F(ChannelLayerTest, AreaOfSourcesBeyondTheSearchStore)
{
    // 160 x 160 new sources at once: more seeds than the shared store holds.
    SetMap(256);
    CreateLayers();
    Settle();
    const Rect block{40, 50, 200, 210};
    SetContext(block, 1);
    m_pContext->DispatchChanges();
    ASSERT_EQ(m_pChannel->GetSeeds().size(), 160u * 160u);
    ASSERT_GT(m_pChannel->GetSeeds().size(), static_cast<size_t>(ChannelLayer::SEARCH_QUEUE_SIZE));
    m_pChannel->Update();
    EXPECT_EQ(CountMismatches({block}, true), 0);
    // The store works as before for the next search.
    SetContext({10, 230, 11, 231}, 1);
    Tick();
    EXPECT_EQ(CountMismatches({block, {10, 230, 11, 231}}, true), 0);
}

TEST_F(ChannelLayerTest, ScatteredSourcesMatchAfterSearchAndAfterRecalculation)
{
    CreateLayers();
    Settle();
    const std::vector<Rect> sources = {
        {3, 3, 4, 4}, {12, 5, 14, 6}, {25, 25, 27, 28}, {8, 20, 9, 21}, {30, 2, 31, 3}};
    for (const Rect& r : sources)
    {
        SetContext(r, 1);
        Tick();
    }
    EXPECT_EQ(CountMismatches(sources, true), 0);
    // Removing one and recalculating gives the same distances as a search from the rest.
    SetContext(sources[1], 0);
    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(m_pChannel->GetStage(), ChannelLayer::NO_STAGE);
    std::vector<Rect> rest = sources;
    rest.erase(rest.begin() + 1);
    EXPECT_EQ(CountMismatches(rest, true), 0);
}

TEST_F(ChannelLayerTest, TerrainManagerUpdatesTheChannelAfterTheContextDispatch)
{
    CreateLayers();
    for (int i = 0; i < 6; ++i)
        TerrainManager::sm_singleton.DispatchLayerChanges();
    SetContext({16, 16, 17, 17}, 1);
    TerrainManager::sm_singleton.DispatchLayerChanges();
    EXPECT_EQ(Distance(17, 17), 0);
    EXPECT_EQ(Distance(22, 16), 5);
}

TEST_F(ChannelLayerTest, ArchiveRoundTrip)
{
    CreateLayers();
    Settle();
    SetContext({5, 6, 6, 7}, 1);
    m_pContext->DispatchChanges(); // one seed, not yet spread
    SetContext({9, 9, 10, 10}, 1);
    Tick();
    SetContext({20, 21, 21, 22}, 1);
    m_pContext->DispatchChanges();
    ASSERT_EQ(m_pChannel->GetSeeds().size(), 1u);

    VArchive out;
    out.WriteObject(m_pChannel);
    VArchive in(out.GetBuffer());
    VSmartPtr<ChannelLayer> loaded = in.ReadObject<ChannelLayer>();
    EXPECT_TRUE(in.Close());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->IsInitialized());
    EXPECT_EQ(loaded->GetCells(), m_pChannel->GetCells());
    EXPECT_EQ(loaded->GetSeeds(), m_pChannel->GetSeeds());
    EXPECT_EQ(loaded->IsRecalculationRequested(), m_pChannel->IsRecalculationRequested());
    EXPECT_EQ(loaded->GetStage(), m_pChannel->GetStage());
    EXPECT_EQ(loaded->GetPhase(), m_pChannel->GetPhase());
    EXPECT_EQ(loaded->GetContextLayer(), nullptr) << "its owner joins it to the loaded context layer";

    // The record after the cells: version, seed count, packed seed, request, stage, phase.
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    const std::vector<uint8_t> tail(bytes.end() - 15, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 21, 0, 0, 6, 1}));

    // A recalculation in progress survives too, and goes on where it stopped.
    m_pChannel->Update();
    SetContext({9, 9, 10, 10}, 0);
    Tick();
    Tick();
    ASSERT_EQ(m_pChannel->GetStage(), 2);
    VArchive out2;
    m_pChannel->Serialize(out2);
    VArchive in2(out2.GetBuffer());
    VSmartPtr<ChannelLayer> resumed = new ChannelLayer();
    resumed->Serialize(in2);
    ASSERT_FALSE(in2.IsFailed());
    EXPECT_EQ(resumed->GetStage(), 2);
    EXPECT_EQ(resumed->GetPhase(), m_pChannel->GetPhase());
    m_Log.Clear();
    for (int i = 0; i < 4; ++i)
    {
        m_pChannel->Update();
        resumed->Update();
    }
    EXPECT_EQ(Messages(m_Log), (std::vector<std::string>{COMPLETE, COMPLETE}));
    EXPECT_EQ(resumed->GetCells(), m_pChannel->GetCells());
}

TEST_F(ChannelLayerTest, TruncatedOrBadArchiveIsRefusedCleanly)
{
    CreateLayers();
    Settle();
    SetContext({5, 6, 6, 7}, 1);
    SetContext({7, 6, 8, 7}, 1);
    m_pContext->DispatchChanges();
    VArchive out;
    m_pChannel->Serialize(out);
    const std::vector<uint8_t> good = out.GetBuffer();

    // A layer of its own, in a state of its own, that a failed read must leave alone.
    VSmartPtr<ChannelLayer> target = new ChannelLayer();
    target->Init();
    target->SetAtIndex(3, 0x45);
    const std::vector<uint8_t> cells = target->GetCells();
    auto unchanged = [&]()
    {
        return target->GetCells() == cells && target->IsInitialized() && target->GetSeeds().empty() &&
               target->IsRecalculationRequested() && target->GetStage() == 6 && !target->GetPhase();
    };

    // Every cut, from inside the header to the last byte.
    for (size_t length = 4; length < good.size(); ++length)
    {
        VisLogCapture log;
        VArchive in(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
        target->Serialize(in);
        ASSERT_TRUE(in.IsFailed()) << length;
        ASSERT_GE(log.Count(VLogLevel_e::Warning), 1u) << length;
        ASSERT_TRUE(unchanged()) << length;
        // As an object record: nothing handed out.
        VArchive wrapped;
        wrapped.WriteObject(m_pChannel);
        std::vector<uint8_t> cut = wrapped.GetBuffer();
        cut.resize(cut.size() - (good.size() - length));
        VArchive in2(cut);
        ASSERT_EQ(in2.ReadObject<ChannelLayer>(), nullptr) << length;
        in2.Close();
    }

    // A stage beyond 6 and an unknown version are refused; version 0 has no fields.
    struct Case
    {
        const char* m_szName;
        size_t m_iFromEnd;
        uint8_t m_iValue;
        bool m_bFails;
    };
    const size_t versionFromEnd = 4 + 4 + 2 * 4 + 1 + 1 + 1;
    const Case cases[] = {
        {"stage 7", 2, 7, true},
        {"stage 200", 2, 200, true},
        {"version 2", versionFromEnd, 2, true},
        {"version -1", versionFromEnd - 3, 0xFF, true},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        bytes[bytes.size() - c.m_iFromEnd] = c.m_iValue;
        VisLogCapture log;
        VArchive in(bytes);
        target->Serialize(in);
        EXPECT_EQ(in.IsFailed(), c.m_bFails) << c.m_szName;
        EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u) << c.m_szName;
        EXPECT_TRUE(unchanged()) << c.m_szName;
    }

    std::vector<uint8_t> version0(good.begin(), good.end() - static_cast<std::ptrdiff_t>(versionFromEnd - 4));
    version0[version0.size() - 4] = 0;
    VArchive in(version0);
    VSmartPtr<ChannelLayer> old = new ChannelLayer();
    old->Serialize(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(old->GetCells(), m_pChannel->GetCells());
    EXPECT_TRUE(old->GetSeeds().empty());
    EXPECT_EQ(old->GetStage(), 6);
}
