// The generic, scripted, actor and bridge builders on the fixture map: previews, rotations,
// the commands a click sends (read back from the command lists), the input lock, the layout of
// unit grids and bridges, and the warnings of failed starts, text for text.

#include "PlacementTestSupport.h"

#include "assets/ModelManager.h"
#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "entities/HighlightComponent.h"
#include "nimbral/EntityManager.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/GUIManager.h"
#include "nimbral/StreamManager.h"
#include "placement/ActorBuilder.h"
#include "placement/BridgeBuilder.h"
#include "placement/GenericBuilder.h"
#include "placement/PlacementProxy.h"
#include "placement/ScriptedBuilder.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
using EntityTest::Recorded;

// The tests compare the recorded strings text for text, so the wording here is part of the
// expected results. The check for "Market" is case-sensitive and returns 0 for that name alone,
// which is why tests use the market as the building that is refused even on good land.
const char* const SCRIPT = R"(
-- The market is too dear for anyone.
function CheckSufficientResources(player, name, factor) if name == "Market" then return 0 end return 1 end
function OnEntityPlaceFailed() Record("OnEntityPlaceFailed") end
function OnEntityPlacedLocal(name) Record("OnEntityPlacedLocal " .. name) end
function OnScriptedBuildUpdate() Record("OnScriptedBuildUpdate") end
function OnScriptedBuildCommand(flag) Record("OnScriptedBuildCommand " .. tostring(flag)) end
function OnScriptedBuildMouseWheel(delta) Record("OnScriptedBuildMouseWheel " .. delta) end
)";

// A flat copy of one entry of a build command, so that tests can compare name and position without
// walking the action list.
struct Item
{
    // Empty when the entry carries no definition, so a missing definition shows up as a failed
    // comparison and not as a null dereference.
    std::string m_sDefinition;
    VisVector_cl m_vPosition;
};

class BuildersTest : public MapFixture
{
protected:
    // The base fixture goes first because the script is written on top of what it sets up. The
    // record is cleared last, so a test starts with no strings from the setup or from an earlier
    // test.
    void SetUp() override
    {
        MapFixture::SetUp();
        Write("scripts/interface/cb_builder_manager.lua", SCRIPT);
        Recorded().clear();
    }
    // Undoes the singletons' state before the base fixture tears down the map. The action lists
    // and the GUI manager outlive a test, and leftover commands would be counted by the next
    // test's Sent() and Commands().
    void TearDown() override
    {
        ActionManager::Instance().ClearLists();
        Nimbral::GUIManager::Instance().Reset();
        MapFixture::TearDown();
    }
    // Every item of the build commands submitted so far, in order.
    static std::vector<Item> Sent()
    {
        // Actions of other kinds fail the cast and are skipped, and the entries of all build
        // commands are joined into one list. The result therefore counts entries, not commands: a
        // bridge of four parts sent in one command gives four items here and 1 from Commands().
        std::vector<Item> items;
        const ActionList& list = ActionManager::Instance().GetHistoryList();
        for (size_t i = 0; i < list.GetCount(); ++i)
            if (auto* pBuild = dynamic_cast<BuildAction*>(list.GetAt(i)))
                for (const auto& spItem : pBuild->GetItems())
                    items.push_back(Item{spItem->m_spDefinition ? spItem->m_spDefinition->GetName() : "",
                                         spItem->m_vPosition});
        return items;
    }
    // Counts whole actions of whatever kind, so together with Sent() it shows whether several
    // parts travelled in a single command.
    static size_t Commands() { return ActionManager::Instance().GetHistoryList().GetCount(); }
    static VisVector_cl At(int x, int y) { return VisVector_cl(Centre(x), Centre(y), 0.0f); }
};

