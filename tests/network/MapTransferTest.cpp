// Map transfer between simulated users, each with its own folders: the host's map travels in
// acknowledged chunks and is stored where the map lookup finds it; what a member did not ask
// for, or what lies outside the announced map, is ignored.

#include "LobbyFixture.h"

#include "nimbral/MapArchive.h"
#include "vision/VArchive.h"

using namespace TorvaneBase;

namespace
{
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + (i >> 9)) & 0xFF);
    return s;
}

std::vector<uint8_t> ChunkMessage(int32_t iTotal, int32_t iOffset, int32_t iLength, uint32_t iCRC,
                                  uint8_t fill = 7)
{
    std::vector<uint8_t> m(SteamLobby::CHUNK_MESSAGE, 0);
    auto put = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 8);
    for (int32_t i = 0; i < iLength && i < static_cast<int32_t>(SteamLobby::CHUNK_DATA); ++i)
        m[4 + static_cast<size_t>(i)] = fill;
    put(102404, static_cast<uint32_t>(iTotal));
    put(102408, static_cast<uint32_t>(iOffset));
    put(102412, static_cast<uint32_t>(iLength));
    put(102416, iCRC);
    return m;
}

class MapTransferTest : public LobbyFixture
{
protected:
    void SetUp() override
    {
        LobbyFixture::SetUp();
        m_pHost = &AddUser("Host", m_Dir.Path() / "host-data");
        m_pMember = &AddUser("Member", m_Dir.Path() / "member-data");
    }
    static SteamLobby* Lobby(const User& u) { return u.m_pManager->GetLobby(); }
    std::filesystem::path MemberMap(const std::string& sName) const
    {
        return m_pMember->m_UserDir / "Maps" / sName;
    }
    // Host and member meet on a map only the host has; the member fetches it.
    void Meet(const std::string& sMap) { MeetInLobby(*m_pHost, sMap, {m_pMember}); }
    // The host opens a lobby on the map with no one in it yet; the map's checksum.
    uint32_t HostAlone(const std::string& sMap)
    {
        OpenLobby(*m_pHost, sMap, "L");
        return Lobby(*m_pHost)->GetMapSettings().m_iMapCRC;
    }
    // The name a member stores a map under when a file of the map's own name is there already.
    static std::string StoredName(const std::string& sBase, uint32_t iCRC)
    {
        return sBase + "." + std::to_string(iCRC) + ".trmap";
    }

    User* m_pHost = nullptr;
    User* m_pMember = nullptr;
};

TEST_F(MapTransferTest, TheBundledMapTravelsWhole)
{
    const std::filesystem::path bundled = m_Dir.Path() / "host-data" / "Maps" / "castle.trmap";
    std::filesystem::create_directories(bundled.parent_path());
    std::filesystem::copy_file(TestSupport::SourceDir() + "/game/Maps/castle.trmap", bundled);
    Meet("castle.trmap");
    EXPECT_EQ(ReadFile(MemberMap("castle.trmap")), ReadFile(bundled));
    const MapSettings_s& settings = Lobby(*m_pMember)->GetMapSettings();
    EXPECT_TRUE(settings.m_bFound);
    EXPECT_EQ(settings.m_iMapCRC, Lobby(*m_pHost)->GetMapSettings().m_iMapCRC);
    EXPECT_GT(CountLines("Multiplayer CRC mismatch: "), 0u);
    EXPECT_EQ(CountLines("Receiving map..."), 1u);
    EXPECT_EQ(m_pHost->m_pClient->GetLobbyMemberData(Lobby(*m_pHost)->GetLobbyID(),
                                                     m_pMember->m_pClient->GetSteamID(), "MapUploadProgress"),
              std::string("1"));
    Use(*m_pMember);
    Lobby(*m_pMember)->SetReady(true);
    EXPECT_EQ(CountLines("we don't have the game map"), 0u);
}

