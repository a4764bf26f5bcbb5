// GameLib's entities: spawning and removing them, finding them by GUID, index, group
// expression, position and condition, counting them, and shooting projectiles along paths.
// Every search starts from the default test (dying entities and entities outside the world
// skipped) and reads the group, the search's shape and its filters from optional arguments, so
// a script names only what it narrows.
//
// Entities belong to the entity manager; scripts hold weak proxies. A removal is deferred to the
// frame step, so an entity may remove itself from its own script callback: until it is freed its
// proxy still answers (out of the world), afterwards every entry reports it as missing.

#include "entities/ConditionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/MathUtils.h"
#include "entities/SpatialTestInfo.h"
#include "nimbral/EntityManager.h"
#include "nimbral/PathEntity.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "scripting/BallisticShot.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TorvaneBase
{
namespace
{
// Searches, counts and index lookups fall back to this group when a script names none.
constexpr const char* DEFAULT_GROUP = "GameEntity";

// Anything but a real string gives the default group without an error, so GetEntityCount(5) counts
// the default group. Testing the type first also keeps lua_tostring from turning a number argument
// into a string in place. The text belongs to Lua and lasts only while the argument stays on the
// stack.
const char* OptGroup(lua_State* L, int iPosition)
{
    return lua_type(L, iPosition) == LUA_TSTRING ? lua_tostring(L, iPosition) : DEFAULT_GROUP;
}

// The arguments of a search as plain values, read before anything with a destructor exists.
struct Search_s
{
    // This and the condition point at Lua's own strings, so a Search_s must not outlive the call
    // that filled it.
    const char* m_szGroup = DEFAULT_GROUP;
    VisVector_cl m_vCentre;
    // Decides the kind of search. Above 0 the spatial search runs; otherwise the centre,
    // dimension, box flag and line-of-sight source are read but have no effect.
    float m_fRange = 0.0f;
    int m_iReturnType = GameEntityManager::RANDOM;
    const char* m_szCondition = nullptr;
    int m_iDimension = SpatialTestInfo::TEST_2D;
    bool m_bBoxTest = false;
    GameEntity* m_pLineOfSightSource = nullptr;
    // Any negative number means that no estate is required, so 0 is a usable ID.
    int m_iEstateID = -1;
    bool m_bAttackableOnly = false;
};

// Reads the search arguments from iFirst on; bWithReturnType and bWithSource say whether the
// return type and the line-of-sight source stand in the list (GetEntity) or not (GetEntities).
// Returns the position of the first excluded-entity argument.
int ReadSearch(lua_State* L, int iFirst, bool bWithReturnType, bool bWithSource, Search_s& search)
{
    // The positions shift with the two flags. GetEntity has group 1, centre 2, range 3, return
    // type 4, condition 5, dimension 6, box flag 7, source 8, estate 9, attackable flag 10 and
    // exclusions from 11. GetEntities lacks the return type and the source, so its condition is 4,
    // its estate 7, its attackable flag 8 and its exclusions start at 9.
    int i = iFirst;
    search.m_szGroup = OptGroup(L, i++);
    // The result is not looked at: a missing centre is no error and leaves the vector as it was
    // built.
    LUA_GetValue(L, i++, search.m_vCentre);
    search.m_fRange = Script::OptFloat(L, i++, 0.0f);
    if (bWithReturnType)
        search.m_iReturnType = Script::OptInt(L, i++, GameEntityManager::RANDOM);
    if (lua_type(L, i) == LUA_TSTRING)
        search.m_szCondition = lua_tostring(L, i);
    // The condition keeps its place even when it is nil or not a string, so the step is taken
    // either way. Tying it to the test above would shift every later argument by one.
    ++i;
    search.m_iDimension = Script::OptInt(L, i++, SpatialTestInfo::TEST_2D);
    search.m_bBoxTest = Script::OptBool(L, i++, false);
    if (bWithSource)
        search.m_pLineOfSightSource = Script::OptObject<GameEntity>(L, i++);
    search.m_iEstateID = Script::OptInt(L, i++, -1);
    search.m_bAttackableOnly = Script::OptBool(L, i++, false);
    return i;
}

// The excluded entities: a run of native objects from iFirst on, or the objects of a table there.
void ReadExcluded(lua_State* L, int iFirst, std::vector<GameEntity*>& excluded)
{
    // The type of the first argument picks the form. Anything other than an object or a table
    // there, nil included, means that nothing is excluded, even if objects follow it.
    if (lua_type(L, iFirst) == LUA_TUSERDATA)
    {
        // The run ends at the first argument that yields no entity. With (a, nil, b) only a is
        // excluded.
        for (int i = iFirst; i <= lua_gettop(L); ++i)
        {
            GameEntity* pEntity = LUA_GetNativeObject<GameEntity>(L, i);
            if (!pEntity)
                break;
            excluded.push_back(pEntity);
        }
    }
    else if (lua_type(L, iFirst) == LUA_TTABLE)
    {
        // A nil key starts the walk. lua_next pushes a key and a value on each round, and iFirst
        // stays valid meanwhile because it counts from the bottom of the stack. Unlike the run of
        // arguments, a value that is no entity is skipped and the walk goes on.
        lua_pushnil(L);
        while (lua_next(L, iFirst) != 0)
        {
            if (GameEntity* pEntity = LUA_GetNativeObject<GameEntity>(L, -1))
                excluded.push_back(pEntity);
            // Drops the value but keeps the key, which the next lua_next call needs to go on.
            lua_pop(L, 1);
        }
    }
}

// Narrows a default test by what the script gave; what was left out keeps the test's own defaults.
// It reads the stack again for the exclusions, so the arguments must still be in place.
void BuildTest(lua_State* L, const Search_s& search, int iExcludedFirst, GameEntityTest& test)
{
    // The sign is tested before the cast, as -1 would otherwise become the ID 4294967295.
    if (search.m_iEstateID >= 0)
        test.m_pRequiredEstate =
            EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(search.m_iEstateID));
    test.m_bAttackableOnly = search.m_bAttackableOnly;
    ReadExcluded(L, iExcludedFirst, test.m_ExcludedEntities);
    if (search.m_szCondition)
        test.m_spCondition = ConditionManager::sm_singleton.CreateCondition(search.m_szCondition);
}

void BuildSpatial(const Search_s& search, SpatialTestInfo& info)
{
    info.m_vPoint = search.m_vCentre;
    info.m_iDimension = search.m_iDimension;
    info.m_bTestBoundingBox = search.m_bBoxTest;
    info.SetMaxRange(search.m_fRange);
    info.m_pLineOfSightSource = search.m_pLineOfSightSource;
    // A source alone switches the line-of-sight test on. GetEntities never reads a source, so its
    // searches run without that test.
    info.m_bTestLineOfSight = search.m_pLineOfSightSource != nullptr;
}

// RemoveEntity reports with the blank before the star, GetEntityIndex without it.
constexpr const char* ENTITY_MESSAGE_SPACED = "Expected native object of type GameEntity *";
constexpr const char* SPAWN_PATH_LABEL = "SpawnPathEntityWithPath";

// Relies on LUA_GetValue leaving the vector alone when the argument is not one. A wrong type thus
// gives the default silently, where CheckVector would report it.
VisVector_cl OptVector(lua_State* L, int iPosition, const VisVector_cl& vDefault)
{
    VisVector_cl v = vDefault;
    LUA_GetValue(L, iPosition, v);
    return v;
}

// An unknown name is not an error: the script gets the result of pushing a null object and has to
// test for it. With argument 6 false the entity is left for the script to add, and the estate
// argument is then unused.
int SpawnEntity(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    const VisVector_cl vPosition = OptVector(L, 2, VisVector_cl());
    const VisVector_cl vOrientation = OptVector(L, 3, VisVector_cl());
    const VisVector_cl vScaling = OptVector(L, 4, VisVector_cl(1.0f, 1.0f, 1.0f));
    Estate* pEstate = Script::OptObject<Estate>(L, 5);
    const bool bAddToWorld = Script::OptBool(L, 6, true);

    GameEntity* pEntity = nullptr;
    if (GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szName))
        pEntity = GameEntityManager::sm_singleton.Create(pDefinition, vPosition, vOrientation);
    if (pEntity)
    {
        // Scaled before it is added, so the entity enters the world at its final size.
        pEntity->SetScaling(vScaling);
        if (bAddToWorld)
            pEntity->AddToWorld(pEstate);
    }
    Script::PushObject(L, pEntity);
    return 1;
}