TEST_F(BuildersTest, GenericPreviewTurnsOnlyTheMarketAndIgnoresOffMapPoints)
{
    GenericBuilder builder;
    builder.Init();
    struct Row
    {
        const char* m_szDefinition;
        float m_fYaw;
    };
    // The order matters: the market's 180 degrees come first, so the zeros expected afterwards
    // also prove that a new start does not keep the previous yaw. The lower-case "market" shows
    // that the special case compares the name exactly.
    for (const Row& row : {Row{"Market", 180.0f}, Row{"market", 0.0f}, Row{"Hut", 0.0f}})
    {
        builder.Start(row.m_szDefinition, 1, nullptr);
        ASSERT_NE(builder.GetProxy(), nullptr) << row.m_szDefinition;
        EXPECT_EQ(builder.GetRotation().x, row.m_fYaw) << row.m_szDefinition;
        EXPECT_EQ(builder.GetProxy()->GetOrientation().x, row.m_fYaw) << row.m_szDefinition;
        EXPECT_EQ(builder.GetBuildClassName(), row.m_szDefinition);
    }
    // The loop ends on "Hut", which the script can afford, so this point is accepted and becomes
    // the position that later ignored updates must leave alone.
    builder.Update(At(15, 15));
    EXPECT_TRUE(builder.GetCanPlace());
    EXPECT_EQ(builder.GetProxy()->GetPosition(), At(15, 15));
    // The cell of the point moved by half a cell must be on the map: the last point whose
    // shifted cell is 127 is taken, the first beyond is not; below 0 neither.
    const float fEdge = 128.0f * 200.0f - 100.0f;
    // The edge is 25600 - 100 = 25500. At 25499 the shifted value is 25599, and 25599 / 200 lies
    // just under 128, so the cell is 127. At 25500 the shifted value is 25600, which is cell 128
    // and off the map.
    builder.Update(VisVector_cl(fEdge - 1.0f, Centre(15), 0.0f));
    EXPECT_EQ(builder.GetPosition().x, fEdge - 1.0f);
    builder.Update(VisVector_cl(fEdge, Centre(15), 0.0f));
    // Shifted by 100 this is -201, more than one whole cell below zero, so the index is negative
    // whether the division rounds down or towards zero. A point such as -101 would not settle
    // that.
    builder.Update(VisVector_cl(-301.0f, Centre(15), 0.0f));
    // Points off the map are dropped, not clamped: the position is still that of the last update
    // that was taken.
    EXPECT_EQ(builder.GetPosition().x, fEdge - 1.0f);
    // A wheel step turns by 5 degrees; past 360 the yaw wraps once.
    builder.OnMouseWheel(1);
    EXPECT_EQ(builder.GetRotation().x, 5.0f);
    // 359 + 5 = 364, which wraps to 4. Starting just short of the full turn makes the wrap visible
    // in one wheel step.
    builder.SetRotation(VisVector_cl(359.0f, 0.0f, 0.0f));
    builder.OnMouseWheel(1);
    EXPECT_EQ(builder.GetRotation().x, 4.0f);
    builder.Stop();
    EXPECT_EQ(builder.GetProxy(), nullptr);
    EXPECT_TRUE(builder.GetBuildClassName().empty());
}

// The argument of Place tells a fresh click (true) from a button still held down (false). The hut
// yields one building per click and takes the lock, while the fence goes on yielding pieces as the
// cursor moves with the button held.
TEST_F(BuildersTest, GenericPlacementTypeZeroOnceAndLockedTypeOneWhileHeld)
{
    GenericBuilder builder;
    builder.Init();
    builder.Start("Hut", 1, nullptr);
    builder.Update(At(15, 15));
    EXPECT_EQ(builder.Place(true).size(), 1u);
    EXPECT_TRUE(BuilderManager::IsBuilderLocked());
    EXPECT_TRUE(builder.Place(false).empty()) << "held after the click: nothing more";
    // An assertion that ends the test, because the next lines index into the list and would read
    // past its end if nothing had been sent.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].m_sDefinition, "Hut");
    EXPECT_EQ(Sent()[0].m_vPosition, At(15, 15));
    ASSERT_EQ(PlacementFeedback::GetRecords().size(), 1u);
    EXPECT_EQ(PlacementFeedback::GetRecords()[0].m_sPrefab, "prefabs/building_place_01.vprefab");
    EXPECT_EQ(PlacementFeedback::GetRecords()[0].m_fScale, 0.7f) << "no model: the least scale";
    // The hut's click left the lock set. It is lifted by hand here so that the check after the
    // fence loop tells whether the fence itself locks anything.
    BuilderManager::SetBuilderLocked(false);

    builder.Start("Fence", 1, nullptr);
    // The first cell is a click and the next two are held, and all three give a piece. With the
    // hut from before, that makes 1 + 3 = 4 items.
    for (int x = 20; x < 23; ++x)
    {
        builder.Update(At(x, 15));
        EXPECT_EQ(builder.Place(x == 20).size(), 1u) << x;
    }
    EXPECT_FALSE(BuilderManager::IsBuilderLocked());
    EXPECT_EQ(Sent().size(), 4u);
    // The script is told once for each entity placed, in the order of placing; the hut's held
    // call, which placed nothing, adds no string.
    EXPECT_EQ(Recorded(),
              (std::vector<std::string>{"OnEntityPlacedLocal Hut", "OnEntityPlacedLocal Fence",
                                        "OnEntityPlacedLocal Fence", "OnEntityPlacedLocal Fence"}));
}

