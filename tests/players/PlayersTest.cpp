/*
 * Checks how players, teams and estates refer to one another, working through three process-wide
 * managers that own the objects and give out their IDs. The fixture puts a small Lua estate script
 * into a temporary data folder and registers the module before a test, then empties the managers
 * again, because what one test leaves behind would change the IDs the next one expects. Links are
 * kept on both sides, so tests change them from one end and look at the other; owner changes are
 * read back from the script's own record. The later tests pass archives through the managers in
 * the order estates, teams, players, or build old and damaged records by hand.
 */
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"

#include "TestSupport.h"

#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptComponent.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
// Records every owner change the estate script hears, as "old,new" with "-" for none.
const char* ESTATE_SCRIPT = R"(
changes = {}
updates = 0
function OnOwnerPlayerChanged(self, old, new)
    changes[#changes + 1] = (old and "p" or "-") .. "," .. (new and "p" or "-")
end
function Update(self) updates = updates + 1 end
function GetRootPosition(self) return Vector3(100, 200, 0) end
function Changes() return table.concat(changes, ";") end
function Updates() return updates end
)";

class PlayersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script has to be on disk, and its folder set as the data directory, before a test
        // creates an estate that loads it.
        m_Data.Write("scripts/estate/estate.lua", ESTATE_SCRIPT);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    }
    void TearDown() override
    {
        // The managers outlive the fixture. They are emptied while the module is still registered,
        // and its removal comes last, mirroring SetUp.
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
        // The counter holds the last ID given out, so 0 makes the next test's first team number 1,
        // as TeamNamesAndIds expects.
        TeamManager::sm_singleton.SetLastTeamID(0);
        // The estate script read from this test's folder goes with it: the next test's estates
        // load their own.
        Nimbral::ScriptTools::Reset();
        Nimbral::FileManager::Instance().Reset();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }

    // Returns what the estate's script has heard so far, by calling its Lua function of the same
    // name: ">s" passes no arguments and takes one string back. Entries are joined with ";", so
    // "-,p;p,-" means an owner was gained and then lost. The estate must have a script component
    // with a running instance, since neither pointer is checked.
    static std::string Changes(Estate* pEstate)
    {
        std::string text;
        VScriptInstance* script = pEstate->GetComponentOfType<VScriptComponent>()->GetScriptInstance();
        script->CallFunction("Changes", ">s", &text);
        return text;
    }

    TestSupport::TempDir m_Data;
    VisLogCapture m_Log;
    // These are references to the singletons, not managers of the fixture's own, which is why
    // TearDown has to empty them.
    PlayerManager& m_Players = PlayerManager::sm_singleton;
    TeamManager& m_Teams = TeamManager::sm_singleton;
    EstateManager& m_Estates = EstateManager::sm_instance;
};

// Counts the estate manager's owner-change callbacks.
struct ChangeCounter : IVisCallbackHandler_cl
{
    // The callback data is ignored, so the count tells how often the manager called, not what
    // changed.
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++m_iCount; }
    int m_iCount = 0;
};
} // namespace

TEST_F(PlayersTest, IdsCountFromOneAndAreNeverHandedOutTwice)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef(255, 0, 0));
    Player* b = m_Players.CreatePlayer("B", VColorRef(0, 255, 0));
    Player* c = m_Players.CreatePlayer("C", VColorRef(0, 0, 255));
    EXPECT_EQ(1u, a->GetID());
    EXPECT_EQ(2u, b->GetID());
    EXPECT_EQ(3u, c->GetID());
    EXPECT_EQ("B", b->GetName());
    EXPECT_EQ(VColorRef(0, 255, 0), b->GetColor());
    // IDs start at 1 and indexes at 0, so with three players ID 4 and index 3 are the first values
    // past the end.
    EXPECT_EQ(nullptr, m_Players.GetPlayerFromID(4));
    EXPECT_EQ(nullptr, m_Players.GetPlayerByIndex(3));
    EXPECT_EQ(1, m_Players.GetPlayerIndex(b));
    EXPECT_FALSE(a->IsDead());
    EXPECT_NE(nullptr, a->GetCamera());
    EXPECT_EQ(a->GetCameraController(), a->GetCamera()->GetController());

    // Destroying one player singly: the next player does not take a live ID.
    m_Players.DestroyPlayer(b);
    Player* d = m_Players.CreatePlayer("D", VColorRef());
    // Two players are left after B goes. An ID taken from the count would be 3, which C still has,
    // and B's old 2 is not reused either: the numbering goes on to 4.
    EXPECT_EQ(4u, d->GetID());
    EXPECT_EQ(a, m_Players.GetPlayerFromID(1));
    EXPECT_EQ(c, m_Players.GetPlayerFromID(3));
}