TEST_F(MapTransferTest, TwoFullChunksWithOneAcknowledgement)
{
    const std::string content = Pattern(204800);
    WriteMap(*m_pHost, "big.trmap", content);
    Meet("big.trmap");
    EXPECT_EQ(ReadFile(MemberMap("big.trmap")), content);
    EXPECT_EQ(CountLines("Sending map [0/204800]"), 1u);
    EXPECT_EQ(CountLines("Sending map [102400/204800]"), 1u);
    EXPECT_EQ(CountLines("Sending map ["), 2u); // the member acknowledged the first chunk only
    EXPECT_EQ(CountLines("Receiving map [102400/204800]"), 1u);
    const std::string bar =
        "HUD.Lobby.SetPlayerMapUploadBar(\"" + std::to_string(PlayerID(*m_pMember)) + "\", true, ";
    EXPECT_GT(CountLines(bar + "0.5)"), 0u);
    EXPECT_GT(CountLines(bar + "1)"), 0u);
}

TEST_F(MapTransferTest, AnEmptyMapCompletesWithTheFirstChunk)
{
    WriteMap(*m_pHost, "empty.trmap", "");
    Meet("empty.trmap");
    ASSERT_TRUE(std::filesystem::exists(MemberMap("empty.trmap")));
    EXPECT_EQ(std::filesystem::file_size(MemberMap("empty.trmap")), 0u);
    EXPECT_EQ(CountLines("Sending map [0/0]"), 1u);
    EXPECT_TRUE(Lobby(*m_pMember)->GetMapSettings().m_bFound);
}

TEST_F(MapTransferTest, AnExistingDifferentFileIsKeptAndTheMapStoredUnderItsChecksum)
{
    const std::string content = Pattern(5000);
    WriteMap(*m_pHost, "field.trmap", content);
    WriteMap(*m_pMember, "field.trmap", "another map of the same name");
    Meet("field.trmap");
    const std::string sStored = StoredName("field", Lobby(*m_pHost)->GetMapSettings().m_iMapCRC);
    EXPECT_EQ(ReadFile(MemberMap("field.trmap")), "another map of the same name");
    EXPECT_EQ(ReadFile(MemberMap(sStored)), content);
    const MapSettings_s& settings = Lobby(*m_pMember)->GetMapSettings();
    EXPECT_TRUE(settings.m_bFound);
    EXPECT_EQ(std::filesystem::path(settings.m_sMapPath).filename().string(), sStored);
    EXPECT_EQ(settings.m_sBaseFileName, "field.trmap");
}

// A host that sends another map than the one its lobby names (its file changed after it was
// announced, or a hostile host) replaces nothing the member has: not the member's own map of
// that name, not an earlier file under the checksummed name the map would take, and nothing is
// left of the transfer in the member's maps folder.
TEST_F(MapTransferTest, AMapThatIsNotTheLobbysReplacesNothing)
{
    const std::string announced = Pattern(150000);
    WriteMap(*m_pHost, "field.trmap", announced);
    const std::string sStored = StoredName("field", HostAlone("field.trmap"));
    WriteMap(*m_pHost, "field.trmap", Pattern(150001)); // what the host sends instead
    WriteMap(*m_pMember, "field.trmap", "the member's own field");
    WriteMap(*m_pMember, sStored, "an earlier file under the checksummed name");
    Join(*m_pMember, Lobby(*m_pHost)->GetLobbyID());
    EXPECT_EQ(CountLines("Receiving map [102400/150001]"), 1u);
    EXPECT_EQ(CountLines("Map uploaded successfully, but CRC still doesn't match!"), 1u);
    EXPECT_FALSE(Lobby(*m_pMember)->GetMapSettings().m_bFound);
    EXPECT_EQ(ReadFile(MemberMap("field.trmap")), "the member's own field");
    EXPECT_EQ(ReadFile(MemberMap(sStored)), "an earlier file under the checksummed name");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(MemberMap("")))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{sStored, "field.trmap"}));

    // The lobby's own map, sent to another member with the same two files, takes the place of
    // the earlier file under its checksummed name, and leaves nothing else behind.
    User& other = AddUser("Other", m_Dir.Path() / "other-data");
    WriteMap(other, "field.trmap", "the other's own field");
    WriteMap(other, sStored, "an earlier file under the checksummed name");
    WriteMap(*m_pHost, "field.trmap", announced);
    Join(other, Lobby(*m_pHost)->GetLobbyID());
    EXPECT_TRUE(Lobby(other)->GetMapSettings().m_bFound);
    EXPECT_EQ(ReadFile(other.m_UserDir / "Maps" / sStored), announced);
    EXPECT_EQ(ReadFile(other.m_UserDir / "Maps" / "field.trmap"), "the other's own field");
    size_t iOtherFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(other.m_UserDir / "Maps"))
        iOtherFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(iOtherFiles, 2u);
}