// Three different reasons for refusal, checked together so that the final record shows which of
// them the script hears about.
TEST_F(BuildersTest, GenericRefusedClicksSendNothing)
{
    GenericBuilder builder;
    builder.Init();
    builder.Start("Hut", 1, nullptr);
    // On the rival's land: refused by the estate test.
    builder.Update(At(70, 30));
    EXPECT_FALSE(builder.GetCanPlace());
    // A refused click reports a failure to the script, but the held call after it stays silent.
    // Otherwise the failure would be repeated for as long as the button is down.
    EXPECT_TRUE(builder.Place(true).empty());
    EXPECT_TRUE(builder.Place(false).empty());
    // A cell of an estate that does not exist: the warning, nothing sent, nothing reported.
    {
        // Puts estate number 200, which no estate has, into one cell of the layer. The land test
        // and the lookup of the owner then meet an estate that cannot be found.
        TerrainManager::sm_singleton.GetEstateLayer()->Set(Location(5, 5), 200, false, false);
        VisLogCapture log;
        builder.Update(At(5, 5));
        EXPECT_TRUE(builder.Place(true).empty());
        // Comparing the whole list also proves that the warning is written exactly once.
        EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
                  (std::vector<std::string>{
                      "GenericBuilder::Place : could not place an object because the estate to "
                      "assign could not be determined."}));
    }
    // Unaffordable: the script says no.
    builder.Start("Market", 1, nullptr);
    // The hut is accepted at this same cell in other tests, so the refusal here comes from the
    // script's 0 for the market and not from the land.
    builder.Update(At(15, 15));
    EXPECT_FALSE(builder.GetCanPlace());
    EXPECT_TRUE(builder.Place(true).empty());
    EXPECT_EQ(Sent().size(), 0u);
    // Two strings for three refused clicks: one for the rival's land and one for the market. The
    // click without an estate ends in the log warning alone.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnEntityPlaceFailed", "OnEntityPlaceFailed"}));
}

TEST_F(BuildersTest, FailedStartsWarnAndLeaveNothingToPlace)
{
    GenericBuilder generic;
    ScriptedBuilder scripted;
    ActorBuilder actor;
    VisLogCapture log;
    generic.Start("NoSuch", 1, nullptr);
    scripted.Start("NoSuch", 1, nullptr);
    // The two messages differ in form: the scripted builder's carries the namespace and the word
    // GameEntity. They are compared whole, so a change to either text must be made here too.
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::Warning),
        (std::vector<std::string>{
            "GenericBuilder::Start : Failed to load a definition for building 'NoSuch'",
            "TorvaneBase::ScriptedBuilder::Start : Failed to load a definition for GameEntity: 'NoSuch'"}));
    // The actor builder warns only when it has units to show; starts that find their
    // definitions warn nothing.
    log.Clear();
    // With a count of 0 there is no unit to show, so the unknown name passes without a warning.
    // The same name with a count of 4 warns further down.
    actor.Start("NoSuch", 0, m_pPrimary);
    actor.Start("Soldier", 4, m_pPrimary);
    // These successful starts also prepare the next step: the builders now hold previews, which
    // the failing starts below must get rid of.
    generic.Start("Hut", 1, nullptr);
    scripted.Start("Hut", 1, nullptr);
    EXPECT_TRUE(log.GetTexts(VLogLevel_e::Warning).empty());
    actor.Start("NoSuch", 4, m_pPrimary);
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::Warning),
        (std::vector<std::string>{"ActorBuilder::Start : Failed to load a definition for unit 'NoSuch'"}));
    generic.Start("NoSuch", 1, nullptr);
    scripted.Start("NoSuch", 1, nullptr);
    // After a failed start, Update and Place must still be callable through the base class. The
    // null proxy shows that the preview of the earlier successful start is gone too, and each
    // refused click reports one failure, which gives the three strings at the end.
    for (BaseBuilder* pBuilder : std::vector<BaseBuilder*>{&generic, &scripted, &actor})
    {
        pBuilder->Update(At(15, 15));
        EXPECT_TRUE(pBuilder->Place(true).empty());
        EXPECT_EQ(pBuilder->GetProxy(), nullptr);
    }
    EXPECT_EQ(Sent().size(), 0u);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnEntityPlaceFailed", "OnEntityPlaceFailed",
                                                    "OnEntityPlaceFailed"}));
}