// IsAlly is a question put to one player about another, and the answer may differ in the other
// direction, so the table lists both directions for each pair of different players it covers.
TEST_F(PlayersTest, AllianceRule)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    Player* c = m_Players.CreatePlayer("C", VColorRef());
    Player* n = m_Players.CreatePlayer("Neutral", VColorRef());
    Player* h = m_Players.CreatePlayer("Hostile", VColorRef());
    m_Players.SetNeutralPlayer(n);
    m_Players.SetHostilePlayer(h);
    Team* one = m_Teams.CreateTeam("One");
    one->AddMember(a);
    one->AddMember(b);
    Team* two = m_Teams.CreateTeam("Two");
    two->AddMember(c);

    struct Case
    {
        Player* m_pFrom;
        Player* m_pTo;
        bool m_bAlly;
    };
    // Sharing a team makes allies both ways. The neutral player counts as an ally to a and even to
    // the hostile player, but does not return it: a to n is true, n to a is false. The hostile
    // player is nobody's ally here except its own. A player is its own ally, and a null player is
    // no ally.
    const Case cases[] = {
        {a, b, true},  {b, a, true},   {a, c, false}, {c, a, false}, // teams
        {a, n, true},  {n, a, false},                              // the neutral player
        {a, h, false}, {h, a, false},  {n, h, false}, {h, n, true}, // the hostile player
        {h, h, true},  {a, a, true},   {a, nullptr, false},
    };
    // Within this loop c is the table row and hides the player c declared above.
    for (const Case& c : cases)
        EXPECT_EQ(c.m_bAlly, c.m_pFrom->IsAlly(c.m_pTo)) << c.m_pFrom->GetName() << " -> "
                                                         << (c.m_pTo ? c.m_pTo->GetName().AsChar() : "none");
    // The neutral player joins team one: now it counts a and b as allies too.
    one->AddMember(n);
    // n now shares team one with a, while c is only in team two, so the shared team decides the
    // answer and n's neutral slot does not get in the way.
    EXPECT_TRUE(n->IsAlly(a));
    EXPECT_FALSE(n->IsAlly(c));

    // Special slots take a player once, and make it computer-controlled.
    EXPECT_FALSE(n->IsHumanControlled());
    // The slot is already filled, so this call must change nothing at all: n stays neutral, and a
    // is not turned into a computer player by the refused attempt.
    m_Players.SetNeutralPlayer(a);
    EXPECT_EQ(n, m_Players.GetNeutralPlayer());
    EXPECT_TRUE(a->IsHumanControlled());
}

