// The Layer class table, which every map layer answers, and the small tables of the spread and
// height layers. Script integers are 32 bits: values and masks widen to the layer's 64-bit
// interface with their sign (a mask of -1 sets every bit), except the value the entity-shape
// writers take, which widens without it.
//
// A cell off the map reads as nil and is never written: the layer itself would answer 0 for it,
// which a script cannot tell from a cell holding 0.

#include "entities/GameEntity.h"
#include "grid/HeightLayer.h"
#include "grid/Layer.h"
#include "grid/SpreadLayer.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* LAYER_MESSAGE = "Expected native object of type Layer*";
constexpr const char* SPREAD_MESSAGE = "Expected native object of type SpreadLayer*";
constexpr const char* HEIGHT_MESSAGE = "Expected native object of type HeightLayer*";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

Layer* SelfLayer(lua_State* L)
{
    return Script::CheckObject<Layer>(L, 1, LAYER_MESSAGE);
}

int64_t Signed(int iValue)
{
    return static_cast<int64_t>(iValue);
}

int64_t Unsigned(int iValue)
{
    return static_cast<int64_t>(static_cast<uint32_t>(iValue));
}

// A cell argument that names a cell of the map, or false.
bool ReadCell(lua_State* L, int iPosition, Location& cell)
{
    cell = Script::CheckLocation(L, iPosition).ToLocation();
    return cell.IsValidMapLocation();
}

// layer:<test>(cell, bits): a bool, nil for a cell off the map.
template <bool (Layer::*TEST)(const Location&, int64_t) const> int LayerTest(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    const bool bOnMap = ReadCell(L, 2, cell);
    const int iBits = Script::CheckInt(L, 3);
    if (!bOnMap)
        lua_pushnil(L);
    else
        lua_pushboolean(L, (pLayer->*TEST)(cell, Signed(iBits)));
    return 1;
}

// layer:Flag / layer:Unflag(cell, bits, notify = true)
template <void (Layer::*WRITE)(const Location&, int64_t, bool)> int LayerFlagWrite(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    const bool bOnMap = ReadCell(L, 2, cell);
    const int iBits = Script::CheckInt(L, 3);
    const bool bNotify = Script::OptBool(L, 4, true);
    if (bOnMap)
        (pLayer->*WRITE)(cell, Signed(iBits), bNotify);
    return 0;
}

int LayerGet(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    if (!ReadCell(L, 2, cell))
    {
        lua_pushnil(L);
        return 1;
    }
    Script::PushInt(L, static_cast<int32_t>(static_cast<uint32_t>(pLayer->Get(cell))));
    return 1;
}

int LayerSet(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    const bool bOnMap = ReadCell(L, 2, cell);
    const int iValue = Script::CheckInt(L, 3);
    if (bOnMap)
        pLayer->Set(cell, Signed(iValue), true, true);
    return 0;
}

// layer:Add / layer:Subtract(cell, amount = 1)
template <void (Layer::*CHANGE)(const Location&, int64_t)> int LayerChange(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    const bool bOnMap = ReadCell(L, 2, cell);
    const int iAmount = Script::OptInt(L, 3, 1);
    if (bOnMap)
        (pLayer->*CHANGE)(cell, Signed(iAmount));
    return 0;
}

// layer:SetWithMask(cell, value, mask = -1, notify = true)
int LayerSetWithMask(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    Location cell;
    const bool bOnMap = ReadCell(L, 2, cell);
    const int iValue = Script::CheckInt(L, 3);
    const int iMask = Script::OptInt(L, 4, -1);
    const bool bNotify = Script::OptBool(L, 5, true);
    if (bOnMap)
        pLayer->SetWithMask(cell, Signed(iValue), Signed(iMask), bNotify);
    return 0;
}

int LayerGetPercentageOfAreaCoveredByEntity(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const int iBits = Script::CheckInt(L, 3);
    Script::PushFloat(L, pLayer->GetPercentageOfAreaCoveredByEntity(pEntity, Signed(iBits)));
    return 1;
}

// layer:UpdateFromObstacles(entity, value, updateType)
int LayerUpdateFromObstacles(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const int iValue = Script::CheckInt(L, 3);
    const int iType = Script::CheckInt(L, 4);
    pLayer->UpdateFromObstacles(pEntity, Unsigned(iValue), static_cast<LayerUpdateType>(iType), 1.0f);
    return 0;
}

// layer:UpdateFromFootprints(entity, value, updateType, scale = 1)
int LayerUpdateFromFootprints(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const int iValue = Script::CheckInt(L, 3);
    const int iType = Script::CheckInt(L, 4);
    const float fScale = Script::OptFloat(L, 5, 1.0f);
    pLayer->UpdateFromFootprints(pEntity, Unsigned(iValue), static_cast<LayerUpdateType>(iType), fScale);
    return 0;
}

// layer:SetFromMesh / FlagFromMesh / UnflagFromMesh(entity, value)
template <LayerUpdateType TYPE> int LayerFromMesh(lua_State* L)
{
    Layer* pLayer = SelfLayer(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const int iValue = Script::CheckInt(L, 3);
    pLayer->ApplyFromMesh(pEntity, Signed(iValue), TYPE);
    return 0;
}

int SpreadGetNextID(lua_State* L)
{
    Script::PushInt(L, Script::CheckObject<SpreadLayer>(L, 1, SPREAD_MESSAGE)->GetNextID());
    return 1;
}

// layer:StampEntityHeight(entity, stamp)
int HeightStampEntityHeight(lua_State* L)
{
    HeightLayer* pLayer = Script::CheckObject<HeightLayer>(L, 1, HEIGHT_MESSAGE);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const bool bStamp = Script::CheckBool(L, 3);
    pLayer->StampEntityHeight(pEntity, bStamp);
    return 0;
}
} // namespace

const luaL_Reg Layer_Entries[] = {
    {"IsFlagged", &LayerTest<&Layer::IsFlagged>},
    {"IsSurroundedByFlag", &LayerTest<&Layer::IsSurroundedByFlag>},
    {"IsEdgeOfFlag", &LayerTest<&Layer::IsEdgeOfFlag>},
    {"Flag", &LayerFlagWrite<&Layer::Flag>},
    {"Unflag", &LayerFlagWrite<&Layer::Unflag>},
    {"Get", &LayerGet},
    {"Set", &LayerSet},
    {"And", &LayerTest<&Layer::And>},
    {"Or", &LayerTest<&Layer::Or>},
    {"Add", &LayerChange<&Layer::Add>},
    {"Subtract", &LayerChange<&Layer::Subtract>},
    {"SetWithMask", &LayerSetWithMask},
    {"GetPercentageOfAreaCoveredByEntity", &LayerGetPercentageOfAreaCoveredByEntity},
    {"UpdateFromObstacles", &LayerUpdateFromObstacles},
    {"UpdateFromFootprints", &LayerUpdateFromFootprints},
    {"SetFromMesh", &LayerFromMesh<LayerUpdateType::SET>},
    {"FlagFromMesh", &LayerFromMesh<LayerUpdateType::FLAG>},
    {"UnflagFromMesh", &LayerFromMesh<LayerUpdateType::UNFLAG>},
    {nullptr, nullptr},
};

const luaL_Reg SpreadLayer_Entries[] = {
    {"GetNextID", &SpreadGetNextID},
    {nullptr, nullptr},
};

const luaL_Reg HeightLayer_Entries[] = {
    {"StampEntityHeight", &HeightStampEntityHeight},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
