/*
 * Follows a game entity from bare construction through creation by definition, entering and
 * leaving the world, and deferred removal, and also checks its setters, visibility, components,
 * messages and selection priority. Most tests create entities through the manager from definitions
 * written by the fixture, whose script puts the name of each callback into one shared list. A test
 * clears that list just before the step it examines and then compares the whole list, so a
 * missing, extra or reordered callback fails. The fixture keeps a simulation tick open throughout,
 * because entering or leaving the world outside one logs a warning.
 */
#include "EntityTestSupport.h"

#include "entities/CompositeEntityGroup.h"
#include "entities/EntitySelectionManager.h"
#include "entities/FadeComponent.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/ScannerComponent.h"
#include "entities/ShaderAssignmentComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/PoseDriverComponent.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// OnEvent returns the Lua global "handled", which is nil until a test sets it, so one script
// serves both the unhandled and the handled case. DoFunction answers 1 for IsAttackable and
// nothing for other names, but records every question.
const char* const RECORDING_SCRIPT = R"(
function OnRegister() Record("OnRegister") end
function OnConstruct(self) Record("OnConstruct") end
function OnInit(self) Record("OnInit") end
function OnPostInit(self) Record("OnPostInit") end
function OnAddToWorld(self) Record("OnAddToWorld") end
function OnRemoveFromWorld(self) Record("OnRemoveFromWorld") end
function OnDeInit(self) Record("OnDeInit") end
function OnEvent(self, e) Record("OnEvent") return handled end
function DoFunction(self, name)
  Record("DoFunction:" .. name)
  if name == "IsAttackable" then return 1 end
end
)";

// The groups on the root element apply to the entries below it, and an entry adds its own groups
// and its name: Hut ends up in Building, Production, Wooden and Hut. Tower shares the script but
// is hidden in the game, and Plain has neither script nor box.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition" groups="Building, Production">
  <hut name="Hut" groups="Wooden">
    <scripting path="scripts/hut.lua"/>
    <selectionboundingbox><min x="-10" y="-20" z="0"/><max x="10" y="20" z="30"/></selectionboundingbox>
  </hut>
  <tower name="Tower">
    <scripting path="scripts/hut.lua"/>
    <visibility game="false" editor="true"/>
  </tower>
  <plain name="Plain"/>
</definitions>)";

class GameEntityLifecycleTest : public EntityTest::EntityFixture
{
protected:
    // The files must exist before LoadDefinitions reads them. The final clear discards anything
    // recorded during loading.
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/hut.lua", RECORDING_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        Recorded().clear();
    }

    // Returns a plain pointer that does not keep the entity alive, so a test that removes the
    // entity watches it through a weak pointer instead. The default position has a negative y and
    // a z high enough to give a level other than 0.
    GameEntity* Create(const char* szDefinition,
                       const VisVector_cl& vPosition = VisVector_cl(250, -130, 1200))
    {
        return GameEntityManager::sm_singleton.Create(szDefinition, vPosition, VisVector_cl(90, 0, 0));
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so loading and
    // creation also happen inside the tick. Tests of the guard switch the tick off themselves.
    Nimbral::ScopedSimulationTick m_Tick;
};

// The entity is made with new and not by the manager, so these are the values before any
// initialisation: health is 0 here but 100 after creation, and there is no scanner yet.
TEST_F(GameEntityLifecycleTest, ConstructorGivesTheDocumentedDefaults)
{
    VSmartPtr<GameEntity> spEntity = new GameEntity();
    EXPECT_EQ(spEntity->GetHealth(), 0.0f);
    EXPECT_EQ(spEntity->GetMaxHealth(), 0.0f);
    EXPECT_FALSE(spEntity->IsInWorld());
    EXPECT_EQ(spEntity->GetEstate(), nullptr);
    EXPECT_EQ(spEntity->GetLocation().x, 0);
    EXPECT_EQ(spEntity->GetLocation().y, 0);
    EXPECT_EQ(spEntity->GetLevel(), 0);
    EXPECT_EQ(spEntity->GetModelID(), 0u);
    EXPECT_EQ(spEntity->GetAnimationStartTick(), 2147483647);
    EXPECT_TRUE(spEntity->IsStatic());
    EXPECT_TRUE(spEntity->IsFadeVisible());
    EXPECT_FALSE(spEntity->IsAttackable());
    EXPECT_EQ(spEntity->GetQuadTreeSlot(), -1);
    EXPECT_EQ(spEntity->GetQuadTreeEntry(), nullptr);
    EXPECT_EQ(spEntity->GetDefinition(), nullptr);
    const float* pLast = spEntity->GetLastPosition();
    EXPECT_EQ(pLast[0], 0.0f);
    EXPECT_EQ(pLast[3], 1.0f);
    EXPECT_EQ(spEntity->GetScanner(), nullptr);
}