// Every builder's previews glow opaque red while the place is refused (fading in over 0.2 s) and
// fade out (over 0.3 s) once it is taken.
TEST_F(BuildersTest, PreviewsGlowRedWhileRefusedAndFadeWhenAccepted)
{
    GenericBuilder generic;
    ScriptedBuilder scripted;
    ActorBuilder actor;
    struct Row
    {
        BaseBuilder* m_pBuilder;
        const char* m_szRefused;      // refused at the refused point
        VisVector_cl m_vRefusedPoint; // the rival's land, or anywhere for a definition too dear
        const char* m_szAccepted;     // taken on the builder's own land
    };
    // The scripted builder is refused through the price, on land where its hut is then accepted;
    // the other two are refused through the land and change only the point between the two halves.
    const Row rows[] = {{&generic, "Hut", At(70, 30), "Hut"},
                        {&scripted, "Market", At(15, 15), "Hut"},
                        {&actor, "Soldier", At(70, 30), "Soldier"}};
    const VColorRef red(255, 0, 0, 255);
    for (const Row& row : rows)
    {
        const char* szName = row.m_pBuilder->GetName();
        row.m_pBuilder->Start(row.m_szRefused, 1, m_pPrimary);
        row.m_pBuilder->Update(row.m_vRefusedPoint);
        EXPECT_FALSE(row.m_pBuilder->GetCanPlace()) << szName;
        ASSERT_NE(row.m_pBuilder->GetProxy(), nullptr) << szName;
        const HighlightComponent* pHighlight = row.m_pBuilder->GetProxy()->GetHighlightComponent();
        ASSERT_NE(pHighlight, nullptr) << szName;
        // No frame passes between the update and this check, so the state is the one the update
        // has just set, at the start of the fade.
        EXPECT_EQ(pHighlight->GetState(), HighlightComponent::STATE_FADING_IN) << szName;
        EXPECT_EQ(pHighlight->GetColor(), red) << szName;
        // The component keeps rates per second, not durations: 0.2 s becomes a rate of 5, and 0.3
        // s a rate of about 3.33.
        EXPECT_FLOAT_EQ(pHighlight->GetFadeInRate(), 1.0f / 0.2f) << szName;
        EXPECT_FLOAT_EQ(pHighlight->GetFadeOutRate(), 1.0f / 0.3f) << szName;

        row.m_pBuilder->Start(row.m_szAccepted, 1, m_pPrimary);
        row.m_pBuilder->Update(At(15, 15));
        EXPECT_TRUE(row.m_pBuilder->GetCanPlace()) << szName;
        // The highlight is fetched again through the proxy and not through the pointer from above,
        // since the second start may have replaced the preview.
        EXPECT_EQ(row.m_pBuilder->GetProxy()->GetHighlightComponent()->GetState(),
                  HighlightComponent::STATE_FADING_OUT)
            << szName;
        row.m_pBuilder->Stop();
    }
}

// A building whose preview has no mesh of its own shows the model "PROXY" when the game has one.
TEST_F(BuildersTest, APreviewWithoutAMeshShowsTheProxyModel)
{
    GenericBuilder builder;
    builder.Start("Hut", 1, nullptr);
    ASSERT_NE(builder.GetProxy(), nullptr);
    EXPECT_EQ(builder.GetProxy()->GetMesh(), nullptr) << "no model named PROXY yet";

    // The model file and the list that names it must both be written before LoadDefinitions, which
    // reads the list.
    Write("models/proxy.tmesh", "tmesh 1\nsurface Body\n");
    Write("definitions/models.xml",
          R"(<models><model name="PROXY"><lod path="models/proxy.tmesh"/></model></models>)");
    ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
    // The mesh is looked up when the preview is made, so the model that has just been loaded shows
    // after a new start.
    builder.Start("Hut", 1, nullptr);
    ASSERT_NE(builder.GetProxy(), nullptr);
    EXPECT_NE(builder.GetProxy()->GetMesh(), nullptr);
    // The preview goes first, before the model it shows, and then the stream manager is reset.
    // Leaving "PROXY" loaded in these singletons would change later tests that count on previews
    // without a model.
    builder.Stop();
    ModelManager::Instance().DeInit();
    Nimbral::StreamManager::Instance().Reset();
}

