// Selection driven by scripted mouse input: clicks with and without modifiers, the double click
// on the local player's entity, the marquee by selection priority, the right drag's direction
// (below and above the threshold), the order raised on release, and clearing at game unload.

#include "EntityTestSupport.h"

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/InputManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace TorvaneBase;
using EntityTest::Recorded;
using Nimbral::InputManager;

namespace
{
// Each unit answers the priority its global Priority_<name> holds (1 without one) and records
// its selection events with its name.
const char* const UNIT_SCRIPT = R"(
myName = "?"
function SetName(self, name) myName = name end
function CanSelect(self) return _G["Priority_" .. myName] or 1 end
function OnSelect(self, flag) Record("select " .. myName .. " " .. tostring(flag)) end
function OnDeselect(self) Record("deselect " .. myName) end
function OnDirectCommand(self, flag) Record("direct " .. myName .. " " .. tostring(flag)) end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <unit name="Spearman" groups="Actor, Spearman"><scripting path="scripts/unit.lua"/></unit>
  <unit name="Archer" groups="Actor, Archer"><scripting path="scripts/unit.lua"/></unit>
  <hut name="Hut" groups="Building, Hut"><scripting path="scripts/unit.lua"/></hut>
  <wall name="Wall" groups="Wall"><scripting path="scripts/unit.lua"/></wall>
  <ditch name="Ditch" groups="PitchDitch"><scripting path="scripts/unit.lua"/></ditch>
</definitions>)";

class EntitySelectionTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/unit.lua", UNIT_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_Input.Reset();
        ASSERT_TRUE(m_Input.Init(64));
        m_pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
        m_pRival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef());
        m_pHome = EstateManager::sm_instance.CreateEstate();
        m_pAway = EstateManager::sm_instance.CreateEstate();
        m_pLord->AddEstate(m_pHome);
        m_pRival->AddEstate(m_pAway);
        PlayerManager::sm_singleton.SetLocalPlayer(m_pLord);
        m_Selection.DeInit();
        m_Selection.SetEnabled(true);
    }
    void TearDown() override
    {
        m_Selection.DeInit();
        m_Input.Reset();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    // A 100 x 100 x 100 unit standing at (x, y), seen last frame, with a mesh (the marquee's).
    GameEntity* Unit(const char* szDefinition, const char* szName, float x, float y, Estate* pEstate)
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntity* entity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0.0f), VisVector_cl());
        EXPECT_NE(entity, nullptr);
        if (!entity)
            return nullptr;
        entity->GetScriptInstance()->CallFunction("SetName", "*s", szName);
        m_Names[entity] = szName;
        VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
        mesh->SetPositions({VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 100)});
        entity->SetMesh(mesh);
        entity->SetWasVisibleInLastFrames(true);
        entity->AddToWorld(pEstate);
        return entity;
    }
    // A frame: the input manager's step, the events, then the selection's update.
    void Frame(float fSeconds = 0.02f) { m_Input.Update(fSeconds); }
    void Update() { m_Selection.Update(); }
    // A click of a button at a screen point, each edge in a frame of its own.
    void Click(int iButton, float x, float y, float fGap = 0.02f)
    {
        Frame(fGap);
        m_Input.SetMousePosition(x, y);
        m_Input.SetState(iButton, true);
        Update();
        Frame();
        m_Input.SetState(iButton, false);
        Update();
    }
    void Drag(int iButton, float x0, float y0, float x1, float y1)
    {
        Frame();
        m_Input.SetMousePosition(x0, y0);
        m_Input.SetState(iButton, true);
        Update();
        Frame();
        m_Input.SetMousePosition(x1, y1);
        Update();
    }
    void Release(int iButton)
    {
        Frame();
        m_Input.SetState(iButton, false);
        Update();
    }
    std::vector<std::string> Selected() const
    {
        std::vector<std::string> names;
        for (GameEntity* entity : m_Selection.GetSelection())
            names.push_back(m_Names.at(entity));
        return names;
    }
    // A unit standing at (x, y) is seen on screen around (x, y - 50): its box reaches 100 up.
    static constexpr float UP = 50.0f;

    InputManager& m_Input = InputManager::Instance();
    EntitySelectionManager& m_Selection = EntitySelectionManager::Instance();
    Player* m_pLord = nullptr;
    Player* m_pRival = nullptr;
    Estate* m_pHome = nullptr;
    Estate* m_pAway = nullptr;
    std::map<GameEntity*, std::string> m_Names;
};
} // namespace