// Goes to the engine's entity manager directly, so no definition is looked up. Unlike SpawnEntity
// it takes no scaling or estate and makes no AddToWorld call of its own.
int SpawnModelEntity(lua_State* L)
{
    const int iModel = Script::CheckInt(L, 1);
    const VisVector_cl vPosition = OptVector(L, 2, VisVector_cl());
    const VisVector_cl vOrientation = OptVector(L, 3, VisVector_cl());

    VisBaseEntity_cl* pCreated = Nimbral::EntityManager::Instance().CreateEntity("GameEntity", vPosition);
    // The manager hands back a base pointer, so the type is confirmed before the cast. A failed
    // creation and a wrong type both end as null.
    GameEntity* pEntity = pCreated && pCreated->IsOfType(GameEntity::GetClassTypeId())
                              ? static_cast<GameEntity*>(pCreated)
                              : nullptr;
    if (pEntity)
    {
        pEntity->SetOrientation(vOrientation);
        pEntity->SetModel(static_cast<unsigned int>(iModel));
    }
    Script::PushObject(L, pEntity);
    return 1;
}

int RemoveEntity(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE_SPACED);
    // Passed through to the manager. This value and the nil result are what set this entry apart
    // from GameEntity:Destroy.
    const int iValue = Script::OptInt(L, 2, 0);
    GameEntityManager::sm_singleton.Remove(pEntity, true, iValue, false);
    lua_pushnil(L);
    return 1;
}

