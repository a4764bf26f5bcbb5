/*
 * Checks one scripted hut's health rules, health bar, facing, node lookups, fading and debug text.
 * Each test gets a new hut, built from a definition and a script that the fixture writes into its
 * own data folder before loading them. The script passes every function name it is called with to
 * Record, so a test can read the health events from Recorded() as an ordered list. The hut stands
 * at (100, 200) and is not in the world until a test adds it, which the expected coordinates and
 * colours build on.
 */
#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/IVRender2DInterface.h"
#include "vision/VisError.h"
#include "vision/VisMatrix.h"

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// Records the name of each function the entity calls on its script. Record is a global that the
// base fixture registers, so the script depends on that set-up having run.
const char* const SCRIPT = R"(
function DoFunction(self, name) Record(name) end
)";

// One node on the x axis, turned a quarter about z. The rotation is not the identity, so a test
// can tell that it was really read: m12 = -1 comes back as At(0, 1).
std::string NodeXml(const char* szName, float x)
{
    return std::string("<node name=\"") + szName + "\"><position x=\"" + std::to_string(x) +
           "\" y=\"0\" z=\"0\"/><rotation m11=\"0\" m12=\"-1\" m13=\"0\" m21=\"1\" m22=\"0\" m23=\"0\" "
           "m31=\"0\" "
           "m32=\"0\" m33=\"1\"/></node>";
}

class EntityStateTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: it points the file manager at the test's folder, where the relative
        // paths below are looked up, and registers Record.
        EntityFixture::SetUp();
        Write("scripts/hut.lua", SCRIPT);
        Write("definitions/test.xml", "<definitions type=\"GenericEntityDefinition\"><hut name=\"Hut\">"
                                      "<scripting path=\"scripts/hut.lua\"/><group name=\"Gate\">" +
                                          NodeXml("g0", 10) + NodeXml("g1", 20) + NodeXml("g2", 30) +
                                          "</group></hut></definitions>");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_pHut = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(100, 200, 0), VisVector_cl());
        // Drops whatever creating the hut recorded, so the tests compare against their own calls
        // alone.
        Recorded().clear();
    }
    void TearDown() override
    {
        // The local player is unset before the players are reset, and the base tear-down, which
        // empties the entity manager, comes last.
        PlayerManager::sm_singleton.SetLocalPlayer(nullptr);
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // A member rather than a local, so that the derived set-up, the test body and the tear-down
    // all run inside the tick.
    Nimbral::ScopedSimulationTick m_Tick;
    GameEntity* m_pHut = nullptr;
};

TEST_F(EntityStateTest, HealthIsClampedAndTheDyingRuleNeedsAPositiveMaximum)
{
    m_pHut->SetHealth(150.0f, false);
    EXPECT_EQ(m_pHut->GetHealth(), 100.0f);
    EXPECT_EQ(Recorded(), std::vector<std::string>{}) << "100 already: no change, no event";
    // The same value again, but with the second argument true: the event is sent although nothing
    // changed.
    m_pHut->SetHealth(100.0f, true);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"OnHealthChanged"});
    m_pHut->SetHealth(-5.0f, false);
    EXPECT_EQ(m_pHut->GetHealth(), 0.0f);
    EXPECT_TRUE(m_pHut->IsDying());
    // Forgets the event of the drop to 0, so the empty list below speaks for ModifyHealth alone.
    Recorded().clear();
    EXPECT_TRUE(m_pHut->ModifyHealth(-10.0f)) << "exactly 0 afterwards, also when it already was";
    EXPECT_EQ(Recorded(), std::vector<std::string>{});
    // 0 + 0.5 leaves the hut above zero, so the result is false: it tells whether health ended at
    // 0, not whether it changed.
    EXPECT_FALSE(m_pHut->ModifyHealth(0.5f));
    EXPECT_EQ(m_pHut->GetHealth(), 0.5f);

    // A negative bar maximum makes the bar follow the maximum health, here 200. Zero is not
    // negative and is kept as it is, as the next call shows.
    m_pHut->SetMaxHealth(200.0f, -1.0f);
    EXPECT_EQ(m_pHut->GetHealthBarMax(), 200.0f);
    m_pHut->SetMaxHealth(0.25f, 0.0f);
    EXPECT_EQ(m_pHut->GetHealth(), 0.25f) << "clamped to the new maximum";
    EXPECT_EQ(m_pHut->GetHealthBarMax(), 0.0f);
    m_pHut->SetMaxHealth(0.0f, 0.0f);
    EXPECT_EQ(m_pHut->GetHealth(), 0.0f);
    EXPECT_FALSE(m_pHut->IsDying()) << "no maximum: not dying";
    EXPECT_FALSE(m_pHut->ModifyHealth(5.0f)) << "refused without a positive maximum";
    EXPECT_EQ(m_pHut->GetHealth(), 0.0f);
}