TEST_F(PlayersTest, TeamNamesAndIds)
{
    Team* first = m_Teams.CreateTeam("");
    // An empty name is replaced by "Team" and a number. That number starts at 0 while IDs start at
    // 1, so the first team is Team0 with ID 1.
    EXPECT_EQ("Team0", first->GetName());
    EXPECT_EQ(1u, first->GetID());
    Team* second = m_Teams.CreateTeam("");
    EXPECT_EQ("Team1", second->GetName());
    EXPECT_EQ(2u, second->GetID());

    Team* red = m_Teams.CreateTeam("RED");
    Team* clash = m_Teams.CreateTeam("red");
    // Names are compared without regard to case, so "red" clashes with "RED" and gets a generated
    // name instead. This is the fourth team, yet it becomes Team2: the number follows on from
    // Team0 and Team1, not from the team's ID.
    EXPECT_EQ("Team2", clash->GetName());
    EXPECT_EQ(red, m_Teams.GetTeamByName("Red"));

    // A given ID that exists returns that team, name untouched; a new one leaves the counter.
    EXPECT_EQ(red, m_Teams.CreateTeam(red->GetID(), "Other"));
    EXPECT_EQ("RED", red->GetName());
    // Four teams have been created by name, so the counter stands at 4, and creating ID 10 by hand
    // must leave it there.
    const uint32_t counter = m_Teams.GetLastTeamID();
    Team* ten = m_Teams.CreateTeam(10, "Ten");
    EXPECT_EQ(10u, ten->GetID());
    EXPECT_EQ(counter, m_Teams.GetLastTeamID());

    // The counter moves past a team created by hand instead of replacing it.
    Team* byHand = m_Teams.CreateTeam(counter + 1, "ByHand");
    Team* next = m_Teams.CreateTeam("Next");
    EXPECT_NE(byHand, next);
    // With the counter at 4, the team made by hand holds ID 5. The next automatic ID would be 5 as
    // well, so it is skipped and the new team gets 6, which is counter + 2.
    EXPECT_EQ(counter + 2, next->GetID());
    EXPECT_EQ(byHand, m_Teams.GetTeamByID(counter + 1));

    // Emptied first so that the comparison below sees just the warnings of the three refused
    // names.
    m_Log.Clear();
    // A team's own name in another case is refused like that of another team, and an empty name is
    // refused with the same message. The successful rename further down also shows that the
    // refusals left the team usable.
    EXPECT_FALSE(red->SetName("red"));
    EXPECT_FALSE(red->SetName("ten"));
    EXPECT_FALSE(red->SetName(""));
    EXPECT_EQ((std::vector<std::string>{"Team::SetName : 'red' is already in use; Aborting",
                                        "Team::SetName : 'ten' is already in use; Aborting",
                                        "Team::SetName : '' is already in use; Aborting"}),
              m_Log.GetTexts(VLogLevel_e::Warning));
    EXPECT_TRUE(red->SetName("Crimson"));
    EXPECT_EQ("Crimson", red->GetName());
}

// A team lists its members and a player lists its teams. Either side may start a change, and the
// other list must follow.
TEST_F(PlayersTest, MembershipIsKeptOnBothSides)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    Team* team = m_Teams.CreateTeam("T");
    EXPECT_TRUE(team->AddMember(a));
    // Adding a member again reports success but must not add a second entry to either list.
    EXPECT_TRUE(team->AddMember(a));
    EXPECT_EQ(1u, team->GetMemberCount());
    EXPECT_EQ(1u, a->GetTeamCount());
    EXPECT_TRUE(b->AddTeam(team)); // joining from the player's side
    EXPECT_TRUE(team->IsMember(b));
    EXPECT_TRUE(b->IsInTeam(team));
    // Members in the order they joined; none past the end, nor for a null player or team.
    EXPECT_EQ(a, team->GetMemberByIndex(0));
    EXPECT_EQ(b, team->GetMemberByIndex(1));
    EXPECT_EQ(nullptr, team->GetMemberByIndex(2));
    EXPECT_EQ(team, b->GetTeamByIndex(0));
    EXPECT_EQ(nullptr, b->GetTeamByIndex(1));
    EXPECT_FALSE(team->IsMember(nullptr));
    EXPECT_FALSE(b->IsInTeam(nullptr));
    EXPECT_FALSE(b->RemoveTeam(nullptr));

    m_Log.Clear();
    // Removing a player who is not a member returns false and writes nothing to the log, unlike
    // the refused DestroyTeam at the end of this test.
    EXPECT_FALSE(team->RemoveMember(m_Players.CreatePlayer("C", VColorRef())));
    EXPECT_TRUE(m_Log.GetLines().empty());
    EXPECT_TRUE(a->RemoveTeam(team)); // leaving from the player's side
    EXPECT_FALSE(team->IsMember(a));
    EXPECT_EQ(0u, a->GetTeamCount());

    // Destroying the team ends every membership; destroying a player leaves its teams.
    Team* other = m_Teams.CreateTeam("O");
    // b is in both teams, so destroying one shows that just that membership ends and the other
    // stays.
    other->AddMember(b);
    EXPECT_TRUE(m_Teams.DestroyTeam(team));
    EXPECT_FALSE(b->IsInTeam(team));
    EXPECT_TRUE(b->IsInTeam(other));
    m_Players.DestroyPlayer(b);
    EXPECT_EQ(0u, other->GetMemberCount());

    m_Log.Clear();
    // Built directly, so the manager does not know it; the smart pointer keeps it alive for the
    // call and frees it afterwards.
    VSmartPtr<Team> stray = new Team(99, "Stray");
    EXPECT_FALSE(m_Teams.DestroyTeam(stray));
    EXPECT_TRUE(m_Log.Contains("TeamManager::DestroyTeam : Unable to find team 'Stray' with ID 99; Aborting"));
}

