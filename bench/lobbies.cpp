// The lobby browser driven from a script: 200 open lobbies on the in-process network, and one
// benchmark iteration is 1,000 refreshes from Lua, each with the next of the four sort orders,
// the list received, filled from the lobbies' data, sorted and handed to the lobby screen's
// (empty) list functions. Target: under 20 ms for the 1,000.
//
// BM_LobbyBrowserRefreshSorted runs the whole round trip through the in-process service (no lobby
// changes between requests, so each request names the answer the client holds and is told it
// stands, and the client takes the list it holds; delivering a step runs the callbacks of the
// client a frame reached, not of all 201);
// BM_LobbyBrowserSortListed answers each refresh at once from the list the client holds, so it
// measures the game's side alone: the binding, the request, filling, filtering, sorting and the
// screen's list.

#include "grid/Location.h"
#include "network/SteamManager.h"
#include "scripting/LuaFuncs.h"
#include "steam/SimNetwork.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <string>

#include "ScriptLoop.h"

using namespace TorvaneBase;

namespace
{
constexpr int LOBBY_COUNT = 200;

SimNetwork& Network()
{
    static SimNetwork s_Net;
    return s_Net;
}

// Delivers what is under way: the list request and its answer.
int Pump(lua_State*)
{
    Network().Settle();
    return 0;
}

lua_State* Prepared()
{
    static lua_State* s_pState = []
    {
        Vision::Error.SetEchoToStderr(false);
        Location::SetSize(200.0f, 200.0f * 64.0f);
        LuaFuncs::Init();
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        luaL_dostring(L, R"(
            local function none() end
            HUD = { Lobby = { ClearGameList = none, AddGameListItem = none, UpdateGameList = none } }
        )");
        lua_register(L, "Pump", &Pump);
        SimNetwork& net = Network();
        static const char* const TYPES[] = {"CTF", "Deathmatch", "KotH", "Siege"};
        for (int i = 0; i < LOBBY_COUNT; ++i)
        {
            SteamClient* pHost = net.AddClient("host" + std::to_string(i));
            CSteamID lobby = 0;
            CCallResult<LobbyCreated_t> created;
            created.Set(pHost, pHost->CreateLobby(k_ELobbyTypePublic, 8),
                        [&](LobbyCreated_t* p, bool) { lobby = p->m_ulSteamIDLobby; });
            net.Settle();
            // Names, maps and types in an order none of the sorts keeps.
            const int iKey = (i * 73) % LOBBY_COUNT;
            pHost->SetLobbyData(lobby, "Name", ("Lobby " + std::to_string(iKey)).c_str());
            pHost->SetLobbyData(lobby, "MapFilename",
                                ("maps\\m" + std::to_string(iKey % 17) + ".trmap").c_str());
            pHost->SetLobbyData(lobby, "GameType", TYPES[iKey % 4]);
        }
        net.Settle();
        SteamManager::ms_instance.Init(net.AddClient("browser"), false);
        net.Settle();
        return L;
    }();
    return s_pState;
}

void BM_LobbyBrowserRefreshSorted(benchmark::State& state)
{
    lua_State* L = Prepared();
    RunScriptLoop(state, L, R"(
        local browser = MultiplayerLib.GetLobbyBrowser()
        for i = 1, 1000 do
            browser:SetSortMethod(i % 4)
            Pump()
        end
    )");
    const auto& entries = SteamManager::ms_instance.GetLobbyBrowser()->GetEntries();
    if (entries.size() != LOBBY_COUNT)
        state.SkipWithError("the browser did not list every lobby");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LobbyBrowserRefreshSorted)->Unit(benchmark::kMillisecond);

// The answer to the refresh just made, from the list the client received last.
int Answer(lua_State*)
{
    LobbyMatchList_t list{};
    list.m_nLobbiesMatching = LOBBY_COUNT;
    SteamManager::ms_instance.GetLobbyBrowser()->OnLobbyMatchList(list, false);
    return 0;
}

void BM_LobbyBrowserSortListed(benchmark::State& state)
{
    lua_State* L = Prepared();
    Network().Settle();
    // No request leaves the client any more: each refresh is answered at once below.
    Network().CutOff(SteamManager::ms_instance.GetClient());
    lua_register(L, "Answer", &Answer);
    RunScriptLoop(state, L, R"(
        local browser = MultiplayerLib.GetLobbyBrowser()
        for i = 1, 1000 do
            browser:SetSortMethod(i % 4)
            Answer()
        end
    )");
    const auto& entries = SteamManager::ms_instance.GetLobbyBrowser()->GetEntries();
    if (entries.size() != LOBBY_COUNT)
        state.SkipWithError("the browser did not list every lobby");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LobbyBrowserSortListed)->Unit(benchmark::kMillisecond);
} // namespace
