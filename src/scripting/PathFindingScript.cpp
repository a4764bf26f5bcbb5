// PathFindingLib and the Path and TunnelComponent class tables: scripts ask whether places can
// be reached, make and walk paths, and set up tunnels on their entities. Every library function
// works with the first path-finding agent.
//
// Paths live by counted references. A path a script makes is held for the script outside its
// count; DestroyPath ends that hold alone, so a chore or order still walking the path keeps it,
// and a path nothing else holds is deleted at the next frame step.

#include "actors/Actor.h"
#include "navigation/Mesh.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* PATH_MESSAGE = "Expected native object of type Path*";
constexpr const char* TUNNEL_MESSAGE = "Expected native object of type TunnelComponent *";
constexpr const char* ACTOR_MESSAGE = "Expected native object of type Actor *";
constexpr int32_t FIRST_AGENT = 0;

PathFindingManager& Manager()
{
    return PathFindingManager::sm_singleton;
}

// A new path of the owner, generated from 'from' to 'to'; empty when generation failed.
VSmartPtr<Path> MakePath(const VisVector_cl& vFrom, const VisVector_cl& vTo, int iOwner,
                         bool bIgnoreObstacles, bool bSnapEnd)
{
    VSmartPtr<Path> spPath = Manager().CreatePath(static_cast<uint32_t>(iOwner));
    spPath->Generate(FIRST_AGENT, vFrom, vTo, -1, bIgnoreObstacles, bSnapEnd);
    return spPath;
}

int AddTunnel(lua_State* L)
{
    const VisVector_cl vFrom = Script::CheckVector(L, 1);
    const VisVector_cl vTo = Script::CheckVector(L, 2);
    int32_t iConnectionId = -1;
    Script::PushInt(L, Manager().AddTunnel(int32_t(vFrom.x), int32_t(vFrom.y), int32_t(vTo.x), int32_t(vTo.y),
                                           false, 0, 0, iConnectionId));
    return 1;
}

int GenerateRandomPositionLocally(lua_State* L)
{
    const VisVector_cl vPosition = Script::CheckVector(L, 1);
    const int iRadius = Script::CheckInt(L, 2);
    LUA_CreateVector3(L, Manager().GenerateRandomPositionLocally(vPosition, iRadius));
    return 1;
}

int CanNavigate(lua_State* L)
{
    const VisVector_cl vFrom = Script::CheckVector(L, 1);
    const VisVector_cl vTo = Script::CheckVector(L, 2);
    const int iPlayer = Script::OptInt(L, 3, 0);
    const bool bIgnoreObstacles = Script::OptBool(L, 4, false);
    const bool bSnapEnd = Script::OptBool(L, 5, false);
    lua_pushboolean(L, Manager().CanNavigate(FIRST_AGENT, iPlayer, vFrom.x, vFrom.y, vTo.x, vTo.y,
                                             bIgnoreObstacles, bSnapEnd));
    return 1;
}

int CreatePath(lua_State* L)
{
    const VisVector_cl vFrom = Script::CheckVector(L, 1);
    const VisVector_cl vTo = Script::CheckVector(L, 2);
    const int iOwner = Script::OptInt(L, 3, 0);
    const bool bIgnoreObstacles = Script::OptBool(L, 4, false);
    const bool bSnapEnd = Script::OptBool(L, 5, false);
    const VSmartPtr<Path> spPath = MakePath(vFrom, vTo, iOwner, bIgnoreObstacles, bSnapEnd);
    // Held for the script from here on, outside the count the local reference gives back.
    LUA_PushObjectProxy(L, spPath.GetPtr(), true);
    return 1;
}

int DestroyPath(lua_State* L)
{
    // Only the script's own hold ends: a path nothing else holds goes at the next frame step,
    // never inside the call, which may come from an event the path itself is raising.
    LUA_ReleaseScriptHold(Script::CheckObject<Path>(L, 1, PATH_MESSAGE));
    return 0;
}

int GetDistance(lua_State* L)
{
    const VisVector_cl vFrom = Script::CheckVector(L, 1);
    const VisVector_cl vTo = Script::CheckVector(L, 2);
    const int iOwner = Script::OptInt(L, 3, 0);
    const bool bIgnoreObstacles = Script::OptBool(L, 4, false);
    float fLength = 0.0f;
    {
        const VSmartPtr<Path> spPath = MakePath(vFrom, vTo, iOwner, bIgnoreObstacles, false);
        fLength = spPath->GetLength();
    }
    Script::PushFloat(L, fLength);
    return 1;
}

