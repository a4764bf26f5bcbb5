/*
 * Checks how an entity's stack of shader sets, its detail levels and its fade work together, with
 * model files written by the fixture. Applying a model fills the levels and leaves one plain set
 * on the stack; streaming a level in lets the sets capture that level's shaders, and the top set
 * decides what the entity shows. A fade pushes a private copy, writes its amount there frame by
 * frame and pops it at the end. The tests drive time by hand: advance the timer, update it, then
 * trigger the frame-start callback, in that order.
 */
#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "entities/FadeComponent.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "nimbral/StreamManager.h"
#include "vision/VisionEngine.h"

#include "EntityTestSupport.h"

using namespace TorvaneBase;

namespace
{
// A derived set that captures a copy of its own, as team colours do.
class CopyingShaderSet : public ShaderSet
{
public:
    void OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel) override
    {
        // The base call has to come first: it grows the list to iLevel + 1 entries, so the index
        // below exists. For level 2 on an empty list that gives three entries, of which the last
        // is then replaced.
        ShaderSet::OnLevelLoaded(pMesh, iLevel);
        m_LevelShaderSets[iLevel] = new VisShaderSet_cl();
    }
};

class ShaderFadeTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("models/a.tmesh", "tmesh 1\nsurface body\n");
        Write("models/b.tmesh", "tmesh 1\nsurface body\n");
        Write("models/c.tmesh", "tmesh 1\nsurface body\n");
        // The levels stand out of distance order on purpose: the tests expect level 1 to be the
        // one at 300, which is listed last.
        Write("definitions/models.xml", R"(<models><model name="tower" visibility_distance="900">
            <lod path="models/c.tmesh" distance="800"/><lod path="models/a.tmesh"/>
            <lod path="models/b.tmesh" distance="300" unscaled_distance="5"/></model></models>)");
        // The manager joins the callbacks before the entity gets its shader component; the
        // stream-in test expects the mesh to be there by the time the stack captures.
        ModelManager::Instance().JoinCallbacks();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        m_spEntity = new GameEntity();
        m_spEntity->AddComponent(new ShaderAssignmentComponent());
        m_pStack = m_spEntity->GetShaderAssignment();
        ASSERT_NE(m_pStack, nullptr);
    }
    void TearDown() override
    {
        // The entity goes first, while the managers its levels came from are still set up.
        // m_pStack points into it and must not be used after this.
        m_spEntity = nullptr;
        ModelManager::Instance().DeInit();
        Nimbral::StreamManager::Instance().Reset();
        EntityFixture::TearDown();
    }
    // Needs a successful ApplyLODs first, since that is what fills the levels; the index is not
    // checked here.
    Nimbral::StreamResource* Level(int i) { return m_spEntity->GetLODComponent()->GetLevel(i).m_spResource; }

    VSmartPtr<GameEntity> m_spEntity;
    // Borrowed from the entity, which keeps the component alive.
    ShaderAssignmentComponent* m_pStack = nullptr;
};
} // namespace

TEST_F(ShaderFadeTest, ApplyLODsFillsTheLevelsAndLeavesOnePlainSet)
{
    m_pStack->PushShaderSet(new CopyingShaderSet());
    m_pStack->PushShaderSet(new CopyingShaderSet());
    // One model is defined, so index 1 is accepted and 2 is refused.
    EXPECT_FALSE(ModelManager::Instance().ApplyLODs(m_spEntity, 2));
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1));
    const Nimbral::EntityLODComponent* pLOD = m_spEntity->GetLODComponent();
    ASSERT_EQ(pLOD->GetLevelCount(), 3);
    EXPECT_FLOAT_EQ(pLOD->GetLevel(1).m_fDistance, 300.0f);
    EXPECT_FLOAT_EQ(pLOD->GetLevel(1).m_fUnscaledDistance, 5.0f);
    EXPECT_FLOAT_EQ(pLOD->GetVisibilityDistance(), 900.0f);
    ASSERT_EQ(m_pStack->GetCount(), 1);
    // typeid compares the exact class; a cast to ShaderSet would also accept a leftover
    // CopyingShaderSet.
    EXPECT_EQ(typeid(*m_pStack->GetTop()), typeid(ShaderSet));
    // Nothing was streamed in: nothing captured, nothing shown.
    EXPECT_TRUE(m_pStack->GetTop()->GetLevelShaderSets().empty());
    EXPECT_EQ(m_spEntity->GetShaderSet(), nullptr);
}

