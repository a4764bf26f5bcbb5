#include "GameCommandSupport.h"

#include "commands/BuildAction.h"
#include "grid/LogicLayer.h"
#include "os/CRuntime.h"
#include "vision/VisError.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
class BuildActionTest : public GameCommandFixture
{
protected:
    static GameEntityDefinition* Def(const char* szName)
    {
        return GameEntityManager::sm_singleton.GetDefinition(szName);
    }

    // A command of the named items at (x, 300), x = 400, 800, ... ; the second string of an
    // item is its callback.
    BuildAction* Make(Estate* pEstate, std::initializer_list<const char*> names)
    {
        BuildAction* pAction = new BuildAction();
        pAction->SetEstate(pEstate);
        float x = 400.0f;
        for (const char* szName : names)
        {
            pAction->AddItem(
                new BuildAction::Data(BuildAction::GenerateGUID(), Def(szName), VisVector_cl(x, 300.0f, 0.0f),
                                      VisVector_cl(90.0f, 0.0f, 0.0f), nullptr, nullptr, nullptr));
            x += 400.0f;
        }
        return pAction;
    }

    // Runs the command and returns the entities OnEntityBuilt announced.
    std::vector<VSmartPtr<GameEntity>> RunAndCollect(BuildAction* pAction, Player* pIssuer)
    {
        struct Listener : public IVisCallbackHandler_cl
        {
            void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
            {
                m_Entities = static_cast<BuildAction::EntityBuiltCallbackDataObject*>(pData)->m_Entities;
            }
            std::vector<VSmartPtr<GameEntity>> m_Entities;
        } listener;
        BuildAction::OnEntityBuilt.RegisterCallback(&listener);
        Run(pAction, pIssuer);
        BuildAction::OnEntityBuilt.DeregisterCallback(&listener);
        return listener.m_Entities;
    }
};
} // namespace

TEST_F(BuildActionTest, PackedAndArchivedFormsKeepItemsAndEstate)
{
    VSmartPtr<BuildAction> spAction =
        new BuildAction(m_Estates[1], 1234, Def("Farm"), VisVector_cl(1.5f, 2.5f, 3.5f),
                        VisVector_cl(45.0f, 0.0f, 0.0f), nullptr, "OnPlaced", "west");
    spAction->AddItem(
        new BuildAction::Data(77, nullptr, VisVector_cl(), VisVector_cl(), nullptr, nullptr, nullptr));
    spAction->SetExecuteTick(55);
    spAction->SetIssuer(m_pP2);

    // Head 10; item 1: "Farm" 5 + 8 + 24 + "OnPlaced" 9 + "west" 5; item 2: 1 + 8 + 24 + 1 + 1;
    // count 4 and estate 4.
    EXPECT_EQ(Packed(*spAction).size(), 10u + 4 + 51 + 35 + 4);
    for (VSmartPtr<BuildAction> spRead : {PackRoundTrip(*spAction), ArchiveRoundTrip(*spAction)})
    {
        ASSERT_TRUE(spRead);
        EXPECT_EQ(spRead->GetExecuteTick(), 55);
        EXPECT_EQ(spRead->GetIssuer(), m_pP2);
        EXPECT_EQ(spRead->GetEstate(), m_Estates[1]);
        ASSERT_EQ(spRead->GetItems().size(), 2u);
        const BuildAction::Data& item = *spRead->GetItems()[0];
        EXPECT_EQ(item.m_spDefinition.GetPtr(), Def("Farm"));
        EXPECT_EQ(item.m_iGUID, 1234);
        EXPECT_EQ(item.m_vPosition, VisVector_cl(1.5f, 2.5f, 3.5f));
        EXPECT_EQ(item.m_vOrientation, VisVector_cl(45.0f, 0.0f, 0.0f));
        EXPECT_EQ(item.m_sCallbackName, "OnPlaced");
        EXPECT_EQ(item.m_sCallbackArgument, "west");
        EXPECT_EQ(spRead->GetItems()[1]->m_spDefinition.GetPtr(), nullptr);
        EXPECT_EQ(spRead->GetDebugText(), VString("Build Farm - Build Unit"));
    }

    // Without estate the command packs an ID no estate has, never the first estate's 0.
    VSmartPtr<BuildAction> spNone = Make(nullptr, {"Farm"});
    VSmartPtr<BuildAction> spRead = PackRoundTrip(*spNone);
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetEstate(), nullptr);
    EXPECT_EQ(VSmartPtr<BuildAction>(new BuildAction())->GetDebugText(), VString(""));
}