// A node at its place with both control vertices at the preset (-8, 0, 0); a middle node is of
// type 1, an end node of type 0. Control vertices are kept relative to the node.
VisPathNode_cl MakeNode(const VisVector_cl& vPosition, uint8_t iType)
{
    const VisVector_cl vPreset(-8.0f, 0.0f, 0.0f);
    return VisPathNode_cl(vPosition, vPreset, vPreset, iType);
}

// Takes both control points as places in the world and stores them as offsets. A node at (500, 0,
// 200) with its incoming control at (200, 0, 200) keeps (-300, 0, 0).
VisPathNode_cl MakeMiddleNode(const VisVector_cl& vPosition, const VisVector_cl& vControlIn,
                              const VisVector_cl& vControlOut)
{
    VisPathNode_cl node = MakeNode(vPosition, 1);
    node.m_vControlVertexIn = vControlIn - vPosition;
    node.m_vControlVertexOut = vControlOut - vPosition;
    return node;
}

// Gives null when the entity could not be made or is of another type, and callers have to test for
// it.
Nimbral::PathEntity* CreatePathEntity(const VisVector_cl& vPosition)
{
    VisBaseEntity_cl* pCreated = Nimbral::EntityManager::Instance().CreateEntity("PathEntity", vPosition);
    return pCreated && pCreated->IsOfType(Nimbral::PathEntity::GetClassTypeId())
               ? static_cast<Nimbral::PathEntity*>(pCreated)
               : nullptr;
}

// The projectile of the definition, made at the start and carried by the path entity; its
// result count is 0 when no definition has the name.
int CarryProjectile(lua_State* L, const char* szName, const VisVector_cl& vStart,
                    Nimbral::PathEntity* pPathEntity)
{
    // Looked up only after the caller has made and pushed its path entity, so with an unknown name
    // the script still receives that entity, as the sole result.
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szName);
    if (!pDefinition)
        return 0;
    GameEntity* pProjectile = GameEntityManager::sm_singleton.Create(pDefinition, vStart, VisVector_cl());
    // The zero offset puts the projectile right on the path entity, which then moves it. Without a
    // path entity it is still made and returned, but stays at the start.
    if (pProjectile && pPathEntity)
        pPathEntity->AttachChild(pProjectile, VisVector_cl());
    Script::PushObject(L, pProjectile);
    return 1;
}

