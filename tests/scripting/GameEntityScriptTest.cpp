// The GameEntity class table, called from Lua on a small world: a hut with a node group, an
// actor with the same nodes, a scan or two. Each case reads the result back natively.

#include "EntityScriptFixture.h"

#include "actors/Actor.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "nimbral/EntityManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Calls the GameEntity functions from Lua and compares both what they return and what they leave
// behind in the native objects. NodeXml and Nodes build the node markup that SetUp puts into the
// definitions of the hut and the guard. SetUp then lays out the grid, creates a hut inside the
// world and a tree outside it, and publishes both as Lua globals. The tests add scans, estates or
// a player where they need them, run a script, and read the same entities natively. TearDown
// empties the singletons the tests fill.
std::string NodeXml(const char* szName, float x)
{
    // Turned a quarter about z: the forward axis (first column) points along y.
    return std::string("<node name=\"") + szName + "\"><position x=\"" + std::to_string(x) +
           "\" y=\"0\" z=\"0\"/><rotation m11=\"0\" m12=\"-1\" m13=\"0\" m21=\"1\" m22=\"0\" m23=\"0\" "
           "m31=\"0\" m32=\"0\" m33=\"1\"/></node>";
}

// The order matters: g0 has index 0 and g1 index 1, so a lookup of index 1 in Gate must give x =
// 20. The hut and the guard share this text, so a difference in their behaviour comes from the
// kind of entity and not from the nodes.
std::string Nodes()
{
    return "<group name=\"Gate\">" + NodeXml("g0", 10) + NodeXml("g1", 20) + "</group>";
}

// World shared by the cases below. The hut has nodes, a group and a place in the world; the tree
// has no nodes and stays outside, which gives most queries a contrasting answer.
class GameEntityScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        // The script leaves a record when it is constructed, so a test can tell that it really ran
        // and how often.
        Write("scripts/hut.lua", "function OnConstruct(self) Record('hut script') end\n");
        Write("definitions/test.xml", "<definitions type=\"GenericEntityDefinition\"><hut name=\"Hut\" "
                                      "groups=\"Building\">" +
                                          Nodes() +
                                          "</hut><tree name=\"Tree\" groups=\"Nature\"/></definitions>");
        // An ActorDefinition makes Create return an Actor, which the cast in the node test depends
        // on.
        Write("definitions/units.xml", "<definitions type=\"ActorDefinition\"><unit name=\"Guard\">" +
                                           Nodes() + "</unit></definitions>");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        // Cells are 100 units wide on a map of 6400, the same square the quad tree covers.
        // Location(3, 4) therefore stands for the point (300, 400) in the SetLocation check.
        ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 6400.0f, 6400.0f);
        m_pHut = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(100, 200, 0), VisVector_cl());
        // No estate is given, so the hut has no owner until a test calls SetEstate.
        m_pHut->AddToWorld(nullptr);
        // Deliberately not added to the world; a test that needs it there adds it itself.
        m_pTree = GameEntityManager::sm_singleton.Create("Tree", VisVector_cl(300, 200, 0), VisVector_cl());
        Global("hut", m_pHut);
        Global("tree", m_pTree);
    }
    void TearDown() override
    {
        // Selection, estates and players are held by singletons that outlast a test. They are
        // emptied here, or the next case would start with leftovers.
        EntitySelectionManager::sm_instance.DeInit();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // Lives as long as the fixture, so every script runs inside a simulation tick unless the test
    // switches that off, as the one for Destroy outside a tick does.
    Nimbral::ScopedSimulationTick m_Tick;
    // Plain pointers that do not keep the entities alive. Once a destroyed entity has been freed
    // by FreeRemovedEntities, its pointer must not be used again.
    GameEntity* m_pHut = nullptr;
    GameEntity* m_pTree = nullptr;
};