TEST_F(GameEntityLifecycleTest, NewEntityIsInitialisedByItsCreation)
{
    GameEntity* pEntity = Create("Plain");
    ASSERT_NE(pEntity, nullptr);
    EXPECT_EQ(pEntity->GetHealth(), 100.0f);
    EXPECT_EQ(pEntity->GetMaxHealth(), 100.0f);
    EXPECT_EQ(pEntity->GetHealthBarMax(), 100.0f);
    Nimbral::PropertyListComponent* pList = pEntity->GetPropertyList();
    ASSERT_NE(pList, nullptr);
    // Both ids start at -1, while the health property matches the member's 100.
    EXPECT_EQ(pList->GetFloat("m_iEstateID"), -1.0f);
    EXPECT_EQ(pList->GetFloat("m_iPlayerID"), -1.0f);
    EXPECT_EQ(pList->GetFloat("m_fHealth"), 100.0f);
    EXPECT_TRUE(pEntity->IsStatic());
    // The Plain definition names no components, so these two come from the creation itself.
    EXPECT_NE(pEntity->GetScanner(), nullptr);
    EXPECT_NE(pEntity->GetShaderAssignment(), nullptr);
    EXPECT_TRUE(pEntity->GetCastShadows());
    // Cell of (250, -130) and height band of z 1200.
    EXPECT_EQ(pEntity->GetLocation(), Location(VisVector_cl(250, -130, 1200)));
    EXPECT_EQ(pEntity->GetLevel(), 2);
    EXPECT_EQ(pEntity->GetOrientation().x, 90.0f);
    EXPECT_NE(pEntity->GetUniqueID(), 0u);
}

TEST_F(GameEntityLifecycleTest, SetDefinitionBindsScriptJoinsGroupsAndAsksAttackable)
{
    GameEntity* pEntity = Create("Hut");
    ASSERT_NE(pEntity, nullptr);
    // The comparison is exact: the script also defines OnInit and OnPostInit, yet creation calls
    // neither. The perimeter notice comes before the attackable question.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnConstruct", "DoFunction:OnPerimeterNodesUpdated",
                                                    "DoFunction:IsAttackable"}));
    // True because the script returned 1 to the IsAttackable question.
    EXPECT_TRUE(pEntity->IsAttackable());
    for (const char* szGroup : {"Building", "Production", "Wooden", "Hut"})
        EXPECT_TRUE(pEntity->IsInGroup(szGroup)) << szGroup;
    // This group is joined on entering the world, which has not happened yet.
    EXPECT_FALSE(pEntity->IsInGroup("GameEntity"));
    // The valid selection box becomes the trace box.
    ASSERT_TRUE(pEntity->HasCustomTraceBBox());
    EXPECT_EQ(pEntity->GetCustomTraceBBox().m_vMax.z, 30.0f);
    // The definition now shares a (here empty: no mesh) perimeter node group.
    EXPECT_NE(pEntity->GetDefinition()->FindNodeGroup("Perimeter"), nullptr);
}

TEST_F(GameEntityLifecycleTest, SetDefinitionWithTheCurrentOneChangesNothingAndAnotherSwapsGroups)
{
    GameEntity* pEntity = Create("Hut");
    pEntity->AddToWorld(nullptr);
    Recorded().clear();
    // Setting the same definition must return early; otherwise OnConstruct would run a second time
    // and show up in the list.
    pEntity->SetDefinition(pEntity->GetDefinition());
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(pEntity->IsInGroup("Wooden"));

    // The entity is in the world here, so the swap drops the groups of Hut but must keep or
    // restore "GameEntity".
    pEntity->SetDefinition(GameEntityManager::sm_singleton.GetDefinition("tower"));
    EXPECT_FALSE(pEntity->IsInGroup("Wooden"));
    EXPECT_FALSE(pEntity->IsInGroup("Hut"));
    EXPECT_TRUE(pEntity->IsInGroup("Tower"));
    EXPECT_TRUE(pEntity->IsInGroup("GameEntity"));
    // Not in the world: the old groups go and "GameEntity" does not come back.
    GameEntity* pOther = Create("Hut");
    pOther->SetDefinition(nullptr);
    EXPECT_TRUE(pOther->GetGroups().empty());
}