// The side of the grid is the whole part of the square root of the count: 9 gives 3, 5 gives 2,
// and zero or a negative count gives 0. Neighbours stand 150 apart, and the list runs from the
// highest x to the lowest within a row, then on to the next lower y.
TEST_F(BuildersTest, ActorGridsForSquareAndOtherCounts)
{
    // Loaded before the first placement, so that the menu is there to receive the unit count and
    // its calls can be read back.
    Nimbral::ScaleformMovie* pMenu = Nimbral::GUIManager::Instance().LoadMovie("menus/game_menu");
    ActorBuilder builder;
    builder.Init();
    struct Row
    {
        int m_iCount;
        int m_iSide;
        // For a side of 2 the first unit is half a step out, 0.5 * 150 = 75. The fifth unit of
        // five begins row 2, so its y is 75 - 2 * 150 = -225.
        std::vector<std::pair<float, float>> m_Offsets; // from the cursor, in proxy order
        // The call carries the side squared, not the number of units: five units report 2 * 2 = 4.
        // Null means that no call is expected.
        const char* m_szMenu;
    };
    const Row rows[] = {
        {9,
         3,
         {{150, 150},
          {0, 150},
          {-150, 150},
          {150, 0},
          {0, 0},
          {-150, 0},
          {150, -150},
          {0, -150},
          {-150, -150}},
         "IncUnitCount(9)"},
        // Rows of 2 around the middle of a 2 x 2 block; the fifth unit in a third row.
        {5, 2, {{75, 75}, {-75, 75}, {75, -75}, {-75, -75}, {75, -225}}, "IncUnitCount(4)"},
        {1, 1, {{0, 0}}, "IncUnitCount(1)"},
        {0, 0, {}, nullptr},
        {-4, 0, {}, nullptr},
    };
    const VisVector_cl vCursor = At(30, 30);
    for (const Row& row : rows)
    {
        // Sent() reads the whole history, so it is emptied for each row. The movie's calls are not
        // emptied, which is why their number is noted first and compared as a difference.
        ActionManager::Instance().ClearLists();
        const size_t iInvokes = pMenu->GetInvokes().size();
        builder.Start("Soldier", row.m_iCount, m_pPrimary);
        EXPECT_EQ(builder.GetGridSide(), row.m_iSide) << row.m_iCount;
        builder.Update(vCursor);
        ASSERT_EQ(builder.GetProxyList().size(), row.m_Offsets.size()) << row.m_iCount;
        for (size_t i = 0; i < row.m_Offsets.size(); ++i)
        {
            const VisVector_cl p = builder.GetProxyList()[i]->GetPosition();
            EXPECT_FLOAT_EQ(p.x - vCursor.x, row.m_Offsets[i].first) << row.m_iCount << " #" << i;
            EXPECT_FLOAT_EQ(p.y - vCursor.y, row.m_Offsets[i].second) << row.m_iCount << " #" << i;
        }
        // This holds for counts of 0 and -4 as well: with no units nothing is refused beforehand,
        // and the failure appears only when the click places nothing.
        EXPECT_TRUE(builder.GetCanPlace());
        const std::vector<int64_t> guids = builder.Place(true);
        EXPECT_EQ(guids.size(), row.m_Offsets.size());
        EXPECT_EQ(Sent().size(), row.m_Offsets.size());
        // Compares each pair once, because every unit in the command needs an identity of its own.
        for (size_t i = 0; i < guids.size(); ++i)
            for (size_t j = i + 1; j < guids.size(); ++j)
                EXPECT_NE(guids[i], guids[j]);
        if (row.m_szMenu)
        {
            ASSERT_EQ(pMenu->GetInvokes().size(), iInvokes + 1);
            const auto& [sFunction, sArguments] = pMenu->GetInvokes().back();
            EXPECT_EQ(sFunction + "(" + sArguments + ")", row.m_szMenu);
        }
        else
        {
            EXPECT_EQ(pMenu->GetInvokes().size(), iInvokes);
        }
        EXPECT_FALSE(BuilderManager::IsBuilderLocked()) << "units lock nothing";
        EXPECT_TRUE(builder.Place(false).empty()) << "held: nothing more";
    }
    // The two failures come from the counts 0 and -4. The successful rows leave no string, so
    // placing units does not call OnEntityPlacedLocal as placing buildings does.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnEntityPlaceFailed", "OnEntityPlaceFailed"}));

    // Turned by 90 degrees, the first of four stands at the cursor minus the turned offset.
    builder.Start("Soldier", 4, m_pPrimary);
    builder.SetRotation(VisVector_cl(90.0f, 0.0f, 0.0f));
    builder.Update(vCursor);
    // Without a turn the first of four stands at (75, 75). A quarter turn maps (x, y) to (-y, x),
    // which gives (-75, 75). The tolerance absorbs the rounding of sine and cosine.
    const VisVector_cl p = builder.GetProxyList()[0]->GetPosition();
    EXPECT_NEAR(p.x - vCursor.x, -75.0f, 0.01f);
    EXPECT_NEAR(p.y - vCursor.y, 75.0f, 0.01f);

    // Stopping removes every preview.
    std::vector<GameEntity*> proxies;
    // The pointers are copied first because Stop empties the list. The entities are then only
    // marked for removal, so the manager can still be asked about them.
    for (const auto& sp : builder.GetProxyList())
        proxies.push_back(sp);
    builder.Stop();
    EXPECT_TRUE(builder.GetProxyList().empty());
    for (GameEntity* pProxy : proxies)
        EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pProxy));
}

