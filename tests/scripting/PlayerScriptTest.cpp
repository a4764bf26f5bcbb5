/*
 * Runs Lua snippets against players, teams and estates and checks both what the script is told and
 * what changed in the native objects. The fixture creates the players and a team and sets them as
 * Lua globals; a test passes its snippet to Run, where an empty answer means that no check failed.
 * Managers are singletons shared by the tests, so the teardown has to empty them, after the script
 * state and before the module of types is unregistered. Dynamic properties are followed further,
 * through weak references and through an archive.
 */
#include "ScriptTestSupport.h"

#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"

#include "framework/LibraryStartup.h"
#include "nimbral/PropertyListComponent.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Gives the tests four players, known to Lua as anna, bert, neutral and hostile, and a team
// without members. Estates are left to the tests that need them.
class PlayerScriptTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        ScriptTest::Fixture::SetUp();
        // The module's types are registered before the first player is made, and unregistered only
        // after the objects are gone.
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        PlayerManager& players = PlayerManager::sm_singleton;
        // The order of creation decides the ids: Anna gets 1 and Bert 2, which the tests rely on.
        m_pAnna = players.CreatePlayer("Anna", VColorRef(255, 0, 0));
        m_pBert = players.CreatePlayer("Bert", VColorRef(0, 0, 255));
        m_pNeutral = players.CreatePlayer("Neutral", VColorRef());
        m_pHostile = players.CreatePlayer("Hostile", VColorRef());
        // Both special players were made by CreatePlayer, so here they are in the player list too.
        // The look-up test at the end needs them outside it and makes its own.
        players.SetNeutralPlayer(m_pNeutral);
        players.SetHostilePlayer(m_pHostile);
        // Made directly and not through TeamManager, so the fixture's smart pointer is what keeps
        // it alive.
        m_spTeam = new Team(1, "Blue");
        SetGlobal("anna", m_pAnna);
        SetGlobal("bert", m_pBert);
        SetGlobal("neutral", m_pNeutral);
        SetGlobal("hostile", m_pHostile);
        SetGlobal("team", m_spTeam);
    }
    void TearDown() override
    {
        // The script state goes first, so that no Lua proxy still refers to a player, team or
        // estate when these are released.
        VScriptResourceManager::Instance().Reset();
        // Team and player each keep track of the membership, so the members are taken out before
        // the team is let go.
        m_spTeam->RemoveAllMembers();
        m_spTeam = nullptr;
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }

    // Plain pointers to players held by PlayerManager; they are stale after its Reset().
    Player* m_pAnna = nullptr;
    Player* m_pBert = nullptr;
    Player* m_pNeutral = nullptr;
    Player* m_pHostile = nullptr;
    VSmartPtr<Team> m_spTeam;
};