TEST_F(GameEntityLifecycleTest, AddRemoveAndDeInitRunTheirStepsInOrder)
{
    // Called before the entity enters the world, as in the other test that expects a quadtree
    // entry.
    GameEntityManager::sm_singleton.OnAfterWorldLoaded();
    GameEntity* pEntity = Create("Hut");
    // The recorder writes into the same list as the script, with the prefix "event:", which makes
    // the order between listeners and script visible.
    EntityTest::EventRecorder recorder;
    pEntity->GetEventHandler()->AddListener(&recorder);
    VWeakPtr<GameEntity> wpEntity(pEntity);

    Recorded().clear();
    pEntity->AddToWorld(nullptr);
    // Entering the world reaches the script without a matching listener event, unlike leaving it.
    EXPECT_EQ(Recorded(), std::vector<std::string>{"OnAddToWorld"});
    EXPECT_TRUE(pEntity->IsInWorld());
    EXPECT_TRUE(pEntity->IsInGroup("GameEntity"));
    EXPECT_NE(pEntity->GetQuadTreeEntry(), nullptr);
    EXPECT_EQ(pEntity->GetLastPosition()[0], 250.0f);

    Recorded().clear();
    pEntity->RemoveFromWorld();
    // Listeners hear of the removal before the script does.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"event:OnRemoveFromWorld", "OnRemoveFromWorld"}));
    EXPECT_FALSE(pEntity->IsInWorld());
    EXPECT_EQ(pEntity->GetQuadTreeEntry(), nullptr);

    // Back in the world, so that the removal below has to take the entity out by itself before it
    // ends it.
    pEntity->AddToWorld(nullptr);
    Recorded().clear();
    GameEntityManager::sm_singleton.Remove(pEntity, true, 0, false);
    // Removal waits for the frame step.
    EXPECT_TRUE(Recorded().empty());
    ASSERT_TRUE(wpEntity.IsValid());
    Vision::FreeRemovedEntities();
    // Leaving the world comes first and DeInit second, each told to the listeners and then to the
    // script.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"event:OnRemoveFromWorld", "OnRemoveFromWorld",
                                                    "event:OnDeInit", "OnDeInit"}));
    // The weak pointer expires only if no group, quadtree or manager still holds a reference.
    EXPECT_FALSE(wpEntity.IsValid());
    EXPECT_EQ(GameEntityManager::sm_singleton.GetGroup("GameEntity")->GetMemberCount(), 0);
}