TEST_F(BuildersTest, PreviewsTakeNoSharedGUIDs)
{
    // Takes one number from bucket 0 before the previews are made and one after. Had the nine
    // previews drawn from that bucket, the second would be nine higher than the expected iBefore +
    // 1.
    const uint64_t iBefore = Nimbral::GUIDManager::Instance().AllocateGUID(0);
    ActorBuilder builder;
    builder.Start("Soldier", 9, m_pPrimary);
    for (const auto& sp : builder.GetProxyList())
        EXPECT_EQ(Nimbral::GUIDManager::GetBucket(sp->GetUniqueID()), PlacementProxy::LOCAL_BUCKET);
    EXPECT_EQ(Nimbral::GUIDManager::Instance().AllocateGUID(0), iBefore + 1);
}

TEST_F(BuildersTest, ScriptedBuilderLeavesTheDecisionToTheScript)
{
    ScriptedBuilder builder;
    builder.Init();
    builder.Start("Hut", 1, nullptr);
    builder.Update(At(15, 15));
    // The raw wheel delta reaches the script, as the recorded "-2" shows; the builder does not
    // turn it into degrees first.
    builder.OnMouseWheel(-2);
    EXPECT_TRUE(builder.Place(true).empty());
    EXPECT_TRUE(BuilderManager::IsBuilderLocked()) << "placement type 0 locks until the command executes";
    // The override is not followed by an Update, so it still holds at the next click. That click
    // takes the failure path and does not call the script's build command.
    builder.OverrideCanPlace(false);
    builder.Place(true);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnScriptedBuildUpdate", "OnScriptedBuildMouseWheel -2",
                                                    "OnScriptedBuildCommand true", "OnEntityPlacedLocal Hut",
                                                    "OnEntityPlaceFailed"}));
    // Even the accepted click sends no build command from the builder; it returns no GUIDs and
    // leaves the building to the script.
    EXPECT_EQ(Sent().size(), 0u);
}