TEST_F(ShaderFadeTest, StreamInCapturesBottomFirstAndShowsTheTop)
{
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1));
    ShaderSet* pPlain = m_pStack->GetTop();
    auto* pTeam = new CopyingShaderSet();
    m_pStack->PushShaderSet(pTeam);
    // Chosen before the load, so that the level captured below is also the one to be shown.
    m_spEntity->GetLODComponent()->SetCurrentLevel(2);

    Nimbral::StreamManager::Instance().SetLoaded(Level(2), true);
    VDynamicMesh* pMesh = m_spEntity->GetLODComponent()->GetLevel(2).GetMesh();
    ASSERT_NE(pMesh, nullptr); // the model manager loaded it before the stack captured
    // Capturing level 2 makes the list three long; levels 0 and 1 stay null until they are loaded.
    ASSERT_EQ(pPlain->GetLevelShaderSets().size(), 3u);
    // The plain set holds the mesh's own shader set, the same object and not a copy, so writing to
    // it would reach everything that uses the mesh.
    EXPECT_EQ(pPlain->GetLevelShaderSets()[2].GetPtr(), pMesh->GetShaderSet());
    EXPECT_EQ(pPlain->GetLevelShaderSets()[0].GetPtr(), nullptr);
    ASSERT_EQ(pTeam->GetLevelShaderSets().size(), 3u);
    EXPECT_EQ(m_spEntity->GetShaderSet(), pTeam->GetLevelShaderSets()[2].GetPtr());

    // Popping the top shows the set below; popping the only set leaves what is shown.
    m_pStack->PopShaderSet(pTeam);
    EXPECT_EQ(m_spEntity->GetShaderSet(), pMesh->GetShaderSet());
    // Never pushed, and a local object: the pop has to ignore it, since deleting it would be
    // undefined behaviour.
    ShaderSet stranger;
    m_pStack->PopShaderSet(&stranger);
    EXPECT_EQ(m_pStack->GetCount(), 1);
    m_pStack->PopShaderSet(pPlain);
    EXPECT_EQ(m_pStack->GetCount(), 0);
    EXPECT_EQ(m_spEntity->GetShaderSet(), pMesh->GetShaderSet());

    // A push while a level is loaded captures it at once.
    auto* pLate = new ShaderSet();
    m_pStack->PushShaderSet(pLate);
    EXPECT_EQ(pLate->GetLevelShaderSets().size(), 3u);
    // The current level beyond the capture list changes nothing.
    m_spEntity->GetLODComponent()->SetCurrentLevel(5);
    // Cleared first, so that anything Reapply might set would show. Level 5 lies past the three
    // captured entries.
    m_spEntity->SetShaderSet(nullptr);
    m_pStack->Reapply();
    EXPECT_EQ(m_spEntity->GetShaderSet(), nullptr);
}

TEST_F(ShaderFadeTest, FadeCrossesTheVisibilityThresholdBothWaysAndPopsItsSet)
{
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1));
    Nimbral::StreamManager::Instance().SetLoaded(Level(0), true);
    m_spEntity->AddComponent(new FadeComponent());
    FadeComponent* pFade = m_spEntity->GetFadeComponent();
    ASSERT_NE(pFade, nullptr);

    // Fade out: eased value 1 -> 0 over one second; the amount 1 - eased passes 0.7 on the way.
    VisShaderSet_cl* pShared = m_spEntity->GetLODComponent()->GetLevel(0).GetMesh()->GetShaderSet();
    ASSERT_TRUE(pFade->StartFade(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(m_pStack->GetCount(), 2);
    // The smart pointer keeps the fade's private set alive after the fade pops it, so its last
    // written constant can still be read below.
    VSmartPtr<VisShaderSet_cl> spOwn = m_spEntity->GetActiveShaderSet();
    ASSERT_NE(spOwn.GetPtr(), nullptr);
    EXPECT_NE(spOwn.GetPtr(), pShared);
    std::vector<bool> visible;
    for (int i = 0; i < 10; ++i)
    {
        // Eighths of a second are exact in binary, so the eighth step lands on exactly one second;
        // the last two frames run after the fade has ended.
        Vision::Timer.AdvanceTime(0.125f);
        Vision::Timer.Update();
        Vision::Callbacks.OnFrameStart.TriggerCallbacks();
        visible.push_back(m_spEntity->IsFadeVisible());
    }
    // Smooth-step amounts per frame: ... 0.684 (t 0.625, shown), 0.844 (t 0.75, hidden) ...
    const std::vector<bool> expectedOut = {true, true, true, true, true, false, false, false, false, false};
    EXPECT_EQ(visible, expectedOut);
    EXPECT_FALSE(pFade->IsFading());
    EXPECT_EQ(pFade->GetFadeState(), FadeComponent::FADE_STATE_FADED_OUT);
    EXPECT_EQ(m_pStack->GetCount(), 1);
    // The shared set is back although the entity stays hidden: visibility is kept apart from the
    // shader set.
    EXPECT_EQ(m_spEntity->GetActiveShaderSet(), pShared);
    // Smooth-step at 0.875: 3 * 0.765625 - 2 * 0.669921875 = 0.95703125. The frame at t 1 ends the
    // fade without writing to this set.
    EXPECT_FLOAT_EQ(spOwn->GetAt(0)->m_Constants.at("FadeAmount")[0],
                    0.95703125f); // t 0.875, the last frame written
    EXPECT_EQ(pShared->GetAt(0)->m_Constants.count("FadeAmount"), 0u);

    // Fade in shows it again once the amount drops below 0.7.
    ASSERT_TRUE(pFade->StartFade(0.0f, 1.0f, 1.0f));
    visible.clear();
    for (int i = 0; i < 10; ++i)
    {
        Vision::Timer.AdvanceTime(0.125f);
        Vision::Timer.Update();
        Vision::Callbacks.OnFrameStart.TriggerCallbacks();
        visible.push_back(m_spEntity->IsFadeVisible());
    }
    // The amounts now run down: 0.957 and 0.844 are still hidden, 0.684 at t 0.375 is the first
    // below 0.7.
    const std::vector<bool> expectedIn = {false, false, true, true, true, true, true, true, true, true};
    EXPECT_EQ(visible, expectedIn);
    EXPECT_EQ(pFade->GetFadeState(), FadeComponent::FADE_STATE_SHOWN);
}

TEST_F(ShaderFadeTest, ModelChangeDuringAFadeNeverPopsAnotherSet)
{
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1));
    Nimbral::StreamManager::Instance().SetLoaded(Level(0), true);
    m_spEntity->AddComponent(new FadeComponent());
    FadeComponent* pFade = m_spEntity->GetFadeComponent();
    ASSERT_TRUE(pFade->StartFade(1.0f, 0.0f, 0.5f));
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1)); // deletes the fade's set
    // The plain set of the second ApplyLODs. A fade that popped whatever lay on top would take
    // this one and leave the stack empty.
    ShaderSet* pPlain = m_pStack->GetTop();
    // Four steps of 0.125 reach the fade's half second exactly, so the last frame ends it.
    for (int i = 0; i < 4; ++i)
    {
        Vision::Timer.AdvanceTime(0.125f);
        Vision::Timer.Update();
        Vision::Callbacks.OnFrameStart.TriggerCallbacks();
    }
    // The fade went on in a fresh private copy of the new model's set, popped it at its end and
    // never wrote into the mesh's shared set.
    ASSERT_EQ(m_pStack->GetCount(), 1);
    EXPECT_EQ(m_pStack->GetTop(), pPlain);
    VisShaderSet_cl* pShared = m_spEntity->GetLODComponent()->GetLevel(0).GetMesh()->GetShaderSet();
    EXPECT_EQ(m_spEntity->GetActiveShaderSet(), pShared);
    EXPECT_EQ(pShared->GetAt(0)->m_Constants.count("FadeAmount"), 0u);
}

