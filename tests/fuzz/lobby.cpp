// Lobby chat and peer-to-peer messages (colour and team requests, password proofs, map-transfer
// chunks and their acknowledgements), received as the game receives them: a host and a member
// meet in a lobby of the in-process network on a map only the host has, then one of them sends
// the input and every user runs its frames. The first byte picks the sender and the channel.
// The member is kept in the middle of fetching the map, so every chunk the host sends meets a
// transfer under way: the host's file goes once the lobby names it (the member's request is then
// never answered), and before a packet from the host a first chunk announces the map afresh.
// Bit 2 (with a packet from the host) makes the input a map chunk: its first 16 bytes are the
// chunk's fields (total, offset, length, checksum), the rest its data, so the fields that
// bound the copy are where mutations often land.
// Whatever a member sends, the host keeps its lobby.

#include "FuzzSupport.h"

#include "network/SteamLobby.h"
#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/ScriptTools.h"
#include "steam/SimNetwork.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace TorvaneBase;
namespace fs = std::filesystem;

namespace
{
struct User_s
{
    std::unique_ptr<SteamManager> m_pManager;
    SteamClient* m_pClient = nullptr;
    fs::path m_Dir;
};

struct Session_s
{
    SimNetwork m_Net;
    std::deque<User_s> m_Users;
    uint64_t m_iLobby = 0;

    void Use(const User_s& u)
    {
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory((u.m_Dir / "data").string());
        files.SetUserDirectory((u.m_Dir / "user").string());
        files.AddUserFolder("Maps");
    }
    User_s& Add(const std::string& sName)
    {
        User_s u;
        u.m_Dir = fs::path(FuzzSupport::ScratchFolder()) / sName;
        fs::create_directories(u.m_Dir / "data");
        u.m_pManager = std::make_unique<SteamManager>();
        u.m_pClient = m_Net.AddClient(sName);
        m_Users.push_back(std::move(u));
        Use(m_Users.back());
        FUZZ_CHECK("lobby", m_Users.back().m_pManager->Init(m_Users.back().m_pClient, false));
        return m_Users.back();
    }
    void Run(int iMaxSteps = 200)
    {
        int iQuiet = 0;
        for (int i = 0; i < iMaxSteps && iQuiet < 3; ++i)
        {
            m_Net.Advance(1);
            for (User_s& u : m_Users)
            {
                Use(u);
                u.m_pManager->Frame(SteamManager::NETWORK_STEP);
            }
            iQuiet = m_Net.GetInFlight() == 0 ? iQuiet + 1 : 0;
        }
    }
};

// A first chunk of the 300000-byte map: offset 0, 1024 bytes.
std::vector<uint8_t> FirstChunk()
{
    std::vector<uint8_t> chunk(SteamLobby::CHUNK_MESSAGE, 7);
    auto put = [&](size_t at, int32_t v)
    {
        for (int b = 0; b < 4; ++b)
            chunk[at + b] = uint8_t(uint32_t(v) >> (8 * b));
    };
    put(0, 8);
    put(102404, 300000);
    put(102408, 0);
    put(102412, 1024);
    put(102416, 0);
    return chunk;
}

bool MemberFetching(Session_s& s)
{
    return s.m_Users[1].m_pManager->GetLobby() && s.m_Users[1].m_pManager->GetLobby()->IsReceivingMap();
}

// The session, made again when an input finished the member's transfer (a chunk that completes
// the map ends it for good).
Session_s& Session()
{
    static Session_s* pSession = nullptr;
    if (pSession && MemberFetching(*pSession))
        return *pSession;
    static const bool bHud = []
    {
        FuzzSupport::QuietLog();
        std::ifstream in(TORVANE_SOURCE_DIR "/game/scripts/interface/hud.lua");
        const std::string sHud((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Nimbral::ScriptTools::DoGlobalLuaString(sHud.c_str());
    }();
    FUZZ_CHECK("lobby", bHud);
    delete pSession;
    for (const char* szName : {"Host", "Member"})
        fs::remove_all(fs::path(FuzzSupport::ScratchFolder()) / szName);
    auto* s = new Session_s();
    User_s& host = s->Add("Host");
    User_s& member = s->Add("Member");
    // A map only the host has: the member asks for it, and its chunks travel.
    Nimbral::MapArchive map;
    map.SetEntry("notes.txt", std::vector<uint8_t>(300000, 7));
    fs::create_directories(host.m_Dir / "user" / "Maps");
    const fs::path mapPath = host.m_Dir / "user" / "Maps" / "duel.trmap";
    FUZZ_CHECK("lobby", map.SaveToFile(mapPath.c_str()));
    s->Use(host);
    host.m_pManager->CreateLobby("Fuzz lobby", "", "duel.trmap");
    s->Run();
    FUZZ_CHECK("lobby", host.m_pManager->GetLobby() && host.m_pManager->GetLobby()->GetLobbyID() != 0);
    s->m_iLobby = host.m_pManager->GetLobby()->GetLobbyID();
    fs::remove(mapPath);
    s->Use(member);
    member.m_pManager->JoinLobbyByID(s->m_iLobby);
    s->Run();
    FUZZ_CHECK("lobby", MemberFetching(*s));
    pSession = s;
    return *s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    Session_s& s = Session();
    const uint8_t iSelector = FuzzSupport::TakeSelector(pData, iSize);
    User_s& host = s.m_Users[0];
    User_s& member = s.m_Users[1];
    const bool bFromHost = (iSelector & 2) != 0;
    User_s& sender = bFromHost ? host : member;
    User_s& receiver = bFromHost ? member : host;
    s.Use(sender);
    if (bFromHost && (iSelector & 1))
    {
        const std::vector<uint8_t> first = FirstChunk();
        sender.m_pClient->SendP2PPacket(receiver.m_pClient->GetSteamID(), first.data(),
                                        uint32_t(first.size()), k_EP2PSendReliable);
    }
    if (bFromHost && (iSelector & 5) == 5)
    {
        std::vector<uint8_t> chunk(SteamLobby::CHUNK_MESSAGE, 0);
        chunk[0] = 8;
        const size_t iFields = std::min<size_t>(iSize, 16);
        std::copy(pData, pData + iFields, chunk.begin() + 102404);
        std::copy(pData + iFields, pData + std::min<size_t>(iSize, 16 + SteamLobby::CHUNK_DATA),
                  chunk.begin() + 4);
        sender.m_pClient->SendP2PPacket(receiver.m_pClient->GetSteamID(), chunk.data(),
                                        uint32_t(chunk.size()), k_EP2PSendReliable);
    }
    else if (iSelector & 1)
        sender.m_pClient->SendP2PPacket(receiver.m_pClient->GetSteamID(), pData, uint32_t(iSize),
                                        k_EP2PSendReliable);
    else
        sender.m_pClient->SendLobbyChatMsg(s.m_iLobby, pData, int(iSize));
    s.Run(8);
    if (!bFromHost)
    {
        FUZZ_CHECK("lobby", host.m_pManager->GetLobby() != nullptr);
        FUZZ_CHECK("lobby", host.m_pManager->GetLobby()->GetLobbyID() == s.m_iLobby);
    }
    return 0;
}
