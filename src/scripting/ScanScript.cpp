// The Scan and ScanGroup class tables: a scan's settings, filters and ignore list, its
// reference count, and the scans of a group. Settings that change what a scan finds clear its
// tracked entities only when the value changes (the scan's own setters decide).
//
// References. AddReference and RemoveReference work on the scan's own count; a script's hold of
// a scan it made is apart from it. A script may give back only the references it took: one more
// RemoveReference would free a scan that a scanner or a group still runs, so it is refused with
// a warning and answers 0.

#include "entities/ConditionManager.h"
#include "entities/GameEntity.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* SCAN_S = "Expected native object of type Scan *";
constexpr const char* GROUP_S = "Expected native object of type ScanGroup *";
// The two entity texts differ only in the space before the star. EntityArg uses this one for the
// filter and ignore methods, while both Execute methods use ENTITY_S, so merging them would change
// the error text that scripts get.
constexpr const char* ENTITY = "Expected native object of type GameEntity*";
constexpr const char* ENTITY_S = "Expected native object of type GameEntity *";

// Raises a Lua error unless stack position 1 holds a Scan, so the methods below use the result
// without a null test.
Scan* SelfScan(lua_State* L)
{
    return Script::CheckObject<Scan>(L, 1, SCAN_S);
}

ScanGroup* SelfGroup(lua_State* L)
{
    return Script::CheckObject<ScanGroup>(L, 1, GROUP_S);
}

// The entity is read from position 2, but CheckObject reports a bad one as argument 1. Only the
// message tells it from a bad scan.
GameEntity* EntityArg(lua_State* L)
{
    return Script::CheckObject<GameEntity>(L, 2, ENTITY);
}

// Raises the scan's own count and the script's tally together, then answers the whole count, which
// includes references held by others. With a count of 2 and a tally of 0, the call leaves 3 and 1
// and answers 3.
int AddReference(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    pScan->AddRef();
    // This tally is what RemoveReference tests, so each AddRef made here needs its matching step
    // or the script could not give the reference back.
    pScan->SetScriptReferences(pScan->GetScriptReferences() + 1);
    Script::PushInt(L, pScan->GetRefCount());
    return 1;
}

// Undoes one AddReference. With a count of 3 and a tally of 1, the first call leaves 2 and 0 and
// answers 2; a second call finds the tally at 0, warns, and leaves the count at 2.
int RemoveReference(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    if (pScan->GetScriptReferences() <= 0)
    {
        Vision::Error.SystemMessage(
            "Warning: Lua: Scan::RemoveReference: scan '%s' holds no reference taken by "
            "AddReference; nothing released.",
            pScan->GetName().c_str());
        // The same 0 is answered when the last reference goes, so a script cannot tell a refusal
        // from a final release by the result alone.
        Script::PushInt(L, 0);
        return 1;
    }
    // The tally lives in the scan, so it has to be lowered before Release, which may destroy the
    // object.
    pScan->SetScriptReferences(pScan->GetScriptReferences() - 1);
    // Worked out ahead of the release for the same reason: GetRefCount cannot be asked once the
    // scan may be gone.
    const int iCount = pScan->GetRefCount() - 1;
    // The last reference destroys the scan, the script's hold of it included.
    if (iCount <= 0 && pScan->HasScriptHold())
        LUA_ReleaseScriptHold(pScan);
    // pScan must not be used after this line; the result below comes from iCount alone.
    pScan->Release();
    Script::PushInt(L, iCount > 0 ? iCount : 0);
    return 1;
}

int Execute(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    GameEntity* pOwner = Script::CheckObject<GameEntity>(L, 2, ENTITY_S);
    pScan->Execute(pOwner);
    return 0;
}

int SetEnabled(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    pScan->SetEnabled(bEnabled);
    return 0;
}

int IsEnabled(lua_State* L)
{
    lua_pushboolean(L, SelfScan(L)->IsEnabled());
    return 1;
}

// The condition arrives as text and is turned into an object by the ConditionManager before the
// scan gets it.
int SetCondition(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    // The text is checked before the smart pointer below exists, because a Lua error raised while
    // it lived would skip its destructor.
    const char* szText = Script::CheckString(L, 2, "Expected const char *");
    VSmartPtr<Condition> spCondition = ConditionManager::sm_singleton.CreateCondition(szText);
    pScan->SetCondition(spCondition);
    return 0;
}

int SetFunction(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const char* szName = Script::CheckString(L, 2, "Expected const char *");
    pScan->SetFunction(szName);
    return 0;
}

int SetTestTypes(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const int iTypes = Script::CheckInt(L, 2);
    pScan->SetTestTypes(iTypes);
    return 0;
}

// Passes one bound alone. It is not compared with the maximum here, so this binding asks for no
// order between SetMinRange and SetMaxRange.
int SetMinRange(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const float fRange = Script::CheckFloat(L, 2);
    pScan->SetMinRange(fRange);
    return 0;
}

int SetMaxRange(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const float fRange = Script::CheckFloat(L, 2);
    pScan->SetMaxRange(fRange);
    return 0;
}

