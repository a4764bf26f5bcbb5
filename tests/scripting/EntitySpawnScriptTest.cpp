// GameLib's spawning, removal and projectile functions, called from Lua and read back natively.

#include "EntityScriptFixture.h"

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/PathEntity.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "scripting/BallisticShot.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

#include <cmath>

using namespace TorvaneBase;

namespace
{
// Calls GameLib's spawning, removal and shooting functions from Lua, then fetches the objects they
// returned out of the Lua globals and checks their native state. SetUp loads the Hut and Arrow
// definitions, builds the quad tree and publishes an estate for the script. Tests open a
// simulation tick themselves, because one of them needs to remove an entity outside a tick. The
// ballistic solver is also called directly, without Lua, so that its angles and warnings can be
// checked row by row.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
  <arrow name="Arrow" groups="Projectile"/>
</definitions>)";

class EntitySpawnScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        // The Global template below hides the base fixture's setter of that name, so the estate is
        // published with the plain Lua calls.
        LUA_PushObjectProxy(L, m_pEstate);
        lua_setglobal(L, "estate");
    }
    void TearDown() override
    {
        // The selection is dropped first, before the estates, the players and the entity fixture
        // are taken down.
        EntitySelectionManager::sm_instance.DeInit();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }
    // Reads an object back from a Lua global, the reverse of the base fixture's function of that
    // name. The value is popped again so that the Lua stack keeps its height, and callers check
    // the result for null before they use it.
    template <class T> T* Global(const char* szName)
    {
        lua_getglobal(L, szName);
        T* pObject = LUA_GetNativeObject<T>(L, -1);
        lua_pop(L, 1);
        return pObject;
    }

    Estate* m_pEstate = nullptr;
};