int IsPositionValid(lua_State* L)
{
    const VisVector_cl vPosition = Script::CheckVector(L, 1);
    const Navigation::Mesh* pMesh = Manager().GetMesh();
    lua_pushboolean(
        L, pMesh && PathFindingManager::MeshPositionFor(*pMesh, vPosition.x, vPosition.y).m_iCell >= 0);
    return 1;
}

int GetClosestUnobstructedPositionForActor(lua_State* L)
{
    Actor* pActor = Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    const float fMaxDistance = Script::OptFloat(L, 3, 10000.0f);
    const ActorAgent_s* pAgent = pActor->GetAgent();
    if (!pAgent)
    {
        lua_pushboolean(L, false);
        return 1;
    }
    const Estate* pEstate = pActor->GetEstate();
    const Player* pPlayer = pEstate ? pEstate->GetPlayer() : nullptr;
    const int32_t iPlayer = pPlayer ? int32_t(pPlayer->GetID()) : 0;
    VisVector_cl vOut;
    Manager().GetClosestUnobstructedPosition(vOut, pAgent->m_iAgentIndex, iPlayer, vPosition, fMaxDistance);
    LUA_CreateVector3(L, vOut);
    lua_pushboolean(L, false);
    return 2;
}

Path* SelfPath(lua_State* L)
{
    return Script::CheckObject<Path>(L, 1, PATH_MESSAGE);
}

int PathAdvance(lua_State* L)
{
    Path* pPath = SelfPath(L);
    const float fDistance = Script::CheckFloat(L, 2);
    pPath->Advance(fDistance);
    return 0;
}

int PathReGenerate(lua_State* L)
{
    Path* pPath = SelfPath(L);
    const VisVector_cl vFrom = Script::CheckVector(L, 2);
    const VisVector_cl vTo = Script::CheckVector(L, 3);
    // Taken where the start connection goes; 0 and 1 name no tunnel, so it changes nothing.
    const bool bFlag = Script::OptBool(L, 4, false);
    pPath->ReGenerate(vFrom, vTo, bFlag ? 1 : 0, -1);
    return 0;
}

// The three size queries answer 0 for a missing object instead of reporting it.
int PathGetLength(lua_State* L)
{
    const Path* pPath = Script::OptObject<Path>(L, 1);
    Script::PushFloat(L, pPath ? pPath->GetLength() : 0.0f);
    return 1;
}

int PathGetDistance(lua_State* L)
{
    const Path* pPath = Script::OptObject<Path>(L, 1);
    Script::PushFloat(L, pPath ? pPath->GetTravelled() : 0.0f);
    return 1;
}

int PathGetSize(lua_State* L)
{
    const Path* pPath = Script::OptObject<Path>(L, 1);
    Script::PushInt(L, pPath ? pPath->GetEnginePath().GetPathNodeCount() : 0);
    return 1;
}

int PathGetPoint(lua_State* L)
{
    const Path* pPath = SelfPath(L);
    const int iIndex = Script::CheckInt(L, 2);
    const VisPath_cl& enginePath = pPath->GetEnginePath();
    VisVector_cl vPoint;
    if (iIndex >= 0 && iIndex < enginePath.GetPathNodeCount())
        vPoint = enginePath.GetPathNode(iIndex)->m_vPosition;
    LUA_CreateVector3(L, vPoint);
    return 1;
}

int PathIsFinished(lua_State* L)
{
    lua_pushboolean(L, SelfPath(L)->IsFinished());
    return 1;
}

int PathIsValid(lua_State* L)
{
    lua_pushboolean(L, SelfPath(L)->GetLength() > 0.0f);
    return 1;
}

// ShortenByPercentage is the same operation: its value is a distance too, as scripts written
// against it expect.
int PathShortenByDistance(lua_State* L)
{
    Path* pPath = SelfPath(L);
    const float fDistance = Script::CheckFloat(L, 2);
    pPath->ShortenByDistance(fDistance);
    return 0;
}

int PathReset(lua_State* L)
{
    SelfPath(L)->SetCurrentNode(0);
    return 0;
}

// A path runs from its stored start to its stored end; scripts that want the way back make a
// new one, so this leaves the path as it is.
int PathReverse(lua_State* L)
{
    SelfPath(L);
    return 0;
}