// Estate IDs start at 0 and freed ones are used again, unlike player IDs. The generated name is
// one ahead of the ID, so ID 0 is Estate1 and ID 3 is Estate4.
TEST_F(PlayersTest, EstateIdsAndNames)
{
    Estate* e0 = m_Estates.CreateEstate();
    Estate* e1 = m_Estates.CreateEstate();
    Estate* e2 = m_Estates.CreateEstate();
    Estate* e3 = m_Estates.CreateEstate();
    EXPECT_EQ(0u, e0->GetID());
    EXPECT_EQ("Estate1", e0->GetName());
    EXPECT_EQ("Estate4", e3->GetName());
    EXPECT_NE(e0->GetGUIDBucket(), e1->GetGUIDBucket());
    m_Estates.RemoveEstate(e2);
    // Asking for the free ID does not reserve it: the next estate still gets 2. With 0 to 3 all in
    // use again, the one after that gets 4.
    EXPECT_EQ(2u, m_Estates.GetFreeEstateID());
    EXPECT_EQ(2u, m_Estates.CreateEstate()->GetID());
    EXPECT_EQ(4u, m_Estates.CreateEstate()->GetID());
    EXPECT_EQ(e3, m_Estates.GetEstateFromID(3));
    EXPECT_EQ(nullptr, m_Estates.GetEstateFromID(9));
    // Five estates exist now, at indexes 0 to 4, so 5 is the first index past the end.
    EXPECT_EQ(nullptr, m_Estates.GetEstateByIndex(5));
    (void)e1;
}

// Ownership can be set from the player or from the estate, and the number and order of
// notifications differ between the two. The test fixes both, so a change to how the two calls
// invoke each other shows up here.
TEST_F(PlayersTest, OwnerChangesTellTheScriptAndTheListeners)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    ChangeCounter counter;
    m_Estates.RegisterCallback(&counter);

    // Started from the player: one script call (none, a), one callback.
    Estate* estate = m_Estates.CreateEstate();
    a->AddEstate(estate);
    EXPECT_EQ(a, estate->GetPlayer());
    EXPECT_EQ("-,p", Changes(estate));
    EXPECT_EQ(1, counter.m_iCount);

    // Started from the estate: the new owner's inner call completes first, then the outer one.
    estate->SetPlayer(b);
    // Two entries are added. The inner call reports (none, b), because a has already let go of the
    // estate by then; the outer call then reports (a, b). Each also reaches the listeners, so the
    // count goes from 1 to 3.
    EXPECT_EQ("-,p;-,p;p,p", Changes(estate));
    EXPECT_EQ(3, counter.m_iCount);
    EXPECT_FALSE(a->OwnsEstate(estate->GetID()));
    EXPECT_EQ(estate, b->GetPrimaryEstate());

    // Releasing: one call (b, none).
    estate->SetPlayer(nullptr);
    EXPECT_EQ("-,p;-,p;p,p;p,-", Changes(estate));
    EXPECT_EQ(0u, b->GetNumEstates());
    estate->SetPlayer(nullptr); // unchanged: nothing
    // The release made the fourth callback. Setting null again finds the owner unchanged and
    // returns without telling the script or the listeners.
    EXPECT_EQ(4, counter.m_iCount);
    // The counter is a local object registered by address, so it has to be deregistered before it
    // goes out of scope; the manager lives on and would keep a dangling pointer.
    m_Estates.DeregisterCallback(&counter);
}

