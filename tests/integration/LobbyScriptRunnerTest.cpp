// Two runner processes meeting in a lobby through a hub on loopback, each driven by a lobby
// script that acts through the game's own script tables (MultiplayerLib and the lobby's table):
// the member asks for a colour, chats and goes ready; the host publishes its options, goes ready
// and starts. Every process is started here, waited for within a bound, and ended here if it
// overstays.

#include "RunnerProcesses.h"

namespace
{
using namespace RunnerProcesses;
using LobbyScriptRunnerTest = HubTest;

TEST_F(LobbyScriptRunnerTest, TwoPlayersMeetAndStartFromScripts)
{
    StartHub();
    const fs::path host = m_Dir.Write("host.lua", R"(
local readied, started = false, false
function OnLobbyFrame()
    local lobby = MultiplayerLib.GetLobby()
    if not lobby or not lobby:IsLocalPlayerOwner() then return end
    if not readied and Lobby.MemberCount() >= 2 then
        lobby:SetGameOptionsString("speed=2")
        lobby:SetReady(true)
        readied = true
    end
    if readied and not started and Lobby.StartState() == 1 then
        lobby:StartGame()
        started = true
    end
end
)");
    const fs::path member = m_Dir.Write("member.lua", R"(
local readied = false
function OnLobbyFrame()
    local lobby = MultiplayerLib.GetLobby()
    if readied or not lobby or lobby:IsLocalPlayerOwner() or not Lobby.HasMap() then return end
    lobby:RequestPlayerColor(5)
    lobby:Chat("ready at 100% %s")
    lobby:SetReady(true)
    readied = true
end
)");
    auto alice =
        StartRunner("Alice", {"--host-lobby", "Bailey", "--lobby-script", host.string(), "--ticks", "20"});
    auto bob =
        StartRunner("Bob", {"--join-lobby", "Bailey", "--lobby-script", member.string(), "--ticks", "20"});
    EXPECT_EQ(alice->Wait(std::chrono::seconds(120)), 0) << alice->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(120)), 0) << bob->Output();
    const std::string a = alice->Output(), b = bob->Output();
    EXPECT_NE(a.find("torvane: hosting lobby 'Bailey'"), std::string::npos) << a;
    EXPECT_NE(b.find("torvane: joined lobby 'Bailey'"), std::string::npos) << b;
    EXPECT_NE(a.find("Bob</font>: ready at 100% %s"), std::string::npos) << a; // the chat line, as written
    for (const std::string* out : {&a, &b})
    {
        EXPECT_NE(out->find("torvane: the game starts with 2 players"), std::string::npos) << *out;
        EXPECT_NE(out->find("ticks 20,"), std::string::npos) << *out;
    }
}
} // namespace