int GetMinRange(lua_State* L)
{
    Script::PushFloat(L, SelfScan(L)->GetMinRange());
    return 1;
}

int GetMaxRange(lua_State* L)
{
    Script::PushFloat(L, SelfScan(L)->GetMaxRange());
    return 1;
}

int SetRangeDimensions(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const int iDimension = Script::CheckInt(L, 2);
    pScan->SetRangeDimensions(iDimension);
    return 0;
}

int SetOffset(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const VisVector_cl vOffset = Script::CheckVector(L, 2);
    pScan->SetOffset(vOffset);
    return 0;
}

int SetTestBoundingBox(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const bool bTest = Script::CheckBool(L, 2);
    pScan->SetTestBoundingBox(bTest);
    return 0;
}

int SetTestLineOfSight(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const bool bTest = Script::CheckBool(L, 2);
    pScan->SetTestLineOfSight(bTest);
    return 0;
}

// Asks for the clearing outright, whereas a setter leads to it only when its value changes.
int ClearTrackedEntities(lua_State* L)
{
    SelfScan(L)->ClearTrackedEntities();
    return 0;
}

int AddEntityFilter(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    // EntityArg runs before AddEntityFilter is entered, so a bad entity raises with the scan's
    // filters untouched.
    pScan->AddEntityFilter(EntityArg(L));
    return 0;
}

int AddGroupFilter(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const char* szGroup = Script::CheckString(L, 2);
    // The return type is required: leaving it out raises an error instead of picking a default.
    const int iReturnType = Script::CheckInt(L, 3);
    pScan->AddGroupFilter(szGroup, iReturnType);
    return 0;
}

int RemoveEntityFilter(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    pScan->RemoveEntityFilter(EntityArg(L));
    return 0;
}

int RemoveGroupFilter(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    const char* szGroup = Script::CheckString(L, 2);
    pScan->RemoveGroupFilter(szGroup);
    return 0;
}

int RemoveEntityFilters(lua_State* L)
{
    SelfScan(L)->RemoveEntityFilters();
    return 0;
}

int RemoveGroupFilters(lua_State* L)
{
    SelfScan(L)->RemoveGroupFilters();
    return 0;
}

// Drops both kinds of filter in one call. It makes no call for the ignore list, which has
// RemoveAllIgnored.
int RemoveFilters(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    pScan->RemoveEntityFilters();
    pScan->RemoveGroupFilters();
    return 0;
}

int Ignore(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    GameEntity* pEntity = EntityArg(L);
    // An absent tick count, nil or a value of another kind gives 0 without an error.
    const int iTicks = Script::OptInt(L, 3, 0);
    // The conversion to unsigned wraps a negative count: -1 reaches the scan as 4294967295.
    pScan->Ignore(pEntity, static_cast<uint32_t>(iTicks));
    return 0;
}

int RemoveIgnored(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    pScan->RemoveIgnored(EntityArg(L));
    return 0;
}

int RemoveAllIgnored(lua_State* L)
{
    SelfScan(L)->RemoveAllIgnored();
    return 0;
}

int IsIgnored(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    lua_pushboolean(L, pScan->IsIgnored(EntityArg(L)));
    return 1;
}

// A Player is required, so passing nil raises an error and cannot serve to clear the setting.
// SetIgnoredEstate works the same way.
int SetIgnoredPlayer(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    Player* pPlayer = Script::CheckObject<Player>(L, 2, "Expected native object of type Player*");
    pScan->SetIgnoredPlayer(pPlayer);
    return 0;
}

int SetIgnoredEstate(lua_State* L)
{
    Scan* pScan = SelfScan(L);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, "Expected native object of type Estate*");
    pScan->SetIgnoredEstate(pEstate);
    return 0;
}

int GroupExecute(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    GameEntity* pOwner = Script::CheckObject<GameEntity>(L, 2, ENTITY_S);
    pGroup->Execute(pOwner);
    return 0;
}

int GroupSetEnabled(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    pGroup->SetEnabled(bEnabled);
    return 0;
}

int GroupIsEnabled(lua_State* L)
{
    lua_pushboolean(L, SelfGroup(L)->IsEnabled());
    return 1;
}

int GroupSetName(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    const char* szName = Script::CheckString(L, 2);
    pGroup->SetName(szName);
    return 0;
}

int GroupGetName(lua_State* L)
{
    // The local string keeps the characters alive until Lua has copied them; the explicit length
    // spares a search for a terminator.
    const VString sName = SelfGroup(L)->GetName();
    lua_pushlstring(L, sName.data(), sName.size());
    return 1;
}

// Reads the scan given to a group method. A bad group and a bad scan are both reported as argument
// 1, so GROUP_S and SCAN_S are what tell them apart.
Scan* ScanArg(lua_State* L)
{
    return Script::CheckObject<Scan>(L, 2, SCAN_S);
}

int GroupAdd(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    pGroup->Add(ScanArg(L));
    return 0;
}

int GroupRemove(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    pGroup->Remove(ScanArg(L));
    return 0;
}