// A record cut anywhere, an item count the bytes cannot hold, or a name one past the limit is
// refused whole; a name at the limit is taken.
TEST_F(BuildActionTest, MalformedRecordsAreRefusedWhole)
{
    VSmartPtr<BuildAction> spAction = Make(m_Estates[0], {"Farm", "Tower"});
    const std::vector<uint8_t> bytes = Packed(*spAction);
    for (size_t iCut = 0; iCut < bytes.size(); ++iCut)
    {
        PacketBuffer buffer;
        buffer.CopyFrom(bytes.data(), static_cast<int32_t>(iCut));
        EXPECT_FALSE(Action::ReadRecord(buffer)) << "cut at " << iCut;
    }
    std::vector<uint8_t> huge = bytes;
    huge[10] = 0xFF; // item count
    PacketBuffer buffer;
    buffer.CopyFrom(huge.data(), static_cast<int32_t>(huge.size()));
    EXPECT_FALSE(Action::ReadRecord(buffer));

    for (size_t iLength : {BuildAction::MAX_NAME_LENGTH, BuildAction::MAX_NAME_LENGTH + 1})
    {
        VSmartPtr<BuildAction> spNamed =
            new BuildAction(m_Estates[0], 5, Def("Farm"), VisVector_cl(), VisVector_cl(), nullptr,
                            std::string(iLength, 'c').c_str(), "");
        const std::vector<uint8_t> named = Packed(*spNamed);
        PacketBuffer in;
        in.CopyFrom(named.data(), static_cast<int32_t>(named.size()));
        EXPECT_EQ(static_cast<bool>(Action::ReadRecord(in)), iLength == BuildAction::MAX_NAME_LENGTH);
    }
}

// Items are charged and built in order; one the issuer cannot pay for is skipped; the local
// issuer's placements reach "OnEntityPlaced", the callback runs, and the lock is released.
TEST_F(BuildActionTest, ItemsAreChargedBuiltAndAnnouncedInOrder)
{
    SetGold(1, 35); // Farm 10, Tower 30, Farm 10, Forest 2: the tower is refused
    BuilderManager::SetBuilderLocked(true);
    BuildAction* pAction = Make(m_Estates[0], {"Farm", "Tower", "Farm"});
    pAction->AddItem(
        new BuildAction::Data(9, nullptr, VisVector_cl(), VisVector_cl(), nullptr, nullptr, nullptr));
    VSmartPtr<BuildAction::Data> spCalled = new BuildAction::Data(
        10, Def("Forest"), VisVector_cl(2000, 300, 0), VisVector_cl(), nullptr, "OnPlaced", "arg");
    pAction->AddItem(spCalled);
    const auto built = RunAndCollect(pAction, m_pP1);

    EXPECT_EQ(Recorded(),
              (std::vector<std::string>{"charge 1 Farm 1.0000", "placed 1 Farm", "charge 1 Tower 1.0000",
                                        "charge 1 Farm 1.0000", "placed 1 Farm", "charge 1 Forest 1.0000",
                                        "placed 1 Forest", "callback true arg"}));
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0]->GetPosition(), VisVector_cl(400, 300, 0));
    EXPECT_EQ(built[1]->GetPosition(), VisVector_cl(1200, 300, 0));
    for (const auto& spEntity : built)
    {
        EXPECT_TRUE(spEntity->IsInWorld());
        EXPECT_EQ(spEntity->GetEstate(), m_Estates[0]);
    }
    EXPECT_EQ(Gold(1), 13.0f);
    EXPECT_FALSE(BuilderManager::IsBuilderLocked());
}

// Another player's command builds the same, but leaves the local lock and "OnEntityPlaced"
// alone; a command without issuer, or whose estate is gone, builds nothing on any machine.
TEST_F(BuildActionTest, IssuerAndTargetDecideWhatHappens)
{
    BuilderManager::SetBuilderLocked(true);
    EXPECT_EQ(RunAndCollect(Make(m_Estates[1], {"Farm"}), m_pP2).size(), 1u);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"charge 2 Farm 1.0000"});
    EXPECT_TRUE(BuilderManager::IsBuilderLocked());

    Recorded().clear();
    EXPECT_TRUE(RunAndCollect(Make(m_Estates[0], {"Farm"}), nullptr).empty());
    BuildAction* pOrphan = Make(m_Estates[2], {"Farm"});
    VSmartPtr<BuildAction> spHold = pOrphan;
    EstateManager::sm_instance.RemoveEstate(m_Estates[2]);
    EXPECT_TRUE(RunAndCollect(pOrphan, m_pP1).empty());
    EXPECT_TRUE(Recorded().empty()) << "nothing charged";
}