TEST_F(ShaderFadeTest, AFadeLeavesOtherEntitiesOfTheModelAlone)
{
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(m_spEntity, 1));
    VSmartPtr<GameEntity> spOther = new GameEntity();
    spOther->AddComponent(new ShaderAssignmentComponent());
    ASSERT_TRUE(ModelManager::Instance().ApplyLODs(spOther, 1));
    Nimbral::StreamManager::Instance().SetLoaded(Level(0), true);
    spOther->GetShaderAssignment()->Reapply();
    m_spEntity->AddComponent(new FadeComponent());
    ASSERT_TRUE(m_spEntity->GetFadeComponent()->StartFade(1.0f, 0.0f, 1.0f));
    for (int i = 0; i < 3; ++i)
    {
        Vision::Timer.AdvanceTime(0.125f);
        Vision::Timer.Update();
        Vision::Callbacks.OnFrameStart.TriggerCallbacks();
    }
    // Three frames make t 0.375, so the fade is still running. After its end both entities would
    // show the mesh's shared set and could not be told apart.
    VisShaderSet_cl* pFaded = m_spEntity->GetActiveShaderSet();
    VisShaderSet_cl* pOther = spOther->GetActiveShaderSet();
    ASSERT_NE(pFaded, nullptr);
    ASSERT_NE(pOther, nullptr);
    EXPECT_NE(pFaded, pOther);
    EXPECT_EQ(pFaded->GetAt(0)->m_Constants.count("FadeAmount"), 1u);
    EXPECT_EQ(pOther->GetAt(0)->m_Constants.count("FadeAmount"), 0u);
    // A set the fade does not own is never written, even when handed in directly.
    m_spEntity->GetFadeComponent()->ApplyFadeAmount(pOther);
    EXPECT_EQ(pOther->GetAt(0)->m_Constants.count("FadeAmount"), 0u);
    // Levels not captured hold none: "none" is never one of the fade's own sets.
    ShaderSet gaps;
    gaps.OnLevelLoaded(nullptr, 1);
    ASSERT_EQ(gaps.GetLevelShaderSets().size(), 2u);
    // Both entries of the list are null here, so a bare pointer search would find a match for
    // null.
    EXPECT_FALSE(gaps.Holds(nullptr));
    m_spEntity->GetFadeComponent()->ApplyFadeAmount(nullptr);
    spOther = nullptr;
}