TEST_F(EntityStateTest, HealthBarQuadsAndColours)
{
    // Sets the maximum before the health, because health is clamped to the maximum in force: the
    // 200 used further down would otherwise stop at 100. Each call draws into a new render
    // interface, so the quads returned are those of this one bar.
    auto bar = [&](float fHealth, float fMax, float fBarMax)
    {
        m_pHut->SetMaxHealth(fMax, fBarMax);
        m_pHut->SetHealth(fHealth, false);
        IVRender2DInterface render;
        m_pHut->DrawHealthBar(&render);
        return render.GetQuads();
    };
    // Anchor: (100, 200) raised by 38 (no mesh box) looks like screen (100, 162).
    const struct
    {
        // The pairs sit on both sides of each colour limit: 71 is still green and 70 yellow, 31 is
        // still yellow and 30 red.
        float m_fHealth;
        uint8_t m_iRed, m_iGreen;
    } own[] = {{100, 0, 200}, {71, 0, 200}, {70, 255, 203}, {31, 255, 203}, {30, 255, 0}, {1, 255, 0}};
    for (const auto& c : own)
    {
        const auto quads = bar(c.m_fHealth, 100.0f, -1.0f);
        ASSERT_EQ(quads.size(), 2u) << c.m_fHealth;
        // The frame reaches 11 to each side of the anchor (100, 162) and 4 up and down. The fill
        // lies one pixel inside it, from 90 to at most 110 for a full bar.
        EXPECT_EQ(quads[0].m_vTopLeft, VVertex2f(89.0f, 158.0f));
        EXPECT_EQ(quads[0].m_vBottomRight, VVertex2f(111.0f, 166.0f));
        EXPECT_EQ(quads[0].m_Color, VColorRef(0, 0, 0, 229));
        EXPECT_EQ(quads[1].m_vTopLeft, VVertex2f(90.0f, 159.0f));
        // The width is the health's share of 20 pixels: 71 of 100 gives 14.2, so the right edge is
        // at 104.2.
        EXPECT_EQ(quads[1].m_vBottomRight, VVertex2f(90.0f + 20.0f * c.m_fHealth / 100.0f, 165.0f));
        EXPECT_EQ(quads[1].m_Color, VColorRef(c.m_iRed, c.m_iGreen, 0, 229)) << c.m_fHealth;
        EXPECT_EQ(quads[1].m_State.m_iTransparency, 2);
        EXPECT_EQ(quads[1].m_State.m_iFlags, 0x185u);
    }
    // At zero health the frame is left out too, not just the fill.
    EXPECT_TRUE(bar(0.0f, 100.0f, -1.0f).empty());

    // Health beyond the bar maximum: a fill twice as long and a thinner second fill above.
    auto quads = bar(200.0f, 200.0f, 100.0f);
    ASSERT_EQ(quads.size(), 3u);
    // 20 * 200 / 100 = 40 pixels, so the fill ends at 90 + 40 = 130 and is not cut at 110.
    EXPECT_EQ(quads[1].m_vBottomRight, VVertex2f(130.0f, 165.0f));
    EXPECT_EQ(quads[1].m_Color, VColorRef(0, 255, 0, 229));
    EXPECT_EQ(quads[2].m_vTopLeft, VVertex2f(90.0f, 154.5f));
    EXPECT_EQ(quads[2].m_vBottomRight, VVertex2f(110.0f, 159.0f));

    // Another player's entity: the other colours and a wider, grey frame.
    Player* pMe = PlayerManager::sm_singleton.CreatePlayer("Me", VColorRef());
    // The hut belonged to no estate until now. It becomes another player's through the estate:
    // Them owns the estate, the hut joins it, and Me is the local player.
    Player* pThem = PlayerManager::sm_singleton.CreatePlayer("Them", VColorRef());
    Estate* pEstate = EstateManager::sm_instance.CreateEstate();
    pThem->AddEstate(pEstate);
    m_pHut->AddToWorld(pEstate);
    PlayerManager::sm_singleton.SetLocalPlayer(pMe);
    quads = bar(20.0f, 100.0f, -1.0f);
    ASSERT_EQ(quads.size(), 2u);
    // One pixel further out than the frame at (89, 158) above.
    EXPECT_EQ(quads[0].m_vTopLeft, VVertex2f(88.0f, 157.0f));
    EXPECT_EQ(quads[0].m_Color, VColorRef(40, 40, 40, 229));
    EXPECT_EQ(quads[1].m_Color, VColorRef(170, 35, 0, 229));
}