// Adds definitions for the three bridge parts, without which a bridge could be read from its file
// but its parts could not be shown.
class BridgeBuilderTest : public BuildersTest
{
protected:
    void SetUp() override
    {
        BuildersTest::SetUp();
        Write("definitions/bridges.xml", R"(<definitions type="GenericEntityDefinition">
  <part name="BridgeStart"/><part name="WoodBridge"/><part name="BridgeEnd"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/bridges.xml");
    }
};

TEST_F(BridgeBuilderTest, BadDefinitionsAreRefusedWhenRead)
{
    Write("editor_data/bridges.xml", R"(<bridges>
  <bridge startEntity="BridgeStart" middleEntity="WoodBridge" endEntity="BridgeEnd" length="400"/>
  <bridge startEntity="A" middleEntity="B" endEntity="C" length="0"/>
  <bridge startEntity="A" middleEntity="B" endEntity="C" length="-5"/>
  <bridge startEntity="A" middleEntity="B" endEntity="C" length="0.001"/>
  <bridge startEntity="A" middleEntity="B" length="100"/>
</bridges>)");
    VisLogCapture log;
    BridgeBuilder builder;
    builder.Init();
    // The first entry and the one with length 0.001 remain. The smallest length above 0 is enough,
    // and the names A, B and C, which are not among the parts defined in the setup, do not get an
    // entry refused at this stage.
    ASSERT_EQ(builder.GetBridgeDefinitions().size(), 2u);
    EXPECT_EQ(builder.GetBridgeDefinitions()[1].m_fLength, 0.001f);
    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    // The warnings follow the order of the file: length 0, length -5, then the entry without an
    // end part.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("has the length '0', not above 0; ignored"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("has the length '-5', not above 0; ignored"), std::string::npos)
        << warnings[1];
    EXPECT_NE(warnings[2].find("lacks one of"), std::string::npos) << warnings[2];

    // A missing file: the line, nothing read, every start refused.
    Nimbral::FileManager::Instance().SetDataDirectory((m_Dir.Path() / "nowhere").string());
    BridgeBuilder empty;
    log.Clear();
    empty.Init();
    // A missing file does not make Init fail: the tool counts as initialised and merely has no
    // bridges.
    EXPECT_TRUE(empty.IsInitialised());
    EXPECT_TRUE(empty.GetBridgeDefinitions().empty());
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning).size(), 1u);
    EXPECT_NE(
        log.GetTexts(VLogLevel_e::Warning)[0].find("BridgeBuilder::LoadFromXML : Unable to open file '"),
        std::string::npos);
}

TEST_F(BridgeBuilderTest, PartCountsFollowTheDragAndOnlyTheReducedModeSends)
{
    Write("editor_data/bridges.xml", R"(<bridges>
  <bridge startEntity="BridgeStart" middleEntity="WoodBridge" endEntity="BridgeEnd" length="400"/></bridges>)");
    BridgeBuilder builder;
    builder.Init();
    builder.Start("WoodBridge", 1, m_pPrimary);
    ASSERT_NE(builder.GetCurrentBridge(), nullptr) << "a middle part's name selects its bridge";
    const VisVector_cl vStart = At(20, 20);
    builder.Update(vStart);
    // Three parts is the minimum. They are kept in the order start, end, middles, so index 2 is
    // the first middle part, one length of 400 from the start.
    ASSERT_EQ(builder.GetParts().size(), 3u);
    EXPECT_EQ(builder.GetParts()[2]->GetPosition().x - vStart.x, 400.0f) << "along +x before a drag";

    Nimbral::Framework framework;
    // Outside the reduced mode clicks do nothing.
    EXPECT_TRUE(builder.Place(true).empty());
    EXPECT_FALSE(builder.IsStartPlaced());
    framework.SetReducedMode(true);
    // The first click in the reduced mode only fixes the start, so it returns no GUIDs; the second
    // click is the one that sends.
    EXPECT_TRUE(builder.Place(true).empty());
    ASSERT_TRUE(builder.IsStartPlaced());

    struct Row
    {
        float m_fDrag;
        size_t m_iParts;
    };
    // The count is the number of whole lengths in the drag plus one, but at least 3. For example,
    // 1300 / 400 gives 3 whole lengths and so 4 parts, 100 gives 1 and is raised to 3, and 1199
    // and 1200 lie on either side of a step. Going from 1300 back to 100 also makes the builder
    // remove parts.
    for (const Row& row :
         {Row{1000.0f, 3}, Row{1300.0f, 4}, Row{100.0f, 3}, Row{1199.0f, 3}, Row{1200.0f, 4}})
    {
        builder.Update(vStart + VisVector_cl(row.m_fDrag, 0.0f, 0.0f));
        ASSERT_EQ(builder.GetParts().size(), row.m_iParts) << row.m_fDrag;
        // Start at 0, end at n - 1 lengths, middles in between.
        EXPECT_FLOAT_EQ(builder.GetParts()[0]->GetPosition().x - vStart.x, 0.0f);
        // The end sits at index 1 however many parts there are, so its distance grows with the
        // count: 800 for three parts, 1200 for four.
        EXPECT_FLOAT_EQ(builder.GetParts()[1]->GetPosition().x - vStart.x, 400.0f * (row.m_iParts - 1));
        EXPECT_FLOAT_EQ(builder.GetParts()[2]->GetPosition().x - vStart.x, 400.0f);
    }
    builder.Update(vStart + VisVector_cl(1300.0f, 0.0f, 0.0f));
    EXPECT_EQ(builder.Place(true).size(), 4u);
    EXPECT_EQ(Commands(), 1u) << "one command carries every part";
    const std::vector<Item> items = Sent();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].m_sDefinition, "BridgeStart");
    EXPECT_EQ(items[1].m_sDefinition, "BridgeEnd");
    EXPECT_EQ(items[2].m_sDefinition, "WoodBridge");
    EXPECT_FALSE(builder.IsStartPlaced());
    EXPECT_EQ(builder.GetParts().size(), 3u) << "the next bridge starts from three fresh parts";

    // Goes through click, drag and click again outside the reduced mode; the command count stays
    // at the one bridge sent before.
    framework.SetReducedMode(false);
    builder.Place(true);
    builder.Update(vStart + VisVector_cl(800.0f, 0.0f, 0.0f));
    builder.Place(true);
    EXPECT_EQ(Commands(), 1u);
}