TEST_F(MapTransferTest, ChunksOutsideTheRequestOrTheMapAreIgnored)
{
    User& other = AddUser("Other", m_Dir.Path() / "other-data");
    WriteMap(*m_pHost, "gone.trmap", "x");
    const uint32_t iCRC = HostAlone("gone.trmap");
    // The host's file is gone before anyone asks: the host itself sends nothing, and the chunks
    // below are made by hand.
    std::filesystem::remove(m_pHost->m_UserDir / "Maps" / "gone.trmap");
    for (User* u : {m_pMember, &other})
        Join(*u, Lobby(*m_pHost)->GetLobbyID());
    ASSERT_TRUE(Lobby(*m_pMember)->IsReceivingMap());
    const CSteamID member = m_pMember->m_pClient->GetSteamID();
    auto send = [&](User& from, const std::vector<uint8_t>& m)
    {
        from.m_pClient->SendP2PPacket(member, m.data(), static_cast<uint32_t>(m.size()), k_EP2PSendReliable);
        Run();
    };
    const int32_t TOTAL = 204800;
    send(other, ChunkMessage(10, 0, 10, iCRC));                                // not from the owner
    send(*m_pHost, ChunkMessage(TOTAL, 102400, 102400, iCRC));                 // no start chunk yet
    send(*m_pHost, ChunkMessage(SteamLobby::MAX_MAP_BYTES + 1, 0, 100, iCRC)); // beyond the cap
    EXPECT_EQ(CountLines("Ignored a map chunk we did not ask for"), 1u);
    EXPECT_EQ(CountLines("received a map upload msg out of order"), 1u);
    EXPECT_EQ(CountLines("beyond the"), 1u);
    send(*m_pHost, ChunkMessage(TOTAL, 0, 102400, iCRC, 1)); // the start: accepted
    EXPECT_EQ(CountLines("Receiving map..."), 1u);
    const struct
    {
        const char* m_szName;
        int32_t m_iTotal, m_iOffset, m_iLength;
    } OUTSIDE[] = {
        {"past the end", TOTAL, 204800, 102400},        {"one byte too long", TOTAL, 102401, 102400},
        {"length over a chunk", TOTAL, 102400, 200000}, {"negative offset", TOTAL, -1, 10},
        {"negative length", TOTAL, 102400, -1},         {"another total", TOTAL + 1, 102400, 102400},
    };
    for (const auto& c : OUTSIDE)
    {
        const size_t before = CountLines("Ignored a map chunk outside the announced map");
        send(*m_pHost, ChunkMessage(c.m_iTotal, c.m_iOffset, c.m_iLength, iCRC, 9));
        EXPECT_EQ(CountLines("Ignored a map chunk outside the announced map"), before + 1) << c.m_szName;
        EXPECT_FALSE(std::filesystem::exists(MemberMap("gone.trmap"))) << c.m_szName;
    }
    std::vector<uint8_t> shortChunk = ChunkMessage(TOTAL, 102400, 102400, iCRC);
    shortChunk.pop_back();
    send(*m_pHost, shortChunk); // not the chunk's size: not a chunk
    EXPECT_FALSE(std::filesystem::exists(MemberMap("gone.trmap")));
    send(*m_pHost, ChunkMessage(TOTAL, 102400, 102400, iCRC, 2)); // the last byte exactly at the end
    // Whole, but not the lobby's map (the checksum differs): not stored, and no further chunk
    // is taken.
    EXPECT_EQ(CountLines("Receiving map [102400/204800]"), 1u);
    EXPECT_FALSE(std::filesystem::exists(MemberMap("gone.trmap")));
    EXPECT_EQ(CountLines("Map uploaded successfully, but CRC still doesn't match!"), 1u);
    send(*m_pHost, ChunkMessage(10, 0, 10, iCRC));
    EXPECT_EQ(CountLines("Ignored a map chunk we did not ask for"), 2u);
}

