/*
 * Loads small XML definition files through the entity manager singleton and checks the resulting
 * definitions, their defaults and the warnings logged on the way. Most tests call Load, which
 * writes a numbered file, has the manager read it and looks the definition up by name; the test
 * then compares getters and captured log texts. The manager keeps its definitions between loads,
 * so names within a test must differ unless the test is about duplicates or empties the manager
 * first. The last test loads the sample game's own data in start-up order and creates buildings
 * and a unit from it.
 */
#include "EntityTestSupport.h"

#include "actors/Actor.h"
#include "assets/AnimationManager.h"
#include "assets/DefinitionFile.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "entities/VisionPoseDriver.h"

#include "entities/ActorDefinition.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GenericEntityDefinition.h"
#include "entities/WallDefinition.h"
#include "pathfinding/ConvexHull2D.h"
#include "scripting/LuaFuncs.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
class EntityDefinitionTest : public EntityTest::EntityFixture
{
protected:
    // Loads one file whose root has the type and holds the body, and returns the definition
    // of that name (null when none was registered).
    GameEntityDefinition* Load(const std::string& sBody, const char* szName = "Thing",
                               const char* szType = "GenericEntityDefinition")
    {
        // The counter gives each call a file of its own. It starts at 0, so a test's first Load
        // writes file0.xml, a name that the test for nameless elements expects in its warning.
        const std::string sFile = "definitions/file" + std::to_string(m_iFile++) + ".xml";
        Write(sFile, std::string("<definitions type=\"") + szType + "\">" + sBody + "</definitions>");
        GameEntityManager::sm_singleton.LoadDefinitions(sFile.c_str());
        // The lookup ignores case and returns whatever is registered under the name. After a
        // rejected duplicate that is the earlier definition, not the one just written.
        return GameEntityManager::sm_singleton.GetDefinition(szName);
    }

    int m_iFile = 0;
};

TEST_F(EntityDefinitionTest, ElementWithoutChildrenKeepsEveryDefault)
{
    VisLogCapture log;
    GameEntityDefinition* pDef = Load(R"(<thing name="Thing"/>)");
    ASSERT_NE(pDef, nullptr);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    EXPECT_EQ(pDef->GetEntityClassName(), "GameEntity");
    EXPECT_EQ(pDef->GetScriptPath(), "");
    EXPECT_EQ(pDef->GetModelID(), 0u);
    // For the hull -1 means none, because 0 is a real hull type ("box"). For the model id 0 means
    // none.
    EXPECT_EQ(pDef->GetHullType(), -1);
    EXPECT_EQ(pDef->GetPlacementType(), 0);
    EXPECT_TRUE(pDef->GetIntersection());
    EXPECT_TRUE(pDef->GetThink());
    EXPECT_TRUE(pDef->IsVisibleInGame());
    EXPECT_TRUE(pDef->IsVisibleInEditor());
    EXPECT_FALSE(pDef->IsSelectionBoxValid());
    // An unset box is inside out: its min holds the largest float and its max the negative of
    // that, so it cannot be mistaken for a real box at the origin.
    EXPECT_EQ(pDef->GetSelectionBoxMin().x, 3.4028235e38f);
    EXPECT_EQ(pDef->GetSelectionBoxMax().z, -3.4028235e38f);
    EXPECT_EQ(pDef->GetSelectionBoxMax().w, 1.0f);
    EXPECT_TRUE(pDef->GetNodeGroups().empty());
    EXPECT_EQ(pDef->GetOwner(), &GameEntityManager::sm_singleton);
    // A definition belongs to a group of its own name even when neither the file nor the element
    // lists groups.
    EXPECT_EQ(pDef->GetGroups(), std::set<std::string>{"Thing"});
}

TEST_F(EntityDefinitionTest, ClassAttributeMustNameAKnownType)
{
    // Both elements come from one file. The unknown class on B falls back to GameEntity and does
    // not cost B its definition.
    GameEntityDefinition* pKnown =
        Load(R"(<a name="A" class="EntityGroup"/><b name="B" class="NoSuchClass"/>)", "A");
    ASSERT_NE(pKnown, nullptr);
    EXPECT_EQ(pKnown->GetEntityClassName(), "EntityGroup");
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinition("B")->GetEntityClassName(), "GameEntity");
    // Without a class attribute the root's type decides the entity class: ActorDefinition gives
    // Actor, and WallDefinition below gives Wall.
    EXPECT_EQ(Load(R"(<a name="Unit"/>)", "Unit", "ActorDefinition")->GetEntityClassName(), "Actor");
    EXPECT_EQ(
        Load(R"(<a name="Wallpiece" wall_width="1"/>)", "Wallpiece", "WallDefinition")->GetEntityClassName(),
        "Wall");
}

TEST_F(EntityDefinitionTest, ModelNamesAreTrimmedAndUnknownOnesWarn)
{
    VisLogCapture log;
    // The name holds only spaces and a tab. Trimmed, it is empty, which counts as no model at all
    // and so raises no warning.
    GameEntityDefinition* pBlank = Load(R"(<a name="Blank"><model name="  	 "/></a>)", "Blank");
    EXPECT_EQ(pBlank->GetModelID(), 0u);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    // The warning quotes the name without the blanks around it, which shows that trimming comes
    // before the lookup.
    Load(R"(<a name="Missing"><model name="  castle.keep  "/></a>)", "Missing");
    EXPECT_TRUE(log.Contains("GameEntityDefinition::LoadFromXMLElement : Unable to find model definition "
                             "'castle.keep' reference by definition 'Missing'!"));
}