TEST_F(GameEntityLifecycleTest, RemoveFromWorldOutsideTheWorldOnlyGuards)
{
    GameEntity* pEntity = Create("Hut");
    Recorded().clear();
    // Ends the tick that the fixture opened; the entity was still created inside it.
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
    VisLogCapture log;
    pEntity->RemoveFromWorld();
    // The entity was never added to the world, so neither its script nor its listeners have
    // anything to be told, but the tick guard runs before that check.
    EXPECT_TRUE(Recorded().empty());
    // The text is compared with the full signature, so changing the guard's message breaks this
    // test.
    EXPECT_TRUE(log.Contains(
        "void __thiscall TorvaneBase::GameEntity::RemoveFromWorld(void) : Not in a simulation tick!"));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

TEST_F(GameEntityLifecycleTest, AddToWorldOutsideATickWarnsAndStillRuns)
{
    GameEntity* pEntity = Create("Hut");
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
    VisLogCapture log;
    // The guard only reports: the call goes on and the entity does enter the world.
    pEntity->AddToWorld(nullptr);
    EXPECT_TRUE(pEntity->IsInWorld());
    EXPECT_TRUE(
        log.Contains("void __thiscall TorvaneBase::GameEntity::AddToWorld(class TorvaneBase::Estate *) : Not "
                     "in a simulation tick!"));
}

TEST_F(GameEntityLifecycleTest, QuadTreeFollowsStaticAndLockstep)
{
    GameEntityManager::sm_singleton.OnAfterWorldLoaded();
    GameEntity* pEntity = Create("Plain");
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    // Disabled before it is attached, so the entity's own position decides its cell in the first
    // half of the test.
    pLockstep->SetEnabled(false);
    pEntity->AddComponent(pLockstep);
    // An entity that is not static stays out of the quadtree, both on entering the world and when
    // it moves.
    pEntity->SetStatic(false);
    pEntity->AddToWorld(nullptr);
    EXPECT_EQ(pEntity->GetQuadTreeEntry(), nullptr);
    pEntity->SetPosition(VisVector_cl(900, 900, 0));
    EXPECT_EQ(pEntity->GetQuadTreeEntry(), nullptr);
    // With the lockstep transform disabled the cell follows the presented position.
    EXPECT_EQ(pEntity->GetLocation(), Location(VisVector_cl(900, 900, 0)));

    // Becoming static while in the world inserts the entity at once. The count of 1 shows that it
    // is held a single time.
    pEntity->SetStatic(true);
    EXPECT_NE(pEntity->GetQuadTreeEntry(), nullptr);
    EXPECT_EQ(GameEntityManager::sm_singleton.GetQuadTreeRoot()->GetCount(), 1u);

    // A lockstep move takes the entity out and back in.
    pLockstep->SetEnabled(true);
    pLockstep->SetPosition(VisVector_cl(1500, 0, 600), true, true);
    EXPECT_NE(pEntity->GetQuadTreeEntry(), nullptr);
    EXPECT_EQ(pEntity->GetLocation(), Location(VisVector_cl(1500, 0, 600)));
    // Height 600 lies in band 1, where the creation height of 1200 gave band 2.
    EXPECT_EQ(pEntity->GetLevel(), 1);
}

TEST_F(GameEntityLifecycleTest, LockstepOrientationSetsTheTargetAngle)
{
    GameEntity* pEntity = Create("Plain");
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pEntity->AddComponent(pLockstep);
    pLockstep->SetOrientation(VisVector_cl(45, 0, 0), true, true);
    EXPECT_EQ(pEntity->GetTargetAngle(), 45.0f);
    // With this flag set, a new orientation leaves the target angle alone: it stays at 45 and does
    // not become 60.
    pLockstep->SetSecondStateFlag(true);
    pLockstep->SetOrientation(VisVector_cl(60, 0, 0), true, true);
    EXPECT_EQ(pEntity->GetTargetAngle(), 45.0f);
}

TEST_F(GameEntityLifecycleTest, VisibilityFollowsTheDefinitionAndTheFade)
{
    GameEntity* pHut = Create("Hut");
    GameEntity* pTower = Create("Tower");
    EXPECT_TRUE(pHut->IsVisible());
    EXPECT_FALSE(pTower->IsVisible());
    // The fade hides the hut although its definition allows it to be seen, so both conditions must
    // hold.
    pHut->SetFadeVisibility(false);
    EXPECT_FALSE(pHut->IsVisible());
    // In the reduced mode the definition's game="false" no longer hides the tower.
    GameFramework::Instance().SetReducedMode(true);
    EXPECT_TRUE(pTower->IsVisible());
    // The framework is a singleton, so a mode left on would carry over into later tests.
    GameFramework::Instance().SetReducedMode(false);
}

TEST_F(GameEntityLifecycleTest, ScriptAndPropertySettersRefuseBadInput)
{
    GameEntity* pEntity = Create("Plain");
    EXPECT_FALSE(pEntity->SetScript(nullptr));
    EXPECT_FALSE(pEntity->SetScript(""));
    EXPECT_EQ(pEntity->GetScriptInstance(), nullptr);
    // A null name is ignored and an unknown one does not create a property; a known one converts
    // the text "7" to the number 7.
    pEntity->SetStringDynamicProperty(nullptr, "1");
    pEntity->SetStringDynamicProperty("m_iUnknown", "1");
    pEntity->SetStringDynamicProperty("m_iEstateID", "7");
    EXPECT_EQ(pEntity->GetPropertyList()->GetFloat("m_iEstateID"), 7.0f);
    EXPECT_FALSE(pEntity->GetPropertyList()->HasProperty("m_iUnknown"));
}

TEST_F(GameEntityLifecycleTest, ComponentsAreKeptInTypedReferences)
{
    GameEntity* pEntity = Create("Plain");
    auto* pFade = new FadeComponent();
    auto* pRagdoll = new Nimbral::PhysicsPoseDriverComponent();
    EXPECT_TRUE(pEntity->AddComponent(pFade));
    EXPECT_TRUE(pEntity->AddComponent(pRagdoll));
    EXPECT_EQ(pEntity->GetFadeComponent(), pFade);
    EXPECT_EQ(pEntity->GetPhysicsPoseDriver(), pRagdoll);
    EXPECT_TRUE(pEntity->RemoveComponent(pFade));
    EXPECT_EQ(pEntity->GetFadeComponent(), nullptr);
    // This scanner was added by the creation, not by the test; removing it must clear the typed
    // reference just the same, or the getter would return a stale pointer.
    ScannerComponent* pScanner = pEntity->GetScanner();
    EXPECT_TRUE(pEntity->RemoveComponent(pScanner));
    EXPECT_EQ(pEntity->GetScanner(), nullptr);
}

// Keeps each log line as "LEVEL text" in a list instead of passing it on, so a test can compare
// the formatted message.
class LoggingEntity : public GameEntity
{
public:
    void Log(const char* szLevel, const char* szFormat, ...) override
    {
        char buffer[512];
        va_list args;
        va_start(args, szFormat);
        // Writes at most 512 bytes including the terminator; a longer message is cut, not overrun.
        std::vsnprintf(buffer, sizeof(buffer), szFormat, args);
        va_end(args);
        m_Lines.push_back(std::string(szLevel) + " " + buffer);
    }
    std::vector<std::string> m_Lines;
};

TEST_F(GameEntityLifecycleTest, UnhandledEventIsReportedThroughLog)
{
    // Built directly because the manager would not create this subclass from the definition; the
    // test therefore sets and clears the definition itself.
    VSmartPtr<LoggingEntity> spEntity = new LoggingEntity();
    spEntity->SetDefinition(GameEntityManager::sm_singleton.GetDefinition("Hut"));
    Nimbral::Event event(Nimbral::EventDefinitionManager::Instance().GetEventID("OnFire"), nullptr);
    Recorded().clear();
    // The event travels as an integer holding its address, so it must stay alive for the length of
    // the call, as this local does.
    spEntity->MessageFunction(GameEntity::MESSAGE_EVENT, reinterpret_cast<intptr_t>(&event), 0);
    // The script was asked but returned nil, and that return value, not a missing function, is
    // what causes the warning.
    EXPECT_EQ(Recorded(), std::vector<std::string>{"OnEvent"});
    ASSERT_EQ(spEntity->m_Lines.size(), 1u);
    EXPECT_EQ(spEntity->m_Lines[0], "WARNING GameEntity::MessageFunction : Event 'OnFire' was not handled! "
                                    "(GameEntity default class= 'GameEntity')");
    // The same OnEvent now returns 1, so the second message adds no line and the count stays at 1.
    Nimbral::ScriptTools::DoGlobalLuaString("handled = 1");
    spEntity->MessageFunction(GameEntity::MESSAGE_EVENT, reinterpret_cast<intptr_t>(&event), 0);
    EXPECT_EQ(spEntity->m_Lines.size(), 1u);
    // Takes the entity out of its definition's groups before the smart pointer lets go of it.
    spEntity->SetDefinition(nullptr);
}

TEST_F(GameEntityLifecycleTest, RemoveMessageRemovesOnlyWhenNothingButGroupsHoldsTheEntity)
{
    GameEntity* pEntity = Create("Hut");
    pEntity->AddToWorld(nullptr);
    VWeakPtr<GameEntity> wpEntity(pEntity);
    {
        VSmartPtr<GameEntity> spHeld = pEntity; // a script or a chore still refers to it
        // The extra reference makes the message do nothing: it is neither queued for removal nor
        // remembered for later, so it has to be sent again below.
        pEntity->MessageFunction(GameEntity::MESSAGE_REMOVE, 0, 0);
        EXPECT_FALSE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));
    }
    EXPECT_TRUE(GameEntityManager::sm_singleton.SafeToRemove(pEntity));
    pEntity->MessageFunction(GameEntity::MESSAGE_REMOVE, 0, 0);
    // The message only queues the entity, which lives on until the removed entities are freed.
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));
    Vision::FreeRemovedEntities();
    EXPECT_FALSE(wpEntity.IsValid());
}
// The priority is the script's integer as it is: the marquee ranks by its sign and magnitude.
TEST_F(GameEntityLifecycleTest, CanSelectGivesTheScriptsPriority)
{
    Write("scripts/two.lua", "function CanSelect(self) return 2 end");
    Write("scripts/minus.lua", "function CanSelect(self) return -1 end");
    Write("scripts/zero.lua", "function CanSelect(self) return 0 end");
    Write("scripts/none.lua", "function OnInit(self) end");
    // A script without CanSelect and an entity without any script both give 0, the same as a
    // script that returns 0.
    const struct
    {
        const char* szScript;
        int iExpected;
    } cases[] = {{"scripts/two.lua", 2},
                 {"scripts/minus.lua", -1},
                 {"scripts/zero.lua", 0},
                 {"scripts/none.lua", 0},
                 {nullptr, 0}};
    for (const auto& c : cases)
    {
        GameEntity* pEntity = Create("Plain");
        if (c.szScript)
        {
            ASSERT_TRUE(pEntity->SetScript(c.szScript));
        }
        EXPECT_EQ(pEntity->CanSelect(), c.iExpected) << (c.szScript ? c.szScript : "no script");
    }
}

