// The GameEntity class table, part three: the entity's scans and scan groups on its scanner,
// physics and ragdolls, lights and particle effects, tunnels, path-finding shapes, shroud,
// team colour and fading. The scan entries do nothing, or answer false or nil, on an entity
// without a scanner.

#include "assets/PhysicsManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "pathfinding/TunnelComponent.h"
#include "scripting/GameEntityScript.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
using GameEntityScript::Self;
using GameEntityScript::SelfS;

// Lets Lua scripts manage an entity's scans and reach its physics, lights, particles, tunnels and
// fade information. Scan calls fetch the scanner through Scanner, check their remaining arguments
// and then act only if a scanner exists; the remaining entries work on the entity directly or
// through the physics manager. Lights and particles are gathered into a temporary list on every
// call, so nothing is cached here between calls.
constexpr const char* SCAN = "Expected native object of type Scan*";
constexpr const char* SCAN_GROUP = "Expected native object of type ScanGroup*";
// The two messages ending in _S differ from those above only by a space before the asterisk. The
// two frequency setters use them, so the error text a script sees depends on the entry called.
constexpr const char* SCAN_S = "Expected native object of type Scan *";
constexpr const char* SCAN_GROUP_S = "Expected native object of type ScanGroup *";

// Null for an entity without a scanner, which each scan entry has to test for before using it.
ScannerComponent* Scanner(lua_State* L)
{
    return SelfS(L)->GetScanner();
}

int SetScansEnabled(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    if (pScanner)
        pScanner->SetScansEnabled(bEnabled);
    return 0;
}

int AddScan(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    // The scan is checked even if there is no scanner to add it to, so a wrong argument does not
    // pass unnoticed on such an entity.
    Scan* pScan = Script::CheckObject<Scan>(L, 2, SCAN);
    const int iFrequency = Script::CheckInt(L, 3);
    if (pScanner)
        pScanner->AddScan(pScan, iFrequency);
    return 0;
}

int AddScanGroup(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    ScanGroup* pGroup = Script::CheckObject<ScanGroup>(L, 2, SCAN_GROUP);
    const int iFrequency = Script::CheckInt(L, 3);
    if (pScanner)
        pScanner->AddScanGroup(pGroup, iFrequency);
    return 0;
}

int RemoveScan(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    Scan* pScan = Script::CheckObject<Scan>(L, 2, SCAN);
    if (pScanner)
        pScanner->RemoveScan(pScan);
    return 0;
}

int RemoveScanGroup(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    ScanGroup* pGroup = Script::CheckObject<ScanGroup>(L, 2, SCAN_GROUP);
    if (pScanner)
        pScanner->RemoveScanGroup(pGroup);
    return 0;
}

int RemoveScans(lua_State* L)
{
    if (ScannerComponent* pScanner = Scanner(L))
        pScanner->RemoveScans();
    return 0;
}

int RemoveScanGroups(lua_State* L)
{
    if (ScannerComponent* pScanner = Scanner(L))
        pScanner->RemoveScanGroups();
    return 0;
}

// Hands the clearing of scans and groups to a single scanner call and does not go through
// RemoveScans and RemoveScanGroups.
int RemoveAllScans(lua_State* L)
{
    if (ScannerComponent* pScanner = Scanner(L))
        pScanner->RemoveAllScans();
    return 0;
}

int GetScan(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    const char* szName = Script::CheckString(L, 2);
    // A missing scanner and a null result from GetScan reach PushObject the same way, so a script
    // cannot tell them apart.
    Script::PushObject(L, pScanner ? pScanner->GetScan(szName) : nullptr);
    return 1;
}

int GetScanGroup(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    const char* szName = Script::CheckString(L, 2);
    Script::PushObject(L, pScanner ? pScanner->GetScanGroup(szName) : nullptr);
    return 1;
}

