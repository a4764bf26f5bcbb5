// The Estate and EstateTask tables from Lua: the shared event-listener entries, alliances and
// owners, the job board, and the object texts each entry reports.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/EstateTask.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// Checks the Lua tables of estates, their tasks and their proximity layer, with the results read
// back from the native objects. EventCounter stands in as listener or source: its event component
// sends it a message for an event it listens to, and the override counts that message before
// passing it on to the base. The fixture publishes two estates, and the tests add players,
// entities or listeners as they need them. Failed calls are tested beside the working ones, with
// the argument number and text that the script sees.
class EventCounter : public VisTypedEngineObject_cl
{
public:
    EventCounter() { AddComponent(new Nimbral::EventHandlerComponent()); }
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            ++m_iEvents;
        VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
    }
    Nimbral::EventHandlerComponent* Events() const
    {
        return GetComponentOfType<Nimbral::EventHandlerComponent>();
    }
    int m_iEvents = 0;
};

class EstateTableTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", R"(<definitions type="GenericEntityDefinition">
            <hut name="Hut"/><peasant name="Peasant"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        m_pOther = EstateManager::sm_instance.CreateEstate();
        Global("estate", m_pEstate);
        Global("other", m_pOther);
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // Open for the whole life of the fixture, so entities can be created and DeleteAllEntities can
    // remove them without a tick in the test itself.
    Nimbral::ScopedSimulationTick m_Tick;
    Estate* m_pEstate = nullptr;
    Estate* m_pOther = nullptr;
};

// Follows the listener counts of the estate's own component step by step. Without an ID the two
// remove functions work on event 0, so the listeners of event 5 stay until 5 is named.
TEST_F(EstateTableTest, EventListenersWorkThroughTheObjectsComponent)
{
    // The smart pointers hold the objects for the length of the test, while the Lua globals refer
    // to them.
    VSmartPtr<EventCounter> spListener = new EventCounter();
    VSmartPtr<EventCounter> spSecond = new EventCounter();
    VSmartPtr<EventCounter> spSource = new EventCounter();
    VSmartPtr<VisTypedEngineObject_cl> spBare = new VisTypedEngineObject_cl();
    Global("listener", spListener);
    Global("second", spSecond);
    Global("source", spSource);
    Global("bare", spBare);
    Nimbral::EventHandlerComponent* pEvents = m_pEstate->GetComponentOfType<Nimbral::EventHandlerComponent>();
    ASSERT_NE(pEvents, nullptr);
    EXPECT_EQ("", Run(R"(
        estate:AddEventListener(listener, 5)
        estate:AddEventListener(second, 5)
        estate:AddEventListener(bare, 5)
        estate:DoEvent(5)
        estate:DoEvent(6)
    )"));
    EXPECT_EQ(pEvents->GetEventListenerCount(5), 2) << "an object without the component is no listener";
    // One, not two: the script also raised event 6, for which nobody was registered.
    EXPECT_EQ(spListener->m_iEvents, 1);
    EXPECT_EQ("", Run("estate:RemoveEventListener(listener)"));
    EXPECT_EQ(pEvents->GetEventListenerCount(5), 2) << "no id: event 0";
    EXPECT_EQ("", Run("estate:RemoveEventListener(listener, 5)"));
    EXPECT_EQ(pEvents->GetEventListenerCount(5), 1);
    EXPECT_EQ("",
              Run("estate:AddEventListener(listener, 0) estate:RemoveEventListeners() estate:DoEvent(5)"));
    EXPECT_EQ(pEvents->GetEventListenerCount(0), 0) << "no id: every listener of event 0";
    // The second listener got event 5 again, because the removal without an ID had emptied event 0
    // alone.
    EXPECT_EQ(spSecond->m_iEvents, 2);
    EXPECT_EQ("", Run("estate:RemoveEventListeners(5)"));
    EXPECT_EQ(pEvents->GetEventListenerCount(5), 0);

    EXPECT_EQ("", Run("estate:ListenForEvent(source, 9)"));
    // ListenForEvent works the other way round from AddEventListener: the estate is entered as a
    // listener in the source's component, so the count is read there.
    EXPECT_EQ(spSource->Events()->GetEventListenerCount(9), 1);
    EXPECT_EQ("", Run(R"(
        local task = estate:AddTask("scripts/none.lua")
        task:ListenForEvent(source, 9)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", estate.AddEventListener, estate, 5, 1)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", Estate.DoEvent, 3, 1)
        expect_error(4, "Expected int", estate.AddEventListener, estate, listener)
        expect_error(4, "Expected int", estate.ListenForEvent, estate, source, "9")
        expect_error(3, "Expected int", estate.DoEvent, estate)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", task.RemoveEventListener, task, nil)
    )"));
    // The estate and the task make two. The failed ListenForEvent call, which gave its ID as text,
    // added no third.
    EXPECT_EQ(spSource->Events()->GetEventListenerCount(9), 2);
}

// Two estates are allies when they share a player. The steps go from no players, through one
// estate with a player and both with the same one, to two different players without a team; just
// the shared player gives true.
TEST_F(EstateTableTest, OwnersAndAlliances)
{
    PlayerManager& players = PlayerManager::sm_singleton;
    Player* pAnna = players.CreatePlayer("Anna", VColorRef());
    Player* pBert = players.CreatePlayer("Bert", VColorRef());
    Global("anna", pAnna);
    Global("bert", pBert);
    EXPECT_EQ("", Run(R"(
        eq(estate:IsAlly(other), false, "no player")
        estate:SetPlayer(anna)
        eq(rawequal(estate:GetPlayer(), anna), true, "owner")
        eq(estate:IsAlly(other), false, "the other has no player")
        other:SetPlayer(anna)
        eq(estate:IsAlly(other), true, "one player")
        other:SetPlayer(bert)
        eq(estate:IsAlly(other), false, "two players, no team")
        expect_error(1, "Expected native object of type Estate*", estate.IsAlly, estate, anna)
        expect_error(1, "Expected native object of type Player*", estate.SetPlayer, estate, other)
    )"));
    // Reads the last successful assignment natively; the rejected SetPlayer call after it was made
    // on the first estate.
    EXPECT_EQ(m_pOther->GetPlayer(), pBert);
}

// Takes the job board through adding, removing and clearing, then deletes the estate's entities.
// The error cases hand in objects of the wrong type as self, and the expected texts keep the
// spelling of the entry in question, with or without a space before the star.
TEST_F(EstateTableTest, TheJobBoardAndTheObjectTexts)
{
    GameEntity* pHut = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl());
    GameEntity* pPeasant = GameEntityManager::sm_singleton.Create("Peasant", VisVector_cl(), VisVector_cl());
    // Both join the estate, which is what lets DeleteAllEntities reach them at the end.
    pHut->AddToWorld(m_pEstate);
    pPeasant->AddToWorld(m_pEstate);
    Global("hut", pHut);
    Global("peasant", pPeasant);
    EXPECT_EQ("", Run(R"(
        estate:AddRequest(hut, "Peasant")
        estate:MakeAvailable(peasant)
        estate:MakeAvailable(peasant)
        eq(select("#", estate:RemoveRequest(hut, "Peasant", 5)), 0, "RemoveRequest returns nothing")
        estate:AddRequest(hut, "Peasant", 3)
    )"));
    const auto& requests = m_pEstate->GetJobBoard().GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests.begin()->second.size(), 1u);
    // A request is added, 5 are removed, then 3 are added, and the count is 3: neither the first
    // request nor the surplus of the removal carries over.
    EXPECT_EQ(requests.begin()->second.front().m_iCount, 3);
    EXPECT_EQ(m_pEstate->GetJobBoard().GetAvailable().size(), 1u) << "listed once";
    EXPECT_EQ("", Run(R"(
        eq(select("#", estate:ClearOwnerRequests(hut)), 0, "ClearOwnerRequests returns nothing")
        estate:MakeAvailable(peasant, false)
        local board = "Expected native object of type Estate *"
        expect_error(1, board, Estate.AddRequest, other.GetPlayer, hut, "Peasant")
        expect_error(1, board, Estate.RemoveRequest, 1, hut, "Peasant")
        expect_error(1, board, Estate.ClearOwnerRequests, nil, hut)
        expect_error(1, board, Estate.MakeAvailable, hut, hut)
        expect_error(1, board, Estate.DeleteAllEntities, hut)
        expect_error(1, board, Estate.GetProximityLayer, hut)
        expect_error(1, "Expected native object of type Estate*", Estate.GetID, hut)
        expect_error(3, "Expected const char *", estate.CreateOccurrence, estate, 5, 1, 1, 1)
        expect_error(1, "Expected native object of type Occurrence *", estate.RemoveOccurrence, estate, hut)
        local task = estate:AddTask("scripts/none.lua")
        expect_error(1, "Expected native object of type EstateTask *", EstateTask.SetPaused, estate, true)
        expect_error(1, "Expected native object of type EstateTask*", EstateTask.GetEstate, estate)
    )"));
    // Clearing may drop the key or leave it with an empty list, and both are accepted. Looking at
    // the first key is enough, as the board held just one.
    EXPECT_TRUE(m_pEstate->GetJobBoard().GetRequests().empty() ||
                m_pEstate->GetJobBoard().GetRequests().begin()->second.empty());
    // MakeAvailable with false takes the peasant off the list, and one call is enough although it
    // was offered twice.
    EXPECT_TRUE(m_pEstate->GetJobBoard().GetAvailable().empty());
    EXPECT_EQ("", Run("estate:DeleteAllEntities()"));
    // The entities are marked for removal and not yet freed, so the two pointers can still be
    // passed here.
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pHut));
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pPeasant));
}
} // namespace

