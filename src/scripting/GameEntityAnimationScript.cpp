// The GameEntity class table, part two: the model, the animation and its pose driver, props,
// bones, nodes and definition attachments. Without a pose driver the animation setters do
// nothing and the getters give nil. A node that is not found is told through the entity's own
// log at level "WARNING" (actors write it, plain entities do not) and gives nil.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/MathUtils.h"
#include "entities/VisionPoseDriver.h"
#include "scripting/GameEntityScript.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

#include <string>

namespace TorvaneBase
{
namespace
{
using GameEntityScript::Self;
using GameEntityScript::SelfS;

// Gives Lua scripts access to an entity's model, animation, bones and nodes. Playback settings go
// through Driver to the entity's pose driver, while playing, queueing and model changes are calls
// on the entity itself. Bone lookups go from mesh to skeleton to driver, and node lookups fill a
// local vector or matrix that is pushed as a vector. Local and world variants are instances of one
// template, told apart by a bool that Space turns into a node space. The functions hold no state
// of their own.
constexpr float TICKS_PER_SECOND = 40.0f;
constexpr const char* NODE_WARNING = "Unable to find node '%s'";
constexpr const char* NODE_IN_GROUP_WARNING = "Unable to find node '%s' in group '%s'";
constexpr const char* NODE_ID_WARNING = "Unable to find node with id %d in group '%s'";

int ApplyModel(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const int iModel = Script::CheckInt(L, 2);
    // The conversion to unsigned wraps modulo 2^32 for a 32-bit int, so a script's -1 arrives at
    // SetModel as 4294967295.
    const unsigned int iID = static_cast<unsigned int>(iModel);
    pEntity->SetModel(iID);
    return 0;
}

int GetModelID(lua_State* L)
{
    Script::PushInt(L, Self(L)->GetModelID());
    return 1;
}

// Carries the arguments that PlayAnimation and QueueAnimation have in common, so both entries keep
// the same positions and defaults.
struct AnimationArgs_s
{
    unsigned int m_iID;
    bool m_bFlag1;
    bool m_bFlag2;
    bool m_bFlag3;
};

AnimationArgs_s CheckAnimationArgs(lua_State* L)
{
    AnimationArgs_s args;
    args.m_iID = static_cast<unsigned int>(Script::CheckInt(L, 2));
    // The three flags may be left out, and their defaults differ: false, false, true. A call with
    // only an id therefore passes (id, false, false, true).
    args.m_bFlag1 = Script::OptBool(L, 3, false);
    args.m_bFlag2 = Script::OptBool(L, 4, false);
    args.m_bFlag3 = Script::OptBool(L, 5, true);
    return args;
}

int PlayAnimation(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const AnimationArgs_s args = CheckAnimationArgs(L);
    pEntity->PlayAnimation(args.m_iID, args.m_bFlag1, args.m_bFlag2, args.m_bFlag3);
    // The counter is reset after the new animation has been started. QueueAnimation leaves the
    // counter alone.
    pEntity->ResetAnimationCounter();
    return 0;
}

int QueueAnimation(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const AnimationArgs_s args = CheckAnimationArgs(L);
    pEntity->QueueAnimation(args.m_iID, args.m_bFlag1, args.m_bFlag2, args.m_bFlag3);
    return 0;
}

// May return null, so each caller tests the result before use. The entity itself is checked by
// SelfS and is not tested again.
VisionPoseDriver* Driver(lua_State* L)
{
    return SelfS(L)->GetAnimationDriver();
}

int PauseAnimation(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    // The argument is read before the driver is tested, so a wrong type is noticed on entities
    // without a driver too. The other driver setters keep this order.
    const bool bPaused = Script::CheckBool(L, 2);
    // One entry covers both directions: true pauses and false calls Play. The driver is tested in
    // both branches, so without one neither call is made.
    if (pDriver && bPaused)
        pDriver->Pause();
    else if (pDriver)
        pDriver->Play();
    return 0;
}

int ResetAnimation(lua_State* L)
{
    if (VisionPoseDriver* pDriver = Driver(L))
        pDriver->Reset();
    return 0;
}

int ReverseAnimation(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    // Called without arguments this passes (true, false): reversed, with no reset asked for.
    // Passing false as the first argument sets the direction back.
    const bool bReversed = Script::OptBool(L, 2, true);
    const bool bReset = Script::OptBool(L, 3, false);
    if (pDriver)
        pDriver->SetReversed(bReversed, bReset);
    return 0;
}

int LoopAnimation(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    const bool bLooping = Script::CheckBool(L, 2);
    if (pDriver)
        pDriver->SetLooping(bLooping);
    return 0;
}

int SetAnimationSpeed(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    const float fSpeed = Script::CheckFloat(L, 2);
    if (pDriver)
        pDriver->SetSpeed(fSpeed);
    return 0;
}

// A getter of the driver: nil without one.
template <float (VisionPoseDriver::*GETTER)() const> int DriverGetter(lua_State* L)
{
    // The template accepts only const getters that return float. GetFrame is not served by it and
    // has its own function, which pushes an integer.
    VisionPoseDriver* pDriver = Driver(L);
    if (!pDriver)
        lua_pushnil(L);
    else
        Script::PushFloat(L, (pDriver->*GETTER)());
    return 1;
}

int SetAnimationTime(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    const float fSeconds = Script::CheckFloat(L, 2);
    if (pDriver)
        pDriver->Drive(fSeconds);
    return 0;
}

int GetAnimationTicks(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    if (!pDriver)
    {
        lua_pushnil(L);
        return 1;
    }
    // Converts the length from seconds to ticks at 40 per second, and the cast drops the fraction.
    // A length of 1.5 gives 60, and 1.99 gives 79.6 and so 79.
    Script::PushInt(L, static_cast<int32_t>(pDriver->GetLength() * TICKS_PER_SECOND));
    return 1;
}

int SetAnimationPosition(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    const float fPosition = Script::CheckFloat(L, 2);
    if (pDriver)
        pDriver->SetPosition(fPosition);
    return 0;
}

int SetAnimationFrame(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    const int iFrame = Script::CheckInt(L, 2);
    if (pDriver)
        pDriver->SetFrame(static_cast<unsigned int>(iFrame));
    return 0;
}

int GetAnimationFrame(lua_State* L)
{
    VisionPoseDriver* pDriver = Driver(L);
    // Returns no value at all here, where GetAnimationTicks pushes nil. In an assignment the
    // script sees nil either way.
    if (!pDriver)
        return 0;
    Script::PushInt(L, pDriver->GetFrame());
    return 1;
}

int AnimationComplete(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    // The fraction defaults to 1. The question goes to the entity and not to its driver, so there
    // is no driver test here.
    const float fFraction = Script::OptFloat(L, 2, 1.0f);
    lua_pushboolean(L, pEntity->AnimationComplete(fFraction));
    return 1;
}

int SetAnimationQueueLooping(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bLooping = Script::CheckBool(L, 2);
    pEntity->SetAnimationQueueLooping(bLooping);
    return 0;
}

int SetAnimationQueueRandom(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bRandom = Script::CheckBool(L, 2);
    pEntity->SetAnimationQueueRandom(bRandom);
    return 0;
}

int AttachProp(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const int iModel = Script::CheckInt(L, 2);
    const char* szBone = "";
    // The exact type test matters: lua_tostring would also convert a number, which here counts as
    // no bone name given.
    if (lua_type(L, 3) == LUA_TSTRING)
        szBone = lua_tostring(L, 3);
    Script::PushObject(L, pEntity->AttachProp(static_cast<unsigned int>(iModel), szBone));
    return 1;
}

// The bone's index in the mesh's skeleton; -1 without a mesh, a skeleton or the bone.
int FindBone(GameEntity* pEntity, const char* szBone)
{
    VDynamicMesh* pMesh = pEntity->GetMesh();
    VisSkeleton_cl* pSkeleton = pMesh ? pMesh->GetSkeleton() : nullptr;
    return pSkeleton ? pSkeleton->GetBoneIndexByName(szBone) : -1;
}

int GetBoneObjectPosition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szBone = Script::CheckString(L, 2);
    const int iBone = FindBone(pEntity, szBone);
    // The bone is looked up before the driver, so an unknown bone gives nil whether or not there
    // is a driver.
    if (iBone < 0)
    {
        lua_pushnil(L);
        return 1;
    }
    VisionPoseDriver* pDriver = pEntity->GetAnimationDriver();
    // A known bone without a driver yields no value, while GetBoneWorldPosition still answers in
    // that case.
    if (!pDriver)
        return 0;
    LUA_CreateVector3(L, pDriver->GetBonePosition(iBone));
    return 1;
}

int GetBoneWorldPosition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szBone = Script::CheckString(L, 2);
    const int iBone = FindBone(pEntity, szBone);
    if (iBone < 0)
    {
        lua_pushnil(L);
        return 1;
    }
    // Without a driver the skeleton gives the bone at its rest place, the object's origin here.
    VisionPoseDriver* pDriver = pEntity->GetAnimationDriver();
    const VisVector_cl vObject = pDriver ? pDriver->GetBonePosition(iBone) : VisVector_cl();
    // The driver's position is in object space, so the entity's world matrix carries it into the
    // world. On an unrotated, unscaled entity at (10, 5, 0), a bone at (1, 0, 0) comes out at (11,
    // 5, 0).
    LUA_CreateVector3(L, pEntity->GetWorldMatrix().TransformPoint(vObject));
    return 1;
}

