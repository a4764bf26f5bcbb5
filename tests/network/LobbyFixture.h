#pragma once
// Several users in one process, each with its own manager on a client of the in-process
// network and its own user folder (and, where a test wants it, its own game data folder), and
// the sample game's interface script logging every HUD call.

#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/ScriptTools.h"
#include "steam/SimNetwork.h"
#include "vision/VisError.h"

#include "SimLobbies.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class LobbyFixture : public ::testing::Test
{
protected:
    struct User
    {
        std::string m_sName;
        std::unique_ptr<TorvaneBase::SteamManager> m_pManager;
        SteamClient* m_pClient = nullptr;
        std::filesystem::path m_UserDir;
        std::filesystem::path m_DataDir;
    };

    void SetUp() override
    {
        std::string sHud;
        std::ifstream in(TestSupport::SourceDir() + "/game/scripts/interface/hud.lua");
        sHud.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(sHud.empty());
        ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(sHud.c_str()));
    }

    void TearDown() override
    {
        for (User& u : m_Users)
        {
            Use(u);
            u.m_pManager->DeInit();
        }
        m_Users.clear();
        Nimbral::ScriptTools::Reset();
        Nimbral::FileManager::Instance().Reset();
    }

    // A new user with its own folders; the data folder is shared unless one is given. The address
    // is where the service takes it to come from (none unless given).
    User& AddUser(const std::string& sName, const std::filesystem::path& dataDir = {},
                  const std::string& sAddress = std::string())
    {
        User u;
        u.m_sName = sName;
        u.m_UserDir = m_Dir.Path() / ("user-" + sName);
        u.m_DataDir = dataDir.empty() ? m_Dir.Path() / "data" : dataDir;
        std::filesystem::create_directories(u.m_DataDir);
        u.m_pManager = std::make_unique<TorvaneBase::SteamManager>();
        u.m_pClient = m_Net.AddClient(sName, sAddress);
        m_Users.push_back(std::move(u));
        User& added = m_Users.back();
        Use(added);
        EXPECT_TRUE(added.m_pManager->Init(added.m_pClient, false));
        return added;
    }

    // A new user with the map (of the content given) in its own maps folder.
    User& AddUserWithMap(const std::string& sName, const std::string& sMap, const std::string& sContent,
                         const std::string& sAddress = std::string())
    {
        User& added = AddUser(sName, {}, sAddress);
        WriteMap(added, sMap, sContent);
        return added;
    }

    // Everything a user does happens with its own folders in place.
    void Use(const User& u)
    {
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(u.m_DataDir.string());
        files.SetUserDirectory(u.m_UserDir.string());
        files.AddUserFolder("Maps");
    }

    // Runs every user's frames (one network step each) until nothing is under way.
    void Run(int iMaxSteps = 400)
    {
        int iQuiet = 0;
        for (int i = 0; i < iMaxSteps && iQuiet < 3; ++i)
        {
            m_Net.Advance(1);
            for (User& u : m_Users)
            {
                Use(u);
                u.m_pManager->Frame(TorvaneBase::SteamManager::NETWORK_STEP);
            }
            iQuiet = m_Net.GetInFlight() == 0 ? iQuiet + 1 : 0;
        }
    }

    std::filesystem::path WriteMap(const User& u, const std::string& sName, const std::string& sContent)
    {
        const std::filesystem::path path = u.m_UserDir / "Maps" / sName;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << sContent;
        return path;
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The host creates a lobby on the map, and every user's frames run until nothing is under
    // way; the lobby's ID, 0 when the host holds none.
    uint64_t OpenLobby(User& host, const std::string& sMap, const std::string& sName = "Test lobby",
                       const std::string& sPassword = std::string())
    {
        Use(host);
        host.m_pManager->CreateLobby(sName, sPassword, sMap);
        Run();
        return host.m_pManager->GetLobby() != nullptr ? host.m_pManager->GetLobby()->GetLobbyID() : 0;
    }

    // The user joins the lobby by ID, and every user's frames run until nothing is under way.
    void Join(User& u, uint64_t iLobby, const std::string& sPassword = std::string())
    {
        Use(u);
        u.m_pManager->JoinLobbyByID(iLobby, sPassword);
        Run();
    }

    // Host creates a lobby on the map; the others join it by ID.
    void MeetInLobby(User& host, const std::string& sMap, std::vector<User*> members,
                     const std::string& sPassword = std::string(),
                     const std::vector<std::string>& memberPasswords = {})
    {
        const uint64_t iLobby = OpenLobby(host, sMap, "Test lobby", sPassword);
        ASSERT_NE(iLobby, 0u);
        for (size_t i = 0; i < members.size(); ++i)
            Join(*members[i], iLobby, i < memberPasswords.size() ? memberPasswords[i] : std::string());
    }

    // The users go "ready", each with its own folders in place; the caller runs the frames.
    void GoReady(std::initializer_list<User*> users)
    {
        for (User* u : users)
        {
            Use(*u);
            u->m_pManager->GetLobby()->SetReady(true);
        }
    }

    // A lobby made straight on the service by a client with no lobby code; 0 when it was refused.
    CSteamID HostLobby(SteamClient* pHost) { return SimLobbies::Host(m_Net, pHost); }

    // A lobby of a new client's made that way, with its name (none when null), map and game type
    // published and new clients joining it until it holds the number of members given; nothing
    // of that when it was refused (its ID then 0).
    struct RawLobby_s
    {
        SteamClient* m_pHost;
        CSteamID m_ID;
    };
    RawLobby_s MakeListedLobby(const char* szName, const char* szMap, const char* szGameType, int iMembers)
    {
        SteamClient* pHost = m_Net.AddClient("host");
        const CSteamID lobby = HostLobby(pHost);
        if (lobby != 0)
        {
            if (szName)
                pHost->SetLobbyData(lobby, "Name", szName);
            pHost->SetLobbyData(lobby, "MapFilename", szMap);
            pHost->SetLobbyData(lobby, "GameType", szGameType);
            for (int i = 1; i < iMembers; ++i)
                SimLobbies::Join(m_Net, m_Net.AddClient("member"), lobby);
        }
        return {pHost, lobby};
    }

    static uint32_t PlayerID(const User& u) { return static_cast<uint32_t>(u.m_pClient->GetSteamID()); }

    size_t CountLines(const std::string& sText) const
    {
        size_t n = 0;
        for (const std::string& line : m_Log.GetAllTexts())
            n += line.find(sText) != std::string::npos ? 1 : 0;
        return n;
    }

    TestSupport::TempDir m_Dir;
    VisLogCapture m_Log;
    SimNetwork m_Net;
    std::deque<User> m_Users; // a deque: adding a user keeps the others where they are
};