namespace
{
// The proximity layer's table: the attacker is checked before anything runs, and a list the
// analysis left empty reads as nil, not as an empty table.
TEST_F(EstateTableTest, TheProximityLayersAttackerIsCheckedAndEmptyListsAreNil)
{
    // The layer has to be created natively first, since the script fetches it with
    // GetProximityLayer and calls its functions at once.
    m_pEstate->CreateProximityLayer();
    ASSERT_NE(m_pEstate->GetProximityLayer(), nullptr);
    // The rejected calls come first, then one Analyze with a proper location and attacker. No
    // walls, moats or siege equipment were placed, so the seven getters have nothing to list, and
    // the loop calls them by name with the layer as self.
    EXPECT_EQ("", Run(R"(
        local layer = estate:GetProximityLayer()
        expect_error(1, "Expected native object of type Estate*", layer.Rebuild, layer, Location(1, 1))
        expect_error(1, "Expected native object of type Estate*", layer.Analyze, layer, Location(1, 1), layer)
        expect_error(3, "Expected Location", layer.Analyze, layer, 1, other)
        layer:Analyze(Location(1, 1), other)
        eq(layer:GetNumProximity1FreeTiles(), 0, "no free cells")
        for _, name in ipairs({"GetMoats", "GetGatehouses", "GetLadders", "GetSiegeTowers", "GetWalls",
                               "GetWalkableWalls", "GetDockableWalls"}) do
            eq(layer[name](layer), nil, name)
        end
        expect_error(1, "Expected native object of type ProximityLayer*", ProximityLayer.GetWalls, estate)
    )"));
}
} // namespace