TEST_F(EntitySelectionTest, ClicksSelectAddRemoveAndClear)
{
    Unit("Spearman", "a", 1000, 1000, m_pHome);
    Unit("Spearman", "b", 2000, 1000, m_pHome);
    Unit("Archer", "c", 3000, 1000, m_pHome);

    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP);
    EXPECT_EQ(std::vector<std::string>{"a"}, Selected());
    EXPECT_TRUE(m_Selection.GetSelectedThisFrame());
    EXPECT_EQ(std::vector<std::string>{"select a false"}, Recorded());

    // A plain click elsewhere takes only that one.
    Recorded().clear();
    Click(InputManager::INPUT_MOUSE_LEFT, 2000, 1000 - UP, 1.0f);
    EXPECT_EQ(std::vector<std::string>{"b"}, Selected());
    EXPECT_TRUE(m_Selection.GetDeselectedThisFrame());
    EXPECT_EQ((std::vector<std::string>{"deselect a", "select b false"}), Recorded());

    // The add modifier adds (with the flag true), the remove modifier removes.
    m_Input.SetState(EntitySelectionManager::INPUT_ADD_MODIFIER, true);
    Click(InputManager::INPUT_MOUSE_LEFT, 3000, 1000 - UP, 1.0f);
    m_Input.SetState(EntitySelectionManager::INPUT_ADD_MODIFIER, false);
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Selected());
    // The remove modifier alone does not hold the selection through the release, which
    // already empties it; with the add modifier the add wins.
    m_Input.SetState(EntitySelectionManager::INPUT_REMOVE_MODIFIER, true);
    Click(InputManager::INPUT_MOUSE_LEFT, 2000, 1000 - UP, 1.0f);
    m_Input.SetState(EntitySelectionManager::INPUT_REMOVE_MODIFIER, false);
    EXPECT_TRUE(Selected().empty());
    Click(InputManager::INPUT_MOUSE_LEFT, 3000, 1000 - UP, 1.0f);
    EXPECT_EQ(std::vector<std::string>{"c"}, Selected());

    // A click on bare ground clears; so does one on an entity that refuses selection.
    Click(InputManager::INPUT_MOUSE_LEFT, 5000, 5000, 1.0f);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(nullptr, m_Selection.GetHovered());
    // A press that began over the interface selects nothing.
    m_Input.SetMouseOverGUI(true);
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    m_Input.SetMouseOverGUI(false);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(EntitySelectionTest, ADoubleClickOrTheTypeModifierTakesTheLocalPlayersKind)
{
    Unit("Spearman", "a", 1000, 1000, m_pHome);
    Unit("Spearman", "b", 2000, 1000, m_pHome);
    GameEntity* hidden = Unit("Spearman", "h", 2500, 1000, m_pHome);
    hidden->SetWasVisibleInLastFrames(false);
    Unit("Spearman", "r", 3000, 1000, m_pAway);
    Unit("Archer", "c", 4000, 1000, m_pHome);

    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    Recorded().clear();
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 0.1f);
    // The release cleared the selection, then the kind of the local player came in, seen ones.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Selected());
    EXPECT_EQ((std::vector<std::string>{"deselect a", "select a true", "select b true", "direct a true"}),
              Recorded());

    // On another player's entity a double click takes nothing.
    Click(InputManager::INPUT_MOUSE_LEFT, 3000, 1000 - UP, 1.0f);
    Click(InputManager::INPUT_MOUSE_LEFT, 3000, 1000 - UP, 0.1f);
    EXPECT_TRUE(Selected().empty());

    // The type modifier does what a double click does; with remove it drops the kind.
    m_Input.SetState(EntitySelectionManager::INPUT_TYPE_MODIFIER, true);
    Click(InputManager::INPUT_MOUSE_LEFT, 2000, 1000 - UP, 1.0f);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Selected());
    m_Input.SetState(EntitySelectionManager::INPUT_ADD_MODIFIER, true);
    Click(InputManager::INPUT_MOUSE_LEFT, 4000, 1000 - UP, 1.0f);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Selected());
    m_Input.SetState(EntitySelectionManager::INPUT_REMOVE_MODIFIER, true);
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    EXPECT_EQ(std::vector<std::string>{"c"}, Selected());
}

