// TerrainLib: the ground's decoration, heights and height edits, the walkability and water of
// cells, the playing area, and the terrain manager's map layers.

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "grid/Area.h"
#include "grid/Layer.h"
#include "grid/Location.h"
#include "grid/SquareSpread.h"
#include "nimbral/InputManager.h"
#include "nimbral/Math.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "terrain/TerrainManager.h"
#include "vision/VWallmarkManager.h"
#include "vision/VisShaders.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
constexpr const char* STRING_MESSAGE = "Expected const char *";
// The text handed to the argument check for when the script passes something other than a
// GameEntity.
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

// The logic layer's bits that the cell tests read.
constexpr int64_t LOGIC_RIVER = 16;
// These bits must equal the values of the same names in ScriptEnums::Logic, since scripts and the
// tests below read the same layer.
constexpr int64_t LOGIC_FOREST_DECIDUOUS = 64;
constexpr int64_t LOGIC_MOAT = 128;

// The wallmark laid by PlaceVisionDecal: see-through by its texture's alpha.
constexpr int WALLMARK_TRANSPARENCY = 2;

// Shorthand for the one terrain manager, which the functions here share; it is looked up at each
// use and none of them keeps state of its own.
TerrainManager& Terrain()
{
    return TerrainManager::sm_singleton;
}

// Without a logic layer every bit counts as unset, so IsWalkable then answers true and the water
// test false, instead of failing.
bool HasLogic(const Location& cell, int64_t iBit)
{
    const Layer* pLogic = Terrain().GetLayer(TerrainManager::LAYER_LOGIC);
    return pLogic && pLogic->And(cell, iBit);
}

// Only these two bits block a cell. A river does not: a cell holding 16 is walkable, one holding
// 144 (river and moat) is not.
bool IsWalkable(const Location& cell)
{
    return !HasLogic(cell, LOGIC_FOREST_DECIDUOUS) && !HasLogic(cell, LOGIC_MOAT);
}

// Despite its name, fUnused is still read from the script and handed on as the last argument, so
// scripts have to pass it.
int TerrainPlaceDetailTexture(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const float fUnused = Script::CheckFloat(L, 2);
    const char* szFirst = Script::CheckString(L, 3, STRING_MESSAGE);
    const char* szSecond = Script::CheckString(L, 4, STRING_MESSAGE);
    VTextureObject* pFirst = Vision::TextureManager.Load2DTexture(szFirst);
    VTextureObject* pSecond = Vision::TextureManager.Load2DTexture(szSecond);
    Terrain().PlaceDetailTexture(pFirst, pSecond, pEntity, fUnused);
    // An explicit nil makes the call yield exactly one value, which differs from no result when a
    // script passes the call on as an argument.
    lua_pushnil(L);
    return 1;
}

// Both vectors go on to the manager in the order the script gave them, and the texture is loaded
// by name on each call.
int TerrainPlaceDecal(lua_State* L)
{
    const VisVector_cl vFirst = Script::CheckVector(L, 1);
    const VisVector_cl vSecond = Script::CheckVector(L, 2);
    const char* szTexture = Script::CheckString(L, 3, STRING_MESSAGE);
    Terrain().PlaceDecal(Vision::TextureManager.Load2DTexture(szTexture), vFirst, vSecond);
    lua_pushnil(L);
    return 1;
}