// Reads the plain getters on a fresh player, including the answers for things it does not have,
// and passes each listed method an object of the wrong class.
TEST_F(PlayerScriptTest, NamesIdsAndControl)
{
    // Only Bert is handed to the computer, so both answers of IsHumanControlled are seen.
    m_pBert->SetAIControlled(1);
    // Missing things answer differently: no lord gives "", no estate gives nil. rawequal shows
    // that asking twice for the camera gives the very same proxy, not just an equal one. The loops
    // take methods from the class tables and call them with a foreign object as self. The string
    // "0" is refused as an index; no conversion is made.
    EXPECT_EQ("", Run(R"(
        eq(anna:GetName(), "Anna", "name")
        eq(anna:GetID(), 1, "id")
        eq(bert:GetID(), 2, "id 2")
        eq(anna:IsHumanControlled(), true, "human")
        eq(bert:IsHumanControlled(), false, "computer")
        eq(anna:GetLordDefinition(), "", "no lord: the empty string")
        eq(anna:GetPrimaryEstate(), nil, "no estate")
        eq(anna:GetEstateCount(), 0, "no estates")
        eq(anna:GetEstateByIndex(0), nil, "index 0 of none")
        eq(rawequal(anna:GetCamera(), anna:GetCamera()), true, "one camera proxy")
        eq(anna:GetCamera() ~= nil, true, "a camera")
        eq(team:GetName(), "Blue", "team name")
        eq(team:GetMemberCount(), 0, "no members")
        for _, f in ipairs({Player.GetName, Player.GetID, Player.GetCamera, Player.GetLordDefinition,
                            Player.IsHumanControlled, Player.GetEstateCount}) do
            expect_error(1, "Expected native object of type Player*", f, team)
        end
        for _, f in ipairs({Team.GetName, Team.GetMemberCount}) do
            expect_error(1, "Expected native object of type Team*", f, anna)
        end
        expect_error(3, "Expected int", anna.GetEstateByIndex, anna, "0")
    )"));
}

// Membership can be changed from the player's side and from the team's side, and both must agree.
// Alliance follows from a shared team, apart from the player itself and the neutral and hostile
// players.
TEST_F(PlayerScriptTest, AlliancesAndMembership)
{
    // Anna joins twice and both calls answer true, yet with Bert the count is 2, so a repeated
    // join adds nothing. Leaving twice answers true and then false. A wrong object is expected
    // under the number 1 whichever argument it is, while wrong plain values are numbered by their
    // place.
    EXPECT_EQ("", Run(R"(
        eq(anna:IsAlly(anna), true, "itself")
        eq(anna:IsAlly(neutral), true, "the neutral player")
        eq(anna:IsAlly(hostile), false, "the hostile player")
        eq(anna:IsAlly(bert), false, "no shared team")
        eq(anna:IsInTeam(team), false, "not yet a member")
        eq(anna:JoinTeam(team), true, "join")
        eq(anna:JoinTeam(team), true, "join again")
        eq(team:AddMember(bert), true, "add")
        eq(team:GetMemberCount(), 2, "two members")
        eq(anna:IsAlly(bert), true, "team mates")
        eq(bert:IsInTeam(team), true, "member")
        eq(anna:LeaveTeam(team), true, "leave")
        eq(anna:LeaveTeam(team), false, "leave again")
        eq(team:RemoveMember(anna), false, "no member")
        eq(team:RemoveMember(bert), true, "remove")
        eq(team:GetMemberCount(), 0, "empty again")
        expect_error(1, "Expected native object of type Team*", anna.JoinTeam, anna, bert)
        expect_error(1, "Expected native object of type Team*", anna.LeaveTeam, anna)
        expect_error(1, "Expected native object of type Team*", anna.IsInTeam, anna, nil)
        expect_error(1, "Expected native object of type Player*", team.AddMember, team, team)
        expect_error(1, "Expected native object of type Player*", team.RemoveMember, team, 1)
        expect_error(1, "Expected native object of type Player*", anna.IsAlly, anna, "bert")
    )"));
    EXPECT_EQ(0u, m_spTeam->GetMemberCount());
    // A failed check changes nothing.
    EXPECT_EQ("", Run("pcall(team.AddMember, team, 5) pcall(anna.JoinTeam, anna, 5)"));
    EXPECT_EQ(0u, m_spTeam->GetMemberCount());
    // The player's own list of teams is checked as well as the team's members.
    EXPECT_EQ(0u, m_pAnna->GetTeamCount());
}

// Estates are created natively and belong to nobody until the script adds them to Anna.
TEST_F(PlayerScriptTest, EstatesByIndex)
{
    Estate* pFirst = EstateManager::sm_instance.CreateEstate();
    Estate* pSecond = EstateManager::sm_instance.CreateEstate();
    ASSERT_TRUE(pFirst && pSecond);
    SetGlobal("first", pFirst);
    SetGlobal("second", pSecond);
    // Valid indices run from 0 to count - 1; with two estates both 2 and -1 answer nil and raise
    // no error. The first estate added is the primary one.
    EXPECT_EQ("", Run(R"(
        anna:AddEstate(first)
        anna:AddEstate(second)
        eq(anna:GetEstateCount(), 2, "two estates")
        eq(rawequal(anna:GetEstateByIndex(0), first), true, "index 0")
        eq(rawequal(anna:GetEstateByIndex(1), second), true, "index 1")
        eq(anna:GetEstateByIndex(2), nil, "index = count")
        eq(anna:GetEstateByIndex(-1), nil, "negative index")
        eq(rawequal(anna:GetPrimaryEstate(), first), true, "primary")
        anna:RemoveEstate(first)
        eq(anna:GetEstateCount(), 1, "one left")
        expect_error(1, "Expected native object of type Estate*", anna.AddEstate, anna, bert)
        expect_error(1, "Expected native object of type Estate*", anna.RemoveEstate, anna)
    )"));
    // One estate is left after the removal, and the two refused calls at the end changed nothing.
    EXPECT_EQ(1u, m_pAnna->GetNumEstates());
}

// Stores a value of each script type and reads it back, then covers rounding, change of type, nil,
// unsupported values and holders without a property list.
TEST_F(PlayerScriptTest, DynamicPropertiesOfEachType)
{
    // An engine object without a property list. It passes the type check for a holder, so it
    // reaches the case where there is nowhere to store.
    VSmartPtr<VisTypedEngineObject_cl> bare = new VisTypedEngineObject_cl();
    SetGlobal("bare", bare);
    // Integers come only from native code; scripts read them as numbers.
    Nimbral::PropertyListComponent::Property_s level;
    level.m_eType = Nimbral::PropertyListComponent::PROPERTY_INT;
    // This is 2^24 + 1, the first whole number a 32-bit float cannot hold. Reading it through
    // float rounds it to 16777216, which the snippet expects.
    level.m_iValue = 16777217;
    m_pAnna->GetComponentOfType<Nimbral::PropertyListComponent>()->SetProperty("level", level);
    // Made before the snippet runs, so that it catches the messages checked afterwards.
    VisLogCapture log;
    // The raw string passes \0 on to Lua, which turns it into a zero byte. Has is asked for each
    // stored value because false and "" are present all the same. Refusals come in three forms:
    // nil on a text, a table or a function answers false and is logged, a vector raises an error,
    // and a holder without a list returns no values at all.
    EXPECT_EQ("", Run(R"(
        -- The property the player is made with.
        eq(anna:HasDynamicProperty("m_bDead"), true, "declared")
        eq(anna:GetDynamicProperty("m_bDead"), 0, "declared number")
        eq(anna:GetDynamicProperty("never"), nil, "never set")
        eq(anna:GetDynamicProperty("level"), 16777216, "an integer, through float")
        eq(anna:HasDynamicProperty("never"), false, "never set")
        -- {name, value} stored and read back by its script type.
        local cases = {{"flag", true}, {"off", false}, {"count", 3}, {"ratio", 0.25}, {"text", "castle"},
                       {"zeros", "a\0b"}, {"empty", ""}, {"who", bert}}
        for _, c in ipairs(cases) do
            eq(anna:SetDynamicProperty(c[1], c[2]), true, "set " .. c[1])
            eq(anna:GetDynamicProperty(c[1]), c[2], "get " .. c[1])
            eq(anna:HasDynamicProperty(c[1]), true, "has " .. c[1])
        end
        eq(anna:GetDynamicProperty("ratio"), 0.25, "float")
        -- Numbers are kept as floats.
        anna:SetDynamicProperty("big", 16777217)
        eq(anna:GetDynamicProperty("big"), 16777216, "through float")
        -- A property may change type.
        anna:SetDynamicProperty("count", "three")
        eq(anna:GetDynamicProperty("count"), "three", "retyped")
        -- nil clears only an object.
        eq(anna:SetDynamicProperty("who", nil), true, "clear object")
        eq(anna:GetDynamicProperty("who"), nil, "cleared")
        eq(anna:SetDynamicProperty("text", nil), false, "nil on a text")
        eq(anna:GetDynamicProperty("text"), "castle", "kept")
        eq(anna:SetDynamicProperty("list", {}), false, "a table")
        eq(anna:SetDynamicProperty("fn", print), false, "a function")
        expect_error(4, "Expected TYPE_OBJECT", anna.SetDynamicProperty, anna, "v", Vector3())
        -- Any native object is accepted as the holder; one without a property list has none.
        eq(Player.HasDynamicProperty(bare, "x"), false, "no list: false")
        eq(Player.GetDynamicProperty(bare, "x"), nil, "no list: nil")
        eq(select("#", Player.SetDynamicProperty(bare, "x", 1)), 0, "no list: no values")
        local T = "Expected native object of type VisTypedEngineObject_cl*"
        expect_error(1, T, Player.GetDynamicProperty, 5, "x")
        expect_error(1, T, Player.SetDynamicProperty, nil, "x", 1)
        expect_error(3, "Expected const char*", anna.GetDynamicProperty, anna, 5)
        expect_error(3, "Expected const char*", anna.HasDynamicProperty, anna)
        expect_error(3, "Expected const char*", Estate.SetDynamicProperty, anna, true, 1)
    )"));
    // The messages name the property, so each refused call can be matched to its own entry.
    EXPECT_TRUE(log.Contains("Lua: trPlayer::SetEntityProperty (text): Only user data can be set to nil!"));
    EXPECT_TRUE(
        log.Contains("Lua: trPlayer::SetEntityProperty (list): Unable to identify type for property!"));
    EXPECT_TRUE(log.Contains("Lua: trPlayer::SetEntityProperty (fn): Unable to identify type for property!"));
    const auto* pList = m_pAnna->GetComponentOfType<Nimbral::PropertyListComponent>();
    ASSERT_NE(nullptr, pList);
    // The length 3 is given because the constructor without it would stop at the zero byte.
    // Equality proves the byte was stored and did not cut the text short.
    EXPECT_EQ(std::string("a\0b", 3), pList->FindProperty("zeros")->m_sValue);
}

// A property must not keep its object alive, and reading it after the object has gone must give
// nil and not a dead pointer.
TEST_F(PlayerScriptTest, AnObjectPropertyIsHeldWeakly)
{
    // Made outside PlayerManager, so the only counts are this pointer's and those Lua takes.
    VSmartPtr<Player> guest = new Player(9);
    SetGlobal("guest", guest);
    EXPECT_EQ("", Run(R"(
        anna:SetDynamicProperty("guest", guest)
        eq(rawequal(anna:GetDynamicProperty("guest"), guest), true, "the object")
        guest = nil
    )"));
    // Setting the global to nil only makes the proxy garbage. It has to be collected before the
    // count can fall to the one held here.
    FullCollect();
    EXPECT_EQ(1, guest->GetRefCount()) << "the property holds no count";
    // Drops the last count and so destroys the player, while the property entry stays in Anna's
    // list.
    guest = nullptr;
    EXPECT_EQ("", Run(R"(eq(anna:GetDynamicProperty("guest"), nil, "a dead object reads nil"))"));
}

// Writes Anna's property list to an archive and reads it back, checking the type and value of
// entries, the link to another object and an object entry that was cleared.
TEST_F(PlayerScriptTest, TypedPropertiesSurviveTheArchive)
{
    // Any archivable object will do as the value; a second property list is the smallest.
    VSmartPtr<Nimbral::PropertyListComponent> other = new Nimbral::PropertyListComponent();
    SetGlobal("other", other);
    // "gone" is set to an object first because nil is accepted only for an object property. That
    // leaves an entry of object type with nothing in it.
    EXPECT_EQ("", Run(R"(
        anna:SetDynamicProperty("flag", true)
        anna:SetDynamicProperty("text", "keep")
        anna:SetDynamicProperty("ratio", 1.5)
        anna:SetDynamicProperty("other", other)
        anna:SetDynamicProperty("gone", other)
        anna:SetDynamicProperty("gone", nil)
    )"));
    auto* pList = m_pAnna->GetComponentOfType<Nimbral::PropertyListComponent>();
    VArchive out;
    out.WriteObject(pList);
    // The object is written on its own as well as being referred to by the list, so that the
    // reader can get a pointer to it.
    out.WriteObject(other);
    VArchive in(out.GetBuffer());
    VSmartPtr<Nimbral::PropertyListComponent> loaded = in.ReadObject<Nimbral::PropertyListComponent>();
    // Read in the order of writing. The property refers to its object weakly, so this smart
    // pointer is also what keeps the loaded object alive for the checks.
    VSmartPtr<Nimbral::PropertyListComponent> loadedOther = in.ReadObject<Nimbral::PropertyListComponent>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(loaded && loadedOther);
    EXPECT_TRUE(loaded->FindProperty("flag")->m_bValue);
    EXPECT_EQ("keep", loaded->FindProperty("text")->m_sValue);
    EXPECT_EQ(1.5f, loaded->GetFloat("ratio"));
    // The property each player is made with travels along with those the script added.
    EXPECT_EQ(0.0f, loaded->GetFloat("m_bDead"));
    // Must be the same object, not a second copy: the reference in the list and the object written
    // separately have to meet again.
    EXPECT_EQ(loadedOther.GetPtr(), loaded->FindProperty("other")->m_pObject.Get());
    // A cleared object property keeps its entry and its type; only the pointer is null.
    EXPECT_EQ(Nimbral::PropertyListComponent::PROPERTY_OBJECT, loaded->FindProperty("gone")->m_eType);
    EXPECT_EQ(nullptr, loaded->FindProperty("gone")->m_pObject.Get());
}
} // namespace

// GameLib's look-ups of teams, players and estates. The neutral and hostile players are held
// apart from the player list, as a game makes them.
TEST_F(PlayerScriptTest, GameLibFindsTeamsPlayersAndEstates)
{
    PlayerManager& players = PlayerManager::sm_singleton;
    // Drops the fixture's four players. m_pNeutral and m_pHostile are not set again and must not
    // be used in this test.
    players.Reset();
    m_pAnna = players.CreatePlayer("Anna", VColorRef(255, 0, 0));
    m_pBert = players.CreatePlayer("Bert", VColorRef(0, 0, 255));
    // Made with ids of their own and only handed to the manager, so they are not in the list. 90
    // and 91 cannot be mistaken for the listed players' 1 and 2.
    players.SetNeutralPlayer(new Player(90));
    players.SetHostilePlayer(new Player(91));
    // The globals set by the fixture still name the dropped players and have to be replaced.
    SetGlobal("anna", m_pAnna);
    SetGlobal("bert", m_pBert);
    // Has to run before the first estate and the local player exist.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.GetEstates(), nil, "no estates: no values")
        eq(select("#", GameLib.GetEstates()), 0, "no values at all")
        eq(GameLib.GetLocalPlayer(), nil, "no local player yet")
        eq(GameLib.GetLocalPrimaryEstate(), nil, "nor its estate")
    )"));
    EstateManager& estates = EstateManager::sm_instance;
    // The order of creation is the order of the list: Anna's estate has index 0, Bert's 1 and the
    // wild one 2.
    Estate* pAnnas = estates.CreateEstate();
    Estate* pBerts = estates.CreateEstate();
    Estate* pWild = estates.CreateEstate();
    m_pAnna->AddEstate(pAnnas);
    m_pBert->AddEstate(pBerts);
    players.GetHostilePlayer()->AddEstate(pWild);
    SetGlobal("annas", pAnnas);
    SetGlobal("berts", pBerts);
    SetGlobal("wild", pWild);
    // Counts and indices cover Anna and Bert only. For the same reason the estates hostile to Anna
    // are just Bert's: the wild one belongs to the hostile player, who is not in the list.
    // GetEstates returns its estates as separate values, so a fourth variable stays nil. Team
    // names are found without regard to case, and a second "Red" is created under another name.
    EXPECT_EQ("", Run(R"(
        eq(GameLib.GetPlayerCount(), 2, "neutral and hostile are not counted")
        eq(rawequal(GameLib.GetPlayerByIndex(1), bert), true, "index 1")
        eq(GameLib.GetPlayerByIndex(2), nil, "index = count")
        eq(GameLib.GetPlayerByIndex(-1), nil, "negative index")
        eq(rawequal(GameLib.GetPlayerFromID(2), bert), true, "id 2")
        eq(GameLib.GetPlayerFromID(0), nil, "id 0")
        eq(GameLib.GetNeutralPlayer():GetID(), 90, "neutral")
        eq(GameLib.GetHostilePlayer():GetID(), 91, "hostile")
        GameLib.SetLocalPlayer(anna)
        eq(rawequal(GameLib.GetLocalPlayer(), anna), true, "local")
        eq(rawequal(GameLib.GetLocalPrimaryEstate(), annas), true, "local primary")
        eq(GameLib.GetNeutralPrimaryEstate(), nil, "the neutral player owns none")
        eq(rawequal(GameLib.GetHostilePrimaryEstate(), wild), true, "hostile primary")

        local a, b, c, d = GameLib.GetEstates()
        eq(rawequal(a, annas) and rawequal(b, berts) and rawequal(c, wild), true, "all, in list order")
        eq(d, nil, "three")
        eq(rawequal(GameLib.GetEstateByIndex(2), wild), true, "index 2")
        eq(GameLib.GetEstateByIndex(3), nil, "index = count")
        eq(GameLib.GetEstateByIndex(-1), nil, "index -1")
        eq(rawequal(GameLib.GetEstateFromID(berts:GetID()), berts), true, "by id")
        eq(GameLib.GetEstateFromID(-1), nil, "id -1")
        eq(select("#", GameLib.GetEstatesOfPlayer(anna)), 1, "Anna's")
        -- Bert and the hostile player are no allies of Anna's; the neutral player owns nothing.
        local h1, h2, h3 = GameLib.GetEstatesHostileToPlayer(anna)
        eq(rawequal(h1, berts), true, "hostile 1")
        eq(h2, nil, "only the listed players count")

        local team = GameLib.CreateTeam("Red")
        eq(team:GetName(), "Red", "named")
        eq(rawequal(GameLib.GetTeamByName("rED"), team), true, "found without regard to case")
        eq(GameLib.GetTeamByName("Green"), nil, "unknown")
        local unnamed = GameLib.CreateTeam()
        eq(string.match(unnamed:GetName(), "^Team%d+$") ~= nil, true, "the default name: " .. unnamed:GetName())
        eq(GameLib.CreateTeam("Red"):GetName() ~= "Red", true, "a name in use is not taken twice")

        expect_error(2, "Expected const char*", GameLib.GetTeamByName, 5)
        expect_error(2, "Expected int", GameLib.GetPlayerFromID, "1")
        expect_error(2, "Expected int", GameLib.GetPlayerByIndex)
        expect_error(2, "Expected int", GameLib.GetEstateFromID, nil)
        expect_error(2, "Expected int", GameLib.GetEstateByIndex, {})
        expect_error(1, "Expected native object of type Player*", GameLib.SetLocalPlayer, annas)
        expect_error(1, "Expected native object of type Player*", GameLib.GetEstatesOfPlayer, nil)
        expect_error(1, "Expected native object of type Player*", GameLib.GetEstatesHostileToPlayer, 3)
    )"));
    // The later SetLocalPlayer call with an estate was refused, so Anna must still be the local
    // player.
    EXPECT_EQ(players.GetLocalPlayer(), m_pAnna);
}