int HasNode(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szNode = Script::CheckString(L, 2);
    // The script gives the node first and the optional group second, but FindNode takes the group
    // first.
    const char* szGroup = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "";
    const GameEntityDefinition* pDefinition = pEntity->GetDefinition();
    // An entity without a definition answers false, because the null test comes before the lookup.
    // As this is a plain question, a missing node logs no warning.
    lua_pushboolean(L, pDefinition && pDefinition->FindNode(szGroup, szNode));
    return 1;
}

// The one place where the WORLD template flag becomes a node space. A change here affects the
// position, rotation and axis entries alike, both for single nodes and for nodes in groups.
int Space(bool bWorld)
{
    return bWorld ? GameEntity::NODE_SPACE_LOCKSTEP : GameEntity::NODE_SPACE_LOCAL;
}

template <bool WORLD> int GetNodePosition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szNode = Script::CheckString(L, 2);
    VisVector_cl vPosition;
    // The lookup reports success by its result and writes the position through the reference, so
    // vPosition is used only after success.
    if (!pEntity->GetNodePosition(szNode, vPosition, Space(WORLD)))
    {
        pEntity->Log("WARNING", NODE_WARNING, szNode);
        lua_pushnil(L);
        return 1;
    }
    LUA_CreateVector3(L, vPosition);
    return 1;
}