TEST_F(EntityStateTest, FacingTurnsTowardThePointAndIgnoresItsOwnPosition)
{
    const struct
    {
        // Offsets from the hut's own position. Yaw 0 looks along negative y and 90 along positive
        // x; negative x gives 270, not -90.
        VisVector_cl m_vOffset;
        float m_fYaw;
    } cases[] = {{{0, 50, 0}, 180.0f}, {{50, 0, 0}, 90.0f}, {{-50, 0, 0}, 270.0f}, {{0, -50, 0}, 0.0f}};
    for (const auto& c : cases)
    {
        m_pHut->SetFacing(VisVector_cl(100 + c.m_vOffset.x, 200 + c.m_vOffset.y, 0));
        EXPECT_NEAR(m_pHut->GetOrientation().x, c.m_fYaw, 0.01f) << c.m_fYaw;
        m_pHut->SetTargetFacing(VisVector_cl(100 + c.m_vOffset.x, 200 + c.m_vOffset.y, 0));
        EXPECT_NEAR(m_pHut->GetTargetAngle(), c.m_fYaw, 0.01f);
    }
    // An arbitrary yaw that must survive: the point below is only 0.005 away from the hut, too
    // near to give a direction.
    m_pHut->SetOrientation(VisVector_cl(33, 0, 0));
    m_pHut->SetFacing(VisVector_cl(100.005f, 200, 0));
    EXPECT_EQ(m_pHut->GetOrientation().x, 33.0f);
}

