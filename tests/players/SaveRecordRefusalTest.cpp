// Records of players, teams and estates that cannot be read whole fail the archive: a loader
// never carries on past a record it skipped, which would read the records after it from the
// wrong bytes.
#include "framework/LibraryStartup.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TorvaneBase;

namespace
{
class SaveRecordRefusalTest : public ::testing::Test
{
protected:
    void SetUp() override { Vision::GetTypeManager().RegisterModule(&g_TorvaneModule); }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }
    VisLogCapture m_Log;
};

// An object record: new-class tag, class name, an empty component list, then the body.
void ObjectHead(VArchive& ar, const char* szClass)
{
    ar << uint8_t(1);
    ar.WriteStringBinary(szClass);
    ar << int32_t(1) << uint32_t(0);
}

// A version-1 estate with ID 4 whose record is sound from its version on.
void EstateBody(VArchive& ar, int32_t iVersion)
{
    ar << iVersion << uint32_t(4) << uint8_t(0);                                   // version, ID, no owner
    ar << int32_t(1) << uint32_t(0) << uint32_t(0);                                // an empty job board
    ar << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0) << uint32_t(0); // members, scripts
    ar << int32_t(77) << uint32_t(0) << uint8_t(0) << uint32_t(1); // bucket, clans, layer, clan no.
}

// A team "T" with ID 5 whose one member (when it has one) is a null reference.
void TeamRecord(VArchive& ar, uint16_t iMembers)
{
    ObjectHead(ar, "Team");
    ar << int32_t(1) << "T" << iMembers;
    for (uint16_t i = 0; i < iMembers; ++i)
        ar << uint8_t(0);
    ar << uint32_t(5);
}

// A version-3 player with ID 1, no estates, and teams that are null references.
void PlayerRecord(VArchive& ar, uint16_t iTeams)
{
    ObjectHead(ar, "Player");
    ar << int32_t(3) << int32_t(1) << "P" << VColorRef() << uint8_t(0) << uint16_t(0) << iTeams;
    for (uint16_t i = 0; i < iTeams; ++i)
        ar << uint8_t(0);
    ar << int32_t(0) << ""; // computer control, lord definition
}
} // namespace

TEST_F(SaveRecordRefusalTest, RecordsOfUnknownVersionsOrWithMissingEntriesFailTheArchive)
{
    struct Case_s
    {
        const char* m_szName;
        std::function<void(VArchive&)> m_fnWrite;
        std::function<void(VArchive&)> m_fnRead;
        bool m_bRefused;
    };
    auto readEstate = [](VArchive& ar) { VSmartPtr<Estate> estate = ar.ReadObject<Estate>(); };
    auto readTeam = [](VArchive& ar) { VSmartPtr<Team> team = ar.ReadObject<Team>(); };
    auto readPlayer = [](VArchive& ar) { VSmartPtr<Player> player = ar.ReadObject<Player>(); };
    auto readEstates = [](VArchive& ar) { EstateManager::sm_instance.OnSerialize(ar); };
    auto readTeams = [](VArchive& ar) { TeamManager::sm_singleton.OnSerialize(ar); };
    auto readPlayers = [](VArchive& ar) { PlayerManager::sm_singleton.OnSerialize(ar); };
    const Case_s cases[] = {
        {"estate version 2 (the newest)",
         [](VArchive& ar)
         {
             ObjectHead(ar, "Estate");
             EstateBody(ar, 2);
         },
         readEstate, false},
        {"estate version 3",
         [](VArchive& ar)
         {
             ObjectHead(ar, "Estate");
             EstateBody(ar, 3);
         },
         readEstate, true},
        {"estate version 0",
         [](VArchive& ar)
         {
             ObjectHead(ar, "Estate");
             EstateBody(ar, 0);
         },
         readEstate, true},
        {"estate list version 0", [](VArchive& ar) { ar << int32_t(0) << uint16_t(0); }, readEstates, true},
        {"estate list version 2", [](VArchive& ar) { ar << int32_t(2) << uint16_t(0); }, readEstates, true},
        {"estate list with a null estate",
         [](VArchive& ar) { ar << int32_t(1) << uint16_t(1) << uint8_t(0); }, readEstates, true},
        {"team without members", [](VArchive& ar) { TeamRecord(ar, 0); }, readTeam, false},
        {"team with a null member", [](VArchive& ar) { TeamRecord(ar, 1); }, readTeam, true},
        {"player without teams", [](VArchive& ar) { PlayerRecord(ar, 0); }, readPlayer, false},
        {"player with a null team", [](VArchive& ar) { PlayerRecord(ar, 1); }, readPlayer, true},
        {"team list version 0", [](VArchive& ar) { ar << int32_t(0) << uint32_t(0) << uint32_t(0); },
         readTeams, true},
        {"team list with a null team",
         [](VArchive& ar) { ar << int32_t(1) << uint32_t(0) << uint32_t(1) << uint8_t(0); }, readTeams, true},
        {"player list version 0",
         [](VArchive& ar) { ar << int32_t(0) << uint8_t(0) << uint8_t(0) << uint8_t(0) << uint16_t(0); },
         readPlayers, true},
        {"player list with a null player",
         [](VArchive& ar)
         { ar << int32_t(1) << uint8_t(0) << uint8_t(0) << uint8_t(0) << uint16_t(1) << uint8_t(0); },
         readPlayers, true},
        {"empty player list",
         [](VArchive& ar) { ar << int32_t(1) << uint8_t(0) << uint8_t(0) << uint8_t(0) << uint16_t(0); },
         readPlayers, false},
    };
    for (const Case_s& c : cases)
    {
        VArchive out;
        c.m_fnWrite(out);
        VArchive in(out.GetBuffer());
        c.m_fnRead(in);
        EXPECT_EQ(c.m_bRefused, in.IsFailed()) << c.m_szName;
        if (!c.m_bRefused)
        {
            EXPECT_EQ(0u, in.GetBytesLeft()) << c.m_szName;
        }
        in.Close();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
    }
}

// Estates are read before the players: an estate owned by a player the player list does not
// hold would keep a pointer to a player freed when the load ends. Such a save fails whole.
TEST_F(SaveRecordRefusalTest, AnEstateOwnedByAPlayerTheListDoesNotHoldFailsTheArchive)
{
    for (const bool bListed : {true, false})
    {
        Player* listed = PlayerManager::sm_singleton.CreatePlayer("Listed", VColorRef(0, 0, 255));
        VSmartPtr<Player> spStray = new Player();
        Estate* estate = EstateManager::sm_instance.CreateEstate();
        (bListed ? listed : spStray.GetPtr())->AddEstate(estate);
        VArchive out;
        EstateManager::sm_instance.OnSerialize(out);
        PlayerManager::sm_singleton.OnSerialize(out);
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        spStray = nullptr;

        VArchive in(out.GetBuffer());
        EstateManager::sm_instance.OnSerialize(in);
        PlayerManager::sm_singleton.OnSerialize(in);
        EXPECT_EQ(!bListed, in.IsFailed()) << (bListed ? "listed owner" : "stray owner");
        in.Close();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
    }
}