TEST_F(BuildActionTest, GuidDrawsAFreeValueAndEndsWhenNearlyAllAreTaken)
{
    GameEntity* pEntity = Place("Farm", 100, 100, nullptr);
    ASSERT_TRUE(pEntity);
    for (int i = 0; i < 200; ++i)
    {
        const int64_t iGUID = BuildAction::GenerateGUID();
        EXPECT_GE(iGUID, 0);
        EXPECT_LE(iGUID, 32767);
        EXPECT_EQ(Action::FindGameEntity(iGUID), nullptr);
    }

    // The framework never lists an entity under GUID 0: with every other value from 1 to
    // 32767 taken, the draw ends on the one value left instead of looping.
    Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    while (entities.GetEntityCount() < 32767)
        ASSERT_TRUE(entities.CreateEntity("VisBaseEntity_cl", VisVector_cl()));
    for (int i = 1; i <= 32767; ++i)
        ASSERT_TRUE(entities.SearchEntityByGUID(static_cast<uint64_t>(i))) << i;
    EXPECT_EQ(BuildAction::GenerateGUID(), 0);
}

// The map rules on a flat world at height 1000 (cells of 200; a height sample every 50 units).
TEST_F(BuildActionTest, ForestOnAFlaggedCellIsRemovedAgain)
{
    LoadWorld();
    SetGold(1, 1000);
    LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    // Two forests in cell (2, 1), one in the last cell of the map; two just off it are not built.
    BuildAction* pAction = new BuildAction();
    for (VisVector_cl v : {VisVector_cl(450, 250, 0), VisVector_cl(599, 399, 0), VisVector_cl(6399, 6399, 0),
                           VisVector_cl(6400, 100, 0), VisVector_cl(-300, 100, 0)})
        pAction->AddItem(
            new BuildAction::Data(1, Def("Forest"), v, VisVector_cl(), nullptr, nullptr, nullptr));
    const auto built = RunAndCollect(pAction, m_pP1);
    ASSERT_EQ(built.size(), 3u) << "the removed forest is announced too";
    EXPECT_TRUE(built[0]->IsInWorld());
    EXPECT_FALSE(built[1]->IsInWorld());
    EXPECT_TRUE(built[2]->IsInWorld());
    EXPECT_TRUE(pLogic->And(Location(2, 1), BuildAction::LOGIC_FOREST));
    EXPECT_TRUE(pLogic->And(Location(31, 31), BuildAction::LOGIC_FOREST));
    EXPECT_FALSE(pLogic->And(Location(31, 0), BuildAction::LOGIC_FOREST));
    EXPECT_FALSE(pLogic->And(Location(0, 0), BuildAction::LOGIC_FOREST));
}

// Another machine's command may carry any position. An item off the map (32 x 32 cells of 200:
// x and y from 0 to below 6400) is refused where the command runs, with a warning and before
// it is charged, on every machine alike; the items on the map are built.
TEST_F(BuildActionTest, ItemsOffTheMapAreRefusedWhereTheCommandRuns)
{
    LoadWorld();
    SetGold(2, 1000);
    const float fNaN = std::nanf("");
    const struct
    {
        float m_fX, m_fY;
        bool m_bBuilt;
    } CASES[] = {
        {0.0f, 0.0f, true},           {6399.5f, 6399.5f, true},      {6400.0f, 100.0f, false},
        {100.0f, 6400.0f, false},     {-0.5f, 100.0f, false},        {100.0f, -0.5f, false},
        {99999999.0f, -5.0f, false},  {-3000.0f, -3000.0f, false},   {fNaN, 100.0f, false},
        {100.0f, fNaN, false},        {-1e38f, 1e38f, false},
    };
    // As a peer sends it: packed by the issuer, read from the wire by this machine.
    VSmartPtr<BuildAction> spSent = new BuildAction();
    spSent->SetEstate(m_Estates[1]);
    for (const auto& c : CASES)
        spSent->AddItem(new BuildAction::Data(1, Def("Farm"), VisVector_cl(c.m_fX, c.m_fY, 1000.0f),
                                              VisVector_cl(), nullptr, nullptr, nullptr));
    spSent->SetIssuer(m_pP2);
    VSmartPtr<BuildAction> spReceived = PackRoundTrip(*spSent);
    ASSERT_TRUE(spReceived);
    VisLogCapture log;
    const auto built = RunAndCollect(spReceived, m_pP2);

    std::vector<std::string> charged, refused;
    size_t iBuilt = 0;
    for (size_t i = 0; i < std::size(CASES); ++i)
    {
        if (!CASES[i].m_bBuilt)
        {
            refused.push_back("BuildAction::Execute : Item " + std::to_string(i) + " ('Farm') lies off the map");
            continue;
        }
        charged.push_back("charge 2 Farm 1.0000");
        ASSERT_LT(iBuilt, built.size());
        EXPECT_EQ(built[iBuilt]->GetPosition().x, CASES[i].m_fX) << i;
        EXPECT_EQ(built[iBuilt]->GetPosition().y, CASES[i].m_fY) << i;
        EXPECT_TRUE(built[iBuilt]->IsInWorld());
        ++iBuilt;
    }
    EXPECT_EQ(built.size(), iBuilt);
    EXPECT_EQ(Recorded(), charged) << "nothing charged for a refused item";
    EXPECT_EQ(Gold(2), 1000.0f - 10.0f * static_cast<float>(iBuilt));
    std::vector<std::string> warnings;
    for (const std::string& sLine : log.GetTexts(VLogLevel_e::Warning))
        warnings.push_back(sLine.substr(0, sLine.find(" at (")));
    EXPECT_EQ(warnings, refused);
    EXPECT_TRUE(log.Contains("BuildAction::Execute : Item 6 ('Farm') lies off the map at (100000000.0, -5.0); not "
                             "built"));
}