TEST_F(EntityDefinitionTest, AttributeSpellingRules)
{
    // Pairs the inner XML of one definition with a check on the result. The loop below supplies
    // the outer element and its name.
    struct Case
    {
        const char* m_szBody;
        std::function<bool(const GameEntityDefinition&)> m_fnCheck;
    };
    // Each attribute has its own spelling rule, so one parser for all of them would break cases
    // here. Hull names ignore case, and an unknown one gives -1. A placement type that is no
    // number gives 0. Intersection is true for "1" but false for "2". Visibility is switched off
    // by "false", with blanks trimmed, but not by "False". For thinkfunction "TRUE" counts as true
    // and "yes" as false.
    const std::vector<Case> cases = {
        {R"(<physics hull="box"/>)", [](auto& d) { return d.GetHullType() == 0; }},
        {R"(<physics hull="CONVEX"/>)", [](auto& d) { return d.GetHullType() == 2; }},
        {R"(<physics hull="Nothing" ragdoll="Nobody"/>)", [](auto& d)
         { return d.GetHullType() == -1 && d.GetHullPhysicsID() == 0 && d.GetRagdollPhysicsID() == 0; }},
        {R"(<placement type="abc" intersection="1"/>)",
         [](auto& d) { return d.GetPlacementType() == 0 && d.GetIntersection(); }},
        {R"(<placement type="4" intersection="2"/>)",
         [](auto& d) { return d.GetPlacementType() == 4 && !d.GetIntersection(); }},
        {R"(<visibility game="False" editor=" false "/>)",
         [](auto& d) { return d.IsVisibleInGame() && !d.IsVisibleInEditor(); }},
        {R"(<thinkfunction enabled="TRUE"/>)", [](auto& d) { return d.GetThink(); }},
        {R"(<thinkfunction enabled="yes"/>)", [](auto& d) { return !d.GetThink(); }},
        {R"(<wallsnap type="2" embed_offset="12.5" wallgap="3" connection_points="x"/>)",
         [](auto& d)
         {
             // Here "3" counts as true for wallgap, although "2" is false for intersection. A
             // connection_points value that is no number gives 0.
             return d.GetWallSnapType() == 2 && d.GetEmbedOffset() == 12.5f && d.GetWallGap() &&
                    d.GetConnectionPoints() == 0;
         }},
        {R"(<obstacle type="HollowCombined"><points><point x="0" y="0" z="0"/><point x="10" y="0" z="0"/></points></obstacle>)",
         [](auto& d) { return d.GetObstacles().size() == 1 && !d.GetObstacles()[0].m_bHollowCombined; }},
        {R"(<obstacle type="hollowcombined"><points><point x="0" y="0" z="0"/><point x="10" y="0" z="0"/><point x="10" y="10" z="0"/></points></obstacle>)",
         [](auto& d)
         {
             // The flag needs the lower-case spelling: "HollowCombined" in the case before leaves
             // it false, though its obstacle is kept. Three corners give three edges, so the hull
             // is closed. The case after this one shows that an empty point list adds no obstacle.
             return d.GetObstacles().size() == 1 && d.GetObstacles()[0].m_bHollowCombined &&
                    d.GetObstacles()[0].m_pHull->GetNumPoints() == 3 &&
                    d.GetObstacles()[0].m_pHull->GetEdgeCount() == 3;
         }},
        {R"(<obstacle><points/></obstacle>)", [](auto& d) { return d.GetObstacles().empty(); }},
        {R"(<decorationpoint><decoration_style name="a" entity="Tree"/><decoration_style name="a" entity="Bush"/></decorationpoint>)",
         [](auto& d) {
             // When two styles share a name the later one replaces the earlier, so "a" ends up as
             // Bush.
             return d.GetDecorationPoints().size() == 1 &&
                    d.GetDecorationPoints()[0].m_Styles.at("a") == "Bush";
         }},
        {R"(<selectionboundingbox><min x="-1"/><max x="2" y="3" z="4"/></selectionboundingbox>)",
         [](auto& d) {
             // The min element gives only x, and its missing y reads as 0 instead of making the
             // box invalid. The next case puts a complete box inside a group, where it has no
             // effect on the definition's own box.
             return d.IsSelectionBoxValid() && d.GetSelectionBoxMin().y == 0.0f &&
                    d.GetSelectionBoxMax().z == 4.0f;
         }},
        {R"(<group name="g"><selectionboundingbox><min x="0" y="0" z="0"/><max x="1" y="1" z="1"/></selectionboundingbox></group>)",
         [](auto& d) { return !d.IsSelectionBoxValid(); }},
        {R"(<terraindetail><textures diffuse="d.dds" normals="n.dds"/><bounding_box><position x="1" y="2" z="3"/><extents x="4" y="5" z="6"/></bounding_box></terraindetail>)",
         [](auto& d)
         {
             // No alpha mask is given, so the built-in path is filled in. Missing normals, by
             // contrast, would drop the whole record.
             const auto& t = d.GetTerrainDetails();
             return t.size() == 1 && t[0].m_sAlphaMask == "textures/buildings/generic/fadeoutsquare.dds" &&
                    t[0].m_Box.GetCenter() == VisVector_cl(1, 2, 3) &&
                    t[0].m_Box.GetExtents() == VisVector_cl(4, 5, 6);
         }},
        {R"(<wallconnectionpoint><position x="1" y="2" z="3"/><script_userdata value="gate"/></wallconnectionpoint>)",
         [](auto& d)
         {
             // The embedded position is optional and stays at the origin when it is absent.
             const auto& w = d.GetWallConnectionPoints();
             return w.size() == 1 && w[0].m_vPosition.z == 3.0f && w[0].m_vEmbeddedPosition.x == 0.0f &&
                    w[0].m_sScriptUserData == "gate";
         }},
        {R"(<footprint><min x="-5" y="-5" z="0"/><max x="5" y="5" z="1"/></footprint><collisionplane/>)",
         [](auto& d)
         {
             // An empty collisionplane element is still recorded, with an identity rotation: m[4]
             // is the middle of the 3x3 matrix and therefore 1.
             return d.GetFootprints().size() == 1 && d.GetFootprints()[0].m_vMin.x == -5.0f &&
                    d.GetCollisionPlanes().size() == 1 && d.GetCollisionPlanes()[0].m_Rotation.m[4] == 1.0f;
         }},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // Every case shares one manager, so each needs a name of its own; a repeated name would be
        // rejected and the check would run against an earlier definition.
        const std::string sName = "Case" + std::to_string(i++);
        GameEntityDefinition* pDef = Load("<a name=\"" + sName + "\">" + c.m_szBody + "</a>", sName.c_str());
        ASSERT_NE(pDef, nullptr) << c.m_szBody;
        EXPECT_TRUE(c.m_fnCheck(*pDef)) << c.m_szBody;
    }
}