template <bool WORLD> int GetNodeRotation(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szNode = Script::CheckString(L, 2);
    VisMatrix3x3_cl rotation;
    if (!pEntity->GetNodeRotation(szNode, rotation, Space(WORLD)))
    {
        pEntity->Log("WARNING", NODE_WARNING, szNode);
        lua_pushnil(L);
        return 1;
    }
    // The script has no matrix to work with here: the rotation is turned into Euler angles and
    // packed into one vector.
    LUA_CreateVector3(L, MatrixToEuler(rotation.m));
    return 1;
}

// Column i of the rotation: the node's axis i.
VisVector_cl Axis(const VisMatrix3x3_cl& rotation, int i)
{
    // At takes the row first, so fixing the second index at i walks down a column. For the
    // identity matrix, i = 0 gives (1, 0, 0).
    return VisVector_cl(rotation.At(0, i), rotation.At(1, i), rotation.At(2, i));
}

// AXES is the number of vectors on success: 1 gives the forward vector alone, 3 gives all the
// direction vectors. A node that is not found gives a single nil in both forms.
template <bool WORLD, int AXES> int GetNodeAxes(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szNode = Script::CheckString(L, 2);
    VisMatrix3x3_cl rotation;
    if (!pEntity->GetNodeRotation(szNode, rotation, Space(WORLD)))
    {
        pEntity->Log("WARNING", NODE_WARNING, szNode);
        lua_pushnil(L);
        return 1;
    }
    for (int i = 0; i < AXES; ++i)
        LUA_CreateVector3(L, Axis(rotation, i));
    // Must match the number of vectors pushed by the loop, since Lua takes that many values from
    // the top of the stack as results.
    return AXES;
}

int GetNumNodesInGroup(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szGroup = Script::CheckString(L, 2);
    Script::PushInt(L, pEntity->GetNumNodesInGroup(szGroup));
    return 1;
}

