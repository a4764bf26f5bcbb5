// Script costs of the Actor table, each a Lua loop run inside a simulation tick (one benchmark
// iteration is the whole loop): 100,000 actor:PushChore(12) / actor:PopChore() pairs, each pop
// running the script chore's clean-up call, and 100,000 actor:GetChoreCount() calls (target:
// each loop under 40 ms).

#include "actors/Actor.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include "BenchFolder.h"
#include "ScriptLoop.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
// Makes the missing folders first, because an output stream does not create them, then replaces
// whatever the file held. The stream is a temporary, so it is closed when the statement ends and
// the text can be read by the next call.
void WriteFile(const std::filesystem::path& path, const char* szText)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << szText;
}

// One scripted unit, the global "actor", with its bottom script chore.
lua_State* World()
{
    // The lambda runs on the first call only, so both benchmarks share one actor and one Lua
    // state. A loop must leave the chore stack as it found it.
    static lua_State* s_pState = []
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        const std::filesystem::path dir = BenchFolder::Path() / "data";
        WriteFile(dir / "scripts/unit.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
        WriteFile(dir / "definitions/units.xml", R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/unit.lua"/></unit>
</definitions>)");
        Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 25600.0f, 25600.0f);
        LuaFuncs::Init();
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        // Covers the unit's creation and ends with the lambda; RunInTick opens its own for the
        // loops.
        Nimbral::ScopedSimulationTick tick;
        GameEntity* pUnit =
            GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(1000, 1000, 0), VisVector_cl());
        LUA_PushObjectProxy(L, pUnit);
        lua_setglobal(L, "actor");
        return L;
    }();
    return s_pState;
}

void RunInTick(benchmark::State& state, const char* szSource)
{
    lua_State* L = World();
    // Opened after World(), whose first call has a tick scope of its own, and held over all
    // iterations rather than reopened for each.
    Nimbral::ScopedSimulationTick tick;
    RunScriptLoop(state, L, szSource);
}

void BM_ActorPushPopChore(benchmark::State& state)
{
    // The local copy spares the loop a global lookup on each call. One chore, the bottom one, must
    // remain after 100,000 balanced pairs.
    RunInTick(state, R"(
        local actor = actor
        for i = 1, 100000 do
            actor:PushChore(12)
            actor:PopChore()
        end
        if actor:GetChoreCount() ~= 1 then error("the stack grew") end
    )");
}
BENCHMARK(BM_ActorPushPopChore)->Unit(benchmark::kMillisecond);

void BM_ActorGetChoreCount(benchmark::State& state)
{
    // Summing checks every call: 100,000 counts of 1 give 100,000.
    RunInTick(state, R"(
        local actor = actor
        local n = 0
        for i = 1, 100000 do n = n + actor:GetChoreCount() end
        if n ~= 100000 then error("count " .. n) end
    )");
}
BENCHMARK(BM_ActorGetChoreCount)->Unit(benchmark::kMillisecond);
} // namespace