// The two %s places take the projection angle and the corona mode, in that order, matching the
// arguments in Light. The red value of 300 is too large for a byte on purpose.
const char* const LIGHT_TAIL = R"(<position x="0" y="0" z="100"/>
    <rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/>
    <color a="255" r="300" g="10" b="20"/><projection angle="%s" texture="p.dds"/>
    <corona enabled="TRUE" texture="c.dds" scale="2" mode="%s"/><shadows world="true" object="no"/>
    <attenuation radius="500" intensity="1.5" intensity_multiplier="2" texture="a.dds"/>)";

std::string Light(const char* szType, const char* szAngle, const char* szMode, const char* szHead = "")
{
    // snprintf cuts off what does not fit, so a tail grown beyond 1023 characters would lose its
    // end and leave broken XML.
    char tail[1024];
    std::snprintf(tail, sizeof(tail), LIGHT_TAIL, szAngle, szMode);
    return std::string("<light name=\"l\" type=\"") + szType + "\" lens_flare=\"True\"" + szHead + ">" +
           tail + "</light>";
}

TEST_F(EntityDefinitionTest, LightsReadTheirCodesAndLimits)
{
    // Type names are compared with case: "Spot" gives 5 and "Directional" 3, while "spot" comes
    // out as 1. The lights keep the order of the file, which the indices below rely on.
    GameEntityDefinition* pDef =
        Load("<a name=\"Lamp\">" + Light("spot", "200", "Fade Out") + Light("Spot", "179", "Rotating") +
                 Light("Directional", "-5", "distance") + "</a>",
             "Lamp");
    ASSERT_EQ(pDef->GetLights().size(), 3u);
    const auto& lights = pDef->GetLights();
    EXPECT_EQ(lights[0].m_iType, 1);
    // An angle of 200 is capped at 179, and 179 itself passes unchanged. The directional light's
    // -5 further down is kept as it is.
    EXPECT_EQ(lights[0].m_fProjectionAngle, 179.0f);
    EXPECT_EQ(lights[0].m_iCoronaMode, 64);
    EXPECT_TRUE(lights[0].m_bLensFlare);
    EXPECT_TRUE(lights[0].m_bCoronaEnabled);
    EXPECT_TRUE(lights[0].m_bWorldShadows);
    EXPECT_FALSE(lights[0].m_bObjectShadows);
    // Colours keep their low byte and are not clamped: 300 & 0xFF is 44, not 255.
    EXPECT_EQ(lights[0].m_iRed, 300 & 0xFF);
    EXPECT_EQ(lights[0].m_fIntensityMultiplier, 2.0f);
    EXPECT_EQ(lights[1].m_iType, 5);
    EXPECT_EQ(lights[1].m_fProjectionAngle, 179.0f);
    EXPECT_EQ(lights[1].m_iCoronaMode, 128);
    EXPECT_EQ(lights[2].m_iType, 3);
    EXPECT_EQ(lights[2].m_fProjectionAngle, -5.0f);
    EXPECT_EQ(lights[2].m_iCoronaMode, 0);
}