TEST_F(EntitySelectionTest, TheMarqueeTakesTheHighestPriorityUnderIt)
{
    Unit("Spearman", "a", 1000, 1000, m_pHome);
    Unit("Spearman", "b", 1200, 1000, m_pHome);
    Unit("Hut", "hut", 1400, 1000, m_pHome);
    Unit("Archer", "c", 1600, 1000, m_pHome);
    Unit("Archer", "far", 5000, 5000, m_pHome);
    Nimbral::ScriptTools::DoGlobalLuaString("Priority_c = 2 Priority_hut = 0");

    Drag(InputManager::INPUT_MOUSE_LEFT, 900, 850, 1700, 1100);
    EXPECT_TRUE(m_Selection.IsMarqueeActive());
    Frame();
    Update();
    EXPECT_EQ(1u, m_Selection.GetMarqueeCandidates().size());
    // The overlay draws the four edges while the marquee is open.
    VisRenderHookDataObject_cl render(&Vision::Callbacks.OnRenderHook,
                                      EntitySelectionManager::OVERLAY_RENDER_STAGE);
    m_Selection.OnHandleCallback(&render);
    // The four edges come last, after the candidates' health bars.
    const std::vector<IVRender2DInterface::Quad_s>& quads = m_Selection.GetOverlay().GetQuads();
    ASSERT_GE(quads.size(), 4u);
    const IVRender2DInterface::Quad_s& left = quads[quads.size() - 4];
    EXPECT_EQ(900.0f, left.m_vTopLeft.x);
    EXPECT_EQ(850.0f, left.m_vTopLeft.y);
    EXPECT_EQ(902.0f, left.m_vBottomRight.x);
    EXPECT_EQ(1100.0f, left.m_vBottomRight.y);
    EXPECT_EQ(3, left.m_State.m_iTransparency);
    EXPECT_EQ(389u, left.m_State.m_iFlags);
    Release(InputManager::INPUT_MOUSE_LEFT);
    EXPECT_EQ(std::vector<std::string>{"c"}, Selected());
    EXPECT_FALSE(m_Selection.IsMarqueeActive());

    // Two entities of priority -1: only the first in search order.
    Nimbral::ScriptTools::DoGlobalLuaString("Priority_a = -1 Priority_b = -1 Priority_c = 0");
    Drag(InputManager::INPUT_MOUSE_LEFT, 900, 850, 1700, 1100);
    Frame();
    Update();
    Release(InputManager::INPUT_MOUSE_LEFT);
    EXPECT_EQ(std::vector<std::string>{"a"}, Selected());
}

TEST_F(EntitySelectionTest, ARightDragChoosesADirectionPastTheThresholdAndTheReleaseOrders)
{
    GameEntity* target = Unit("Archer", "target", 5000, 5000, m_pAway);
    Unit("Spearman", "a", 1000, 1000, m_pHome);
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    ASSERT_EQ(std::vector<std::string>{"a"}, Selected());

    // On the ground (no terrain: the plane z = 0) a screen step is a world step.
    Drag(InputManager::INPUT_MOUSE_RIGHT, 2000, 2000, 2090, 2000);
    EXPECT_EQ(nullptr, m_Selection.GetDirectionDecal());
    EXPECT_EQ(0.0f, m_Selection.GetRotationAngle());
    Frame();
    m_Input.SetMousePosition(2000, 2110);
    Update();
    ASSERT_NE(nullptr, m_Selection.GetDirectionDecal());
    // Straight up the map: 90 degrees of drag, plus 90.
    EXPECT_NEAR(180.0f, m_Selection.GetRotationAngle(), 1e-3f);
    EXPECT_NEAR(2000.0f, m_Selection.GetMouseDownPosition().x, 1e-2f);
    EXPECT_NEAR(2000.0f, m_Selection.GetMouseDownPosition().y, 1e-2f);
    // Released over the target: the arrow goes, the target hears it, then the input mode.
    Frame();
    m_Input.SetMousePosition(5000, 5000 - UP);
    Update();
    EXPECT_TRUE(m_Selection.GetDirectionDecal() != nullptr);
    Recorded().clear();
    VisLogCapture log;
    Release(InputManager::INPUT_MOUSE_RIGHT);
    EXPECT_EQ(nullptr, m_Selection.GetDirectionDecal());
    EXPECT_EQ(std::vector<std::string>{"direct target false"}, Recorded());
    EXPECT_TRUE(m_Selection.GetCommandIssued());
    // The order is raised and the direction forgotten.
    EXPECT_EQ(0.0f, m_Selection.GetRotationAngle());
    EXPECT_FALSE(m_Selection.GetRotationChosen());
    ASSERT_FALSE(log.GetTexts(VLogLevel_e::SystemMessage).empty());
    EXPECT_EQ(0u, log.GetTexts(VLogLevel_e::SystemMessage)
                      .front()
                      .find("DEBUG: EntitySelectionManager RMB detected, frameTime="));
    (void)target;
}

