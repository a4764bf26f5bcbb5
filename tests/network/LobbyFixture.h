#pragma once
// Several users in one process, each with its own manager on a client of the in-process
// network and its own user folder (and, where a test wants it, its own game data folder), and
// the sample game's interface script logging every HUD call.

#include "network/SteamManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/ScriptTools.h"
#include "steam/SimNetwork.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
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

    // A new user with its own folders; the data folder is shared unless one is given.
    User& AddUser(const std::string& sName, const std::filesystem::path& dataDir = {})
    {
        User u;
        u.m_sName = sName;
        u.m_UserDir = m_Dir.Path() / ("user-" + sName);
        u.m_DataDir = dataDir.empty() ? m_Dir.Path() / "data" : dataDir;
        std::filesystem::create_directories(u.m_DataDir);
        u.m_pManager = std::make_unique<TorvaneBase::SteamManager>();
        u.m_pClient = m_Net.AddClient(sName);
        m_Users.push_back(std::move(u));
        User& added = m_Users.back();
        Use(added);
        EXPECT_TRUE(added.m_pManager->Init(added.m_pClient, false));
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

    // Host creates a lobby on the map; the others join it by ID.
    void MeetInLobby(User& host, const std::string& sMap, std::vector<User*> members,
                     const std::string& sPassword = std::string(),
                     const std::vector<std::string>& memberPasswords = {})
    {
        Use(host);
        host.m_pManager->CreateLobby("Test lobby", sPassword, sMap);
        Run();
        ASSERT_NE(host.m_pManager->GetLobby()->GetLobbyID(), 0u);
        for (size_t i = 0; i < members.size(); ++i)
        {
            Use(*members[i]);
            members[i]->m_pManager->JoinLobbyByID(host.m_pManager->GetLobby()->GetLobbyID(),
                                                  i < memberPasswords.size() ? memberPasswords[i]
                                                                             : std::string());
            Run();
        }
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