// A basis lying on the ground: its third column the terrain normal, its first the direction of
// the angle (degrees from +x about the vertical) bent into the ground's plane.
VisMatrix3x3_cl GroundOrientation(const VisVector_cl& vNormal, float fDegrees)
{
    // The normal is brought to length 1, because the projection below is only right for a unit
    // vector. A zero normal would mean dividing by zero, so straight up stands in for it.
    VisVector_cl up =
        vNormal.GetLengthSquared() > 0.0f ? vNormal * (1.0f / vNormal.GetLength()) : VisVector_cl(0, 0, 1);
    const float fRadians = fDegrees * 3.14159265f / 180.0f;
    const VisVector_cl heading(std::cos(fRadians), std::sin(fRadians), 0.0f);
    // Takes away the part of the heading that points along the normal, leaving the part that lies
    // in the ground. With up (0, 0.6, 0.8) and 90 degrees, the heading (0, 1, 0) has a share of
    // 0.6, which leaves (0, 0.64, -0.48), and (0, 0.8, -0.6) once scaled to length 1.
    VisVector_cl side = heading - up * heading.Dot(up);
    if (side.GetLengthSquared() <= 1e-12f)
        side = VisVector_cl(1, 0, 0);
    side = side * (1.0f / side.GetLength());
    // The order of the cross product matters: up by side gives a right-handed basis, and swapping
    // the two would mirror the texture. On flat ground at angle 0 it gives +y.
    const VisVector_cl other = up.Cross(side);
    VisMatrix3x3_cl m;
    const VisVector_cl columns[3] = {side, other, up};
    // Each vector fills a column, not a row; the other way round would give the transposed matrix,
    // which turns the opposite way.
    for (int c = 0; c < 3; ++c)
    {
        m.At(0, c) = columns[c].x;
        m.At(1, c) = columns[c].y;
        m.At(2, c) = columns[c].z;
    }
    return m;
}

// TerrainLib.PlaceVisionDecal(position, direction, angle, texture, size = 3, lifetime = 1)
int TerrainPlaceVisionDecal(lua_State* L)
{
    VisVector_cl vPosition = Script::CheckVector(L, 1);
    Script::CheckVector(L, 2); // the direction is read and not used
    const float fAngle = Script::CheckFloat(L, 3);
    const char* szTexture = Script::CheckString(L, 4, STRING_MESSAGE);
    const float fSize = Script::OptFloat(L, 5, 3.0f);
    const float fLifetime = Script::OptFloat(L, 6, 1.0f);
    // The script's own z is overwritten: the mark sits 1 unit above the ground at that x and y.
    // This comes before the normal is asked for, so both use the same point.
    vPosition.z = Terrain().GetHeightAtPosition(vPosition) + 1.0f;
    VWallmarkManager::GlobalManager().CreateWallmark(
        Vision::TextureManager.Load2DTexture(szTexture), WALLMARK_TRANSPARENCY, vPosition,
        GroundOrientation(Terrain().GetNormalAtPosition(vPosition), fAngle), VColorRef(255, 255, 255, 255),
        fSize, fLifetime);
    lua_pushnil(L);
    return 1;
}

// TerrainLib.TraceLineFromMouse(length = 100000): the nearest ground the mouse's ray meets.
int TerrainTraceLineFromMouse(lua_State* L)
{
    const float fLength = Script::OptFloat(L, 1, 100000.0f);
    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    VisVector_cl vStart, vEnd;
    EntitySelectionManager::GetMouseRay(input.GetMouseX(), input.GetMouseY(), vStart, vEnd);
    VisVector_cl vDirection = vEnd - vStart;
    // The trace takes its length separately, so the direction must be a unit vector or fLength
    // would be scaled. If both ends of the ray coincide it is left at zero, avoiding a division by
    // zero.
    if (vDirection.GetLengthSquared() > 0.0f)
        vDirection = vDirection * (1.0f / vDirection.GetLength());
    VisTraceLineInfo_t hit;
    Terrain().TraceLineFromMouseClosest(fLength, hit, vStart, vDirection);
    LUA_CreateVector3(L, hit.touchPoint);
    return 1;
}

int TerrainGetHeightAtPoint(lua_State* L)
{
    Script::PushFloat(L, Terrain().GetHeightAtPosition(Script::CheckVector(L, 1)));
    return 1;
}

// TerrainLib.SetHeightInArea(min cell, max cell (exclusive), height, relative)
int TerrainSetHeightInArea(lua_State* L)
{
    const Script::Cell_s first = Script::CheckLocation(L, 1);
    const Script::Cell_s second = Script::CheckLocation(L, 2);
    const float fHeight = Script::CheckFloat(L, 3);
    const bool bRelative = Script::CheckBool(L, 4);
    Area area(first.ToLocation(), second.ToLocation());
    // Corners outside the map are pulled in before any height is written, so a script may name an
    // area that hangs over the edge.
    area.Clamp();
    // The manager's flag has the opposite sense to the script's: it is true for an absolute
    // height, hence the negation. The script gets the manager's own answer back.
    lua_pushboolean(L, Terrain().SetHeightInArea(area, fHeight, !bRelative));
    return 1;
}