TEST_F(EntityStateTest, NodesInThreeSpacesAndIndexWarnings)
{
    // Turned so that world and local results differ; in an unturned hut a mix-up of the two
    // rotations would not show.
    m_pHut->SetOrientation(VisVector_cl(90, 0, 0));
    VisMatrix4x4_cl transform;
    // Indices count from 0 in the order of the definition, so index 2 is g2, the node asked for by
    // name below.
    ASSERT_TRUE(m_pHut->GetNodeTransform("Gate", 2, transform, GameEntity::NODE_SPACE_WORLD));
    // The definition's groups are found by their exact name.
    EXPECT_FALSE(m_pHut->GetNodeTransform("gate", 2, transform, GameEntity::NODE_SPACE_WORLD));
    VisVector_cl vWorld;
    ASSERT_TRUE(m_pHut->GetNodePosition("Gate", "g2", vWorld, GameEntity::NODE_SPACE_WORLD));
    EXPECT_EQ(transform.GetTranslation(), vWorld);
    VisVector_cl vLocal;
    // Without a group name the node is found by its own name, and local space returns the position
    // as the definition gives it.
    ASSERT_TRUE(m_pHut->GetNodePosition("g1", vLocal, GameEntity::NODE_SPACE_LOCAL));
    EXPECT_EQ(vLocal, VisVector_cl(20, 0, 0));
    VisMatrix3x3_cl rotation;
    ASSERT_TRUE(m_pHut->GetNodeRotation("Gate", 0, rotation, GameEntity::NODE_SPACE_LOCAL));
    EXPECT_EQ(rotation.At(0, 1), -1.0f);
    // Another space value: success, output untouched.
    VisVector_cl vUntouched(7, 7, 7);
    EXPECT_TRUE(m_pHut->GetNodePosition("g1", vUntouched, 9));
    EXPECT_EQ(vUntouched, VisVector_cl(7, 7, 7));
    EXPECT_FALSE(m_pHut->GetNodePosition("nowhere", vLocal, 0));
    EXPECT_EQ(m_pHut->GetNumNodesInGroup("Gate"), 3);
    EXPECT_EQ(m_pHut->GetNumNodesInGroup("gate"), 0) << "exact name only";
    EXPECT_NE(m_pHut->GetNodeGroup("Gate"), nullptr);
    EXPECT_EQ(m_pHut->GetNodeGroup("gate"), nullptr) << "exact name only";

    // Capturing starts only here, so the list below holds nothing from the failed lookups above.
    VisLogCapture log;
    // With three nodes, 2 is the last valid index and logs nothing; 3 equals the count and is
    // refused with exactly one warning.
    EXPECT_TRUE(m_pHut->GetNodePosition("Gate", 2, vLocal, 0));
    EXPECT_FALSE(m_pHut->GetNodePosition("Gate", 3, vLocal, 0));
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::Warning),
        std::vector<std::string>{"NodeGroup::Get : Index '3' out of bounds of node group 'Gate'; Aborting."});
}

TEST_F(EntityStateTest, FadingLocationAndDebugText)
{
    // A tick other than 0, so that a recorded fade tick can be told from one never set.
    Nimbral::SimulationManager::Instance().SetCurrentTick(77);
    m_pHut->SetVisibleBitmask(0);
    m_pHut->SetFadeVisibility(false);
    EXPECT_EQ(m_pHut->GetLastFrameFaded(), 0u) << "already invisible: no fade tick";
    m_pHut->SetFadeVisibility(true);
    EXPECT_EQ(m_pHut->GetLastFrameUnfaded(), 77u) << "shown by the flag but not visible";

    m_pHut->SetLocation(Location(3, 4));
    // The cell (3, 4) becomes the position (300, 400) that the debug text below prints, so a cell
    // is 100 units wide here.
    EXPECT_EQ(m_pHut->GetPosition().x, 3 * Location::SIZE);
    EXPECT_EQ(m_pHut->GetPosition().y, 4 * Location::SIZE);

    const std::string sText = m_pHut->GetDebugString();
    // rfind from position 0 can match only at the start, which makes this a prefix check. The
    // GUID's value is left out of the comparison.
    EXPECT_EQ(sText.rfind("Definition: Hut\nGUID: ", 0), 0u) << sText;
    EXPECT_NE(sText.find("\nHealth: 100.000000\nLockstep Position: 300.000000,400.000000,0.000000\nLockstep "
                         "Angle: 0.000000\n"),
              std::string::npos)
        << sText;
    // With no animation started, the start tick reads as the largest signed 32-bit number.
    EXPECT_NE(sText.find("Animation Start Tick: 2147483647, Animation Tick Length: 0\n"), std::string::npos);
}
} // namespace