// Every entry reports a missing entity as argument 1 with its own message, and each value
// argument with its number and kind; a failed check changes nothing.
TEST_F(GameEntityScriptTest, BadArgumentsOfEveryEntry)
{
    // Both objects are needed as valid arguments, so that AddScan gets past its scan and fails on
    // the frequency, and as wrong ones, since a group is no Scan and a scan no ScanGroup.
    VSmartPtr<Scan> spScan = new Scan("probe");
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    Global("scan", spScan);
    Global("group", spGroup);
    const float fHealth = m_pHut->GetHealth();
    // The first loop calls each entry except the three log functions with nil and with a string.
    // It strikes names off the spaced list as it meets them, so a leftover name would be one the
    // table lacks; the count of 113 includes the log functions. The second loop runs rows of
    // number, message, entry and up to two arguments after the hut. The first value after the hut
    // is reported as 3 and the second as 4, while a wrong native object is 1. Numeric strings and
    // NaN are refused, not converted.
    EXPECT_EQ("", Run(R"lua(
        -- The entries whose message has a blank before the star.
        local spaced = {}
        for name in string.gmatch([[AddToWorld RemoveFromWorld CanDelete SetDefinition PlayAnimation
            QueueAnimation PauseAnimation ResetAnimation ReverseAnimation LoopAnimation SetAnimationSpeed
            GetAnimationSpeed SetAnimationTime GetAnimationTime GetAnimationLength GetAnimationTicks
            SetAnimationPosition GetAnimationPosition SetAnimationFrame GetAnimationFrame SetAnimationQueueLooping
            SetAnimationQueueRandom AttachProp GetBoneObjectPosition GetBoneWorldPosition HasNode
            GetNodeLocalPosition GetNodeWorldPosition GetNodeLocalRotation GetNodeWorldRotation
            GetNodeLocalForwardVec GetNodeWorldForwardVec GetNodeLocalDirectionVecs GetNodeWorldDirectionVecs
            GetNumNodesInGroup GetNodeInGroupLocalPosition GetNodeInGroupWorldPosition GetNodeInGroupLocalRotation
            GetNodeInGroupWorldRotation SetFacing SetTargetFacing GetLockstepPosition GetLockstepOrientation
            SetLockstepPosition SetLockstepEnabled TransformLocalPointToWorldSpace TransformWorldPointToLocalSpace
            SetStatic IsStatic ModifyHealth SetHealth GetHealth SetMaxHealth GetMaxHealth SetScansEnabled AddScan
            AddScanGroup RemoveScan RemoveScanGroup RemoveScans RemoveScanGroups RemoveAllScans GetScan GetScanGroup
            ContainsScan ContainsScanGroup SetScanFrequency SetScanGroupFrequency ApplyPhysicsDefinition
            SetToRagdoll IsInRagdoll SetPositionDrivesRagdoll GetLightCount GetLightByIndex GetParticleCount
            GetParticleByIndex SetVolumetricsEnabled SetTunnelsEnabled GetTunnelComponentByName
            DeletePathFindingShape UseBoundingBoxForShroud UpdateTeamColour GetLastFrameFaded
            GetLastFrameUnfaded]], "%S+") do spaced[name] = true end
        local count = 0
        for name, f in pairs(GameEntity) do
            if name ~= "Warning" and name ~= "Error" and name ~= "Message" then
                local message = "Expected native object of type GameEntity" .. (spaced[name] and " *" or "*")
                expect_error(1, message, f, nil)
                expect_error(1, message, f, "hut")
                spaced[name] = nil
            end
            count = count + 1
        end
        eq(count, 113, "entries")
        eq(next(spaced), nil, "every spaced entry is in the table")

        local v = Vector3(0, 0, 0)
        local cases = {
            {3, "Expected const char*", "IsOfEntityType", 5},
            {3, "Expected const char*", "IsInGroup", nil},
            {1, "Expected native object of type Estate*", "AddToWorld", tree},
            {3, "Expected const char *", "SetScript", 1},
            {3, "Expected const char*", "SetDefinition", {}},
            {3, "Expected int", "ApplyModel", "1"},
            {3, "Expected int", "PlayAnimation", nil},
            {3, "Expected int", "QueueAnimation", true},
            {3, "Expected bool", "PauseAnimation", 1},
            {3, "Expected bool", "LoopAnimation", nil},
            {3, "Expected float", "SetAnimationSpeed", "2"},
            {3, "Expected float", "SetAnimationTime", nil},
            {3, "Expected float", "SetAnimationPosition", v},
            {3, "Expected int", "SetAnimationFrame", 0 / 0},
            {3, "Expected bool", "SetAnimationQueueLooping", 0},
            {3, "Expected bool", "SetAnimationQueueRandom", "true"},
            {3, "Expected int", "AttachProp", nil},
            {3, "Expected const char*", "GetBoneObjectPosition", 3},
            {3, "Expected const char*", "GetBoneWorldPosition", nil},
            {3, "Expected const char*", "HasNode", nil},
            {3, "Expected const char*", "GetNodeLocalPosition", 1},
            {3, "Expected const char*", "GetNodeWorldPosition", 1},
            {3, "Expected const char*", "GetNodeLocalRotation", 1},
            {3, "Expected const char*", "GetNodeWorldRotation", 1},
            {3, "Expected const char*", "GetNodeLocalForwardVec", 1},
            {3, "Expected const char*", "GetNodeWorldForwardVec", 1},
            {3, "Expected const char*", "GetNodeLocalDirectionVecs", 1},
            {3, "Expected const char*", "GetNodeWorldDirectionVecs", 1},
            {3, "Expected const char*", "GetNumNodesInGroup", 1},
            {3, "Expected const char*", "GetNodeInGroupLocalPosition", 1, 0},
            {3, "Expected const char*", "GetNodeInGroupWorldPosition", nil, 0},
            {3, "Expected const char*", "GetNodeInGroupLocalRotation", 1, "g0"},
            {3, "Expected const char*", "GetNodeInGroupWorldRotation", 1, "g0"},
            {3, "Expected const char *", "GetDefinitionAttachment", 1},
            {3, "Expected Location", "SetLocation", v},
            {3, "Expected VisVector_cl", "SetFacing", 1},
            {3, "Expected VisVector_cl", "SetTargetFacing", nil},
            {3, "Expected float", "SetAngle", "90"},
            {3, "Expected float", "SetTargetAngle", nil},
            {3, "Expected VisVector_cl", "SetLockstepPosition", 1},
            {3, "Expected bool", "SetLockstepEnabled", 1},
            {3, "Expected VisVector_cl", "TransformLocalPointToWorldSpace", 1},
            {3, "Expected VisVector_cl", "TransformWorldPointToLocalSpace", 1},
            {3, "Expected bool", "SetStatic", nil},
            {1, "Expected native object of type GameEntity*", "IsOwnedBySamePlayer", 1},
            {1, "Expected native object of type GameEntity*", "IsAlly", nil},
            {1, "Expected native object of type Estate*", "SetEstate", tree},
            {3, "Expected float", "ModifyHealth", nil},
            {3, "Expected float", "SetHealth", "5"},
            {3, "Expected float", "SetMaxHealth", nil},
            {3, "Expected bool", "SetScansEnabled", 1},
            {1, "Expected native object of type Scan*", "AddScan", tree, 1},
            {4, "Expected int", "AddScan", scan, nil},
            {1, "Expected native object of type ScanGroup*", "AddScanGroup", scan, 1},
            {4, "Expected int", "AddScanGroup", group, "1"},
            {1, "Expected native object of type Scan*", "RemoveScan", group},
            {1, "Expected native object of type ScanGroup*", "RemoveScanGroup", scan},
            {3, "Expected const char*", "GetScan", 1},
            {3, "Expected const char*", "GetScanGroup", nil},
            {1, "Expected native object of type Scan*", "ContainsScan", nil},
            {1, "Expected native object of type ScanGroup*", "ContainsScanGroup", nil},
            {1, "Expected native object of type Scan *", "SetScanFrequency", group, 1},
            {4, "Expected int", "SetScanFrequency", scan, nil},
            {1, "Expected native object of type ScanGroup *", "SetScanGroupFrequency", scan, 1},
            {4, "Expected int", "SetScanGroupFrequency", group, nil},
            {3, "Expected int", "ApplyPhysicsDefinition", nil},
            {3, "Expected int", "GetLightByIndex", nil},
            {3, "Expected int", "GetParticleByIndex", "0"},
            {3, "Expected bool", "SetVolumetricsEnabled", nil},
            {3, "Expected bool", "SetTunnelsEnabled", nil},
            {3, "Expected const char *", "GetTunnelComponentByName", nil},
            {3, "Expected bool", "UseBoundingBoxForShroud", nil},
        }
        for _, c in ipairs(cases) do
            expect_error(c[1], c[2], GameEntity[c[3]], hut, c[4], c[5])
        end
        eq(select("#", hut:Warning("a", 1, {})), 0, "Warning")
        eq(select("#", hut.Error()), 0, "Error on nothing")
        eq(select("#", hut:Message()), 0, "Message")
    )lua"));
    // The rows include ModifyHealth, SetHealth and SetMaxHealth with bad values, none of which may
    // have touched the health.
    EXPECT_EQ(fHealth, m_pHut->GetHealth());
    // The hut may have no scanner at all, hence the null test first. AddScan was given a valid
    // scan with a nil frequency, and must not have added it before checking the second argument.
    EXPECT_FALSE(m_pHut->GetScanner() && m_pHut->GetScanner()->ContainsScan(spScan));
}

TEST_F(GameEntityScriptTest, TypeGroupsWorldGuidScriptAndDefinition)
{
    // Set on the hut alone, so that IsWithinVisibleZone answers true for it and false for the
    // tree.
    m_pHut->SetWasVisibleInLastFrames(true);
    Estate* pEstate = EstateManager::sm_instance.CreateEstate();
    Global("estate", pEstate);
    // The id has a bit above the low 32 set. Lua must see 7, which is 0x100000007 without its
    // upper half.
    Nimbral::EntityManager::Instance().SetEntityGUID(m_pTree, 0x1'0000'0007ull);
    // Building&Nature asks for both groups and the hut is in one. The hut's script path differs
    // from the written file in case and slashes and must still be found, while the path that
    // climbs out of the folder must load nothing. An unknown definition name clears the tree's
    // definition, after which GetEntityType returns no value at all; select("#") is used because
    // eq with nil could not tell that from a returned nil. The tree then enters and leaves the
    // world without a definition.
    EXPECT_EQ("", Run(R"lua(
        eq(hut:GetEntityType(), "Hut", "type")
        eq(hut:IsOfEntityType("hUt"), true, "type without case")
        eq(hut:IsOfEntityType("Tree"), false, "another type")
        eq(hut:IsOfEntityType("Nothing"), false, "no such type")
        eq(hut:IsInGroup("Building"), true, "group")
        eq(hut:IsInGroup("Building&Nature"), false, "expression")
        eq(hut:IsInWorld(), true, "in world")
        eq(tree:IsInWorld(), false, "not in world")
        eq(hut:CanDelete(), true, "plain entities can be deleted")
        eq(hut:IsWithinVisibleZone(), true, "drawn")
        eq(tree:IsWithinVisibleZone(), false, "not drawn")
        eq(tree:GetGUID(), 7, "low 32 bits")
        eq(GameLib.GetEntityFromGUID(hut:GetGUID()), hut, "round trip")
        tree:SetScript("..\\..\\outside.lua")
        hut:SetScript("SCRIPTS\\Hut.LUA")
        tree:SetDefinition("nothing")
        eq(select("#", tree:GetEntityType()), 0, "no definition: no value")
        tree:AddToWorld(estate)
        tree:RemoveFromWorld()
    )lua"));
    EXPECT_EQ(nullptr, m_pTree->GetDefinition());
    EXPECT_EQ(nullptr, m_pTree->GetScriptInstance());
    EXPECT_NE(nullptr, m_pHut->GetScriptInstance());
    // Exactly one record: OnConstruct ran once for the hut, and the tree's refused path ran
    // nothing.
    EXPECT_EQ(std::vector<std::string>{"hut script"}, EntityTest::Recorded());
}

TEST_F(GameEntityScriptTest, DestroyDefersSelectedEntitiesLeaveTheSelectionAndTheProxyFailsAfter)
{
    // Selected natively before the script starts, so the first hut:Select() already has something
    // to clear.
    EntitySelectionManager::sm_instance.SelectEntity(m_pTree, true, false);
    // Select without an argument clears the selection first, and Select(false) adds to it. Destroy
    // only queues the hut, so its proxy still answers afterwards, yet the hut leaves the selection
    // at once.
    EXPECT_EQ("", Run(R"lua(
        hut:Select()
        eq(hut:IsSelected(), true, "selected")
        tree:Select(false)
        eq(tree:IsSelected(), true, "added to the selection")
        hut:Select()
        eq(tree:IsSelected(), false, "cleared first")
        eq(select("#", hut:Destroy()), 0, "nothing returned")
        eq(hut:GetHealth() ~= nil, true, "the proxy answers until the frame step")
        tree:Select(false)
        tree:DeSelect()
        eq(tree:IsSelected(), false, "deselected")
    )lua"));
    // Empty for two reasons: Destroy took out the hut, and DeSelect took out the tree.
    EXPECT_TRUE(EntitySelectionManager::sm_instance.GetSelection().empty());
    EXPECT_FALSE(m_pHut->IsSelected());
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(m_pHut));
    // Stands in for the end of the frame: the queued hut is freed here, and from now on its proxy
    // no longer leads to an entity.
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    // The functions can still be looked up through the dead proxy, but it now fails the check of
    // argument 1 as nil would. GetHealth and Destroy differ in the blank before the star.
    EXPECT_EQ("", Run(R"lua(
        expect_error(1, "Expected native object of type GameEntity *", hut.GetHealth, hut)
        expect_error(1, "Expected native object of type GameEntity*", hut.Destroy, hut)
    )lua"));
}

TEST_F(GameEntityScriptTest, DestroyOutsideATickWarnsAndRemoves)
{
    // Overrides the tick that the fixture's m_Tick member holds open.
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
    VisLogCapture log;
    EXPECT_EQ("", Run("tree:Destroy()"));
    EXPECT_TRUE(log.Contains("void __thiscall TorvaneBase::GameEntityManager::Remove(class "
                             "TorvaneBase::GameEntity *,bool,int,bool) : Not in a simulation tick!"));
    // The warning does not stop the removal; the tree is queued just as inside a tick.
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(m_pTree));
}

TEST_F(GameEntityScriptTest, NodesOnAPlainEntityAndTheWarningsOfAnActor)
{
    // The quarter turn makes local and world results differ. Node g1 at (20, 0, 0) turns to (0,
    // 20, 0), and with the hut at (100, 200, 0) it lands on (100, 220, 0).
    m_pHut->SetOrientation(VisVector_cl(90, 0, 0));
    // The expected axes are the columns of the matrix in NodeXml: (0, 1, 0), (-1, 0, 0) and (0, 0,
    // 1). The node's 90 degrees and the hut's 90 add up to 180, which may come out as -180, so the
    // test takes the absolute value. A missing node gives one nil even where three vectors are
    // normal, and a key that is neither number nor name gives no value.
    EXPECT_EQ("", Run(R"lua(
        local function near(v, x, y, z, label)
            if math.abs(v.x - x) > 0.01 or math.abs(v.y - y) > 0.01 or math.abs(v.z - z) > 0.01 then
                error(label .. ": " .. v.x .. " " .. v.y .. " " .. v.z, 2)
            end
        end
        eq(hut:HasNode("g1"), true, "in any group")
        eq(hut:HasNode("g1", "Gate"), true, "in its group")
        eq(hut:HasNode("g1", "Other"), false, "not in another group")
        eq(tree:HasNode("g1"), false, "no nodes")
        near(hut:GetNodeLocalPosition("g1"), 20, 0, 0, "local")
        -- World: through the entity's turn of 90 degrees.
        near(hut:GetNodeWorldPosition("g1"), 100, 220, 0, "world")
        near(hut:GetNodeLocalRotation("g0"), 90, 0, 0, "euler")
        near(hut:GetNodeLocalForwardVec("g0"), 0, 1, 0, "forward")
        local f, r, u = hut:GetNodeLocalDirectionVecs("g0")
        near(r, -1, 0, 0, "second axis") near(u, 0, 0, 1, "third axis")
        eq(select("#", hut:GetNodeWorldDirectionVecs("none")), 1, "a single nil")
        eq(hut:GetNumNodesInGroup("Gate"), 2, "count")
        near(hut:GetNodeInGroupLocalPosition("Gate", 1), 20, 0, 0, "by index")
        near(hut:GetNodeInGroupLocalPosition("Gate", "g0"), 10, 0, 0, "by name")
        local turned = hut:GetNodeInGroupWorldRotation("Gate", 0)
        near(Vector3(math.abs(turned.x), turned.y, turned.z), 180, 0, 0, "turned with the entity")
        eq(hut:GetNodeInGroupWorldPosition("Gate", -1), nil, "a negative index")
        eq(select("#", hut:GetNodeInGroupWorldPosition("Gate", true)), 0, "neither number nor name")
        eq(hut:GetNodeLocalPosition("none"), nil, "missing node")
    )lua"));

    Actor* pGuard =
        static_cast<Actor*>(GameEntityManager::sm_singleton.Create("Guard", VisVector_cl(), VisVector_cl()));
    ASSERT_NE(nullptr, pGuard);
    Global("guard", pGuard);
    // Opened only now, so the failed lookups of the script above are not captured.
    VisLogCapture log;
    // The hut's failed lookup comes first and must stay silent; a warning from it would show up as
    // an extra entry in the list below. The last call, with a boolean as key, must not warn
    // either.
    EXPECT_EQ("", Run(R"lua(
        hut:GetNodeWorldPosition("none")
        eq(guard:GetNodeWorldPosition("none"), nil, "missing")
        eq(guard:GetNodeInGroupLocalRotation("Gate", "gX"), nil, "missing by name")
        eq(guard:GetNodeInGroupWorldPosition("Gate", -1), nil, "missing by index")
        guard:GetNodeInGroupWorldPosition("Gate", false)
    )lua"));
    std::vector<std::string> warnings;
    // Each line starts with a function signature. The search goes to its closing bracket, then to
    // the next ": ", and skips those two characters, which leaves the bare message.
    for (const std::string& sLine : log.GetAllTexts())
        if (sLine.find("Unable to find node") != std::string::npos)
            warnings.push_back(sLine.substr(sLine.find(": ", sLine.find(")")) + 2));
    // Comparing whole lists fixes the number and order of the warnings as well as their text: one
    // for each of the guard's three failed lookups.
    EXPECT_EQ(
        (std::vector<std::string>{"Unable to find node 'none'", "Unable to find node 'gX' in group 'Gate'",
                                  "Unable to find node with id -1 in group 'Gate'"}),
        warnings);
}

TEST_F(GameEntityScriptTest, AnimationWithoutADriverAndFacing)
{
    // Without a driver GetAnimationSpeed returns nil but GetAnimationFrame returns nothing, so
    // they need different checks. SetFacing has to run before SetLocation, because the heading
    // depends on where the hut stands: from (100, 200) to (100, 300) the direction is at 90
    // degrees, and 90 more gives 180. Angles and the round trip are rounded to the nearest whole
    // number to absorb float error.
    EXPECT_EQ("", Run(R"lua(
        eq(hut:GetAnimationSpeed(), nil, "no driver: nil")
        eq(select("#", hut:GetAnimationFrame()), 0, "no driver: no value")
        hut:SetAnimationSpeed(2)
        eq(hut:GetAnimationTicks(), nil, "no ticks")
        eq(hut:GetModelID(), 0, "no model")
        hut:SetAnimationQueueLooping(true)
        hut:SetAnimationQueueRandom(true)
        hut:SetAngle(45)
        eq(hut:GetAngle(), 45, "yaw")
        hut:SetTargetAngle(30)
        eq(hut:GetTargetAngle(), 30, "target yaw")
        hut:SetFacing(Vector3(100, 300, 0))
        -- A heading is the direction's angle plus 90 degrees.
        eq(math.floor(hut:GetAngle() + 0.5), 180, "faces the point")
        local p = hut:TransformLocalPointToWorldSpace(Vector3(10, 0, 0))
        local back = hut:TransformWorldPointToLocalSpace(p)
        eq(math.floor(back.x + 0.5), 10, "round trip")
        hut:SetStatic(false)
        eq(hut:IsStatic(), false, "static flag")
        hut:SetLocation(Location(3, 4))
        eq(select("#", hut:SetLockstepPosition(Vector3(1, 2, 3))), 1, "one nil")
        hut:UseBoundingBoxForShroud(true)
        hut:SetMaxHealth(50)
        eq(hut:GetMaxHealth(), 50, "maximum")
        eq(hut:ModifyHealth(-50), true, "down to 0")
        eq(hut:GetLastFrameFaded(), 0, "never faded")
        eq(hut:GetLightCount(), 0, "no lights")
        eq(hut:GetLightByIndex(0), nil, "outside the list")
    )lua"));
    // Cell (3, 4) times 100 gives the cell's corner, not its centre, which would be (350, 450).
    EXPECT_EQ(300.0f, m_pHut->GetPosition().x);
    EXPECT_EQ(400.0f, m_pHut->GetPosition().y);
    EXPECT_TRUE(m_pHut->IsAnimationQueueLooping());
    EXPECT_TRUE(m_pHut->IsAnimationQueueRandom());
    EXPECT_FALSE(m_pHut->IsStatic());
    EXPECT_TRUE(m_pHut->UsesBoundingBoxForShroud());
    // SetMaxHealth must reach the health bar's maximum too.
    EXPECT_EQ(50.0f, m_pHut->GetHealthBarMax());
}

TEST_F(GameEntityScriptTest, OwnerAllianceAndEstate)
{
    Player* pPlayer = PlayerManager::sm_singleton.CreatePlayer("P", VColorRef());
    ASSERT_NE(nullptr, pPlayer);
    Estate* pEstate = EstateManager::sm_instance.CreateEstate();
    // Entities belong to a player through their estate, so this link is what lets GetPlayer find
    // an owner later.
    pPlayer->AddEstate(pEstate);
    Global("estate", pEstate);
    m_pTree->AddToWorld(nullptr);
    // The order carries the test. While neither entity has an estate, two missing owners must not
    // count as the same player. Then the hut and the tree get the same estate, and the same
    // question has to turn true.
    EXPECT_EQ("", Run(R"lua(
        eq(hut:GetPlayer(), nil, "no estate")
        eq(hut:IsOwnedBySamePlayer(tree), false, "nobody")
        eq(hut:IsAlly(tree), false, "no player")
        eq(select("#", hut:SetEstate(estate)), 1, "one nil")
        tree:SetEstate(estate)
        eq(hut:GetEstate(), estate, "estate")
        eq(hut:GetPlayer() ~= nil, true, "player")
        eq(hut:IsOwnedBySamePlayer(tree), true, "same")
    )lua"));
    EXPECT_EQ(pEstate, m_pHut->GetEstate());
}

TEST_F(GameEntityScriptTest, ScanEntriesActOnTheScanner)
{
    VSmartPtr<Scan> spFirst = new Scan("First");
    VSmartPtr<Scan> spSecond = new Scan("Second");
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    // The name is given in mixed case and looked up as "watch", so the search has to ignore case.
    spGroup->SetName("Watch");
    Global("first", spFirst);
    Global("second", spSecond);
    Global("group", spGroup);
    // The first scan is added with 20 and then changed to 10, so the native check can tell the new
    // frequency from the old one.
    EXPECT_EQ("", Run(R"lua(
        hut:AddScan(first, 20)
        hut:AddScan(second, 30)
        hut:AddScanGroup(group, 40)
        hut:SetScanFrequency(first, 10)
        eq(hut:ContainsScan(first), true, "contains")
        eq(hut:GetScan("FIRST"), first, "by name")
        eq(hut:GetScanGroup("watch"), group, "group by name")
        eq(hut:ContainsScanGroup(group), true, "contains group")
        hut:SetScansEnabled(true)
    )lua"));
    ScannerComponent* pScanner = m_pHut->GetScanner();
    ASSERT_NE(nullptr, pScanner);
    EXPECT_TRUE(pScanner->AreScansEnabled());
    // Two entries, not three: the group is not listed among the scans. They stand in the order
    // they were added, which the indices below rely on.
    ASSERT_EQ(2u, pScanner->GetScanEntries().size());
    EXPECT_EQ(10u, pScanner->GetScanEntries()[0]->m_iFrequency);
    EXPECT_EQ(30u, pScanner->GetScanEntries()[1]->m_iFrequency);
    // The second scan goes alone first, so RemoveAllScans still has a scan and a group to clear.
    // The joined check is false only if both are gone.
    EXPECT_EQ("", Run(R"lua(
        hut:RemoveScan(second)
        eq(hut:ContainsScan(second), false, "removed")
        hut:RemoveAllScans()
        eq(hut:ContainsScan(first) or hut:ContainsScanGroup(group), false, "all removed")
    )lua"));
}
} // namespace