TEST_F(BuildActionTest, MoatSinksAndDigsItsTrench)
{
    LoadWorld();
    SetGold(1, 1000);
    LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    // Cell (5, 5), corner (1000, 1000); an east neighbour (6, 5) and a lone diagonal (4, 6).
    pLogic->Flag(Location(6, 5), BuildAction::LOGIC_MOAT, false);
    pLogic->Flag(Location(4, 6), BuildAction::LOGIC_MOAT, false);
    BuildAction* pAction = new BuildAction(m_Estates[0], 1, Def("Moat"), VisVector_cl(1100, 1100, 1000),
                                           VisVector_cl(), nullptr, nullptr, nullptr);
    VSmartPtr<BuildAction> spHold = pAction;
    const auto built = RunAndCollect(pAction, m_pP1);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->GetPosition(), VisVector_cl(1100, 1100, 910));
    EXPECT_EQ(pAction->GetItems()[0]->m_vPosition, VisVector_cl(1100, 1100, 910));
    // The history's copy still says where the moat was asked for: a replay sinks it once.
    for (VSmartPtr<BuildAction> spRead : {PackRoundTrip(*pAction), ArchiveRoundTrip(*pAction)})
        EXPECT_TRUE(spRead && spRead->GetItems()[0]->m_vPosition == VisVector_cl(1100, 1100, 1000));
    EXPECT_TRUE(pLogic->And(Location(5, 5), BuildAction::LOGIC_MOAT));

    struct Point
    {
        float m_fX, m_fY, m_fHeight;
    };
    const float fDiagonal = 1000.0f - (300.0f / std::sqrt(5000.0f) * 50.0f + 35.0f);
    const Point points[] = {
        {1000, 1000, 665.0f},  // the corner: distance raised to 50
        {1050, 1000, 665.0f},  // 50 along an axis
        {950, 950, fDiagonal}, // 50, 50 away: about 247.1 down
        {1150, 1000, 865.0f},  // the east neighbour's nine points: 150 away
        {1150, 1050, 1000.0f - (300.0f / std::sqrt(150.0f * 150.0f + 2500.0f) * 50.0f + 35.0f)},
        {900, 1150, 1000.0f},  // the diagonal neighbour lowers nothing
        {1000, 1150, 1000.0f}, // nor does the empty cell north
    };
    for (const Point& p : points)
        EXPECT_NEAR(SampleAt(p.m_fX, p.m_fY), p.m_fHeight, 0.01f) << p.m_fX << ", " << p.m_fY;
}

// A moat in the first cell of the map: its neighbours off the grid take no part, and the
// points below the map's edge stay off the terrain.
TEST_F(BuildActionTest, MoatAtTheMapEdgeStaysOnTheGrid)
{
    LoadWorld();
    SetGold(1, 1000);
    BuildAction* pAction = new BuildAction();
    for (VisVector_cl v :
         {VisVector_cl(10, 10, 1000), VisVector_cl(6390, 6390, 1000), VisVector_cl(10, 250, 1000)})
        pAction->AddItem(new BuildAction::Data(1, Def("Moat"), v, VisVector_cl(), nullptr, nullptr, nullptr));
    const auto built = RunAndCollect(pAction, m_pP1);
    ASSERT_EQ(built.size(), 3u);
    LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    EXPECT_TRUE(pLogic->And(Location(0, 0), BuildAction::LOGIC_MOAT));
    EXPECT_TRUE(pLogic->And(Location(31, 31), BuildAction::LOGIC_MOAT));
    EXPECT_TRUE(pLogic->And(Location(0, 1), BuildAction::LOGIC_MOAT));
    EXPECT_NEAR(SampleAt(0, 0), 665.0f, 0.01f);
    EXPECT_NEAR(SampleAt(0, 100), 815.0f, 0.01f) << "(0, 1) joins its southern neighbour";
}