int GroupRemoveAll(lua_State* L)
{
    SelfGroup(L)->RemoveAll();
    return 0;
}

// GameLib's factories: the new object is held for the script until its proxy goes, and a
// scanner or group that takes it holds it from then on.
int CreateScan(lua_State* L)
{
    // A library function has no object at position 1, so the arguments start there. All the
    // raising checks stand before the new Scan, since an error after it would leave the scan with
    // no owner.
    const char* szName = Script::CheckString(L, 1);
    const char* szFunction = Script::CheckString(L, 2);
    const float fMaxRange = Script::CheckFloat(L, 3);
    const int iTestTypes = Script::CheckInt(L, 4);
    const int iDimension = Script::OptInt(L, 5, 0);
    VisVector_cl vOffset;
    // The result is ignored on purpose of the optional argument: without a vector at position 6,
    // vOffset keeps the value its constructor gave it.
    LUA_GetValue(L, 6, vOffset);
    // The type is tested first because lua_tostring also accepts numbers and converts them in
    // place. A number here therefore counts as no condition.
    const char* szCondition = lua_type(L, 7) == LUA_TSTRING ? lua_tostring(L, 7) : nullptr;

    Scan* pScan = new Scan(szName);
    pScan->SetFunction(szFunction);
    pScan->SetMaxRange(fMaxRange);
    pScan->SetTestTypes(iTestTypes);
    pScan->SetRangeDimensions(iDimension);
    pScan->SetOffset(vOffset);
    if (szCondition)
        pScan->SetCondition(ConditionManager::sm_singleton.CreateCondition(szCondition));
    // The last argument asks for the script's hold on the new object; Script::PushObject, used for
    // objects that already have an owner, leaves it out.
    LUA_PushObjectProxy(L, pScan, true);
    return 1;
}

int CreateScanGroup(lua_State* L)
{
    // Checked before the group is allocated, so a bad name leaves nothing behind.
    const char* szName = Script::CheckString(L, 1);
    ScanGroup* pGroup = new ScanGroup();
    pGroup->SetName(szName);
    LUA_PushObjectProxy(L, pGroup, true);
    return 1;
}

int GroupContains(lua_State* L)
{
    ScanGroup* pGroup = SelfGroup(L);
    lua_pushboolean(L, pGroup->Contains(ScanArg(L)));
    return 1;
}
} // namespace

// The strings are the names scripts call, so changing one breaks its callers. The null pair ends
// the table and must stay last, as the reader has no other sign of its length.
const luaL_Reg Scan_Entries[] = {
    {"AddReference", &AddReference},
    {"RemoveReference", &RemoveReference},
    {"Execute", &Execute},
    {"SetEnabled", &SetEnabled},
    {"IsEnabled", &IsEnabled},
    {"SetCondition", &SetCondition},
    {"SetFunction", &SetFunction},
    {"SetTestTypes", &SetTestTypes},
    {"SetMinRange", &SetMinRange},
    {"SetMaxRange", &SetMaxRange},
    {"GetMinRange", &GetMinRange},
    {"GetMaxRange", &GetMaxRange},
    {"SetRangeDimensions", &SetRangeDimensions},
    {"SetOffset", &SetOffset},
    {"SetTestBoundingBox", &SetTestBoundingBox},
    {"SetTestLineOfSight", &SetTestLineOfSight},
    {"ClearTrackedEntities", &ClearTrackedEntities},
    {"AddEntityFilter", &AddEntityFilter},
    {"AddGroupFilter", &AddGroupFilter},
    {"RemoveEntityFilter", &RemoveEntityFilter},
    {"RemoveGroupFilter", &RemoveGroupFilter},
    {"RemoveEntityFilters", &RemoveEntityFilters},
    {"RemoveGroupFilters", &RemoveGroupFilters},
    {"RemoveFilters", &RemoveFilters},
    {"Ignore", &Ignore},
    {"RemoveIgnored", &RemoveIgnored},
    {"RemoveAllIgnored", &RemoveAllIgnored},
    {"IsIgnored", &IsIgnored},
    {"SetIgnoredPlayer", &SetIgnoredPlayer},
    {"SetIgnoredEstate", &SetIgnoredEstate},
    {nullptr, nullptr},
};

// These go into GameLib and are called without an object, unlike the entries of the two class
// tables.
const luaL_Reg GameLib_ScanEntries[] = {
    {"CreateScan", &CreateScan},
    {"CreateScanGroup", &CreateScanGroup},
    {nullptr, nullptr},
};

// Scripts see the plain names. The C++ functions carry the Group prefix because Execute,
// SetEnabled and IsEnabled already exist for Scan in the same namespace with the same signature.
const luaL_Reg ScanGroup_Entries[] = {
    {"Execute", &GroupExecute}, {"SetEnabled", &GroupSetEnabled}, {"IsEnabled", &GroupIsEnabled},
    {"SetName", &GroupSetName}, {"GetName", &GroupGetName},       {"Add", &GroupAdd},
    {"Remove", &GroupRemove},   {"RemoveAll", &GroupRemoveAll},   {"Contains", &GroupContains},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