// A reset after the start was placed, by the framework's reset reaching the builder manager or
// by de-initialising the tool, drops the start, the parts and the name (and de-initialising the
// bridges read): started again, the tool lays its three parts at the cursor, not stretched from
// the old start.
TEST_F(BridgeBuilderTest, AResetForgetsThePlacedStart)
{
    Write("editor_data/bridges.xml", R"(<bridges>
  <bridge startEntity="BridgeStart" middleEntity="WoodBridge" endEntity="BridgeEnd" length="400"/></bridges>)");
    Nimbral::Framework framework;
    framework.SetReducedMode(true);
    BuilderManager& manager = BuilderManager::sm_singleton;
    manager.Init();
    // The cast leaves a null pointer null, so the assertion below still catches a manager without
    // a "Bridge" builder.
    auto* pBridge = static_cast<BridgeBuilder*>(manager.GetBuilder("Bridge"));
    ASSERT_NE(pBridge, nullptr);
    const VisVector_cl vStart = At(20, 20);
    const VisVector_cl vCursor = At(30, 40);
    // The plain reset is tried first because it keeps the bridges that were read; the second pass
    // drops them and has to read them again.
    for (const bool bDeInit : {false, true})
    {
        manager.StartBuilding("Bridge", "WoodBridge", 1, m_pPrimary);
        pBridge->Update(vStart);
        pBridge->Place(true);
        ASSERT_TRUE(pBridge->IsStartPlaced()) << bDeInit;
        // 2000 / 400 = 5 whole lengths, so 6 parts. More than the minimum is needed here, or
        // leftover parts could pass for a fresh set of three.
        pBridge->Update(vStart + VisVector_cl(2000.0f, 0.0f, 0.0f));
        ASSERT_EQ(pBridge->GetParts().size(), 6u) << bDeInit;
        if (bDeInit)
        {
            pBridge->DeInit();
            EXPECT_TRUE(pBridge->GetBridgeDefinitions().empty());
            EXPECT_EQ(pBridge->GetCurrentBridge(), nullptr);
            EXPECT_FALSE(pBridge->IsInitialised());
        }
        else
            Nimbral::FrameworkCallbacks::OnReset.TriggerCallbacks();
        EXPECT_FALSE(pBridge->IsStartPlaced()) << bDeInit;
        EXPECT_TRUE(pBridge->GetParts().empty()) << bDeInit;
        EXPECT_TRUE(pBridge->GetBuildClassName().empty()) << bDeInit;
        // Reads the bridges again, since after DeInit the start below would find no bridge named
        // "WoodBridge".
        if (bDeInit)
            pBridge->Init();

        pBridge->Start("WoodBridge", 1, m_pPrimary);
        // The cursor differs from the old start in both x and y, so a start that had been kept
        // would turn the row away from +x as well as move it.
        pBridge->Update(vCursor);
        ASSERT_EQ(pBridge->GetParts().size(), 3u) << bDeInit;
        // Start, end and middle part from the cursor along +x.
        for (size_t i = 0; i < 3; ++i)
        {
            // The indices follow the order start, end, middle: 0, then (3 - 1) * 400 = 800, then
            // 400.
            const float fAlong = i == 0 ? 0.0f : (i == 1 ? 800.0f : 400.0f);
            EXPECT_EQ(pBridge->GetParts()[i]->GetPosition(), vCursor + VisVector_cl(fAlong, 0.0f, 0.0f))
                << bDeInit << " " << i;
        }
        manager.StopBuilding();
    }
    // The manager is a singleton shared with other tests, so it is shut down here, after the last
    // pass has stopped building.
    manager.DeInit();
}

} // namespace