int PathGetStart(lua_State* L)
{
    LUA_CreateVector3(L, SelfPath(L)->GetStart());
    return 1;
}

int PathGetEnd(lua_State* L)
{
    LUA_CreateVector3(L, SelfPath(L)->GetEnd());
    return 1;
}

int PathGetHeading(lua_State* L)
{
    LUA_CreateVector3(L, SelfPath(L)->GetHeading());
    return 1;
}

int PathGetPosition(lua_State* L)
{
    VisVector_cl vPosition;
    if (!SelfPath(L)->GetPosition(vPosition))
        vPosition = VisVector_cl();
    LUA_CreateVector3(L, vPosition);
    return 1;
}

TunnelComponent* SelfTunnel(lua_State* L)
{
    return Script::CheckObject<TunnelComponent>(L, 1, TUNNEL_MESSAGE);
}

int TunnelInit(lua_State* L)
{
    TunnelComponent* pTunnel = SelfTunnel(L);
    const VisVector_cl vEntry = Script::CheckVector(L, 2);
    const VisVector_cl vExit = Script::CheckVector(L, 3);
    const int iCost = Script::OptInt(L, 4, 0);
    const bool bRestricted = Script::OptBool(L, 5, false);
    pTunnel->Init(vEntry, vExit, iCost, bRestricted);
    lua_pushnil(L);
    return 1;
}

int TunnelInitFromPoints(lua_State* L)
{
    TunnelComponent* pTunnel = SelfTunnel(L);
    const int iCost = Script::CheckInt(L, 2);
    const bool bRestricted = Script::CheckBool(L, 3);
    // Nothing below raises: the positions are read without reports.
    std::vector<VisVector_cl> positions;
    VisVector_cl vPosition;
    for (int i = 4; LUA_GetValue(L, i, vPosition); ++i)
        positions.push_back(vPosition);
    if (positions.empty())
        return 0;
    pTunnel->InitFromPoints(positions, {}, iCost, bRestricted);
    lua_pushnil(L);
    return 1;
}

int TunnelSetEnabled(lua_State* L)
{
    TunnelComponent* pTunnel = SelfTunnel(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    pTunnel->SetEnabled(bEnabled);
    lua_pushnil(L);
    return 1;
}

int TunnelSetRestrictedToOwner(lua_State* L)
{
    TunnelComponent* pTunnel = SelfTunnel(L);
    const bool bRestricted = Script::CheckBool(L, 2);
    pTunnel->SetRestrictedToOwner(bRestricted);
    lua_pushnil(L);
    return 1;
}

int TunnelGetName(lua_State* L)
{
    const VString& sName = SelfTunnel(L)->GetName();
    lua_pushlstring(L, sName.data(), sName.size());
    return 1;
}
} // namespace

const luaL_Reg PathFindingLib_Entries[] = {
    {"AddTunnel", &AddTunnel},
    {"GenerateRandomPositionLocally", &GenerateRandomPositionLocally},
    {"CanNavigate", &CanNavigate},
    {"CreatePath", &CreatePath},
    {"DestroyPath", &DestroyPath},
    {"GetDistance", &GetDistance},
    {"IsPositionValid", &IsPositionValid},
    {"GetClosestUnobstructedPositionForActor", &GetClosestUnobstructedPositionForActor},
    {nullptr, nullptr},
};

const luaL_Reg Path_Entries[] = {
    {"Advance", &PathAdvance},
    {"ReGenerate", &PathReGenerate},
    {"GetLength", &PathGetLength},
    {"GetDistance", &PathGetDistance},
    {"GetSize", &PathGetSize},
    {"GetPoint", &PathGetPoint},
    {"IsFinished", &PathIsFinished},
    {"IsValid", &PathIsValid},
    {"ShortenByDistance", &PathShortenByDistance},
    {"ShortenByPercentage", &PathShortenByDistance},
    {"Reset", &PathReset},
    {"Reverse", &PathReverse},
    {"GetStart", &PathGetStart},
    {"GetEnd", &PathGetEnd},
    {"GetHeading", &PathGetHeading},
    {"GetPosition", &PathGetPosition},
    {nullptr, nullptr},
};

const luaL_Reg TunnelComponent_Entries[] = {
    {"Init", &TunnelInit},
    {"InitFromPoints", &TunnelInitFromPoints},
    {"SetEnabled", &TunnelSetEnabled},
    {"SetRestrictedToOwner", &TunnelSetRestrictedToOwner},
    {"GetName", &TunnelGetName},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