int TerrainIsLocationWalkable(lua_State* L)
{
    lua_pushboolean(L, IsWalkable(Script::CheckLocation(L, 1).ToLocation()));
    return 1;
}

// TerrainLib.FindNearestWalkableLocation(cell, radius): the corner of the first walkable cell in
// ring order, (0, 0, 0) when none is.
int TerrainFindNearestWalkableLocation(lua_State* L)
{
    const Location centre = Script::CheckLocation(L, 1).ToLocation();
    const int iRadius = Script::CheckInt(L, 2);
    VisVector_cl vFound;
    // The search stops at the first walkable cell without comparing distances, so "nearest" means
    // earliest in the spread's order. A larger radius costs more only when nothing close by is
    // walkable.
    for (SquareSpread spread(centre, iRadius); !spread.IsEnd(); spread.Next())
    {
        const Location& cell = spread.GetLocation();
        if (IsWalkable(cell))
        {
            // Cell indices become world units by multiplying with the cell size, which gives the
            // cell's corner, not its middle. The height is left at 0; GetHeightAtPoint supplies
            // the real one.
            vFound = VisVector_cl(cell.x * Location::SIZE, cell.y * Location::SIZE, 0.0f);
            break;
        }
    }
    LUA_CreateVector3(L, vFound);
    return 1;
}

// The point of the playing area's outline nearest the position; the earlier edge wins a tie.
int TerrainFindNearestPointOnEdge(lua_State* L)
{
    const VisVector_cl vPosition = Script::CheckVector(L, 1);
    const VVertex2f& min = Terrain().GetMin();
    const VVertex2f& max = Terrain().GetMax();
    // The first corner is repeated at the end so that edge i can run from corner i to corner i +
    // 1, with the fourth edge closing the outline.
    const VisVector_cl corners[5] = {VisVector_cl(min.x, min.y, 0), VisVector_cl(min.x, max.y, 0),
                                     VisVector_cl(max.x, max.y, 0), VisVector_cl(max.x, min.y, 0),
                                     VisVector_cl(min.x, min.y, 0)};
    VisVector_cl vBest;
    float fBest = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const VisVector_cl vPoint = Nimbral::Math::ClosestPointOnLine(corners[i], corners[i + 1], vPosition);
        // Squared distances rank the same as true ones and save a root. With an area from 0 to 100
        // and the position (30, 10, 0), the edges give 900, 8100, 4900 and 100, so the last wins
        // with (30, 0, 0).
        const float fDistance = (vPoint - vPosition).GetLengthSquared();
        // The first edge is taken unconditionally, so the starting 0 in fBest is never compared.
        // The strict test then keeps the earlier edge when distances are equal.
        if (i == 0 || fDistance < fBest)
        {
            vBest = vPoint;
            fBest = fDistance;
        }
    }
    LUA_CreateVector3(L, vBest);
    return 1;
}

int TerrainGetMinExtent(lua_State* L)
{
    LUA_CreateVector3(L, VisVector_cl(Terrain().GetMin().x, Terrain().GetMin().y, 0.0f));
    return 1;
}

// This corner is the exclusive bound of the area: IsPositionInsidePlayingArea answers false for
// it, but true for the minimum corner of an area that is not empty.
int TerrainGetMaxExtent(lua_State* L)
{
    LUA_CreateVector3(L, VisVector_cl(Terrain().GetMax().x, Terrain().GetMax().y, 0.0f));
    return 1;
}

// The lower bounds belong to the area and the upper ones do not: from 0 to 100, x = 0 is inside
// and x = 100 is not. The height is ignored.
int TerrainIsPositionInsidePlayingArea(lua_State* L)
{
    const VisVector_cl v = Script::CheckVector(L, 1);
    const VVertex2f& min = Terrain().GetMin();
    const VVertex2f& max = Terrain().GetMax();
    lua_pushboolean(L, min.x <= v.x && v.x < max.x && min.y <= v.y && v.y < max.y);
    return 1;
}