// The first estate a player gets becomes its primary one. When the primary is removed the role
// passes to an estate still owned, and to null once none is left.
TEST_F(PlayersTest, PrimaryEstate)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Estate* first = m_Estates.CreateEstate();
    Estate* second = m_Estates.CreateEstate();
    a->AddEstate(first);
    a->AddEstate(second);
    EXPECT_EQ(first, a->GetPrimaryEstate());
    a->RemoveEstate(first);
    EXPECT_EQ(second, a->GetPrimaryEstate());
    a->RemoveEstate(second);
    EXPECT_EQ(nullptr, a->GetPrimaryEstate());

    // An estate with the ID of one already owned is ignored, even as another object.
    a->AddEstate(first);
    // The twin is a different object with the same ID as first. Ownership is matched by ID, so it
    // is turned away and must not be left pointing at a as its owner.
    VSmartPtr<Estate> twin = new Estate(first->GetID());
    a->AddEstate(twin);
    EXPECT_EQ(1u, a->GetNumEstates());
    EXPECT_EQ(nullptr, twin->GetPlayer());
    a->SetPrimaryEstate(second); // not owned: ignored
    EXPECT_EQ(first, a->GetPrimaryEstate());
    // The manager did not create the twin, so the test shuts it down itself.
    twin->DeInit();

    // Hostile estates: every estate of every player a does not count as an ally.
    Player* b = m_Players.CreatePlayer("B", VColorRef());
    b->AddEstate(second);
    std::vector<Estate*> hostile;
    a->GetHostileEstates(hostile);
    // a and b share no team, so b's estate is listed. a's own estate is not, because a player
    // counts as its own ally.
    EXPECT_EQ(std::vector<Estate*>{second}, hostile);
    EXPECT_FALSE(first->IsAlly(second));
}

TEST_F(PlayersTest, EstateScriptHooks)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    Estate* estate = m_Estates.CreateEstate();
    a->AddEstate(estate);
    // The position comes from the script's GetRootPosition, not from a stored field.
    EXPECT_EQ(VisVector_cl(100, 200, 0), estate->GetRootPosition());
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    // UpdateEstates is called 41 times, but the script hears it on each twentieth tick. The tick
    // must be set before the call, since that is where the interval is read from.
    for (uint32_t tick = 0; tick <= 40; ++tick)
    {
        simulation.SetCurrentTick(tick);
        a->UpdateEstates();
    }
    int updates = 0;
    estate->GetComponentOfType<VScriptComponent>()->GetScriptInstance()->CallFunction("Updates", ">i", &updates);
    EXPECT_EQ(3, updates); // ticks 0, 20 and 40

    // An unowned estate is not updated by anyone; a script-less estate has its root at the origin.
    VSmartPtr<Estate> bare = new Estate();
    EXPECT_EQ(VisVector_cl(), bare->GetRootPosition());
}

TEST_F(PlayersTest, RemovingPlayersAndEstatesBreaksEveryLink)
{
    Player* a = m_Players.CreatePlayer("A", VColorRef());
    // A weak pointer does not keep the player alive, so it shows whether the object was really
    // freed and not merely taken off the manager's list.
    VWeakPtr<Player> weak = a;
    Estate* estate = m_Estates.CreateEstate();
    a->AddEstate(estate);
    Team* team = m_Teams.CreateTeam("T");
    team->AddMember(a);
    m_Players.SetLocalPlayer(a);

    m_Players.DestroyPlayer(a);
    EXPECT_FALSE(weak.IsValid());
    // The estate and the team survive their player; they just lose the link to it, and the
    // local-player slot is cleared as well.
    EXPECT_EQ(nullptr, estate->GetPlayer());
    EXPECT_EQ(0u, team->GetMemberCount());
    EXPECT_EQ(nullptr, m_Players.GetLocalPlayer());

    Player* b = m_Players.CreatePlayer("B", VColorRef());
    // The surviving estate can be given to a new owner. The second half then breaks the link from
    // the other end, by removing the estate while its owner stays.
    b->AddEstate(estate);
    VWeakPtr<Estate> weakEstate = estate;
    m_Estates.RemoveEstate(estate);
    EXPECT_FALSE(weakEstate.IsValid());
    EXPECT_EQ(0u, b->GetNumEstates());
    EXPECT_EQ(nullptr, b->GetPrimaryEstate());
}

