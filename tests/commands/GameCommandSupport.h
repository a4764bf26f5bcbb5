/*
 * Builds a small game around the command fixture so that commands can be run against real managers
 * and Lua scripts. SetUp writes scripts and definitions into a temporary folder, loads them, and
 * creates the players, a team and the estates; TearDown takes this apart before the base fixture
 * resets the players. Tests place entities, submit commands through Run and compare the lines that
 * the scripts leave in Recorded(). Further helpers send a command through its packed or archived
 * form. LoadWorld is optional and has to come before SampleAt.
 */
#pragma once
// The fixture of the game-command tests: a data folder with the scripts the commands call
// (the builder script charging gold per player, trade, taunts, an entity and an estate script,
// the chat display), four definitions, three players (the first local; the first two allies)
// with an estate each, and a recorder that every script writes into. Optionally a small world:
// 32 x 32 cells of 200 units, flat at height 1000, one height sample every 50 units.

#include "CommandTestSupport.h"

#include "commands/PacketBuffer.h"
#include "commands/PostJobAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/ScriptTools.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/TeamManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VTerrainManager.h"
#include "walls/WallManager.h"

#include "TestSupport.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace CommandTest
{
using namespace TorvaneBase;

// The static sits in an inline function, so all test sources that include the header share one
// list.
inline std::vector<std::string>& Recorded()
{
    static std::vector<std::string> s_lines;
    return s_lines;
}

inline int LuaRecord(lua_State* L)
{
    // lua_tostring gives null for a value that is neither string nor number; such a call is
    // recorded as "?". The return value 0 tells Lua that no results were pushed.
    const char* szText = lua_tostring(L, 1);
    Recorded().push_back(szText ? szText : "?");
    return 0;
}

class GameCommandFixture : public CommandFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because it resets the player manager; players added before it would
        // be lost.
        CommandFixture::SetUp();
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        // The scripts below call Record as a global, so it has to exist before any of their
        // functions runs.
        lua_register(L, "Record", &LuaRecord);
        Recorded().clear();
        auto& events = Nimbral::EventDefinitionManager::Instance();
        // These IDs are kept in class-wide variables, while TearDown resets the manager that gave
        // them out, so they are looked up again for each test.
        GameFramework::s_iEventOnDelete = events.GetEventID("OnDelete");
        GameFramework::s_iEventOnDeInit = events.GetEventID("OnDeInit");
        GameFramework::s_iEventOnRemoveFromWorld = events.GetEventID("OnRemoveFromWorld");

        // DeductResourceCost records the attempt first and checks the gold afterwards, so a
        // refused charge leaves a line too. It returns 1 when paid and 0 when refused. A Tower at
        // factor 1.5 costs 30 x 1.5 = 45: with 45 gold it is paid and leaves 0, with 44 nothing is
        // deducted. Unknown names cost 1.
        Write("scripts/interface/cb_builder_manager.lua", R"(
gold = {}
local COSTS = { Farm = 10, Forest = 2, Moat = 4, Tower = 30, Wall = 1, Worker = 5 }
function SetGold(player, amount) gold[player] = amount end
function GetGold(player) return gold[player] or 0 end
function DeductResourceCost(player, name, factor)
    Record(string.format("charge %d %s %.4f", player, name, factor))
    local cost = (COSTS[name] or 1) * factor
    if (gold[player] or 0) < cost then return 0 end
    gold[player] = gold[player] - cost
    return 1
end
function OnEntityPlaced(player, name) Record(string.format("placed %d %s", player, name)) end
)");
        Write("scripts/interface/cb_input_mode_definitions.lua", R"(
function OnPlaced(entity, argument) Record("callback " .. tostring(entity ~= nil) .. " " .. argument) end
)");
        Write("scripts/teams/cb_trade.lua", R"(
local function Trade(kind, estate, resource, amount, flag)
    Record(string.format("%s %s %d %d %s", kind, tostring(estate ~= nil), resource, amount, tostring(flag)))
end
function OnBuyResource(estate, resource, amount, flag) Trade("buy", estate, resource, amount, flag) end
function OnSellResource(estate, resource, amount, flag) Trade("sell", estate, resource, amount, flag) end
)");
        Write("scripts/multiplayer/taunts.lua", "function OnTaunt(id) Record('taunt ' .. id) end\n");
        Write("scripts/unit.lua", R"(
function OnAction(self, action) Record("action " .. tostring(action ~= nil)) end
function SetParameter(self, name, value) Record(string.format("entity %s %.2f", name, value)) end
)");
        Write("scripts/estate/estate.lua", "function SetParameter(self, name, value) "
                                           "Record(string.format('estate %s %.2f', name, value)) end\n");
        // The differences matter to the tests: Tower is in the "Wall" group and so repairs at the
        // wall factor, while Forest and Moat have no script to call.
        Write("definitions/generic.xml", R"(<definitions type="GenericEntityDefinition" groups="Building">
  <farm name="Farm"><scripting path="scripts/unit.lua"/></farm>
  <forest name="Forest"/>
  <moat name="Moat"/>
  <tower name="Tower" groups="Wall"><scripting path="scripts/unit.lua"/></tower>
</definitions>)");
        // Stands in for the chat display. A message becomes "chat name|colour|text" with the
        // colour as at least six hex digits, so 255 reads 0000ff.
        ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(
            "HUD = { Messages = { AddChat = function(name, colour, text) "
            "Record('chat ' .. name .. '|' .. string.format('%06x', colour) .. '|' .. text) end } }"));
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/generic.xml");

        // The order of creation matters: scripts and tests address the players by number, and
        // m_pP1 is the one charged as player 1.
        m_pP1 = AddPlayer("Alda");
        m_pP2 = AddPlayer("Brun");
        m_pP3 = AddPlayer("Cole");
        PlayerManager::sm_singleton.SetLocalPlayer(m_pP1);
        Team* pTeam = TeamManager::sm_singleton.CreateTeam("North");
        pTeam->AddMember(m_pP1);
        pTeam->AddMember(m_pP2);
        // One estate per player in the same order, so m_Estates[0] belongs to m_pP1. Tests rely on
        // this index.
        for (Player* pPlayer : {m_pP1, m_pP2, m_pP3})
        {
            Estate* pEstate = EstateManager::sm_instance.CreateEstate();
            pPlayer->AddEstate(pEstate);
            m_Estates.push_back(pEstate);
        }
        SetGold(1, 100);
        SetGold(2, 100);
        SetGold(3, 100);
        // Setup must leave no lines behind, since tests compare the whole list.
        Recorded().clear();
    }

    void TearDown() override
    {
        // This and the builder lock are class-wide settings that outlive the fixture object; left
        // as they are, they would carry over into the next test.
        PostJobAction::SetJobBoard(nullptr);
        BuilderManager::SetBuilderLocked(false);
        ActionManager::Instance().ClearLists();
        WallManager::m_sInstance.Clear();
        {
            // Entities are reset inside a simulation tick, just as Place creates them inside one.
            // The braces end the tick before the managers below are taken down.
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        GameEntityManager::sm_singleton.FreeQuadTree();
        GameEntityManager::sm_singleton.DeInit();
        EstateManager::sm_instance.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
        // Restarts the numbering, so the ID of a test's first team does not depend on the tests
        // before it.
        TeamManager::sm_singleton.SetLastTeamID(0);
        if (m_bWorld)
        {
            TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
            TerrainManager::sm_singleton.OnAfterGameUnloaded();
            VTerrainManager::GlobalManager().RemoveAllTerrains();
            TerrainManager::sm_singleton.OnAfterWorldUnloaded();
        }
        Nimbral::GUIDManager::Instance().Reset();
        Nimbral::ScriptTools::Reset();
        Nimbral::EventDefinitionManager::Instance().Reset();
        // Runs last because it resets the players and then expects no test command to be alive.
        CommandFixture::TearDown();
    }

    void Write(const std::string& sName, const std::string& sContent) { m_Dir.Write(sName, sContent); }
    static void SetGold(int iPlayer, int iAmount)
    {
        // The format string gives the argument types: two integers here. In Gold, "i>f" means one
        // integer in and one float out through the pointer.
        Nimbral::ScriptTools::RunLuaScript("scripts/interface/cb_builder_manager.lua", "SetGold", false, "ii",
                                           iPlayer, iAmount);
    }
    static float Gold(int iPlayer)
    {
        // The start value -1 tells a call that delivered nothing from a player who has 0 gold.
        float fGold = -1.0f;
        Nimbral::ScriptTools::RunLuaScript("scripts/interface/cb_builder_manager.lua", "GetGold", false,
                                           "i>f", iPlayer, &fGold);
        return fGold;
    }

    // An entity of the definition placed for the estate, as a tick would.
    GameEntity* Place(const char* szDefinition, float x, float y, Estate* pEstate)
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0.0f), VisVector_cl());
        // Create can yield null; it is passed on to the caller, so check the result where the
        // definition may be unknown.
        if (pEntity)
            pEntity->AddToWorld(pEstate);
        return pEntity;
    }

    // The world described above.
    void LoadWorld()
    {
        VTerrainConfig config;
        // 4 sectors of 1600 units make 6400 per side, which is 32 cells of 200. 32 samples per
        // sector put one every 1600 / 32 = 50 units.
        config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
        config.m_vSectorSize[0] = config.m_vSectorSize[1] = 1600.0f;
        config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 32;
        config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
        VEditableTerrain* pTerrain = VEditableTerrain::Create(config);
        for (int y = 0; y < pTerrain->GetSamplesY(); ++y)
            for (int x = 0; x < pTerrain->GetSamplesX(); ++x)
                pTerrain->SetHeightSample(x, y, 1000.0f);
        // The terrain must be the global one before the terrain manager is told that a world was
        // loaded.
        VTerrainManager::GlobalManager().SetTerrain(pTerrain);
        m_pTerrain = pTerrain;
        ASSERT_TRUE(TerrainManager::sm_singleton.OnAfterWorldLoaded(false));
        // Tells TearDown to run the unload steps; tests without a world skip them.
        m_bWorld = true;
    }
    // The terrain's height sample nearest to a world point.
    float SampleAt(float x, float y) const
    {
        const VEditableTerrain* pTerrain = m_pTerrain;
        int32_t ix = 0, iy = 0;
        pTerrain->GetConfig().GetHeightSampleIndicesAtPos(VisVector_cl(x, y, 0.0f), ix, iy);
        return pTerrain->GetHeightSample(ix, iy);
    }

    // Packs the command, reads it back through the record reader.
    template <class T> VSmartPtr<T> PackRoundTrip(const T& action)
    {
        PacketBuffer buffer;
        buffer.Resize(64);
        EXPECT_TRUE(action.Pack(buffer));
        PacketBuffer received;
        received.CopyFrom(buffer.GetData(), buffer.GetSize());
        VSmartPtr<Action> spRead = Action::ReadRecord(received);
        EXPECT_TRUE(spRead);
        // Nothing may be left over: Unpack has to consume exactly the bytes that Pack wrote.
        EXPECT_EQ(received.GetBytesLeft(), 0);
        // The type is checked before the static cast. A wrong class gives null, which callers have
        // to test before use.
        if (!spRead || !spRead->IsOfType(T::GetClassTypeId()))
            return nullptr;
        return static_cast<T*>(spRead.GetPtr());
    }
    // The packed record's bytes.
    template <class T> std::vector<uint8_t> Packed(const T& action)
    {
        PacketBuffer buffer;
        buffer.Resize(64);
        action.Pack(buffer);
        return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    }
    // Writes the command in the engine's object form and reads it back.
    template <class T> VSmartPtr<T> ArchiveRoundTrip(T& action)
    {
        VArchive out;
        out.WriteObject(&action);
        VArchive in(out.GetBuffer());
        VSmartPtr<Action> spRead = in.ReadObject<Action>();
        EXPECT_FALSE(in.IsFailed());
        if (!spRead || !spRead->IsOfType(T::GetClassTypeId()))
            return nullptr;
        return static_cast<T*>(spRead.GetPtr());
    }
    // Submits the command as its issuer's and runs the tick it is due on.
    void Run(Action* pAction, Player* pIssuer)
    {
        // Holds a reference until Run ends, so the command outlives its submission and its tick.
        // Callers pass a fresh object and should not use the raw pointer afterwards.
        VSmartPtr<Action> spAction = pAction;
        pAction->SetIssuer(pIssuer);
        // Due on the next tick, which RunTick then plays. Starting from tick 0, the first Run
        // executes on tick 1 and the second on tick 2.
        pAction->SetExecuteTick(
            static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick()) + 1);
        ActionManager::Instance().AddAction(pAction);
        RunTick(Nimbral::SimulationManager::Instance().GetCurrentTick() + 1);
    }

    TestSupport::TempDir m_Dir;
    Player* m_pP1 = nullptr;
    Player* m_pP2 = nullptr;
    Player* m_pP3 = nullptr;
    std::vector<Estate*> m_Estates;
    bool m_bWorld = false;
    // Stays null until LoadWorld sets it, so SampleAt must not be called earlier.
    VEditableTerrain* m_pTerrain = nullptr;
};
} // namespace CommandTest