int ContainsScan(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    Scan* pScan = Script::CheckObject<Scan>(L, 2, SCAN);
    // The scanner test comes first and short-circuits, so without a scanner the answer is false
    // and ContainsScan is not called.
    lua_pushboolean(L, pScanner && pScanner->ContainsScan(pScan));
    return 1;
}

int ContainsScanGroup(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    ScanGroup* pGroup = Script::CheckObject<ScanGroup>(L, 2, SCAN_GROUP);
    lua_pushboolean(L, pScanner && pScanner->ContainsScanGroup(pGroup));
    return 1;
}

int SetScanFrequency(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    Scan* pScan = Script::CheckObject<Scan>(L, 2, SCAN_S);
    // The frequency is required and goes on unchanged, with no range check at this level; the same
    // holds where scans and groups are added.
    const int iFrequency = Script::CheckInt(L, 3);
    if (pScanner)
        pScanner->SetScanFrequency(pScan, iFrequency);
    return 0;
}

int SetScanGroupFrequency(lua_State* L)
{
    ScannerComponent* pScanner = Scanner(L);
    ScanGroup* pGroup = Script::CheckObject<ScanGroup>(L, 2, SCAN_GROUP_S);
    const int iFrequency = Script::CheckInt(L, 3);
    if (pScanner)
        pScanner->SetScanGroupFrequency(pGroup, iFrequency);
    return 0;
}

int ApplyPhysicsDefinition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const int iID = Script::CheckInt(L, 2);
    // 1-based; 0, a negative id and one past the list name no definition.
    const PhysicsDefinition* pDefinition =
        iID > 0 ? PhysicsManager::sm_instance.GetDefinition(static_cast<uint32_t>(iID)) : nullptr;
    // The call is made even when the definition is null, so an id of 0 is not skipped here but
    // left to the manager to deal with.
    PhysicsManager::sm_instance.ApplyPhysicsDefinition(pEntity, pDefinition, true);
    return 0;
}

int SetToRagdoll(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    // Both arguments are optional: a bare call passes (true, true, 800). The first true is fixed,
    // so scripts cannot use this entry to end a ragdoll.
    const bool bRemove = Script::OptBool(L, 2, true);
    const int iDelay = Script::OptInt(L, 3, 800);
    pEntity->SetToRagdoll(true, bRemove, iDelay);
    return 0;
}

int IsInRagdoll(lua_State* L)
{
    lua_pushboolean(L, SelfS(L)->IsInRagdoll());
    return 1;
}

// Takes no argument beyond the entity, so this table offers a way to request the behaviour but
// none to revoke it.
int SetPositionDrivesRagdoll(lua_State* L)
{
    SelfS(L)->SetPositionDrivesRagdoll();
    return 0;
}

// COLLECT is the entity method that fills the list, which lets lights and particles share this
// code. GetByIndex uses the same methods, so count and index refer to the same gathering.
template <void (GameEntity::*COLLECT)(std::vector<VisTypedEngineObject_cl*>&)> int GetCount(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    std::vector<VisTypedEngineObject_cl*> objects;
    (pEntity->*COLLECT)(objects);
    Script::PushInt(L, static_cast<int64_t>(objects.size()));
    return 1;
}

// Indices start at 0, unlike the physics ids above. The list is gathered anew on each call, so an
// index is only meaningful while the entity's objects stay the same. A script loop over 3 lights
// gathers four times: once for the count and once per light.
template <void (GameEntity::*COLLECT)(std::vector<VisTypedEngineObject_cl*>&)> int GetByIndex(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const int iIndex = Script::CheckInt(L, 2);
    VisTypedEngineObject_cl* pObject = nullptr;
    {
        // The inner scope destroys the list before the push. A Lua error raised by longjmp during
        // the push would otherwise skip the vector's destructor.
        std::vector<VisTypedEngineObject_cl*> objects;
        (pEntity->*COLLECT)(objects);
        // The sign is tested before the cast to the unsigned size type. With 3 objects, 0 to 2 are
        // accepted, while -1 and 3 leave pObject null.
        if (iIndex >= 0 && static_cast<size_t>(iIndex) < objects.size())
            pObject = objects[static_cast<size_t>(iIndex)];
    }
    Script::PushObject(L, pObject);
    return 1;
}