TEST_F(EntityDefinitionTest, MissingOrMalformedRequiredPiecesSkipTheirRecordWithAWarning)
{
    struct Case
    {
        std::string m_sBody;
        std::string m_sWarning;
    };
    // Each body breaks a required piece of one record. The warning names the first piece found
    // wrong: the first light also lacks its position and much else, yet only 'lens_flare' is
    // reported. Text that is no number, such as "abc" or "oops", counts as invalid just like a
    // missing attribute. The portal fails because it has only three points.
    const std::vector<Case> cases = {
        {R"(<light name="l" type="Spot"/>)",
         "'light' of definition 'Bad' has no valid 'lens_flare'; skipped."},
        {Light("Spot", "abc", "Distance"), "'light' of definition 'Bad' has no valid 'angle'; skipped."},
        {R"(<node><position x="1" y="1" z="1"/></node>)",
         "'node' of definition 'Bad' has no valid 'name'; skipped."},
        {R"(<node name="n"><position x="1" y="oops" z="1"/></node>)",
         "'node' of definition 'Bad' has no valid 'y'; skipped."},
        {R"(<attachment name="flag"><position x="0" y="0" z="0"/></attachment>)",
         "'attachment' of definition 'Bad' has no valid 'type'; skipped."},
        {R"(<particle name="smoke" path="p.xml"><position x="0" y="0" z="0"/></particle>)",
         "'particle' of definition 'Bad' has no valid 'scale'; skipped."},
        {R"(<volumetriccone><position x="0" y="0" z="0"/></volumetriccone>)",
         "'volumetriccone' of definition 'Bad' has no valid 'rotation'; skipped."},
        {R"(<terraindetail><textures diffuse="d.dds"/></terraindetail>)",
         "'terraindetail' of definition 'Bad' has no valid 'normals'; skipped."},
        {R"(<portal><points><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/><point x="1" y="1" z="0"/></points></portal>)",
         "'portal' of definition 'Bad' has no valid 'points'; skipped."},
        {R"(<scripting/>)", "'scripting' of definition 'Bad' has no valid 'path'; skipped."},
        {R"(<tunnel><point1 x="0" y="0" z="0"/></tunnel>)",
         "'tunnel' of definition 'Bad' has no valid 'point2'; skipped."},
        {R"(<wallconnectionpoint><script_userdata/></wallconnectionpoint>)",
         "'wallconnectionpoint' of definition 'Bad' has no valid 'value'; skipped."},
    };
    for (const Case& c : cases)
    {
        // Every case uses the name 'Bad', so the manager is emptied first. Otherwise the second
        // case would be refused as a duplicate and Load would return the definition of the first.
        GameEntityManager::sm_singleton.DeInit();
        VisLogCapture log;
        GameEntityDefinition* pDef = Load("<a name=\"Bad\">" + c.m_sBody + "</a>", "Bad");
        // A bad record costs only itself; the definition around it is still registered.
        ASSERT_NE(pDef, nullptr) << c.m_sBody;
        EXPECT_TRUE(log.Contains("GameEntityDefinition::LoadFromXMLElement : " + c.m_sWarning))
            << c.m_sBody << "\n"
            << (log.GetAllTexts().empty() ? "" : log.GetAllTexts()[0]);
        // No list may hold a half-read entry: a record whose later piece is invalid has to be
        // dropped together with the pieces already read.
        EXPECT_TRUE(pDef->GetLights().empty() && pDef->GetNodeGroups().empty() &&
                    pDef->GetAttachments().empty() && pDef->GetParticles().empty() &&
                    pDef->GetVolumetricCones().empty() && pDef->GetTerrainDetails().empty() &&
                    pDef->GetPortals().empty() && pDef->GetTunnels().empty() &&
                    pDef->GetWallConnectionPoints().empty() && pDef->GetScriptPath().empty())
            << c.m_sBody;
    }
}

TEST_F(EntityDefinitionTest, ElementWithoutNameIsSkippedAndOthersStillLoad)
{
    VisLogCapture log;
    Load(R"(<a class="GameEntity"/><b name="Fine"/>)", "Fine");
    // The warning gives the full path under the test's data directory, not the relative name
    // passed to LoadDefinitions. With no definition name to quote, it uses the element's tag.
    EXPECT_TRUE(log.Contains("GameEntityManager::LoadDefinitions : Element 'a' in '" +
                             (m_Dir.Path() / "definitions/file0.xml").string() + "' has no name; skipped."));
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinitions().size(), 1u);
}