// A row holds the argument number, the message, the function and then its arguments. The script's
// first argument counts as 2, except that a wrong object is reported as 1. The fixed bounds in
// unpack(c, 4, 8) pass nils through: the ShootProjectile row that ends in 1 hands over nil as its
// fifth argument, which is reported as number 6.
TEST_F(EntitySpawnScriptTest, BadArgumentsAreReportedWithTheirNumberAndNothingIsMade)
{
    Nimbral::ScopedSimulationTick tick;
    // Taken before the script runs; the equal count at the end shows that neither the rejected
    // calls nor the two that return nil left an entity behind, for example a path entity made
    // before a later argument failed.
    const int iBefore = Nimbral::EntityManager::Instance().GetEntityCount();
    EXPECT_EQ("", Run(R"lua(
        local v = Vector3(0, 0, 0)
        local cases = {
            {2, "Expected const char*", GameLib.SpawnEntity, 5},
            {2, "Expected int", GameLib.SpawnModelEntity, "7"},
            {1, "Expected native object of type GameEntity *", GameLib.RemoveEntity, "hut"},
            {1, "Expected native object of type GameEntity *", GameLib.RemoveEntity, estate},
            {2, "Expected const char *", GameLib.ShootProjectile, 1, v, v, 1, 1},
            {3, "Expected VisVector_cl", GameLib.ShootProjectile, "Arrow", 1, v, 1, 1},
            {4, "Expected VisVector_cl", GameLib.ShootProjectile, "Arrow", v, nil, 1, 1},
            {5, "Expected float", GameLib.ShootProjectile, "Arrow", v, v, "1", 1},
            {6, "Expected float", GameLib.ShootProjectile, "Arrow", v, v, 1},
            {2, "Expected const char *", GameLib.ShootBallisticProjectile, nil, v, v, 10, true},
            {3, "Expected VisVector_cl", GameLib.ShootBallisticProjectile, "Arrow", {}, v, 10, true},
            {4, "Expected VisVector_cl", GameLib.ShootBallisticProjectile, "Arrow", v, 3, 10, true},
            {5, "Expected float", GameLib.ShootBallisticProjectile, "Arrow", v, v, true, true},
            {6, "Expected bool", GameLib.ShootBallisticProjectile, "Arrow", v, v, 10, 1},
            {2, "Expected const char *", GameLib.SpawnPathEntityWithPath, 3, v},
            {4, "Expected VisVector_cl", GameLib.SpawnPathEntityWithPath, "key", v, 5},
            {3, "Expected VisVector_cl", GameLib.SpawnPathEntityWithPath, "key", nil, v},
        }
        for i, c in ipairs(cases) do
            expect_error(c[1], c[2], c[3], unpack(c, 4, 8))
        end
        -- Optional arguments of another kind keep their defaults.
        eq(GameLib.SpawnEntity("nothing"), nil, "no definition of the name")
        eq(GameLib.SpawnPathEntityWithPath("empty"), nil, "no points")
    )lua"));
    EXPECT_EQ(iBefore, Nimbral::EntityManager::Instance().GetEntityCount());
}

// The four globals cover the ways to call the spawn functions: with the full set of arguments,
// with arguments of the wrong kind, with the name alone, and by model without a definition.
TEST_F(EntitySpawnScriptTest, SpawnFindsTheDefinitionWithoutRegardToCaseAndPlacesTheEntity)
{
    Nimbral::ScopedSimulationTick tick;
    EXPECT_EQ("", Run(R"lua(
        placed = GameLib.SpawnEntity("hUT", Vector3(300, 400, 0), Vector3(90, 0, 0), Vector3(2, 2, 3), estate)
        loose = GameLib.SpawnEntity("Hut", Vector3(500, 0, 0), "x", 7, nil, false)
        plain = GameLib.SpawnEntity("Hut")
        model = GameLib.SpawnModelEntity(0, Vector3(100, 200, 0), Vector3(45, 0, 0))
    )lua"));
    GameEntity* pPlaced = Global<GameEntity>("placed");
    ASSERT_NE(nullptr, pPlaced);
    // The script asked for hUT; the definition still reports its name as written in the XML.
    EXPECT_EQ("Hut", std::string(pPlaced->GetDefinition()->GetName()));
    EXPECT_TRUE(pPlaced->IsInWorld());
    EXPECT_EQ(m_pEstate, pPlaced->GetEstate());
    EXPECT_EQ(VisVector_cl(300.0f, 400.0f, 0.0f), pPlaced->GetPosition());
    EXPECT_EQ(90.0f, pPlaced->GetOrientation().x);
    EXPECT_EQ(VisVector_cl(2.0f, 2.0f, 3.0f), pPlaced->GetScaling());

    GameEntity* pLoose = Global<GameEntity>("loose");
    ASSERT_NE(nullptr, pLoose);
    // The last argument, false, keeps the entity out of the world. The text and the number given
    // for rotation and scale raise no error and leave the defaults, zero orientation and a scale
    // of 1 on each axis.
    EXPECT_FALSE(pLoose->IsInWorld());
    EXPECT_EQ(VisVector_cl(1.0f, 1.0f, 1.0f), pLoose->GetScaling());
    EXPECT_EQ(VisVector_cl(), pLoose->GetOrientation());

    GameEntity* pPlain = Global<GameEntity>("plain");
    ASSERT_NE(nullptr, pPlain);
    // With the name alone the entity does enter the world, but belongs to no estate.
    EXPECT_TRUE(pPlain->IsInWorld());
    EXPECT_EQ(nullptr, pPlain->GetEstate());

    GameEntity* pModel = Global<GameEntity>("model");
    ASSERT_NE(nullptr, pModel);
    EXPECT_EQ(nullptr, pModel->GetDefinition());
    EXPECT_EQ(VisVector_cl(100.0f, 200.0f, 0.0f), pModel->GetPosition());
    EXPECT_EQ(45.0f, pModel->GetOrientation().x);
}

// Removal has two stages. RemoveEntity takes the entity out of the selection and marks it as
// pending, while the object and its Lua proxy go on working; FreeRemovedEntities then ends the
// object, and the same proxy is rejected as an argument.
TEST_F(EntitySpawnScriptTest, ARemovedEntityAnswersUntilFreedThenFailsCleanly)
{
    VisLogCapture log;
    GameEntity* pEntity = nullptr;
    {
        Nimbral::ScopedSimulationTick tick;
        pEntity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl());
        pEntity->AddToWorld(nullptr);
        // Selected first, so that the checks after the removal can show that the entity was also
        // taken out of the selection.
        EntitySelectionManager::sm_instance.SelectEntity(pEntity, true, false);
        ASSERT_TRUE(pEntity->IsSelected());
        LUA_PushObjectProxy(L, pEntity);
        lua_setglobal(L, "hut");
        // The entity's own removal comes back as one nil, and the proxy still answers.
        EXPECT_EQ("", Run(R"lua(
            eq(select("#", GameLib.RemoveEntity(hut)), 1, "one result")
            eq(GameLib.RemoveEntity(hut), nil, "nil, a second time too")
            eq(GameLib.GetEntityIndex(hut) ~= nil, true, "still answers")
        )lua"));
    }
    // The native pointer can still be read here because the entity is only pending; it must not be
    // used after FreeRemovedEntities below.
    EXPECT_FALSE(pEntity->IsSelected());
    EXPECT_TRUE(EntitySelectionManager::sm_instance.GetSelection().empty());
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));
    // Both removals ran inside the tick, so the warning that the next test expects has to be
    // absent.
    EXPECT_FALSE(log.Contains("void __thiscall TorvaneBase::GameEntityManager::Remove(class "
                              "TorvaneBase::GameEntity *,bool,int,bool) : Not in a simulation tick!"));
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_EQ("", Run(R"lua(
        expect_error(1, "Expected native object of type GameEntity *", GameLib.RemoveEntity, hut)
        expect_error(1, "Expected native object of type GameEntity*", GameLib.GetEntityIndex, hut)
    )lua"));
}

// The counterpart to the test above: the missing tick is reported in the log but does not stop the
// removal.
TEST_F(EntitySpawnScriptTest, RemovalOutsideATickWarnsAndRemovesAllTheSame)
{
    GameEntity* pEntity = nullptr;
    {
        // The tick covers just the creation and ends with this block, so the script's RemoveEntity
        // runs outside one.
        Nimbral::ScopedSimulationTick tick;
        pEntity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl());
    }
    LUA_PushObjectProxy(L, pEntity);
    lua_setglobal(L, "hut");
    VisLogCapture log;
    EXPECT_EQ("", Run("GameLib.RemoveEntity(hut, 3)"));
    EXPECT_TRUE(log.Contains("void __thiscall TorvaneBase::GameEntityManager::Remove(class "
                             "TorvaneBase::GameEntity *,bool,int,bool) : Not in a simulation tick!"));
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));
}