int ShootProjectile(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, "Expected const char *");
    const VisVector_cl vStart = Script::CheckVector(L, 2);
    const VisVector_cl vEnd = Script::CheckVector(L, 3);
    const float fArcHeight = Script::CheckFloat(L, 4);
    const float fSpeed = Script::CheckFloat(L, 5);
    const float fSecond = Script::OptFloat(L, 6, 0.0f);

    // The path is a single arc over the midpoint. From (0, 0, 0) to (1000, 0, 0) with an arc
    // height of 200, the middle node is at (500, 0, 200) and its controls at (200, 0, 200) and
    // (800, 0, 200). The controls lie along the line from start to end, so the curve runs parallel
    // to that line at the middle.
    const VisVector_cl d = vEnd - vStart;
    VisVector_cl vMiddle = vStart + d * 0.5f;
    vMiddle.z += fArcHeight;
    VisPath_cl path;
    path.AddPathNode(MakeNode(vStart, 0));
    path.AddPathNode(MakeMiddleNode(vMiddle, vMiddle - d * 0.3f, vMiddle + d * 0.3f));
    path.AddPathNode(MakeNode(vEnd, 0));

    int iResults = 0;
    Nimbral::PathEntity* pPathEntity = CreatePathEntity(vStart);
    if (pPathEntity)
    {
        pPathEntity->SetPath(path);
        pPathEntity->m_bFollowPath = true;
        pPathEntity->m_bAlignToPath = true;
        pPathEntity->ChangePathVelocity(fSpeed, fSecond);
        Script::PushObject(L, pPathEntity);
        ++iResults;
    }
    // The path entity comes first and the projectile second. If no path entity was made, the
    // projectile moves up to be the first result.
    return iResults + CarryProjectile(L, szName, vStart, pPathEntity);
}

} // namespace