TEST_F(MapTransferTest, OnlyPlainMapNamesAreLoadedOrStored)
{
    WriteMap(*m_pHost, "plain.trmap", "content");
    Meet("plain.trmap");
    ASSERT_TRUE(Lobby(*m_pMember)->GetMapSettings().m_bFound);
    const CSteamID lobby = Lobby(*m_pHost)->GetLobbyID();
    const char* const REFUSED[] = {
        "../evil.trmap", "sub/evil.trmap", "sub\\evil.trmap", "/tmp/evil.trmap", "..",
        "x..y.trmap",    "c:evil.trmap"};
    for (const char* name : REFUSED)
    {
        const size_t requests = CountLines("Requesting host to send us the map...");
        m_pHost->m_pClient->SetLobbyData(lobby, "MapFilename", name);
        Run();
        EXPECT_EQ(CountLines("Requesting host to send us the map..."), requests) << name;
        EXPECT_GT(CountLines(std::string("not a plain file name")), 0u) << name;
    }
    // The last kind accepted: a plain name with several dots, which the member then asks for.
    const size_t before = CountLines("Requesting host to send us the map...");
    m_pHost->m_pClient->SetLobbyData(lobby, "MapFilename", "a.b.trmap");
    Run();
    EXPECT_GT(CountLines("Requesting host to send us the map..."), before);
    EXPECT_TRUE(std::filesystem::exists(MemberMap("a.b.trmap")));
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path() / "evil.trmap"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.trmap"));
}

// A data and a user folder of their own, with the user's maps folder, for a map's settings.
class MapSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory((m_Dir.Path() / "data").string());
        files.SetUserDirectory((m_Dir.Path() / "user").string());
        files.AddUserFolder("Maps");
    }
    void TearDown() override { Nimbral::FileManager::Instance().Reset(); }

    VisLogCapture m_Log;
    TestSupport::TempDir m_Dir;
};

TEST_F(MapSettingsTest, LookupTriesTheNameThenTheChecksummedName)
{
    m_Dir.Write("user/Maps/castle.trmap", "one");
    m_Dir.Write("user/Maps/castle.4711.trmap", "two");
    const uint32_t iOne = MapSettings_s::ComputeCRC((m_Dir.Path() / "user/Maps/castle.trmap").string());
    MapSettings_s settings;
    EXPECT_TRUE(settings.LoadSettings("castle.trmap", 0)); // 0 accepts any content
    EXPECT_EQ(settings.m_iMapCRC, iOne);
    EXPECT_FALSE(settings.LoadSettings("castle.trmap", 4711)); // neither file has that checksum
    const uint32_t iTwo = MapSettings_s::ComputeCRC((m_Dir.Path() / "user/Maps/castle.4711.trmap").string());
    m_Dir.Write("user/Maps/castle." + std::to_string(iTwo) + ".trmap", "two");
    EXPECT_TRUE(settings.LoadSettings("castle.trmap", iTwo));
    EXPECT_EQ(std::filesystem::path(settings.m_sMapPath).filename().string(),
              "castle." + std::to_string(iTwo) + ".trmap");
    EXPECT_TRUE(m_Log.Contains("MapSettings_s::LoadSettings: Trying to load path '" +
                               (m_Dir.Path() / "user/Maps/castle.trmap").string() + "'"));
}
} // namespace