// The path runs from the start through a raised middle to the end. For 0 to 1000 along x with a
// height of 200, the middle node lies at half the distance, x = 500, and z = 200. The call returns
// the path entity first and the projectile second; with an unknown definition the path still comes
// back, but no projectile.
TEST_F(EntitySpawnScriptTest, ShootProjectileCurvesThroughTheRaisedMiddle)
{
    Nimbral::ScopedSimulationTick tick;
    EXPECT_EQ("", Run(R"lua(
        path, arrow = GameLib.ShootProjectile("arrow", Vector3(0, 0, 0), Vector3(1000, 0, 0), 200, 15, 2)
        eq(arrow ~= nil, true, "the projectile")
        local results = {GameLib.ShootProjectile("Unknown", Vector3(0, 0, 0), Vector3(10, 0, 0), 1, 1)}
        eq(#results, 1, "no projectile without a definition")
    )lua"));
    auto* pPath = Global<Nimbral::PathEntity>("path");
    auto* pArrow = Global<GameEntity>("arrow");
    ASSERT_NE(nullptr, pPath);
    ASSERT_NE(nullptr, pArrow);
    const VisPath_cl& path = pPath->GetPath();
    ASSERT_EQ(3, path.GetPathNodeCount());
    EXPECT_EQ(VisVector_cl(0.0f, 0.0f, 0.0f), path.GetPathNode(0)->m_vPosition);
    EXPECT_EQ(VisVector_cl(500.0f, 0.0f, 200.0f), path.GetPathNode(1)->m_vPosition);
    // The two control vertices at the middle mirror each other along the flight direction, with no
    // z part, so the curve is level at its highest node.
    EXPECT_EQ(VisVector_cl(-300.0f, 0.0f, 0.0f), path.GetPathNode(1)->m_vControlVertexIn);
    EXPECT_EQ(VisVector_cl(300.0f, 0.0f, 0.0f), path.GetPathNode(1)->m_vControlVertexOut);
    EXPECT_EQ(VisVector_cl(-8.0f, 0.0f, 0.0f), path.GetPathNode(2)->m_vControlVertexIn);
    EXPECT_EQ(0, path.GetPathNode(0)->m_iType);
    EXPECT_EQ(1, path.GetPathNode(1)->m_iType);
    EXPECT_TRUE(pPath->m_bFollowPath);
    EXPECT_TRUE(pPath->m_bAlignToPath);
    EXPECT_EQ(15.0f, pPath->GetPathSpeed());
    EXPECT_EQ(2.0f, pPath->GetPathSecond());
    // The arrow does not follow the path by itself: it is attached to the path entity, which does
    // the moving.
    ASSERT_EQ(1u, pPath->GetAttachments().size());
    EXPECT_EQ(pArrow, pPath->GetAttachments()[0].m_spObject.GetPtr());
}

// False as soon as one component is infinite or not a number. A plain comparison with an expected
// vector would not say which of the two went wrong, and the table below has no expected vectors.
bool Finite(const VisVector_cl& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST_F(EntitySpawnScriptTest, BallisticArcsHighLowBoostedVerticalAndOutOfReach)
{
    const float DEG = 57.29578f;
    // One shot from the origin. End points are in hundredths of a metre while the range is in
    // metres, so an end at x = 2000 needs a range of 20.
    struct Case
    {
        const char* m_szName;
        VisVector_cl m_vEnd;
        float m_fRange;
        bool m_bHigh;
        float m_fAngleDegrees; // < 0: not checked
        bool m_bBoostWarning;
        bool m_bBadWarning;
    };
    // Equal heights and R = D: the angles are atan(2 +- sqrt(3)), 75 and 15 degrees.
    const Case cases[] = {
        {"high arc", {1000, 0, 0}, 10.0f, true, 75.0f, false, false},
        {"low arc", {1000, 0, 0}, 10.0f, false, 15.0f, false, false},
        {"range below the distance is boosted", {2000, 0, 0}, 5.0f, false, 15.0f, true, false},
        {"range just at the distance is not", {2000, 0, 0}, 20.0f, false, 15.0f, false, false},
        {"straight above", {0, 0, 500}, 20.0f, true, 90.0f, false, false},
        {"straight above, no range", {0, 0, 500}, 0.0f, false, 90.0f, false, true},
        {"out of reach above", {1000, 0, 5000}, 10.0f, true, -1.0f, false, true},
        {"start equals end", {0, 0, 0}, 0.0f, true, 90.0f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // A new capture for each row, so that a warning from one shot cannot satisfy or spoil the
        // check of the next.
        VisLogCapture log;
        const BallisticShot_s shot =
            SolveBallisticShot(VisVector_cl(), c.m_vEnd, c.m_fRange, c.m_bHigh, 1.0f);
        // The out of reach row has -1 here; its angle is checked by itself after the loop.
        if (c.m_fAngleDegrees >= 0.0f)
        {
            EXPECT_NEAR(c.m_fAngleDegrees, shot.m_fAngle * DEG, 0.01f);
        }
        // The text contains the numbers 20 and 5, so it fits the boosted row alone. The row with
        // both at 20 shows that an equal range is enough.
        EXPECT_EQ(c.m_bBoostWarning,
                  log.Contains("Warning: Ballistic path set for 20.000000 meters but max range "
                               "specified as 5.000000 meters, Boosting max for now!"));
        EXPECT_EQ(c.m_bBadWarning,
                  log.Contains("Ballistic solution: Warning: Bad values for distance and change in "
                               "altitude for given velocity - start or end point is probably bad"));
        // Rows with no horizontal distance or no range are the ones where a division could give
        // infinity or no number, so the speeds and vectors are checked in addition to the angle.
        EXPECT_TRUE(std::isfinite(shot.m_fHorizontalSpeed) && std::isfinite(shot.m_fVerticalSpeed));
        EXPECT_TRUE(Finite(shot.m_vApex) && Finite(shot.m_vControlIn) && Finite(shot.m_vControlOut));
    }
    // Out of reach: the operand under the root counts as 0, so both arcs are atan(v^2 / (g D)),
    // here atan(2).
    const BallisticShot_s far =
        SolveBallisticShot(VisVector_cl(), VisVector_cl(1000, 0, 5000), 10.0f, true, 1.0f);
    // With v^2 = 20 g, D = 10 and a rise of 50 metres, the operand in units of g^2 is 400 - (100 +
    // 2000) = -1700, hence negative. Taken as 0, it leaves v^2 / (g D) = 20 / 10 = 2.
    EXPECT_NEAR(63.434948f, far.m_fAngle * DEG, 0.01f);
}

// Runs the solver through the script function and checks what reaches the path entity. Three shots
// are compared: a high arc, a low arc with a rotational velocity, and one straight up, where the
// horizontal distance is zero.
TEST_F(EntitySpawnScriptTest, BallisticShotFromLuaSetsThePathEntity)
{
    Nimbral::ScopedSimulationTick tick;
    VisLogCapture log;
    EXPECT_EQ("", Run(R"lua(
        high, arrow = GameLib.ShootBallisticProjectile("Arrow", Vector3(0, 0, 0), Vector3(1000, 0, 0), 10, true, 2)
        low = GameLib.ShootBallisticProjectile("Arrow", Vector3(0, 0, 0), Vector3(1000, 0, 0), 10, false, 2,
                                               Vector3(0, 5, 0))
        up = GameLib.ShootBallisticProjectile("Arrow", Vector3(0, 0, 0), Vector3(0, 0, 300), 10, true)
    )lua"));
    auto* pHigh = Global<Nimbral::PathEntity>("high");
    auto* pLow = Global<Nimbral::PathEntity>("low");
    auto* pUp = Global<Nimbral::PathEntity>("up");
    ASSERT_TRUE(pHigh && pLow && pUp);
    EXPECT_EQ(VisVector_cl(), pHigh->GetPosition());
    EXPECT_TRUE(pHigh->m_bFollowPath);
    EXPECT_TRUE(pHigh->m_bAlignToPath);
    // The low shot passes a rotational velocity, and the projectile then spins by that instead of
    // being aligned to the path as in the high shot.
    EXPECT_FALSE(pLow->m_bAlignToPath);
    EXPECT_EQ(VisVector_cl(0, 5, 0), pLow->GetRotationalVelocity());
    // v = sqrt(2 g 10); the high arc's apex is doubled by its scale, the low arc's is not.
    const float v = std::sqrt(2.0f * 9.80665f * 10.0f);
    EXPECT_NEAR(v * std::sin(75.0f / 57.29578f), pHigh->GetBallisticVertical(), 0.01f);
    EXPECT_NEAR(v * std::cos(15.0f / 57.29578f), pLow->GetBallisticHorizontal(), 0.01f);
    const float fHighApex = pHigh->GetPath().GetPathNode(1)->m_vPosition.z;
    const float fVy = pHigh->GetBallisticVertical();
    // Worked through: v is about 14.0 and the vertical part about 13.53 metres per second, which
    // rises 9.33 metres. Doubled, and times 100 for world units, the middle node lies near z =
    // 1866.
    EXPECT_NEAR(2.0f * fVy * fVy / (2.0f * 9.80665f) * 100.0f, fHighApex, 0.5f);
    EXPECT_GT(pHigh->GetApexFraction(), 0.0f);
    EXPECT_LT(pHigh->GetApexFraction(), 1.0f);
    // Straight up there must be no sideways part at all, so these are compared exactly and not
    // within a tolerance.
    EXPECT_EQ(0.0f, pUp->GetBallisticHorizontal());
    EXPECT_EQ(0.0f, pUp->GetPath().GetPathNode(1)->m_vPosition.x);
    EXPECT_TRUE(std::isfinite(pUp->GetApexFraction()));
    ASSERT_EQ(1u, pHigh->GetAttachments().size());
    // The projectile has no offset from the path entity that carries it.
    EXPECT_EQ(VisVector_cl(), pHigh->GetChildLocalPosition());
}

// Points are read until the arguments end. One of the wrong kind makes the whole call fail, even
// when enough points came before it.
TEST_F(EntitySpawnScriptTest, PathEntityWithPathTakesEveryPointOrNone)
{
    Nimbral::ScopedSimulationTick tick;
    // One capture covers the three calls, so the messages are told apart by the key and the number
    // of points in them.
    VisLogCapture log;
    EXPECT_EQ("", Run(R"lua(
        walk = GameLib.SpawnPathEntityWithPath("walk", Vector3(0, 0, 0), Vector3(100, 0, 0), Vector3(100, 100, 0))
        eq(GameLib.SpawnPathEntityWithPath("empty"), nil, "no points")
        expect_error(5, "Expected VisVector_cl", GameLib.SpawnPathEntityWithPath, "bad", Vector3(0, 0, 0),
                     Vector3(1, 0, 0), "x")
    )lua"));
    auto* pWalk = Global<Nimbral::PathEntity>("walk");
    ASSERT_NE(nullptr, pWalk);
    EXPECT_EQ("walk", std::string(pWalk->GetPath().GetKey()));
    ASSERT_EQ(3, pWalk->GetPath().GetPathNodeCount());
    EXPECT_EQ(VisVector_cl(100, 100, 0), pWalk->GetPath().GetPathNode(2)->m_vPosition);
    EXPECT_TRUE(
        log.Contains("SpawnPathEntityWithPath: Error: Failed to create path: key='empty'  num points=0"));
    EXPECT_TRUE(
        log.Contains("SpawnPathEntityWithPath: Error: Expected string keyname followed by vector3() args "
                     "only."));
    EXPECT_TRUE(
        log.Contains("SpawnPathEntityWithPath: Error: Failed to create path: key='bad'  num points=2"));
}
} // namespace
