// The ProximityLayer class table (the castle analysis an attacking AI runs) and the estate's
// "GetProximityLayer". Arguments are read and checked before anything is changed.

#include "entities/GameEntity.h"
#include "grid/ProximityLayer.h"
#include "players/Estate.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Gives scripts access to an estate's proximity layer. A script fetches the layer from an estate,
// has it rebuilt or analysed for a start cell and an attacking estate, and then reads tile counts
// and entity lists from that same layer object. The layer carries the state between these calls;
// the bindings hold none.
constexpr const char* LAYER_MESSAGE = "Expected native object of type ProximityLayer*";
constexpr const char* ATTACKER_MESSAGE = "Expected native object of type Estate*";
// Differs from ATTACKER_MESSAGE only in the space before the asterisk; it serves the estate's own
// method, the other the attacker argument.
constexpr const char* LAYER_OWNER_MESSAGE = "Expected native object of type Estate *";

ProximityLayer* SelfLayer(lua_State* L)
{
    return Script::CheckObject<ProximityLayer>(L, 1, LAYER_MESSAGE);
}

// layer:Rebuild(start, attacker estate, range = 2000)
int ProximityRebuild(lua_State* L)
{
    ProximityLayer* pLayer = SelfLayer(L);
    const Script::Cell_s start = Script::CheckLocation(L, 2);
    Estate* pAttacker = Script::CheckObject<Estate>(L, 3, ATTACKER_MESSAGE);
    // With three arguments the default range applies. It passes through int because OptInt works
    // in int, and goes back to unsigned for Rebuild, so 2000 arrives as 2000.
    const int iRange = Script::OptInt(L, 4, static_cast<int>(ProximityLayer::DEFAULT_RANGE));
    pLayer->Rebuild(start.ToLocation(), pAttacker, static_cast<uint32_t>(iRange));
    return 0;
}

// layer:Analyze(start, attacker estate)
int ProximityAnalyze(lua_State* L)
{
    ProximityLayer* pLayer = SelfLayer(L);
    const Script::Cell_s start = Script::CheckLocation(L, 2);
    Estate* pAttacker = Script::CheckObject<Estate>(L, 3, ATTACKER_MESSAGE);
    // Unlike Rebuild, this takes no range from the script.
    pLayer->Analyze(start.ToLocation(), pAttacker);
    return 0;
}

// Takes only the layer: start and attacker are those given to the layer earlier, not arguments of
// this query.
int ProximityGetNumProximity1FreeTiles(lua_State* L)
{
    Script::PushInt(L, SelfLayer(L)->GetNumProximity1FreeTiles());
    return 1;
}

int ProximityGetNumProximity2FreeTiles(lua_State* L)
{
    Script::PushInt(L, SelfLayer(L)->GetNumProximity2FreeTiles());
    return 1;
}

// The list is a template parameter because a table row holds a plain function pointer with no room
// for extra data. Each instantiation is a separate function with its list fixed, so exposing
// another list takes one enum value and one row.
template <ProximityLayer::List_e LIST> int ProximityGetList(lua_State* L)
{
    // Only live entities: one that died since the analysis is left out, not handed on.
    Script::PushObjectTable(L, SelfLayer(L)->GetList(LIST), "ProximityLayer");
    return 1;
}

int EstateGetProximityLayer(lua_State* L)
{
    Script::PushObject(L, Script::CheckObject<Estate>(L, 1, LAYER_OWNER_MESSAGE)->GetProximityLayer());
    return 1;
}
} // namespace

const luaL_Reg ProximityLayer_Entries[] = {
    {"Rebuild", &ProximityRebuild},
    {"Analyze", &ProximityAnalyze},
    {"GetNumProximity1FreeTiles", &ProximityGetNumProximity1FreeTiles},
    {"GetNumProximity2FreeTiles", &ProximityGetNumProximity2FreeTiles},
    {"GetMoats", &ProximityGetList<ProximityLayer::LIST_MOATS>},
    {"GetGatehouses", &ProximityGetList<ProximityLayer::LIST_GATEHOUSES>},
    {"GetLadders", &ProximityGetList<ProximityLayer::LIST_LADDERS>},
    {"GetSiegeTowers", &ProximityGetList<ProximityLayer::LIST_SIEGE_TOWERS>},
    {"GetWalls", &ProximityGetList<ProximityLayer::LIST_WALLS>},
    {"GetWalkableWalls", &ProximityGetList<ProximityLayer::LIST_WALKABLE_WALLS>},
    {"GetDockableWalls", &ProximityGetList<ProximityLayer::LIST_DOCKABLE_WALLS>},
    {nullptr, nullptr},
};

// Kept apart from the layer's table because argument 1 is an Estate here, so the row belongs among
// the estate's methods.
const luaL_Reg Estate_ProximityEntries[] = {
    {"GetProximityLayer", &EstateGetProximityLayer},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