int SetVolumetricsEnabled(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    pEntity->SetVolumetricsEnabled(bEnabled);
    return 0;
}

int SetTunnelsEnabled(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    pEntity->SetTunnelsEnabled(bEnabled);
    return 0;
}

int GetTunnelComponentByName(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szName = Script::CheckString(L, 2, "Expected const char *");
    // The lookup result is pushed without a test, so a null from the entity goes straight to
    // PushObject.
    Script::PushObject(L, pEntity->GetTunnelComponentByName(szName));
    return 1;
}

int DeletePathFindingShape(lua_State* L)
{
    SelfS(L)->DeletePathFindingShape();
    return 0;
}

int UseBoundingBoxForShroud(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    // The flag is required, so a script must state on or off; there is no default as in
    // SetToRagdoll.
    const bool bUse = Script::CheckBool(L, 2);
    pEntity->SetUseBoundingBoxForShroud(bUse);
    return 0;
}

int UpdateTeamColour(lua_State* L)
{
    SelfS(L)->UpdateTeamColour();
    return 0;
}

int GetLastFrameFaded(lua_State* L)
{
    Script::PushInt(L, SelfS(L)->GetLastFrameFaded());
    return 1;
}

int GetLastFrameUnfaded(lua_State* L)
{
    Script::PushInt(L, SelfS(L)->GetLastFrameUnfaded());
    return 1;
}
} // namespace

// GetCount and GetByIndex appear in pairs that must name the same collecting method, or a script's
// loop bounds would not fit the list it indexes.
const luaL_Reg GameEntity_ScanEntries[] = {
    {"SetScansEnabled", &SetScansEnabled},
    {"AddScan", &AddScan},
    {"AddScanGroup", &AddScanGroup},
    {"RemoveScan", &RemoveScan},
    {"RemoveScanGroup", &RemoveScanGroup},
    {"RemoveScans", &RemoveScans},
    {"RemoveScanGroups", &RemoveScanGroups},
    {"RemoveAllScans", &RemoveAllScans},
    {"GetScan", &GetScan},
    {"GetScanGroup", &GetScanGroup},
    {"ContainsScan", &ContainsScan},
    {"ContainsScanGroup", &ContainsScanGroup},
    {"SetScanFrequency", &SetScanFrequency},
    {"SetScanGroupFrequency", &SetScanGroupFrequency},
    {"ApplyPhysicsDefinition", &ApplyPhysicsDefinition},
    {"SetToRagdoll", &SetToRagdoll},
    {"IsInRagdoll", &IsInRagdoll},
    {"SetPositionDrivesRagdoll", &SetPositionDrivesRagdoll},
    {"GetLightCount", &GetCount<&GameEntity::GetLights>},
    {"GetLightByIndex", &GetByIndex<&GameEntity::GetLights>},
    {"GetParticleCount", &GetCount<&GameEntity::GetParticles>},
    {"GetParticleByIndex", &GetByIndex<&GameEntity::GetParticles>},
    {"SetVolumetricsEnabled", &SetVolumetricsEnabled},
    {"SetTunnelsEnabled", &SetTunnelsEnabled},
    {"GetTunnelComponentByName", &GetTunnelComponentByName},
    {"DeletePathFindingShape", &DeletePathFindingShape},
    {"UseBoundingBoxForShroud", &UseBoundingBoxForShroud},
    {"UpdateTeamColour", &UpdateTeamColour},
    {"GetLastFrameFaded", &GetLastFrameFaded},
    {"GetLastFrameUnfaded", &GetLastFrameUnfaded},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