// Finds the launch angle and peak of a throw under gravity, then turns the peak into one path node
// with two control points. Positions are in units, 100 to the metre; the range, speeds and apex
// figures are in metres. With a target 10 m away on level ground and a range of 10, v is about
// 14.0 m/s and the two angles are 15 and 75 degrees. The low one peaks about 0.67 m up, 5 m out.
BallisticShot_s SolveBallisticShot(const VisVector_cl& vStart, const VisVector_cl& vEnd, float fMaxRange,
                                   bool bHighArc, float fApexScale)
{
    constexpr float GRAVITY = 9.80665f;
    constexpr float METRES_PER_UNIT = 0.01f;
    constexpr float UNITS_PER_METRE = 100.0f;
    BallisticShot_s shot;
    const VisVector_cl d = vEnd - vStart;
    const float fHorizontal = std::sqrt(d.x * d.x + d.y * d.y);
    const float D = fHorizontal * METRES_PER_UNIT;
    const float h = d.z * METRES_PER_UNIT;
    float R = fMaxRange;
    // A range shorter than the ground distance is raised to it, not refused. A target 2500 units
    // away with a range of 20 is solved with 25.
    if (R < D)
    {
        Vision::Error.SystemMessage("Warning: Ballistic path set for %f meters but max range specified as %f "
                                    "meters, Boosting max for now!",
                                    static_cast<double>(D), static_cast<double>(R));
        R = D;
    }
    // The speed comes from the range alone, so a larger range means a faster shot at the same
    // target.
    const float v = std::sqrt(2.0f * GRAVITY * R);
    const float v2 = v * v;
    const float v4 = v2 * v2;
    const float T = GRAVITY * (GRAVITY * D * D + 2.0f * h * v2);
    // Written as a negated comparison so that a NaN also warns. The shot is solved all the same.
    // With distance and range both 10 m, the warning starts at a target 7.5 m above the start.
    if (!(v4 > T))
        Vision::Error.SystemMessage(
            "Ballistic solution: Warning: Bad values for distance and change in altitude for "
            "given velocity - start or end point is probably bad");
    // Too slow for the target: the nearest reachable arc, the root of no negative number.
    const float S = std::sqrt(std::max(v4 - T, 0.0f));
    float fAngle = 0.0f;
    if (D > 0.0f)
    {
        const float fHigh = std::atan((v2 + S) / (GRAVITY * D));
        const float fLow = std::atan((v2 - S) / (GRAVITY * D));
        // Both angles lead to the target; the high arc takes the steeper one, the low arc the
        // flatter.
        fAngle = bHighArc ? std::max(fHigh, fLow) : std::min(fHigh, fLow);
    }
    else
    {
        // Straight up: no horizontal distance to divide by.
        fAngle = 1.5707964f;
    }
    shot.m_fAngle = fAngle;
    // The low angle drops to zero or below when the target lies far enough beneath the start, from
    // 2.5 m down with distance and range both 10 m. Such a shot has no rising part and is treated
    // as flat.
    if (fAngle > 0.0f)
    {
        // A vertical shot takes its speeds directly, because the cosine of a rounded right angle
        // need not come out as zero.
        shot.m_fHorizontalSpeed = D > 0.0f ? v * FastCos(fAngle) : 0.0f;
        shot.m_fVerticalSpeed = D > 0.0f ? v * FastSin(fAngle) : v;
        const float t = shot.m_fVerticalSpeed / GRAVITY;
        shot.m_fApexHeight = shot.m_fVerticalSpeed * shot.m_fVerticalSpeed / (2.0f * GRAVITY);
        // The scale stretches just the drawn peak of a high arc. The speeds and the distance to
        // the apex stay as solved.
        if (bHighArc)
            shot.m_fApexHeight *= fApexScale;
        shot.m_fApexDistance = shot.m_fHorizontalSpeed * t;
    }
    else
    {
        // All the speed goes into the horizontal part. The vertical speed and the apex figures
        // keep the defaults of BallisticShot_s.
        shot.m_bFlat = true;
        shot.m_fHorizontalSpeed = std::fabs(v);
    }
    // The unit direction over the ground, with no height in it. The test avoids dividing by zero
    // when the target is straight above or below the start.
    const VisVector_cl vDirection =
        fHorizontal > 0.0f ? VisVector_cl(d.x / fHorizontal, d.y / fHorizontal, 0.0f) : VisVector_cl();
    const VisVector_cl vToApex = vDirection * (shot.m_fApexDistance * UNITS_PER_METRE);
    // Back from metres to units: an apex 5 m out and 0.67 m up lands 500 units ahead of the start
    // and 67 above it.
    shot.m_vApex = vStart + vToApex + VisVector_cl(0.0f, 0.0f, shot.m_fApexHeight * UNITS_PER_METRE);
    if (shot.m_bFlat)
    {
        shot.m_vControlIn = shot.m_vApex;
        // Reaches ahead by 0.9 of half the ground distance, which is 450 units for a target 1000
        // units away. The incoming control sits on the node itself.
        shot.m_vControlOut = shot.m_vApex + vDirection * (0.9f * (fHorizontal * 0.5f));
    }
    else
    {
        // Both controls are level with the apex, so the curve is horizontal at its peak. With the
        // apex 500 units out, they lie 245 units before and after it.
        shot.m_vControlIn = shot.m_vApex - vToApex * 0.49f;
        shot.m_vControlOut = shot.m_vApex + vToApex * 0.49f;
    }
    return shot;
}

namespace
{
int ShootBallisticProjectile(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, "Expected const char *");
    const VisVector_cl vStart = Script::CheckVector(L, 2);
    const VisVector_cl vEnd = Script::CheckVector(L, 3);
    // In metres, while the two points are in units. Passing a range in units would give a far
    // faster shot.
    const float fMaxRange = Script::CheckFloat(L, 4);
    const bool bHighArc = Script::CheckBool(L, 5);
    const float fApexScale = Script::OptFloat(L, 6, 1.0f);
    const VisVector_cl vRotation = OptVector(L, 7, VisVector_cl());

    const BallisticShot_s shot = SolveBallisticShot(vStart, vEnd, fMaxRange, bHighArc, fApexScale);
    VisPath_cl path;
    path.AddPathNode(MakeNode(vStart, 0));
    path.AddPathNode(MakeMiddleNode(shot.m_vApex, shot.m_vControlIn, shot.m_vControlOut));
    // Measured while the path holds just the start and the apex. The end node must be added after
    // this line, or the length up to the apex is lost.
    const float fToApex = path.GetLength();
    path.AddPathNode(MakeNode(vEnd, 0));
    const float fLength = path.GetLength();
    // The share of the path that lies before the apex: 500 of 1250 units gives 0.4. A path without
    // length gives 0 instead of a division by zero.
    const float fApexFraction = fLength > 0.0f ? fToApex / fLength : 0.0f;