TEST_F(EntitySelectionTest, DisablingStopsTheMouseAndAnUnloadClearsWithoutEvents)
{
    GameEntity* a = Unit("Spearman", "a", 1000, 1000, m_pHome);
    m_Selection.SetEnabled(false);
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    EXPECT_TRUE(Selected().empty());
    m_Selection.SetEnabled(true);
    Click(InputManager::INPUT_MOUSE_LEFT, 1000, 1000 - UP, 1.0f);
    EXPECT_EQ(std::vector<std::string>{"a"}, Selected());

    Recorded().clear();
    IVisCallbackDataObject_cl unload(&Nimbral::FrameworkCallbacks::OnGameUnloaded);
    m_Selection.OnHandleCallback(&unload);
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(Recorded().empty());

    // An entity that goes away leaves the selection.
    m_Selection.SelectEntity(a, false, true);
    ASSERT_TRUE(m_Selection.IsEntitySelected(a));
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(a, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_TRUE(m_Selection.GetSelection().empty());
}

// The entity under the pointer, pressed on with the right button, leaves the game: the selection
// holds it neither as hovered nor as pressed on, and the next update and release leave it be.
TEST_F(EntitySelectionTest, AHoveredEntityThatLeavesTheGameIsForgotten)
{
    GameEntity* a = Unit("Spearman", "a", 1000, 1000, m_pHome);
    Unit("Spearman", "b", 3000, 1000, m_pHome);
    Click(InputManager::INPUT_MOUSE_LEFT, 3000, 1000 - UP, 1.0f);
    Frame();
    m_Input.SetMousePosition(1000, 1000 - UP);
    m_Input.SetState(InputManager::INPUT_MOUSE_RIGHT, true);
    Update();
    ASSERT_EQ(a, m_Selection.GetHovered());
    ASSERT_EQ(a, m_Selection.GetMouseDownEntity());
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(a, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_EQ(nullptr, m_Selection.GetHovered());
    EXPECT_EQ(nullptr, m_Selection.GetMouseDownEntity());
    // Released where it stood: nothing hears an order, and the hover has changed to nothing.
    Recorded().clear();
    Release(InputManager::INPUT_MOUSE_RIGHT);
    EXPECT_EQ(nullptr, m_Selection.GetHovered());
    EXPECT_TRUE(m_Selection.GetHoverChanged());
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(std::vector<std::string>{"b"}, Selected());
}

TEST_F(EntitySelectionTest, ARightPressOnAWallTellsItsSideFromItsTop)
{
    Unit("Wall", "wall", 3000, 3000, m_pHome);
    struct Case
    {
        float m_fScreenY;
        bool m_bSide;
    };
    // The ray runs down and towards -y: it meets the top (z 100) when aimed 100 below the
    // wall's centre on screen, the +y face at height 75 when aimed 25 below, at height 25 when
    // aimed 25 above.
    const Case cases[] = {{3000 - 100, false}, {3000 - 25, true}, {3000 + 25, true}};
    for (const Case& c : cases)
    {
        Frame();
        m_Input.SetMousePosition(3000, c.m_fScreenY);
        m_Input.SetState(InputManager::INPUT_MOUSE_RIGHT, true);
        Update();
        ASSERT_NE(nullptr, m_Selection.GetMouseDownEntity()) << c.m_fScreenY;
        EXPECT_EQ(c.m_bSide, m_Selection.GetWallSideClicked()) << c.m_fScreenY;
        Release(InputManager::INPUT_MOUSE_RIGHT);
    }
}

// The pick works out the world box only of entities whose cheap bound the ray meets: the bound
// holds the world box in every pose, of the entity's own transform or of a lockstep one that
// differs from it, for a mesh far off its origin, a custom trace box, and no box at all.
TEST_F(EntitySelectionTest, TheBoundAroundAWorldBoxHoldsItInEveryPose)
{
    struct Pose
    {
        VisVector_cl m_vPosition, m_vAngles;
    };
    const Pose poses[] = {
        {{0, 0, 0}, {0, 0, 0}},          {{3000, 3000, 0}, {45, 0, 0}},     {{-5000, 120000, 7}, {90, 0, 0}},
        {{12800, 12800, 300}, {33, 71, -20}}, {{1, 2, 3}, {180, 180, 180}}, {{-250000, 250000, -900}, {-135, 17, 263}},
    };
    enum Shape_e { MESH, TRACE_BOX, POINT };
    for (Shape_e eShape : {MESH, TRACE_BOX, POINT})
        for (const Pose& own : poses)
            for (const Pose* pLockstep : {static_cast<const Pose*>(nullptr), &poses[3], &poses[5]})
            {
                Nimbral::ScopedSimulationTick tick;
                GameEntity* entity = GameEntityManager::sm_singleton.Create("Hut", own.m_vPosition, own.m_vAngles);
                ASSERT_NE(entity, nullptr);
                if (eShape == MESH)
                {
                    VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
                    mesh->SetPositions({VisVector_cl(-10, -300, 40), VisVector_cl(700, -20, 45)});
                    entity->SetMesh(mesh);
                }
                else if (eShape == TRACE_BOX)
                    entity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(5, 5, 5), VisVector_cl(60, 900, 10)));
                if (pLockstep)
                {
                    auto* lockstep = new Nimbral::LockstepTransformComponent();
                    entity->AddComponent(lockstep);
                    lockstep->SetPosition(pLockstep->m_vPosition, false, false);
                    lockstep->SetOrientation(pLockstep->m_vAngles, false, false);
                }
                VisBoundingBox_cl box, bound;
                entity->GetWorldBoundingBox(box);
                ASSERT_TRUE(entity->GetWorldBoundingBoxBound(bound));
                for (int c = 0; c < 3; ++c)
                {
                    EXPECT_LE(bound.m_vMin[c], box.m_vMin[c]) << eShape << " " << c;
                    EXPECT_GE(bound.m_vMax[c], box.m_vMax[c]) << eShape << " " << c;
                    if (eShape == POINT)
                    {
                        EXPECT_EQ(bound.m_vMin[c], bound.m_vMax[c]);
                    }
                }
                GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
            }
    // A position not finite gives no bound; the world box is worked out then.
    Nimbral::ScopedSimulationTick tick;
    GameEntity* entity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(0, 0, 0), VisVector_cl());
    ASSERT_NE(entity, nullptr);
    entity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-1, -1, -1), VisVector_cl(1, 1, 1)));
    entity->SetPosition(VisVector_cl(std::nanf(""), 0, 0));
    VisBoundingBox_cl bound;
    EXPECT_FALSE(entity->GetWorldBoundingBoxBound(bound));
    entity->SetPosition(VisVector_cl(0, INFINITY, 0));
    EXPECT_FALSE(entity->GetWorldBoundingBoxBound(bound));
    GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
}