TEST_F(EntityDefinitionTest, TunnelsPortalsAndNodeGroups)
{
    GameEntityDefinition* pDef = Load(R"(<a name="Gate">
      <tunnel name="t" penalty="5" enabled="false" restricted_to_player="yes">
        <point1 x="0" y="0" z="0"/><point2 x="100" y="0" z="0"/>
        <pathnodes>
          <pathnode in="3" out="1"><position x="1" y="2" z="3"/>
            <transition type="1" dimension="4" ignore_rotation="TRUE"/></pathnode>
          <pathnode><position x="4" y="5" z="6"/></pathnode>
        </pathnodes>
      </tunnel>
      <tunnel restricted_to_player="FALSE"/>
      <portal><target x="9" y="9" z="9"/><points>
        <point x="1" y="0" z="0"/><point x="2" y="0" z="0"/><point x="3" y="0" z="0"/>
        <point x="4" y="0" z="0"/><point x="5" y="0" z="0"/><point x="6" y="0" z="0"/></points></portal>
      <node name="door"><position x="1" y="2" z="3"/>
        <rotation m11="0" m12="-1" m13="0" m21="1" m22="0" m23="0" m31="0" m32="0" m33="1"/></node>
      <group name=""><node name="a"><position x="0" y="0" z="0"/>
        <rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/></node></group>
      <group name="Default"><node name="b"><position x="0" y="0" z="0"/>
        <rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/></node></group>
    </a>)",
                                      "Gate");
    ASSERT_EQ(pDef->GetTunnels().size(), 2u);
    const auto& t = pDef->GetTunnels()[0];
    EXPECT_EQ(t.m_sName, "t");
    EXPECT_EQ(t.m_iPenalty, 5);
    EXPECT_FALSE(t.m_bEnabled);
    EXPECT_TRUE(t.m_bRestrictedToPlayer);
    // The two end points come first, as nodes 0 and 1, followed by the pathnode elements in file
    // order: 2 + 2 = 4.
    ASSERT_EQ(t.m_PathNodes.size(), 4u);
    EXPECT_EQ(t.m_PathNodes[1].m_vPosition.x, 100.0f);
    // The first node sits at x = 0 and the tunnel runs towards x = 100, so -8 places this control
    // vertex outside the tunnel, behind its first point.
    EXPECT_EQ(t.m_PathNodes[0].m_vControlVertexIn.x, -8.0f);
    // The in and out codes share one number: in="3" and out="1" give 3 + 1 * 16 = 19. The second
    // pathnode has neither attribute and gets 0.
    EXPECT_EQ(t.m_PathNodes[2].m_iType, 19);
    EXPECT_EQ(t.m_PathNodes[3].m_iType, 0);
    // One byte packs the three transition attributes: 37 is 32 + 4 + 1. Only the first pathnode
    // has a transition, hence a single entry for two pathnodes.
    EXPECT_EQ(t.m_Transitions, std::vector<uint8_t>{37});
    // The second tunnel has no name, points or enabled attribute and is still accepted, enabled by
    // default. For restricted_to_player "yes" counts as true, unlike the enabled attribute of
    // thinkfunction.
    EXPECT_TRUE(pDef->GetTunnels()[1].m_bEnabled);
    EXPECT_FALSE(pDef->GetTunnels()[1].m_bRestrictedToPlayer);

    ASSERT_EQ(pDef->GetPortals().size(), 1u);
    // Six points are given and the corners are filled from the front, so corner 3 is the fourth
    // point. Fewer than four would make the portal invalid.
    EXPECT_EQ(pDef->GetPortals()[0].m_vCorners[3].x, 4.0f);
    EXPECT_EQ(pDef->GetPortals()[0].m_vTarget.y, 9.0f);

    // The element's own nodes come first: they are read before its groups.
    ASSERT_EQ(pDef->GetNodeGroups().size(), 3u);
    // Nodes placed directly in the element go into a group called "default". A group element with
    // an empty name gets that same name but stays separate, so two groups may share one. A written
    // name keeps its capitals.
    EXPECT_EQ(pDef->GetNodeGroups()[0]->GetName(), "default");
    EXPECT_EQ(pDef->GetNodeGroups()[1]->GetName(), "default");
    EXPECT_EQ(pDef->GetNodeGroups()[2]->GetName(), "Default");
    Node* pDoor = pDef->FindNode("default", "door");
    ASSERT_NE(pDoor, nullptr);
    // The rotation is stored row by row, so index 1 is m12, which is -1 here.
    EXPECT_EQ(pDoor->GetRotation()[1], -1.0f);
    // An empty group name searches across the groups, which is how "b" is found in the third one.
    EXPECT_EQ(pDef->FindNode("", "b"), pDef->GetNodeGroups()[2]->GetNode(0));
    // Group names count with case, and a named search looks into the first group of that name
    // only: "a" stands in the second "default".
    EXPECT_EQ(pDef->FindNodeGroup("Default"), pDef->GetNodeGroups()[2]);
    EXPECT_EQ(pDef->FindNodeGroup("DEFAULT"), nullptr);
    EXPECT_EQ(pDef->FindNode("Default", "door"), nullptr);
    EXPECT_EQ(pDef->FindNode("default", "a"), nullptr);
    EXPECT_EQ(pDef->FindNode("", "a"), pDef->GetNodeGroups()[1]->GetNode(0));
    // An index outside 0..count-1 warns, naming the group, and gives none.
    const NodeGroup& group = *pDef->GetNodeGroups()[2];
    VisLogCapture log;
    EXPECT_NE(group.GetNode(0), nullptr);
    EXPECT_EQ(group.GetNode(1), nullptr);
    EXPECT_EQ(group.GetNode(-1), nullptr);
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
              (std::vector<std::string>{
                  "NodeGroup::Get : Index '1' out of bounds of node group 'Default'; Aborting.",
                  "NodeGroup::Get : Index '-1' out of bounds of node group 'Default'; Aborting."}));
}

TEST_F(EntityDefinitionTest, GroupsOverrideEarlyKindsButNotLateOnes)
{
    // Reading order decides who wins. The element's placement is read before its groups, so the
    // group's intersection="0" applies, while type 3 survives because the group does not mention
    // it. The element's visibility is read after the groups and so overrides theirs.
    GameEntityDefinition* pDef = Load(R"(<a name="Layered">
      <placement type="3"/><visibility game="true"/>
      <group name="upgrade"><placement intersection="0"/><visibility game="false"/>
        <thinkfunction enabled="false"/></group>
    </a>)",
                                      "Layered");
    EXPECT_EQ(pDef->GetPlacementType(), 3); // absent type keeps the earlier value
    EXPECT_FALSE(pDef->GetIntersection());
    EXPECT_FALSE(pDef->GetThink());
    EXPECT_TRUE(pDef->IsVisibleInGame()); // the element's own visibility is read last
}