    int iResults = 0;
    Nimbral::PathEntity* pPathEntity = CreatePathEntity(VisVector_cl());
    if (pPathEntity)
    {
        pPathEntity->SetPath(path);
        pPathEntity->m_bFollowPath = true;
        // A rotation makes the projectile's carrier spin, so aligning it to the path is switched
        // off. Without one it follows the direction of the path.
        if (vRotation.GetLength() > 0.0f)
        {
            pPathEntity->SetRotationalVelocity(vRotation);
            pPathEntity->m_bAlignToPath = false;
        }
        else
        {
            pPathEntity->m_bAlignToPath = true;
        }
        pPathEntity->SetBallisticAcceleration(shot.m_fHorizontalSpeed, shot.m_fVerticalSpeed, fApexFraction);
        Script::PushObject(L, pPathEntity);
        ++iResults;
    }
    return iResults + CarryProjectile(L, szName, vStart, pPathEntity);
}

// Makes a path entity from a key and any number of points. The points are walked twice, first to
// check and count them, then to build. Unlike the shooting entries it carries no projectile and
// does not set the entity to follow the path.
int SpawnPathEntityWithPath(lua_State* L)
{
    const char* szKey = Script::CheckString(L, 1, "Expected const char *");
    // Every point is checked before the path exists: an argument error unwinds past it.
    const int iTop = lua_gettop(L);
    int iPoints = 0;
    for (int i = 2; i <= iTop; ++i)
    {
        VisVector_cl v;
        if (!LUA_GetValue(L, i, v))
        {
            Vision::Error.SystemMessage("%s: Error: Expected string keyname followed by vector3() args only.",
                                        SPAWN_PATH_LABEL);
            Vision::Error.SystemMessage("%s: Error: Failed to create path: key='%s'  num points=%d",
                                        SPAWN_PATH_LABEL, szKey ? szKey : "<NULL>", iPoints);
            Script::ArgError(L, i + 1, "Expected VisVector_cl");
        }
        ++iPoints;
    }
    // A key with no points after it is logged and answered with nil, not raised as an error.
    if (iPoints == 0)
    {
        Vision::Error.SystemMessage("%s: Error: Failed to create path: key='%s'  num points=%d",
                                    SPAWN_PATH_LABEL, szKey ? szKey : "<NULL>", iPoints);
        lua_pushnil(L);
        return 1;
    }
    Nimbral::PathEntity* pPathEntity = nullptr;
    {
        // The inner block ends the path's life before the pushes below, as a Lua error raised
        // there would skip its destructor.
        VisPath_cl path;
        path.SetKey(szKey);
        for (int i = 2; i <= iTop; ++i)
        {
            VisVector_cl v;
            LUA_GetValue(L, i, v);
            // Every point becomes a node of type 0 with the preset controls, the inner ones
            // included.
            path.AddPathNode(MakeNode(v, 0));
        }
        pPathEntity = CreatePathEntity(VisVector_cl());
        if (pPathEntity)
            pPathEntity->SetPath(path);
    }
    if (!pPathEntity)
    {
        Vision::Error.SystemMessage(
            "%s: Error: Failed to create PathEntity for path: key='%s'  num points=%d", SPAWN_PATH_LABEL,
            szKey ? szKey : "<NULL>", iPoints);
        lua_pushnil(L);
        return 1;
    }
    Script::PushObject(L, pPathEntity);
    return 1;
}

int GetEntityFromGUID(lua_State* L)
{
    const int iGUID = Script::CheckInt(L, 1);
    // Widened with its sign: only GUIDs that fit a signed 32-bit integer are found this way.
    const uint64_t iWide = static_cast<uint64_t>(static_cast<int64_t>(iGUID));
    Script::PushObject(L, Nimbral::EntityManager::Instance().SearchEntityByGUID(iWide));
    return 1;
}