// Works on x and y alone and returns a height of 0, so a script that needs the ground there has to
// ask for it. From 0 to 100, an x of 120 becomes 100, the bound itself.
int TerrainClampPositionWithinPlayingArea(lua_State* L)
{
    const VisVector_cl v = Script::CheckVector(L, 1);
    const VVertex2f& min = Terrain().GetMin();
    const VVertex2f& max = Terrain().GetMax();
    LUA_CreateVector3(L, VisVector_cl(Nimbral::Math::Clamp(v.x, min.x, max.x),
                                      Nimbral::Math::Clamp(v.y, min.y, max.y), 0.0f));
    return 1;
}

int TerrainGetPosition(lua_State* L)
{
    LUA_CreateVector3(L, Terrain().GetPosition());
    return 1;
}

// The answer is per cell, by its river or moat bit; no water level is compared with the position's
// height. A river cell can be both under water and walkable.
int TerrainIsPositionUnderWater(lua_State* L)
{
    const Location cell(Script::CheckVector(L, 1));
    lua_pushboolean(L, HasLogic(cell, LOGIC_RIVER) || HasLogic(cell, LOGIC_MOAT));
    return 1;
}

// The layer is a template argument, so each Get...Layer row below has its own function and scripts
// never pass a layer number.
template <TerrainManager::Layer_e LAYER> int TerrainGetLayer(lua_State* L)
{
    Script::PushObject(L, Terrain().GetLayer(LAYER));
    return 1;
}
} // namespace

// The names are what scripts call, so renaming one breaks the scripts that use it, while the order
// of the rows is free up to the closing null pair. A further layer needs only a row with its own
// Layer_e value.
const luaL_Reg TerrainLib_Entries[] = {
    {"PlaceDetailTexture", &TerrainPlaceDetailTexture},
    {"PlaceDecal", &TerrainPlaceDecal},
    {"PlaceVisionDecal", &TerrainPlaceVisionDecal},
    {"GetHeightAtPoint", &TerrainGetHeightAtPoint},
    {"TraceLineFromMouse", &TerrainTraceLineFromMouse},
    {"SetHeightInArea", &TerrainSetHeightInArea},
    {"IsLocationWalkable", &TerrainIsLocationWalkable},
    {"FindNearestWalkableLocation", &TerrainFindNearestWalkableLocation},
    {"FindNearestPointOnEdge", &TerrainFindNearestPointOnEdge},
    {"GetMinExtent", &TerrainGetMinExtent},
    {"GetMaxExtent", &TerrainGetMaxExtent},
    {"IsPositionInsidePlayingArea", &TerrainIsPositionInsidePlayingArea},
    {"ClampPositionWithinPlayingArea", &TerrainClampPositionWithinPlayingArea},
    {"GetPosition", &TerrainGetPosition},
    {"IsPositionUnderWater", &TerrainIsPositionUnderWater},
    {"GetLogicLayer", &TerrainGetLayer<TerrainManager::LAYER_LOGIC>},
    {"GetContextLayer", &TerrainGetLayer<TerrainManager::LAYER_CONTEXT>},
    {"GetEstateLayer", &TerrainGetLayer<TerrainManager::LAYER_ESTATE>},
    {"GetSpreadLayer", &TerrainGetLayer<TerrainManager::LAYER_SPREAD>},
    {"GetEntityLayer", &TerrainGetLayer<TerrainManager::LAYER_ENTITY>},
    {"GetHeightLayer", &TerrainGetLayer<TerrainManager::LAYER_HEIGHT>},
    {"GetChannelLayer", &TerrainGetLayer<TerrainManager::LAYER_CHANNEL>},
    {"GetTempLayer", &TerrainGetLayer<TerrainManager::LAYER_TEMP>},
    {"GetDebugLayer", &TerrainGetLayer<TerrainManager::LAYER_DEBUG>},
    {"GetShroudLayer", &TerrainGetLayer<TerrainManager::LAYER_SHROUD>},
    {"GetOccupancyLayer", &TerrainGetLayer<TerrainManager::LAYER_OCCUPANCY>},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