// The pick meets a turned box up to the edge of its world box and not a float beyond, a unit
// (through its group's pass) and a building (through the pass over every entity) alike, and
// a unit that moved between two updates under a cursor that stayed is no longer picked.
TEST_F(EntitySelectionTest, ThePickMeetsATurnedBoxUpToItsEdgeAndNoFurther)
{
    for (const char* szDefinition : {"Spearman", "Hut"})
    {
        GameEntity* entity = Unit(szDefinition, szDefinition, 3000, 3000, m_pHome);
        ASSERT_NE(entity, nullptr);
        auto* lockstep = new Nimbral::LockstepTransformComponent();
        entity->AddComponent(lockstep);
        lockstep->SetPosition(VisVector_cl(3000, 3000, 0), false, false);
        lockstep->SetOrientation(VisVector_cl(37, 11, 5), false, false);
        VisBoundingBox_cl box;
        entity->GetWorldBoundingBox(box);
        // The ray runs down and towards -y (y - z stays the screen's y): through the box's middle.
        const float fScreenY = (box.m_vMin.y + box.m_vMax.y) / 2 - (box.m_vMin.z + box.m_vMax.z) / 2;
        struct Case
        {
            float m_fScreenX;
            bool m_bPicked;
        };
        const Case cases[] = {
            {box.m_vMax.x, true},
            {std::nextafter(box.m_vMax.x, FLT_MAX), false},
            {box.m_vMin.x, true},
            {std::nextafter(box.m_vMin.x, -FLT_MAX), false},
        };
        for (const Case& c : cases)
        {
            Frame();
            m_Input.SetMousePosition(c.m_fScreenX, fScreenY);
            Update();
            EXPECT_EQ(c.m_bPicked ? entity : nullptr, m_Selection.GetHovered()) << szDefinition << " " << c.m_fScreenX;
        }
        // The cursor stays on the edge; the unit steps aside.
        Frame();
        m_Input.SetMousePosition(box.m_vMax.x, fScreenY);
        Update();
        EXPECT_EQ(entity, m_Selection.GetHovered()) << szDefinition;
        lockstep->SetPosition(VisVector_cl(3500, 3000, 0), false, false);
        Frame();
        Update();
        EXPECT_EQ(nullptr, m_Selection.GetHovered()) << szDefinition;
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
}

// The pick keeps each entity's world box between updates: under a cursor that rests on it, every
// change of what the box is made of (poses changed without notice, the mesh reshaped or swapped,
// either corner of the trace box, the trace box taken away, the lockstep pose switched on) and
// every change that takes
// the entity out of the search (the world left, dying) takes the entity from under the cursor
// at once, a unit (its group's pass) and a building (the pass over every entity) alike.
TEST_F(EntitySelectionTest, TheKeptBoxesFollowEveryChangeOfWhatTheyAreMadeOf)
{
    using Lockstep = Nimbral::LockstepTransformComponent;
    const VisVector_cl vAway(9000.0f, 9000.0f, 0.0f);
    // Each case readies the entity standing at (3000, 3000) so that the cursor meets it, then
    // changes one thing so that it no longer does.
    struct Case
    {
        const char* m_szName;
        void (*m_pfnReady)(GameEntity*, Lockstep*);
        void (*m_pfnChange)(GameEntity*, Lockstep*, const VisVector_cl&);
        float m_fCursorX = 3000.0f;
    };
    const auto noReady = [](GameEntity*, Lockstep*) {};
    // No mesh: the entity's trace box alone is what the pick reads.
    const auto traceBoxReady = [](GameEntity* entity, Lockstep*)
    {
        entity->SetMesh(nullptr);
        entity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 100)));
    };
    const auto ownPose = [](GameEntity*, Lockstep* lockstep) { lockstep->SetEnabled(false); };
    // A mesh beside its origin: a half turn takes it to the other side.
    const auto offCentre = [](GameEntity* entity, Lockstep* lockstep)
    {
        lockstep->SetEnabled(false);
        VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
        mesh->SetPositions({VisVector_cl(-50, -50, 0), VisVector_cl(450, 50, 100)});
        entity->SetMesh(mesh);
    };
    const Case cases[] = {
        {"lockstep moved unannounced", noReady,
         [](GameEntity*, Lockstep* lockstep, const VisVector_cl& v)
         { lockstep->SetPosition(v, false, false); }},
        {"lockstep turned unannounced",
         [](GameEntity* entity, Lockstep* lockstep)
         {
             VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
             mesh->SetPositions({VisVector_cl(-50, -50, 0), VisVector_cl(450, 50, 100)});
             entity->SetMesh(mesh);
             (void)lockstep;
         },
         [](GameEntity*, Lockstep* lockstep, const VisVector_cl&)
         { lockstep->SetOrientation(VisVector_cl(180, 0, 0), false, false); },
         3300.0f},
        {"own pose moved", ownPose,
         [](GameEntity* entity, Lockstep*, const VisVector_cl& v) { entity->SetPosition(v); }},
        {"own pose turned", offCentre,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&)
         { entity->SetOrientation(VisVector_cl(180, 0, 0)); },
         3300.0f},
        {"mesh reshaped", noReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&) {
             entity->GetMesh()->SetPositions({VisVector_cl(4000, 4000, 0), VisVector_cl(4100, 4100, 100)});
         }},
        {"mesh swapped", noReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&)
         {
             VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
             mesh->SetPositions({VisVector_cl(4000, 4000, 0), VisVector_cl(4100, 4100, 100)});
             entity->SetMesh(mesh);
         }},
        {"trace box changed", traceBoxReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&)
         {
             entity->SetCustomTraceBBox(
                 VisBoundingBox_cl(VisVector_cl(4000, 4000, 0), VisVector_cl(4100, 4100, 100)));
         }},
        {"trace box's low corner moved", traceBoxReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&) {
             entity->SetCustomTraceBBox(
                 VisBoundingBox_cl(VisVector_cl(40, 40, 0), VisVector_cl(50, 50, 100)));
         }},
        {"trace box's high corner moved", traceBoxReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&) {
             entity->SetCustomTraceBBox(
                 VisBoundingBox_cl(VisVector_cl(-50, -50, 0), VisVector_cl(-40, -40, 100)));
         }},
        {"trace box taken away", traceBoxReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&) { entity->ClearCustomTraceBBox(); }},
        {"lockstep switched on",
         [](GameEntity*, Lockstep* lockstep)
         {
             lockstep->SetEnabled(false);
             lockstep->SetPosition(VisVector_cl(9000, 9000, 0), false, false);
         },
         [](GameEntity*, Lockstep* lockstep, const VisVector_cl&) { lockstep->SetEnabled(true); }},
        {"taken out of the world", noReady,
         [](GameEntity* entity, Lockstep*, const VisVector_cl&)
         {
             Nimbral::ScopedSimulationTick tick;
             entity->RemoveFromWorld();
         }},
        {"dying",
         [](GameEntity* entity, Lockstep*)
         {
             entity->SetMaxHealth(100.0f, -1.0f);
             entity->SetHealth(100.0f, true);
         },
         [](GameEntity* entity, Lockstep*, const VisVector_cl&) { entity->SetHealth(0.0f, false); }},
    };
    for (const char* szDefinition : {"Spearman", "Hut"})
        for (const Case& c : cases)
        {
            GameEntity* entity = Unit(szDefinition, szDefinition, 3000, 3000, m_pHome);
            ASSERT_NE(entity, nullptr);
            Lockstep* lockstep = entity->GetLockstep();
            if (!lockstep)
            {
                lockstep = new Lockstep();
                entity->AddComponent(lockstep);
            }
            lockstep->SetPosition(VisVector_cl(3000, 3000, 0), false, false);
            lockstep->SetOrientation(VisVector_cl(), false, false);
            c.m_pfnReady(entity, lockstep);
            Frame();
            m_Input.SetMousePosition(c.m_fCursorX, 3000 - UP);
            Update();
            EXPECT_EQ(entity, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName;
            Frame();
            Update();
            EXPECT_EQ(entity, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName << ", again";
            c.m_pfnChange(entity, lockstep, vAway);
            Frame();
            Update();
            EXPECT_EQ(nullptr, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName << ", changed";
            Nimbral::ScopedSimulationTick tick;
            GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
            Nimbral::EntityManager::Instance().FreeRemovedEntities();
        }
}

// The dual of the test above: the pick has seen the entity away from the cursor and kept its
// box, then one change brings the box under the cursor, and the very next update finds it. A
// pick that filed entities by where they were last seen would miss each of these.
TEST_F(EntitySelectionTest, AChangeThatBringsAnEntityUnderTheCursorIsSeenAtOnce)
{
    using Lockstep = Nimbral::LockstepTransformComponent;
    const VisVector_cl vHere(3000.0f, 3000.0f, 0.0f);
    const VisVector_cl vAside(3400.0f, 3000.0f, 0.0f);
    const VisVector_cl vAway(9000.0f, 9000.0f, 0.0f);
    // A box from 450 left of its origin to 50 right: standing aside, it reaches the cursor.
    const auto wide = []
    {
        VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
        mesh->SetPositions({VisVector_cl(-450, -50, 0), VisVector_cl(50, 50, 100)});
        return mesh;
    };
    struct Case
    {
        const char* m_szName;
        std::function<void(GameEntity*, Lockstep*)> m_Ready;
        std::function<void(GameEntity*, Lockstep*)> m_Change;
    };
    const Case cases[] = {
        {"lockstep moved unannounced", [&](GameEntity*, Lockstep* l) { l->SetPosition(vAway, false, false); },
         [&](GameEntity*, Lockstep* l) { l->SetPosition(vHere, false, false); }},
        {"lockstep moved announced", [&](GameEntity*, Lockstep* l) { l->SetPosition(vAway, true, true); },
         [&](GameEntity*, Lockstep* l) { l->SetPosition(vHere, true, true); }},
        {"own pose moved",
         [&](GameEntity* e, Lockstep* l)
         {
             l->SetEnabled(false);
             e->SetPosition(vAway);
         },
         [&](GameEntity* e, Lockstep*) { e->SetPosition(vHere); }},
        {"mesh grown", [&](GameEntity*, Lockstep* l) { l->SetPosition(vAside, false, false); },
         [&](GameEntity* e, Lockstep*)
         { e->GetMesh()->SetPositions({VisVector_cl(-450, -50, 0), VisVector_cl(50, 50, 100)}); }},
        {"mesh swapped for a wider one", [&](GameEntity*, Lockstep* l) { l->SetPosition(vAside, false, false); },
         [&](GameEntity* e, Lockstep*) { e->SetMesh(wide()); }},
        {"trace box grown",
         [&](GameEntity* e, Lockstep* l)
         {
             l->SetPosition(vAside, false, false);
             e->SetMesh(nullptr);
             e->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 100)));
         },
         [&](GameEntity* e, Lockstep*)
         { e->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-450, -50, 0), VisVector_cl(50, 50, 100))); }},
        // Without a box the entity is the single point of its position, which the ray passes.
        {"trace box given", [&](GameEntity* e, Lockstep*) { e->SetMesh(nullptr); },
         [&](GameEntity* e, Lockstep*)
         { e->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 100))); }},
        {"lockstep switched off", [&](GameEntity*, Lockstep* l) { l->SetPosition(vAway, false, false); },
         [&](GameEntity*, Lockstep* l) { l->SetEnabled(false); }},
        {"lockstep switched on",
         [&](GameEntity* e, Lockstep* l)
         {
             l->SetEnabled(false);
             e->SetPosition(vAway);
         },
         [&](GameEntity*, Lockstep* l) { l->SetEnabled(true); }},
        // Only entities in the world are traced.
        {"put back into the world",
         [&](GameEntity* e, Lockstep*)
         {
             Nimbral::ScopedSimulationTick tick;
             e->RemoveFromWorld();
         },
         [&](GameEntity* e, Lockstep*)
         {
             Nimbral::ScopedSimulationTick tick;
             e->AddToWorld(m_pHome);
         }},
    };
    for (const char* szDefinition : {"Spearman", "Hut"})
        for (const Case& c : cases)
        {
            GameEntity* entity = Unit(szDefinition, szDefinition, 3000, 3000, m_pHome);
            ASSERT_NE(entity, nullptr);
            Lockstep* lockstep = entity->GetLockstep();
            if (!lockstep)
            {
                lockstep = new Lockstep();
                entity->AddComponent(lockstep);
            }
            lockstep->SetPosition(vHere, false, false);
            lockstep->SetOrientation(VisVector_cl(), false, false);
            c.m_Ready(entity, lockstep);
            Frame();
            m_Input.SetMousePosition(3000, 3000 - UP);
            Update();
            EXPECT_EQ(nullptr, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName;
            Frame();
            Update();
            EXPECT_EQ(nullptr, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName << ", again";
            c.m_Change(entity, lockstep);
            Frame();
            Update();
            EXPECT_EQ(entity, m_Selection.GetHovered()) << szDefinition << ": " << c.m_szName << ", changed";
            Nimbral::ScopedSimulationTick tick;
            GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
            Nimbral::EntityManager::Instance().FreeRemovedEntities();
        }
}

// Which of several entities the ray meets is picked: the ditches before the units, the units
// seen last frame before everything else, the nearest within each pass, and at the same
// distance the first in signed GUID order, whatever the order they were made in. The ignored
// entity is passed over only in the pass over every entity.
TEST_F(EntitySelectionTest, ThePickTakesThePassesInOrderAndBreaksTiesByGuid)
{
    // Two units on one spot: the ray meets both tops at one point.
    GameEntity* first = Unit("Spearman", "first", 3000, 3000, m_pHome);
    GameEntity* second = Unit("Spearman", "second", 3000, 3000, m_pHome);
    ASSERT_TRUE(first && second);
    ASSERT_LT(static_cast<int64_t>(first->GetUniqueID()), static_cast<int64_t>(second->GetUniqueID()));
    Frame();
    m_Input.SetMousePosition(3000, 3000 - UP);
    m_Input.SetState(InputManager::INPUT_MOUSE_RIGHT, true);
    Update();
    EXPECT_EQ(first, m_Selection.GetHovered());
    EXPECT_EQ(first, m_Selection.GetMouseDownEntity());
    // The ground point of the order is where the ray enters the top.
    EXPECT_NEAR(100.0f, m_Selection.GetMouseDownPosition().z, 1e-2f);
    EXPECT_EQ(3000.0f, m_Selection.GetMouseDownPosition().x);
    EXPECT_NEAR(3000.0f - UP + 100.0f, m_Selection.GetMouseDownPosition().y, 1e-2f);
    Release(InputManager::INPUT_MOUSE_RIGHT);
    // A GUID with the top bit set comes first in signed order.
    ASSERT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(second, 0x8000000000000001ull));
    Frame();
    Update();
    EXPECT_EQ(second, m_Selection.GetHovered());

    // A taller and deeper hut on the same spot is nearer, but the seen units are asked first.
    GameEntity* hut = Unit("Hut", "hut", 3000, 3000, m_pHome);
    ASSERT_NE(hut, nullptr);
    hut->GetMesh()->SetPositions({VisVector_cl(-50, -50, 0), VisVector_cl(50, 250, 300)});
    Frame();
    Update();
    EXPECT_EQ(second, m_Selection.GetHovered());
    // Unseen units are traced with everything else, where the hut is the nearest.
    first->SetWasVisibleInLastFrames(false);
    second->SetWasVisibleInLastFrames(false);
    Frame();
    Update();
    EXPECT_EQ(hut, m_Selection.GetHovered());
    // Below the hut, the first in GUID order of the two units.
    EXPECT_EQ(second, m_Selection.GetEntityUnderMouse(hut, 3000, 3000 - UP));
    // Seen again: ignoring one of them does not keep it from its group's pass.
    first->SetWasVisibleInLastFrames(true);
    second->SetWasVisibleInLastFrames(true);
    EXPECT_EQ(second, m_Selection.GetEntityUnderMouse(second, 3000, 3000 - UP));

    // A ditch lower than them all still comes first.
    GameEntity* ditch = Unit("Ditch", "ditch", 3000, 3000, m_pHome);
    ASSERT_NE(ditch, nullptr);
    ditch->GetMesh()->SetPositions({VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 10)});
    Frame();
    Update();
    EXPECT_EQ(ditch, m_Selection.GetHovered());
    // Aimed past the ditch, the units again.
    EXPECT_EQ(second, m_Selection.GetEntityUnderMouse(nullptr, 3000, 3000 - 100));
}

// The pick keeps the groups it traces while the groups stay as they are; when a game's groups
// go, the names make new groups, and the pick traces those.
TEST_F(EntitySelectionTest, ThePickTracesTheGroupsTheNamesHoldNow)
{
    GameEntity* first = Unit("Spearman", "first", 3000, 3000, m_pHome);
    ASSERT_NE(first, nullptr);
    Frame();
    m_Input.SetMousePosition(3000, 3000 - UP);
    Update();
    EXPECT_EQ(first, m_Selection.GetHovered());
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    const uint64_t iRevision = manager.GetGroupRevision();
    Frame();
    Update();
    EXPECT_EQ(first, m_Selection.GetHovered());
    EXPECT_EQ(manager.GetGroupRevision(), iRevision) << "asking for the same groups changes none";

    manager.Clear();
    EXPECT_NE(manager.GetGroupRevision(), iRevision);
    GameEntity* second = Unit("Spearman", "second", 4000, 4000, m_pHome);
    ASSERT_NE(second, nullptr);
    Frame();
    m_Input.SetMousePosition(4000, 4000 - UP);
    Update();
    EXPECT_EQ(second, m_Selection.GetHovered());
}