// The node-in-group entries: the node by index (a number) or by name (a string); -1 (nothing
// pushed) when the third argument is neither, else the number of values pushed.
template <bool WORLD, bool ROTATION> int GetNodeInGroup(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szGroup = Script::CheckString(L, 2);
    // The raw type is used because Lua converts freely between numbers and numeric strings. The
    // string "12" is thus looked up as a node name, and the number 12 as an index.
    const int iType = lua_type(L, 3);
    if (iType != LUA_TNUMBER && iType != LUA_TSTRING)
        return 0;
    // Both targets are declared although each instance fills only one, because both arms of the
    // conditional expressions below have to compile.
    VisVector_cl vPosition;
    VisMatrix3x3_cl rotation;
    bool bFound = false;
    if (iType == LUA_TNUMBER)
    {
        const int iIndex = Script::CheckInt(L, 3);
        // A negative index skips the lookup and leaves bFound false. An index of -1 therefore ends
        // like any index that is not found, with the warning and nil. Index 0 is passed on.
        if (iIndex >= 0)
            bFound = ROTATION ? pEntity->GetNodeRotation(szGroup, iIndex, rotation, Space(WORLD))
                              : pEntity->GetNodePosition(szGroup, iIndex, vPosition, Space(WORLD));
        if (!bFound)
            pEntity->Log("WARNING", NODE_ID_WARNING, iIndex, szGroup);
    }
    else
    {
        const char* szNode = lua_tostring(L, 3);
        // The group comes before the node in the lookup, but after it in the warning, whose format
        // string names the node first.
        bFound = ROTATION ? pEntity->GetNodeRotation(szGroup, szNode, rotation, Space(WORLD))
                          : pEntity->GetNodePosition(szGroup, szNode, vPosition, Space(WORLD));
        if (!bFound)
            pEntity->Log("WARNING", NODE_IN_GROUP_WARNING, szNode, szGroup);
    }
    // Both kinds of lookup meet here, so a failed one always leaves exactly one nil, and a
    // successful one exactly one vector.
    if (!bFound)
        lua_pushnil(L);
    else
        LUA_CreateVector3(L, ROTATION ? MatrixToEuler(rotation.m) : vPosition);
    return 1;
}

int GetDefinitionAttachment(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const char* szName = Script::CheckString(L, 2, "Expected const char *");
    const GameEntityDefinitionAttachments* pAttachments = pEntity->GetDefinitionAttachments();
    // Without attachments a null pointer is handed to PushObject, the same as for a lookup that
    // returns null. No warning is logged.
    Script::PushObject(L, pAttachments ? pAttachments->GetAttachedEntity(szName) : nullptr);
    return 1;
}
} // namespace

// The template arguments must agree with the names: false stands for Local and true for World. In
// the InGroup entries the second flag selects rotation.
const luaL_Reg GameEntity_AnimationEntries[] = {
    {"ApplyModel", &ApplyModel},
    {"GetModelID", &GetModelID},
    {"PlayAnimation", &PlayAnimation},
    {"QueueAnimation", &QueueAnimation},
    {"PauseAnimation", &PauseAnimation},
    {"ResetAnimation", &ResetAnimation},
    {"ReverseAnimation", &ReverseAnimation},
    {"LoopAnimation", &LoopAnimation},
    {"SetAnimationSpeed", &SetAnimationSpeed},
    {"GetAnimationSpeed", &DriverGetter<&VisionPoseDriver::GetSpeed>},
    {"SetAnimationTime", &SetAnimationTime},
    {"GetAnimationTime", &DriverGetter<&VisionPoseDriver::GetTime>},
    {"GetAnimationLength", &DriverGetter<&VisionPoseDriver::GetLength>},
    {"GetAnimationTicks", &GetAnimationTicks},
    {"SetAnimationPosition", &SetAnimationPosition},
    {"GetAnimationPosition", &DriverGetter<&VisionPoseDriver::GetPosition>},
    {"SetAnimationFrame", &SetAnimationFrame},
    {"GetAnimationFrame", &GetAnimationFrame},
    {"AnimationComplete", &AnimationComplete},
    {"SetAnimationQueueLooping", &SetAnimationQueueLooping},
    {"SetAnimationQueueRandom", &SetAnimationQueueRandom},
    {"AttachProp", &AttachProp},
    {"GetBoneObjectPosition", &GetBoneObjectPosition},
    {"GetBoneWorldPosition", &GetBoneWorldPosition},
    {"HasNode", &HasNode},
    {"GetNodeLocalPosition", &GetNodePosition<false>},
    {"GetNodeWorldPosition", &GetNodePosition<true>},
    {"GetNodeLocalRotation", &GetNodeRotation<false>},
    {"GetNodeWorldRotation", &GetNodeRotation<true>},
    {"GetNodeLocalForwardVec", &GetNodeAxes<false, 1>},
    {"GetNodeWorldForwardVec", &GetNodeAxes<true, 1>},
    {"GetNodeLocalDirectionVecs", &GetNodeAxes<false, 3>},
    {"GetNodeWorldDirectionVecs", &GetNodeAxes<true, 3>},
    {"GetNumNodesInGroup", &GetNumNodesInGroup},
    {"GetNodeInGroupLocalPosition", &GetNodeInGroup<false, false>},
    {"GetNodeInGroupWorldPosition", &GetNodeInGroup<true, false>},
    {"GetNodeInGroupLocalRotation", &GetNodeInGroup<false, true>},
    {"GetNodeInGroupWorldRotation", &GetNodeInGroup<true, true>},
    {"GetDefinitionAttachment", &GetDefinitionAttachment},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