TEST_F(GameEntityLifecycleTest, TheMarqueeKeepsTheHighestPriorityAndTheFirstNegative)
{
    Write("scripts/one.lua", "function CanSelect(self) return 1 end");
    Write("scripts/two.lua", "function CanSelect(self) return 2 end");
    Write("scripts/minus.lua", "function CanSelect(self) return -1 end");
    Write("scripts/minustwo.lua", "function CanSelect(self) return -2 end");
    Write("scripts/zero.lua", "function CanSelect(self) return 0 end");
    // Each call makes a new Plain entity, which has no script of its own, so the given file alone
    // decides its priority.
    auto make = [this](const char* szScript)
    {
        GameEntity* pEntity = Create("Plain");
        pEntity->SetScript(szScript);
        return pEntity;
    };
    // The best level and the candidates carry over from one entity to the next, so the result
    // depends on the order of the input.
    auto rank = [](const std::vector<GameEntity*>& entities)
    {
        int iBest = 0;
        std::vector<GameEntity*> candidates;
        for (GameEntity* pEntity : entities)
            EntitySelectionManager::RankMarqueeCandidate(pEntity, iBest, candidates);
        return candidates;
    };
    GameEntity* pOneA = make("scripts/one.lua");
    GameEntity* pOneB = make("scripts/one.lua");
    GameEntity* pTwo = make("scripts/two.lua");
    GameEntity* pOneC = make("scripts/one.lua");
    // The 2 discards both earlier entities of priority 1, and the 1 after it is too low to join.
    EXPECT_EQ(rank({pOneA, pOneB, pTwo, pOneC}), std::vector<GameEntity*>{pTwo});
    // Equal positive priorities gather in input order.
    EXPECT_EQ(rank({pOneA, pOneB}), (std::vector<GameEntity*>{pOneA, pOneB}));

    GameEntity* pMinusA = make("scripts/minus.lua");
    GameEntity* pMinusB = make("scripts/minus.lua");
    // A second -1 does not join the first, so a negative priority selects a single entity.
    EXPECT_EQ(rank({pMinusA, pMinusB}), std::vector<GameEntity*>{pMinusA});
    // A positive entity of the same level still joins after the first negative one.
    EXPECT_EQ(rank({pMinusA, pOneA, pMinusB}), (std::vector<GameEntity*>{pMinusA, pOneA}));
    // A higher negative level outranks a lower positive one; 0 never joins.
    GameEntity* pMinusTwo = make("scripts/minustwo.lua");
    GameEntity* pZero = make("scripts/zero.lua");
    // Levels compare by magnitude: -2 beats 1 and replaces it.
    EXPECT_EQ(rank({pOneA, pMinusTwo, pZero}), std::vector<GameEntity*>{pMinusTwo});
    EXPECT_TRUE(rank({pZero}).empty());
}
} // namespace