TEST_F(EntityDefinitionTest, DuplicateNamesWarnWithTheLowerCaseNameAndLookupsIgnoreCase)
{
    Load(R"(<a name="Keep"><placement type="1"/></a>)", "Keep");
    VisLogCapture log;
    // The names differ only in case, which makes them duplicates because the manager compares them
    // in lower case. Load then finds the first definition, so the check for placement type 1 below
    // proves that the second replaced nothing.
    Load(R"(<a name="KEEP"><placement type="2"/></a>)", "Keep");
    EXPECT_TRUE(log.Contains("GameEntityManager::AddDefinition : 'keep' already exists; aborting."));
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinitions().size(), 1u);
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinition("KEEP"),
              GameEntityManager::sm_singleton.GetDefinition("kEeP"));
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinition("keep")->GetPlacementType(), 1);
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinition("nothing"), nullptr);
}

TEST_F(EntityDefinitionTest, FileAndElementGroupsJoinTheDefinitionsGroupSet)
{
    Write("definitions/g.xml",
          R"(<definitions type="GenericEntityDefinition" groups="Building,  Storage ,Wood">
      <a name="Shed" groups="Small, Building"/></definitions>)");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/g.xml");
    GameEntityDefinition* pDef = GameEntityManager::sm_singleton.GetDefinition("shed");
    ASSERT_NE(pDef, nullptr);
    // The lists are split at commas, and blanks are removed in front of a name but not behind it,
    // so "  Storage " becomes "Storage ". The set merges the file's groups, the element's groups
    // and the definition's own name; Building is listed twice and appears once.
    EXPECT_EQ(pDef->GetGroups(), (std::set<std::string>{"Building", "Storage ", "Wood", "Small", "Shed"}));
}

TEST_F(EntityDefinitionTest, MalformedFilesAreReportedAndLoadNothing)
{
    struct Case
    {
        const char* m_szContent;
        const char* m_szWarning;
        const char* m_szListed; // the line and cause on the host's list of definition-file errors
    };
    // The first two files are not well-formed XML. The others parse but have an unusable root: a
    // comment stands before it, the type is missing, or the type names no definition class.
    // EntityGroup belongs to the last kind, as it is an entity class and not a definition class.
    // Leading line breaks in some contents check that the reported line number follows the text.
    const std::vector<Case> cases = {
        {"<definitions type=\"GenericEntityDefinition\"><a name=\"X\"/>", "Unable to open file",
         " line 1: the file is not well-formed XML"},
        {"<definitions type=\"GenericEntityDefinition\">\n<a name=\"X\"></b></definitions>",
         "Unable to open file",
         " line 2: an end tag that does not close the element open there (XMLElement name=a)"},
        {"\n<!-- comment --><definitions type=\"GenericEntityDefinition\"><a name=\"X\"/></definitions>",
         "has no root element; Aborting Load", " line 2: the file does not begin with its root element"},
        {"<definitions><a name=\"X\"/></definitions>", "names no definition class (''); Aborting Load",
         " line 1: the root element's \"type\" names no definition class ('')"},
        {"<definitions type=\"EntityGroup\"><a name=\"X\"/></definitions>",
         "names no definition class ('EntityGroup'); Aborting Load",
         " line 1: the root element's \"type\" names no definition class ('EntityGroup')"},
        {"\n\n<definitions type=\"Nope\"><a name=\"X\"/></definitions>",
         "names no definition class ('Nope'); Aborting Load",
         " line 3: the root element's \"type\" names no definition class ('Nope')"},
    };
    const std::string sBad = "'" + (m_Dir.Path() / "definitions/bad.xml").string() + "'";
    for (const Case& c : cases)
    {
        // The same file is overwritten in each round. Nothing may be registered from any of them,
        // so the manager needs no reset between rounds.
        Write("definitions/bad.xml", c.m_szContent);
        // The error list lives outside the manager and keeps its entries across loads. Without
        // clearing it, the comparison with exactly one entry would fail from the second round on.
        DefinitionFile::ClearRequiredFileErrors();
        VisLogCapture log;
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/bad.xml");
        ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u) << c.m_szContent;
        EXPECT_NE(log.GetTexts(VLogLevel_e::Warning)[0].find(c.m_szWarning), std::string::npos)
            << log.GetTexts(VLogLevel_e::Warning)[0];
        EXPECT_TRUE(GameEntityManager::sm_singleton.GetDefinitions().empty());
        EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(), std::vector<std::string>{sBad + c.m_szListed});
    }
    DefinitionFile::ClearRequiredFileErrors();
    VisLogCapture log;
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/none.xml");
    EXPECT_TRUE(log.Contains("GameEntityManager::LoadDefinitions : Unable to open file '" +
                             (m_Dir.Path() / "definitions/none.xml").string() + "'; Aborting Load"));
    // A missing file has no line to point to, so its entry goes straight from the path to the
    // cause.
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(),
              std::vector<std::string>{"'" + (m_Dir.Path() / "definitions/none.xml").string() +
                                       "': the file does not exist"});
    // A file that loads lists nothing.
    DefinitionFile::ClearRequiredFileErrors();
    Write("definitions/good.xml", "<definitions type=\"GenericEntityDefinition\"><a name=\"X\"/></definitions>");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/good.xml");
    EXPECT_NE(GameEntityManager::sm_singleton.GetDefinition("X"), nullptr);
    EXPECT_TRUE(DefinitionFile::GetRequiredFileErrors().empty());
}