// Uses the default test and the same group rule as the numeric form of GetEntity, so dying
// entities and those outside the world do not take part.
int GetEntityIndex(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, "Expected native object of type GameEntity*");
    const char* szGroup = OptGroup(L, 2);
    GameEntityTest test;
    Script::PushInt(L, GameEntityManager::sm_singleton.GetEntityIndex(pEntity, szGroup, test));
    return 1;
}

// Collects the matching entities and takes the size of the list, so the cost grows with the group.
// Only the group can be chosen here.
int GetEntityCount(lua_State* L)
{
    const char* szGroup = OptGroup(L, 1);
    GameEntityTest test;
    std::vector<GameEntity*> entities;
    GameEntityManager::sm_singleton.GetEntities(entities, szGroup, test, GameEntityManager::ALL);
    Script::PushInt(L, static_cast<int64_t>(entities.size()));
    return 1;
}

int GetEntity(lua_State* L)
{
    // A number as first argument asks by index, anything else starts a search. The type is tested,
    // not the text, so the string "5" is taken as a group name.
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        const int iIndex = Script::CheckInt(L, 1);
        const char* szGroup = OptGroup(L, 2);
        GameEntityTest test;
        // A negative index ends as null before the cast, which would turn -1 into 4294967295.
        GameEntity* pEntity =
            iIndex < 0
                ? nullptr
                : GameEntityManager::sm_singleton.GetEntity(static_cast<unsigned>(iIndex), szGroup, test);
        Script::PushObject(L, pEntity);
        return 1;
    }
    Search_s search;
    const int iExcludedFirst = ReadSearch(L, 1, true, true, search);
    // Made after ReadSearch on purpose: an argument error raised there would skip the destructor
    // of the test and its list.
    GameEntityTest test;
    BuildTest(L, search, iExcludedFirst, test);
    const auto eType = static_cast<GameEntityManager::ReturnType_e>(search.m_iReturnType);
    GameEntity* pEntity = nullptr;
    if (search.m_fRange > 0.0f)
    {
        SpatialTestInfo info;
        BuildSpatial(search, info);
        pEntity = GameEntityManager::sm_singleton.GetEntitySpatial(search.m_szGroup, info, test, eType);
    }
    else
    {
        pEntity = GameEntityManager::sm_singleton.GetEntity(search.m_szGroup, test, eType);
    }
    Script::PushObject(L, pEntity);
    return 1;
}

// Takes the same filters as GetEntity, but in a shorter argument list, and asks for every match.
// Code that switches between the two has to move its arguments.
int GetEntities(lua_State* L)
{
    Search_s search;
    const int iExcludedFirst = ReadSearch(L, 1, false, false, search);
    GameEntityTest test;
    BuildTest(L, search, iExcludedFirst, test);
    std::vector<GameEntity*> entities;
    if (search.m_fRange > 0.0f)
    {
        SpatialTestInfo info;
        BuildSpatial(search, info);
        GameEntityManager::sm_singleton.GetEntitiesSpatial(entities, search.m_szGroup, info, test,
                                                           GameEntityManager::ALL);
    }
    else
    {
        GameEntityManager::sm_singleton.GetEntities(entities, search.m_szGroup, test, GameEntityManager::ALL);
    }
    // With no match the list is empty and is still handed over to be pushed.
    Script::PushObjectTable(L, entities, "GetEntities");
    return 1;
}
} // namespace

// A constant at namespace scope is private to its source file by default; extern lets other
// sources reach this table. The null pair has to stay last, since it marks the end.
extern const luaL_Reg GameLib_EntitySearchEntries[] = {
    {"SpawnEntity", SpawnEntity},
    {"SpawnModelEntity", SpawnModelEntity},
    {"RemoveEntity", RemoveEntity},
    {"GetEntityFromGUID", GetEntityFromGUID},
    {"GetEntityIndex", GetEntityIndex},
    {"GetEntityCount", GetEntityCount},
    {"GetEntity", GetEntity},
    {"GetEntities", GetEntities},
    {"ShootProjectile", ShootProjectile},
    {"ShootBallisticProjectile", ShootBallisticProjectile},
    {"SpawnPathEntityWithPath", SpawnPathEntityWithPath},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
