// Lobby chat and peer-to-peer messages (colour and team requests, password proofs, map-transfer
// chunks and their acknowledgements), received as the game receives them: a host and a member
// meet in a lobby of the in-process network on a map only the host has (the member fetches it),
// then one of them sends the input and every user runs its frames. The first byte picks the
// sender and the channel. Whatever a member sends, the host keeps its lobby.

#include "FuzzSupport.h"

#include "network/SteamLobby.h"
#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/ScriptTools.h"
#include "steam/SimNetwork.h"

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

Session_s& Session()
{
    static Session_s* pSession = []
    {
        FuzzSupport::QuietLog();
        std::ifstream in(TORVANE_SOURCE_DIR "/game/scripts/interface/hud.lua");
        const std::string sHud((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FUZZ_CHECK("lobby", Nimbral::ScriptTools::DoGlobalLuaString(sHud.c_str()));
        auto* s = new Session_s();
        User_s& host = s->Add("Host");
        User_s& member = s->Add("Member");
        // A map only the host has: the member asks for it, and its chunks travel.
        Nimbral::MapArchive map;
        map.SetEntry("notes.txt", std::vector<uint8_t>(300000, 7));
        fs::create_directories(host.m_Dir / "user" / "Maps");
        FUZZ_CHECK("lobby", map.SaveToFile((host.m_Dir / "user" / "Maps" / "duel.trmap").c_str()));
        s->Use(host);
        host.m_pManager->CreateLobby("Fuzz lobby", "", "duel.trmap");
        s->Run();
        FUZZ_CHECK("lobby", host.m_pManager->GetLobby() && host.m_pManager->GetLobby()->GetLobbyID() != 0);
        s->m_iLobby = host.m_pManager->GetLobby()->GetLobbyID();
        s->Use(member);
        member.m_pManager->JoinLobbyByID(s->m_iLobby);
        s->Run(3);
        return s;
    }();
    return *pSession;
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
    if (iSelector & 1)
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