TEST_F(EntityDefinitionTest, ScriptRegistrationRunsOnRegisterWithTheDefinitionsTable)
{
    // OnRegister writes into Peasant.Chores without creating it, so the definition's tables must
    // exist before the script's function is called.
    Write("scripts/unit.lua", R"(
function OnRegister()
  if Peasant ~= nil and Peasant.Chores ~= nil then Record("tables") end
  Peasant.Chores.Gather = 1
end)");
    VisLogCapture log;
    // The cast relies on the root's type: a file of type ActorDefinition creates ActorDefinition
    // objects. A priority of "abc" is no number, so the default of 100 stays, and without a
    // warning.
    auto* pDef = static_cast<ActorDefinition*>(
        Load(R"(<a name="Peasant"><scripting path="scripts/unit.lua"/><job priority="abc"/></a>)", "Peasant",
             "ActorDefinition"));
    ASSERT_NE(pDef, nullptr);
    EXPECT_EQ(EntityTest::Recorded(), std::vector<std::string>{"tables"});
    EXPECT_EQ(pDef->GetJobPriority(), 100);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);

    auto* pSecond = static_cast<ActorDefinition*>(
        Load(R"(<a name="Archer"><job priority="7"/></a>)", "Archer", "ActorDefinition"));
    EXPECT_EQ(pSecond->GetJobPriority(), 7);

    Load(R"(<a name="Ghost"><scripting path="scripts/missing.lua"/></a>)", "Ghost");
    // This warning quotes the script path as the XML gives it, not resolved against the data
    // directory.
    EXPECT_TRUE(
        log.Contains("GameEntityDefinition::LoadFromXMLElement : Failed to load script 'scripts/missing.lua' "
                     "for entity 'Ghost'."));
}

TEST_F(EntityDefinitionTest, EmptyNamedActorGetsNoTables)
{
    // Built directly instead of through Load, so the name is empty. Registration must then create
    // neither a Chores global nor one under the empty name.
    ActorDefinition definition;
    definition.RegisterScriptTable();
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    // Each lua_getglobal pushes one value, and the lua_pop after the check removes it again. The
    // master state is shared, so leaving values behind would unbalance its stack.
    lua_getglobal(L, "Chores");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_getglobal(L, "");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(EntityDefinitionTest, WallDefinitionsReadTheirOwnData)
{
    VisLogCapture log;
    auto* pWall = static_cast<WallDefinition*>(Load(R"(<w name="Stone" wall_width="180" walkable="2">
        <attachment_group type="1"/>
        <attachment_group type="2">
          <attachment_model name="models/crenel.model" spacing="50" offset_x="0" offset_y="10" offset_z="600"/>
          <attachment_model name="models/bad.model" spacing="50"/>
        </attachment_group>
        <end_entity name="StoneTower"/><curve_entity name="StoneCorner"/><proxy_entity name="StoneProxy"/>
        <construction_model name="scaffold"/><mousetip_badge name="wall"/>
      </w>)",
                                                    "Stone", "WallDefinition"));
    ASSERT_NE(pWall, nullptr);
    // The height is missing from the XML and reads as 0 without costing the wall its definition.
    EXPECT_EQ(pWall->GetWallHeight(), 0.0f);
    EXPECT_EQ(pWall->GetWallWidth(), 180.0f);
    // Only the "1" given to Rampart below makes a wall walkable; "2" does not count as true.
    EXPECT_FALSE(pWall->IsWalkable());
    ASSERT_EQ(pWall->GetAttachmentGroups().size(), 2u);
    // A group without models is kept, so the groups keep the positions they have in the file.
    EXPECT_TRUE(pWall->GetAttachmentGroups()[0].m_Models.empty());
    // The second model lacks its offsets and is dropped alone, while its group and the valid model
    // beside it remain.
    ASSERT_EQ(pWall->GetAttachmentGroups()[1].m_Models.size(), 1u);
    const auto& model = pWall->GetAttachmentGroups()[1].m_Models[0];
    EXPECT_EQ(model.m_vOffset.z, 600.0f);
    EXPECT_EQ(model.m_iPlacement, 2);
    EXPECT_TRUE(model.m_bEnabled);
    // Loading the definition leaves the mesh empty. It stores only the path, already resolved
    // against the data directory.
    EXPECT_EQ(model.m_spMesh, nullptr);
    EXPECT_EQ(model.m_sPath, (m_Dir.Path() / "models/crenel.model").string());
    EXPECT_EQ(pWall->GetEndEntity(), "StoneTower");
    EXPECT_EQ(pWall->GetCurveEntity(), "StoneCorner");
    EXPECT_EQ(pWall->GetProxyEntity(), "StoneProxy");
    EXPECT_EQ(pWall->GetMouseTipBadge(), "wall");
    // The unknown construction model warns and leaves the id at 0, while the other elements of the
    // wall are still read.
    EXPECT_EQ(pWall->GetConstructionModelID(), 0u);
    EXPECT_TRUE(log.Contains("WallDefinition::LoadFromXMLElement : Unable to find model 'scaffold'!"));
    EXPECT_TRUE(
        log.Contains("WallDefinition::LoadFromXMLElement : 'attachment_model' of definition 'Stone' has no "
                     "valid 'offset_x'; skipped."));

    auto* pWalk = static_cast<WallDefinition*>(
        Load(R"(<w name="Rampart" wall_height="700" wall_width="200" walkable="1"/>)", "Rampart",
             "WallDefinition"));
    EXPECT_EQ(pWalk->GetWallHeight(), 700.0f);
    EXPECT_TRUE(pWalk->IsWalkable());
}
} // namespace