namespace
{
// The map details the lobby publishes, read from the map's settings file by version.
TEST_F(MapSettingsTest, DetailsAreReadByVersion)
{
    const struct
    {
        int32_t m_iVersion;
        int32_t m_iExpectedMax; // -1: nothing read, the defaults stay
        int32_t m_iExpectedGameType;
    } CASES[] = {
        {0, -1, 0},            // ends the record
        {1, 8, 2},             // two obsolete ints, then 8 players
        {2, 8, 2},  {3, 6, 2}, // two obsolete ints, then the players
        {4, 6, 2},             // the players right after the second flag
    };
    for (const auto& c : CASES)
    {
        VArchive ar;
        ar << c.m_iVersion << int32_t(1) << int32_t(1) << true << int32_t(2) << false;
        if (c.m_iVersion < 4)
            ar << int32_t(77) << int32_t(78);
        ar << int32_t(6);
        Nimbral::MapArchive map;
        map.SetEntry("map_settings.dat", ar.GetBuffer());
        map.SetEntry("briefing_text.dat", {5, 0, 0, 0, 'H', 'o', 'l', 'd', 0});
        const std::string name = "v" + std::to_string(c.m_iVersion) + ".trmap";
        ASSERT_TRUE(map.SaveToFile((m_Dir.Path() / "user" / "Maps" / name).string().c_str()));
        MapSettings_s settings;
        ASSERT_TRUE(settings.LoadSettings(name, 0));
        if (c.m_iExpectedMax < 0)
        {
            EXPECT_EQ(settings.m_Details.m_iMaxPlayers, 8) << c.m_iVersion;
            EXPECT_EQ(settings.m_Details.m_iGameType, 0) << c.m_iVersion;
        }
        else
        {
            EXPECT_EQ(settings.m_Details.m_iMaxPlayers, c.m_iExpectedMax) << c.m_iVersion;
            EXPECT_EQ(settings.m_Details.m_iGameType, c.m_iExpectedGameType) << c.m_iVersion;
            EXPECT_TRUE(settings.m_Details.m_bBalanced) << c.m_iVersion;
        }
        EXPECT_EQ(settings.m_sBriefing, "Hold") << c.m_iVersion;
    }
}
} // namespace

namespace
{
// A "map_settings.dat" that ends before its record does is refused with a warning naming it:
// the map counts as not found and nothing of it is taken, while the whole record (the last
// length accepted) is read.
TEST_F(MapSettingsTest, ADamagedSettingsFileIsReportedAndNothingOfItIsTaken)
{
    VArchive ar;
    ar << int32_t(4) << int32_t(1) << int32_t(1) << true << int32_t(2) << false << int32_t(6);
    const std::vector<uint8_t> whole = ar.GetBuffer();
    auto write = [&](const std::string& name, const std::vector<uint8_t>& settings)
    {
        Nimbral::MapArchive map;
        map.SetEntry("map_settings.dat", settings);
        map.SetEntry("briefing_text.dat", {5, 0, 0, 0, 'S', 'i', 'e', 'g', 'e'});
        const std::string path = (m_Dir.Path() / "user" / "Maps" / name).string();
        EXPECT_TRUE(map.SaveToFile(path.c_str()));
        return path;
    };
    const std::string good = write("good.trmap", whole);
    MapSettings_s settings;
    ASSERT_TRUE(settings.LoadSettings("good.trmap", 0));
    EXPECT_EQ(6, settings.m_Details.m_iMaxPlayers);
    EXPECT_EQ("Siege", settings.m_sBriefing);
    const MapSettings_s before = settings;

    const std::string cut = write("cut.trmap", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    EXPECT_FALSE(settings.LoadSettings("cut.trmap", 0));
    EXPECT_FALSE(settings.m_bFound);
    EXPECT_TRUE(m_Log.Contains("MapSettings_s::LoadSettings: Refused 'map_settings.dat' of '" + cut +
                               "': it ends before its record does"));
    EXPECT_TRUE(m_Log.Contains("MapSettings_s::LoadSettings: Map file not found for base file 'cut.trmap'"));
    EXPECT_EQ(before.m_sMapPath, settings.m_sMapPath);
    EXPECT_EQ(before.m_iMapCRC, settings.m_iMapCRC);
    EXPECT_EQ(before.m_sBriefing, settings.m_sBriefing);
    EXPECT_EQ(6, settings.m_Details.m_iMaxPlayers);
}
} // namespace