TEST_F(PlayersTest, SaveAndLoadRoundTrip)
{
    Player* a = m_Players.CreatePlayer("Alice", VColorRef(10, 20, 30, 255));
    Player* b = m_Players.CreatePlayer("Bob", VColorRef(40, 50, 60, 255));
    Player* n = m_Players.CreatePlayer("Neutral", VColorRef());
    m_Players.SetNeutralPlayer(n);
    m_Players.SetLocalPlayer(b);
    Estate* e0 = m_Estates.CreateEstate();
    Estate* e1 = m_Estates.CreateEstate();
    Estate* e2 = m_Estates.CreateEstate();
    a->AddEstate(e0);
    a->AddEstate(e2);
    // The primary estate is deliberately not the first one added, so a loader that fell back on
    // the first estate would be caught.
    a->SetPrimaryEstate(e2);
    b->AddEstate(e1);
    Team* team = m_Teams.CreateTeam("Blue");
    team->AddMember(a);
    team->AddMember(b);
    m_Teams.CreateTeam("Empty");

    // Writes the three managers in a fixed order, which the loading code below must repeat because
    // the archive is one continuous stream. Sharing the lambda lets the last check compare the two
    // saves byte for byte.
    auto save = [&] {
        VArchive ar;
        m_Estates.OnSerialize(ar);
        m_Teams.OnSerialize(ar);
        m_Players.OnSerialize(ar);
        return ar.GetBuffer();
    };
    const std::vector<uint8_t> saved = save();

    // Clear everything the way unloading a game does, then read it back.
    m_Estates.Reset();
    m_Players.Reset();
    m_Teams.DestroyAllTeams();
    m_Teams.SetLastTeamID(0);
    {
        VArchive ar(saved);
        m_Estates.OnSerialize(ar);
        m_Teams.OnSerialize(ar);
        m_Players.OnSerialize(ar);
        // An assertion, not an expectation, because the checks below follow pointers that exist
        // only if the load succeeded.
        ASSERT_TRUE(ar.Close());
    }

    ASSERT_EQ(3u, m_Players.GetCount());
    // IDs were given in order of creation: Alice 1, Bob 2, the neutral player 3.
    Player* alice = m_Players.GetPlayerFromID(1);
    Player* bob = m_Players.GetPlayerFromID(2);
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ("Alice", alice->GetName());
    EXPECT_EQ(VColorRef(10, 20, 30, 255), alice->GetColor());
    EXPECT_EQ(bob, m_Players.GetLocalPlayer());
    EXPECT_EQ(m_Players.GetPlayerFromID(3), m_Players.GetNeutralPlayer());
    EXPECT_FALSE(m_Players.GetNeutralPlayer()->IsHumanControlled());
    ASSERT_EQ(2u, alice->GetNumEstates());
    EXPECT_EQ(m_Estates.GetEstateFromID(2), alice->GetPrimaryEstate());
    EXPECT_EQ(alice, m_Estates.GetEstateFromID(0)->GetPlayer());
    EXPECT_EQ(bob, m_Estates.GetEstateFromID(1)->GetPlayer());
    EXPECT_EQ(3u, m_Estates.GetCount());
    EXPECT_EQ("Estate3", m_Estates.GetEstateFromID(2)->GetName());
    EXPECT_TRUE(alice->IsAlly(bob));
    // The counter was set to 0 before loading, so the 2 must come from the save, where two teams
    // had been created.
    EXPECT_EQ(2u, m_Teams.GetLastTeamID());
    Team* blue = m_Teams.GetTeamByName("blue");
    ASSERT_NE(nullptr, blue);
    EXPECT_EQ(2u, blue->GetMemberCount());
    EXPECT_TRUE(alice->IsInTeam(blue));
    EXPECT_NE(nullptr, alice->GetCamera());
    EXPECT_EQ(alice->GetCameraController(), alice->GetCamera()->GetController());
    EXPECT_FALSE(alice->IsDead());
    EXPECT_NE(nullptr, m_Estates.GetEstateFromID(0)->GetComponentOfType<Nimbral::EventHandlerComponent>());

    // Saving the loaded game again gives the same bytes.
    EXPECT_EQ(saved, save());
}