namespace
{
TEST_F(EntityDefinitionTest, SampleGameDefinitionsLoadWithoutWarnings)
{
    // Replaces the fixture's temporary directory with the sample game's data, so the relative
    // paths below now refer to the real files.
    Nimbral::FileManager::Instance().SetDataDirectory(TestSupport::SourceDir() + "/game");
    VisLogCapture log;
    // Models, animations and physics objects come first, as at start-up.
    PoseManager::Instance().Init();
    // Entity definitions look up models and physics objects by name while they load. If these
    // managers were still empty, the names would not be found and the check for zero warnings
    // would fail.
    ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
    ASSERT_TRUE(AnimationManager::sm_singleton.LoadDefinitions());
    ASSERT_TRUE(PhysicsManager::sm_instance.LoadDefinitions());
    EXPECT_EQ(ModelManager::Instance().GetDefinitionCount(), 18u);
    EXPECT_EQ(AnimationManager::sm_singleton.GetDefinitionCount(), 10u);
    EXPECT_NE(PhysicsManager::sm_instance.GetDefinition(1)->m_spPhysicsObject, nullptr);
    // The class tables come with the script system, as at start-up: the units' scripts call their
    // own entity's methods as they are made.
    VScriptResourceManager::Instance().Reset();
    ASSERT_TRUE(LuaFuncs::Init());
    for (const char* szFile : {"definitions/generic.xml", "definitions/actors.xml",
                               "definitions/buildings.xml", "definitions/walls.xml"})
        GameEntityManager::sm_singleton.LoadDefinitions(szFile);
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u) << (log.GetAllTexts().empty() ? "" : log.GetAllTexts()[0]);
    // The markers' objective banner, the raised banners, the birds and the wall's Stairs.
    EXPECT_EQ(GameEntityManager::sm_singleton.GetDefinitions().size(), 22u);
    // A dynamic_cast also checks the type: it gives null if the file had produced another kind of
    // definition, and the assert reports that. The lower-case name works because lookups ignore
    // case.
    auto* pWall =
        dynamic_cast<WallDefinition*>(GameEntityManager::sm_singleton.GetDefinition("stonewallstraight"));
    ASSERT_NE(pWall, nullptr);
    EXPECT_TRUE(pWall->IsWalkable());
    EXPECT_EQ(pWall->GetCurveEntity(), "StoneWallCurved");
    auto* pPeasant = dynamic_cast<ActorDefinition*>(GameEntityManager::sm_singleton.GetDefinition("Peasant"));
    ASSERT_NE(pPeasant, nullptr);
    EXPECT_TRUE(pPeasant->GetGroups().count("Worker"));

    // Every building stands up from its definition.
    Nimbral::ScopedSimulationTick tick;
    for (const char* szName :
         {"Keep", "Stockpile", "WoodcuttersHut", "Quarry", "Farm", "Barracks", "Gatehouse"})
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szName, VisVector_cl(1000, 1000, 0), VisVector_cl());
        ASSERT_NE(pEntity, nullptr) << szName;
        EXPECT_NE(pEntity->GetMesh(), nullptr) << szName;
        EXPECT_EQ(pEntity->GetLODComponent()->GetLevelCount(), 2) << szName;
        // The building is added to the world before it is asked whether it can be attacked, while
        // the mesh and the level count are checked straight after Create.
        pEntity->AddToWorld(nullptr);
        EXPECT_TRUE(pEntity->IsAttackable()) << szName;
        EXPECT_TRUE(pEntity->IsInGroup("Building&GameEntity")) << szName;
    }
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    // Units stand up as actors.
    GameEntity* pUnit = GameEntityManager::sm_singleton.Create("Peasant", VisVector_cl(), VisVector_cl());
    ASSERT_NE(pUnit, nullptr);
    EXPECT_TRUE(pUnit->IsOfType(Actor::GetClassTypeId()));
    // Units idle from their definition, and a fallen one becomes a ragdoll.
    ASSERT_NE(pUnit->GetAnimationDriver(), nullptr);
    // Compares ids and not names, so the animation has to be both known to the manager and the one
    // the driver is playing.
    EXPECT_EQ(pUnit->GetAnimationDriver()->GetAnimationID(),
              AnimationManager::sm_singleton.GetDefinitionID("Units.Peasant.Idle"));
    // The ragdoll is found through the id stored in the unit's definition. An unknown ragdoll name
    // would have left that id at 0.
    EXPECT_NE(PhysicsManager::sm_instance.ApplyPhysicsDefinition(
                  pUnit,
                  PhysicsManager::sm_instance.GetDefinition(pUnit->GetDefinition()->GetRagdollPhysicsID()),
                  false),
              nullptr);
    // The only warning: the pool's first slots, made for the first idling unit.
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
              std::vector<std::string>{"Shared animation pool resized to 5"});
    // These managers are singletons and outlive the test, so what was loaded here is released
    // before another test can find it.
    PoseManager::Instance().DeInit();
    PhysicsManager::sm_instance.DestroyDefinitions();
    AnimationManager::sm_singleton.DeInit();
    ModelManager::Instance().DeInit();
    VScriptResourceManager::Instance().Reset();
}
} // namespace