// Two machines show one game, each looking elsewhere: their saves and compared states agree.
TEST_F(PlayersTest, WhereACameraLooksIsNeitherSavedNorCompared)
{
    Player* a = m_Players.CreatePlayer("Alice", VColorRef(10, 20, 30, 255));
    m_Players.CreatePlayer("Bob", VColorRef(40, 50, 60, 255));
    m_Players.SetLocalPlayer(a);
    auto save = [&](bool bComparing)
    {
        VArchive ar;
        // The flag marks an archive made for comparing states instead of saving them. Both forms
        // are recorded before the camera moves and checked again afterwards.
        ar.SetComparing(bComparing);
        m_Players.OnSerialize(ar);
        return ar.GetBuffer();
    };
    const std::vector<uint8_t> saved = save(false);
    const std::vector<uint8_t> compared = save(true);
    // Changes the camera and then its controller's position, orientation and zoom, so that writing
    // any one of them into the archive would alter the bytes.
    a->GetCamera()->SetPosition(VisVector_cl(500.0f, -20.0f, 300.0f));
    a->GetCameraController()->SetPosition(VisVector_cl(480.0f, -10.0f, 0.0f));
    a->GetCameraController()->SetOrientation(90.0f, -30.0f);
    a->GetCameraController()->SetZoomDistance(2000.0f);
    EXPECT_EQ(saved, save(false));
    EXPECT_EQ(compared, save(true));
}

TEST_F(PlayersTest, OlderAndBrokenRecords)
{
    // A version-1 player record has no lord definition name.
    VArchive out;
    // The explicit types matter: they choose which stream operator runs, and so how the value is
    // written. A tag for a new class and the class name come before the object's own data.
    out << uint8_t(1);
    out.WriteStringBinary("Player");
    out << int32_t(1) << uint32_t(0); // no components
    // Record version 1, then the player's ID, 7.
    out << int32_t(1) << int32_t(7);
    out.WriteStringBinary("Old");
    // After the colour come empty estate and team lists. The two zero bytes behind them are not in
    // the version-3 records that SaveRecordRefusalTest builds, and those end with one more string.
    out << VColorRef(1, 2, 3, 4) << uint8_t(0) << uint16_t(0) << uint16_t(0) << uint8_t(0) << uint8_t(0) << int32_t(0);
    {
        VArchive in(out.GetBuffer());
        VSmartPtr<Player> old = in.ReadObject<Player>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(old);
        EXPECT_EQ(7u, old->GetID());
        EXPECT_EQ("Old", old->GetName());
        EXPECT_EQ("", old->GetLordDefinition());
        EXPECT_NE(nullptr, old->GetCamera()) << "a player without a saved camera gets a fresh one";
        EXPECT_EQ(old->GetCameraController(), old->GetCamera()->GetController());
    }

    // A version-1 estate record has no next clan number: it stays 1.
    VArchive estate;
    estate << uint8_t(1);
    estate.WriteStringBinary("Estate");
    estate << int32_t(1) << uint32_t(0);                             // no components
    estate << int32_t(1) << uint32_t(4) << uint8_t(0);               // version 1, ID 4, no owner
    estate << int32_t(1) << uint32_t(0) << uint32_t(0);              // an empty job board
    estate << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0); // members, scripts
    estate << int32_t(77) << uint32_t(0) << uint8_t(0);              // bucket, no clans, no layer
    {
        VArchive in(estate.GetBuffer());
        VSmartPtr<Estate> old = in.ReadObject<Estate>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(old);
        EXPECT_EQ(4u, old->GetID());
        // The record holds no name; it is made from ID 4, which gives Estate5.
        EXPECT_EQ("Estate5", old->GetName());
        EXPECT_EQ(77, old->GetGUIDBucket());
        EXPECT_EQ(1u, old->GetNextClanNumber());
        // Nothing may be left over or missing: a reader that expected the clan number of version 2
        // would run past the end of this record.
        EXPECT_EQ(0u, in.GetBytesLeft());
    }

    // Counts beyond the data are refused without reading further.
    VArchive huge;
    // A team list of version 1 with last ID 5 that announces 2,147,483,647 teams and then ends.
    // Loading must mark the archive as failed and leave no half-read team in the manager.
    huge << int32_t(1) << uint32_t(5) << uint32_t(0x7FFFFFFF);
    {
        VArchive in(huge.GetBuffer());
        m_Teams.OnSerialize(in);
        EXPECT_TRUE(in.IsFailed());
        EXPECT_EQ(0u, m_Teams.GetCount());
    }
}
