// Trails: their making from points, the mesh's box and bones, the ring of records with its
// fading, slot reuse, switching, and the limits on what scripts may ask for.

#include "EntityTestSupport.h"

#include "entities/TrailComponent.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// Each bone line gives a name, the parent's index in this list (-1 for the root) and the
// translation from that parent. Blade1 to Blade4 form a chain, while Hilt1 hangs from the root
// alone.
const char* const MESH = R"(tmesh 1
bbox -10 -10 -5 10 10 40
bone Root -1 0 0 0
bone Blade1 0 0 0 10
bone Blade2 1 0 0 10
bone Blade3 2 0 0 10
bone Blade4 3 0 5 10
bone Hilt1 0 1 0 0
)";

// Gives each test an owner entity with an empty trail component. The owner starts without a mesh,
// so the refusals for a missing mesh can be tested before GiveMesh is called.
class TrailComponentTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("models/sword.tmesh", MESH);
        m_spOwner = new VisBaseEntity_cl();
        m_spTrails = new TrailComponent();
        m_spOwner->AddComponent(m_spTrails);
    }

    void TearDown() override
    {
        // The component is detached while both it and its owner still exist. The trails' mesh
        // buffers hold textures, so they are let go before the texture manager is reset.
        m_spOwner->RemoveAllComponents();
        m_spTrails = nullptr;
        m_spOwner = nullptr;
        Vision::TextureManager.Reset();
        EntityFixture::TearDown();
    }

    void GiveMesh()
    {
        // A failed assertion leaves this helper but not the calling test, which would then go on
        // without a mesh.
        VSmartPtr<VDynamicMesh> spMesh = VDynamicMesh::LoadDynamicMesh("models/sword.tmesh", false, false);
        ASSERT_TRUE(spMesh);
        m_spOwner->SetMesh(spMesh);
    }

    // Trails count from 1 and segments from 0. GetTrail gives null for an index outside the list,
    // so the trail must exist before this is called.
    const VisMeshBuffer_cl& Mesh(int iTrail, size_t iSegment = 0) const
    {
        return *m_spTrails->GetTrail(iTrail)->m_Segments[iSegment].m_spMesh;
    }

    VSmartPtr<VisBaseEntity_cl> m_spOwner;
    VSmartPtr<TrailComponent> m_spTrails;
};
} // namespace

TEST_F(TrailComponentTest, ATrailIsOneSegmentWithItsBuffersSizedByTheCapacity)
{
    const int iIndex = m_spTrails->AddTrail(VisVector_cl(0, 0, 0), VisVector_cl(0, 0, 10), 20, 0.5f,
                                            VColorRef(10, 20, 30, 200), "textures/trail.dds");
    // Indexes start at 1 because 0 is the answer for a trail that was not made.
    ASSERT_EQ(iIndex, 1);
    const TrailComponent::Trail_s* pTrail = m_spTrails->GetTrail(1);
    ASSERT_TRUE(pTrail);
    EXPECT_TRUE(pTrail->m_bEnabled);
    // A lifetime of 0.5 s gives 1 / 0.5 = 2, so age times rate runs from 0 to 1 over a record's
    // life.
    EXPECT_EQ(pTrail->m_fRate, 2.0f);
    EXPECT_EQ(pTrail->m_iAlpha, 200);
    EXPECT_EQ(pTrail->m_iCapacity, 20);
    ASSERT_EQ(pTrail->m_Segments.size(), 1u);
    const TrailComponent::TrailSegment_s& segment = pTrail->m_Segments[0];
    EXPECT_EQ(segment.m_Records.size(), 20u);
    // Each record puts two vertices into the strip, one for each end of the segment: 20 * 2 = 40.
    EXPECT_EQ(segment.m_spMesh->GetVertexCount(), 40);
    EXPECT_EQ(segment.m_spMesh->GetPrimitiveType(), VisMeshBuffer_cl::MB_PRIMTYPE_TRISTRIP);
    EXPECT_EQ(segment.m_spMesh->GetVertexDescriptor(), VisMBSimpleVertex_t::GetDescriptor());
    EXPECT_EQ(segment.m_spMesh->GetBaseTexture()->GetFilename(), VString("textures/trail.dds"));
    EXPECT_EQ(segment.m_spMesh->GetDefaultRenderState().m_iTransparency, 2);
    EXPECT_EQ(segment.m_spMesh->GetDefaultRenderState().m_iFlags, 0x83u);
    EXPECT_EQ(segment.m_spObject->GetOrder(), 0x80000);
    EXPECT_EQ(segment.m_spObject->GetMeshBuffer(), segment.m_spMesh.GetPtr());

    EXPECT_EQ(m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(), 2, 1.0f), 2);
    EXPECT_EQ(Mesh(2).GetBaseTexture(), Vision::TextureManager.GetPlainWhiteTexture()) << "no name: plain white";
    EXPECT_EQ(m_spTrails->GetTrail(2)->m_Colour, VColorRef(255, 0, 0, 255)) << "opaque red by default";
}

// The arguments of the first call are valid and would make trail 1 on an owned component, so the
// missing owner alone is what refuses it.
TEST_F(TrailComponentTest, WithoutAnOwnerNothingIsMade)
{
    VSmartPtr<TrailComponent> spLoose = new TrailComponent();
    EXPECT_EQ(spLoose->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 5, 1.0f), 0);
    EXPECT_EQ(spLoose->AddTrailFromBoundingBox(5, 1.0f), 0);
    EXPECT_EQ(spLoose->AddTrailFromBones("Blade%d", 5, 1.0f), 0);
    EXPECT_EQ(spLoose->GetTrailCount(), 0);
}

// Capacities are 16-bit ring positions and the rate is the lifetime's reciprocal.
TEST_F(TrailComponentTest, CapacityAndLifetimeAreCheckedAtTheirBounds)
{
    // The refused cases report errors, which would otherwise clutter the test output; the echo is
    // switched on again after the loop.
    Vision::Error.SetEchoToStderr(false);
    struct Case
    {
        int32_t m_iCapacity;
        float m_fLifetime;
        bool m_bMade;
    };
    // 32767 is the largest signed 16-bit value, so 32768 is the first capacity refused. A lifetime
    // has to be above zero, but may be as small as 1e-6.
    for (const Case& c : {Case{0, 1.0f, false}, Case{1, 1.0f, true}, Case{32767, 1.0f, true}, Case{32768, 1.0f, false},
                          Case{-1, 1.0f, false}, Case{5, 0.0f, false}, Case{5, -1.0f, false}, Case{5, 1e-6f, true}})
    {
        // Read anew for each case, as the trails made so far stay in the list. A refused one must
        // not use up a slot.
        const int iBefore = m_spTrails->GetTrailCount();
        const int iIndex = m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), c.m_iCapacity, c.m_fLifetime);
        EXPECT_EQ(iIndex != 0, c.m_bMade) << c.m_iCapacity << " " << c.m_fLifetime;
        EXPECT_EQ(m_spTrails->GetTrailCount(), iBefore + (c.m_bMade ? 1 : 0));
    }
    Vision::Error.SetEchoToStderr(true);
}

TEST_F(TrailComponentTest, TheRingKeepsTheNewestRecordsAndTheStripFollowsThem)
{
    m_spOwner->SetPosition(100.0f, 0.0f, 0.0f);
    // The lifetime of 100 s keeps all records visible over the 0.6 s of this test, so the capacity
    // alone limits the strip.
    m_spTrails->AddTrail(VisVector_cl(0, 0, 0), VisVector_cl(0, 0, 10), 20, 100.0f, VColorRef(255, 255, 255, 255));
    float fNow = 0.0f;
    for (int i = 0; i < 30; ++i)
    {
        fNow += 0.02f;
        m_spOwner->SetPosition(100.0f + static_cast<float>(i), 0.0f, 0.0f);
        m_spTrails->Update(fNow);
        const int iRecords = std::min(i + 1, 20);
        EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, iRecords);
        // Two neighbouring records span one quad of two triangles, so a single record draws
        // nothing and 20 records give 2 * 19 = 38.
        EXPECT_EQ(Mesh(1).GetPrimitiveCount(), iRecords < 2 ? 0 : 2 * (iRecords - 1));
    }
    EXPECT_EQ(Mesh(1).GetPrimitiveCount(), 38) << "capacity 20: at most 19 quads";
    // Newest first: the owner's last position, then one step back each record.
    const VisMBSimpleVertex_t a0 = Mesh(1).GetSimpleVertex(0);
    const VisMBSimpleVertex_t b0 = Mesh(1).GetSimpleVertex(1);
    const VisMBSimpleVertex_t a1 = Mesh(1).GetSimpleVertex(2);
    // The last of the 30 steps put the owner at 100 + 29 = 129. Vertices 0 and 1 are the two ends
    // of the newest record, vertex 2 is the first end of the one before.
    EXPECT_EQ(a0.pos[0], 129.0f);
    EXPECT_EQ(b0.pos[2], 10.0f);
    EXPECT_EQ(a1.pos[0], 128.0f);
    EXPECT_EQ(a0.texcoord0[0], 0.0f);
    EXPECT_EQ(b0.texcoord0[0], 1.0f);
    // The second texture coordinate is time multiplied by the rate, here 0.6 / 100 = 0.006. It is
    // not the age, which would be 0 for the newest record.
    EXPECT_FLOAT_EQ(a0.texcoord0[1], fNow / 100.0f);
}

TEST_F(TrailComponentTest, SamplingWaitsAHundredthOfASecond)
{
    m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 10, 1.0f);
    // Too early, and it must not move the last sample time: otherwise the update at 0.01 would be
    // only 0.005 later and be refused too.
    m_spTrails->Update(0.005f);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 0);
    // The bound is inclusive: exactly 0.01 after the start is sampled. The next call comes 0.0099
    // after this one and is not.
    m_spTrails->Update(0.01f);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 1);
    EXPECT_EQ(m_spTrails->GetLastSampleTime(), 0.01f);
    m_spTrails->Update(0.0199f);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 1);
}

// Alpha 200, lifetime 1 s: a record t seconds old has level 200 - trunc(200 t); below 0 it
// ends the ribbon, and the records behind it are not drawn.
TEST_F(TrailComponentTest, OldRecordsFadeAndARecordPastTheLifetimeEndsTheRibbon)
{
    m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 10, 1.0f, VColorRef(100, 50, 255, 200));
    m_spTrails->Update(0.5f);
    m_spTrails->Update(1.0f);
    m_spTrails->Update(1.25f);
    // Records at 1.25 (level 200), 1.0 (150), 0.5 (50).
    ASSERT_EQ(Mesh(1).GetPrimitiveCount(), 4);
    const VColorRef c0 = Mesh(1).GetSimpleVertex(0).color;
    // The shift divides by 256, not 255, so even the newest record is a little darker than asked:
    // 100 becomes 99. The trail's alpha counts twice, as a factor and as the starting level: (200
    // * 200) >> 8 = 156.
    EXPECT_EQ(c0, VColorRef((100 * 255) >> 8, (50 * 255) >> 8, (255 * 255) >> 8, (200 * 200) >> 8));
    // One record is two vertices, so the even ones step through the records. Their alphas fall
    // from 156 to 117 and then 39.
    EXPECT_EQ(Mesh(1).GetSimpleVertex(2).color.a, (200 * 150) >> 8);
    EXPECT_EQ(Mesh(1).GetSimpleVertex(4).color.a, (200 * 50) >> 8);
    // At 1.55 the 0.5 record is past its lifetime (level -10): two records left.
    m_spTrails->Update(1.55f);
    // Record 1.0 is 0.55 s old and has level 200 - 110 = 90, so three records remain, which makes
    // 2 * 2 triangles.
    EXPECT_EQ(Mesh(1).GetPrimitiveCount(), 4) << "records 1.55, 1.25, 1.0";
    m_spTrails->Update(2.02f);
    // Record 1.0 is now at 200 - 204 = -4, while 1.25 still has 200 - 154 = 46.
    EXPECT_EQ(Mesh(1).GetPrimitiveCount(), 4) << "2.02, 1.55, 1.25; 1.0 is out";
    m_spTrails->Update(2.56f);
    // Record 1.55 is at 200 - 202 = -2 and ends the strip, which leaves one quad.
    EXPECT_EQ(Mesh(1).GetPrimitiveCount(), 2) << "2.56, 2.02; 1.55 ends the ribbon, 1.25 behind it too";
}

TEST_F(TrailComponentTest, ARemovedSlotIsReusedByTheNextTrail)
{
    // The live count covers all mesh buffer objects in the process, so the test compares
    // differences from this starting value.
    const int iLiveBefore = VisMeshBufferObject_cl::GetLiveCount();
    for (int i = 0; i < 3; ++i)
        m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 20, 1.0f);
    EXPECT_EQ(VisMeshBufferObject_cl::GetLiveCount(), iLiveBefore + 3);
    // 25 samples into rings of 20 fill them and wrap the head, so the slot reused below starts
    // with more records than its new ring can hold.
    for (int i = 1; i <= 25; ++i)
        m_spTrails->Update(0.02f * static_cast<float>(i));
    m_spTrails->RemoveTrail(2);
    EXPECT_EQ(VisMeshBufferObject_cl::GetLiveCount(), iLiveBefore + 2);
    // The removed trail's slot stays in the list, so trail 3 keeps its index.
    EXPECT_EQ(m_spTrails->GetTrailCount(), 3);
    // The slot keeps its head and count, within the new, smaller ring: rebuilding stays inside
    // the new buffer.
    EXPECT_EQ(m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 4, 1.0f), 2);
    // Cut down from 20 to the new capacity of 4; the old count would reach past the new buffer.
    EXPECT_EQ(m_spTrails->GetTrail(2)->m_iCount, 4);
    EXPECT_LT(m_spTrails->GetTrail(2)->m_iHead, 4);
    m_spTrails->Update(1.0f);
    // At most four records, so at most 2 * 3 = 6 triangles.
    EXPECT_LE(Mesh(2).GetPrimitiveCount(), 6);
    // No slot is free any more, so this trail is appended as number 4.
    EXPECT_EQ(m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 4, 1.0f), 4);

    // Unlike RemoveTrail, this empties the list itself, and numbering can start over.
    m_spTrails->RemoveTrails();
    EXPECT_EQ(m_spTrails->GetTrailCount(), 0);
    EXPECT_EQ(VisMeshBufferObject_cl::GetLiveCount(), iLiveBefore);
}

TEST_F(TrailComponentTest, IndexesOutsideTheListDoNothing)
{
    m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 5, 1.0f);
    m_spTrails->Update(0.02f);
    m_spTrails->Update(0.04f);
    // With one trail, 0 lies just below the valid range and 2 just above it. Had any of these
    // calls reached trail 1, its records, segment or both would have changed.
    for (int iIndex : {0, 2, -1})
    {
        m_spTrails->ResetTrail(iIndex);
        m_spTrails->RemoveTrail(iIndex);
        m_spTrails->SetTrailEnabled(iIndex, false);
    }
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 2);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_Segments.size(), 1u);
    EXPECT_EQ(m_spTrails->GetTrail(0), nullptr);
    m_spTrails->ResetTrail(1);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 0);
    // Puts a record back, so that ResetTrails has something to clear.
    m_spTrails->Update(0.06f);
    m_spTrails->ResetTrails();
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 0);
}

TEST_F(TrailComponentTest, SwitchingOffHidesAndStopsAndSwitchingOnResumes)
{
    m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 5, 1.0f);
    m_spTrails->Update(0.02f);
    // Switching the whole component off hides the trails but keeps their records: the count is
    // still 1 below and goes on to 2 after switching on.
    m_spTrails->SetEnabled(false);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_Segments[0].m_spObject->GetVisibleBitmask(), 0u);
    EXPECT_FALSE(m_spTrails->GetTrail(1)->m_bEnabled);
    m_spTrails->Update(0.04f);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 1) << "no sampling while off";
    m_spTrails->SetEnabled(true);
    EXPECT_NE(m_spTrails->GetTrail(1)->m_Segments[0].m_spObject->GetVisibleBitmask(), 0u);
    m_spTrails->Update(0.06f);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 2);

    // One trail: off hides it and empties it; on again shows it, empty.
    m_spTrails->SetTrailEnabled(1, false);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 0);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_Segments[0].m_spObject->GetVisibleBitmask(), 0u);
    // The component is on, so the hidden trail is still sampled and gets a record. Switching the
    // trail on therefore has to empty it again, or the ribbon would appear with records gathered
    // while it was hidden.
    m_spTrails->Update(0.08f);
    m_spTrails->SetTrailEnabled(1, false);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 1) << "the same value changes nothing";
    m_spTrails->SetTrailEnabled(1, true);
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 0);
}

TEST_F(TrailComponentTest, TheFramesCallbackSamplesAtTheEngineTime)
{
    m_spTrails->AddTrail(VisVector_cl(), VisVector_cl(0, 0, 1), 5, 1.0f);
    Vision::Timer.AdvanceTime(0.5f);
    Vision::Timer.Update();
    // Nobody calls Update here: the component takes part in this callback by itself and passes on
    // the engine's time.
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_iCount, 1);
    EXPECT_EQ(m_spTrails->GetLastSampleTime(), 0.5f);
    // The timer is shared by the whole process, so it is set back for the tests that follow.
    Vision::Timer.Reset();
}

TEST_F(TrailComponentTest, TheBoxTrailRunsUpTheMeshMiddle)
{
    EXPECT_EQ(m_spTrails->AddTrailFromBoundingBox(5, 1.0f), 0) << "no mesh";
    GiveMesh();
    ASSERT_EQ(m_spTrails->AddTrailFromBoundingBox(5, 1.0f), 1);
    // The box runs from (-10, -10, -5) to (10, 10, 40): x and y take the middle, 0, and z takes
    // the lower and upper bound.
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_Segments[0].m_vA, VisVector_cl(0, 0, -5));
    EXPECT_EQ(m_spTrails->GetTrail(1)->m_Segments[0].m_vB, VisVector_cl(0, 0, 40));
}

// Blade1..Blade4 exist, Blade5 does not: four points, three segments. The points sum the
// translations up the chain and are turned by the Euler angles (0, -90, 0): (x, y, z) -> (-z, y, x).
TEST_F(TrailComponentTest, BonesMakeASegmentBetweenEachTwoConsecutivePoints)
{
    GiveMesh();
    // Numbers are tried from 1 upwards until a bone is missing. Capacity 8 is the length of the
    // ring and has no bearing on how many bones are used.
    ASSERT_EQ(m_spTrails->AddTrailFromBones("Blade%d", 8, 1.0f), 1);
    const auto& segments = m_spTrails->GetTrail(1)->m_Segments;
    ASSERT_EQ(segments.size(), 3u);
    // Blade4 sums to (0, 5, 40) up its chain, which the turn makes (-40, 5, 0).
    const VisVector_cl expected[4] = {{-10, 0, 0}, {-20, 0, 0}, {-30, 0, 0}, {-40, 5, 0}};
    for (size_t i = 0; i < 3; ++i)
    {
        // Compared with a tolerance, because a turn by sines and cosines does not come out exact
        // in floats.
        EXPECT_NEAR((segments[i].m_vA - expected[i]).GetLength(), 0.0f, 1e-4f) << i;
        EXPECT_NEAR((segments[i].m_vB - expected[i + 1]).GetLength(), 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(m_spTrails->AddTrailFromBones("Hilt%i", 8, 1.0f), 0) << "one bone is not a trail";
    EXPECT_EQ(m_spTrails->AddTrailFromBones("Blade%d", 0, 1.0f), 0);
}

TEST_F(TrailComponentTest, OnlyPatternsWithExactlyOneIntegerAreFormatted)
{
    struct Case
    {
        const char* m_szPattern;
        bool m_bValid;
    };
    // The bone's number is the one value to fill in, so exactly one plain %d or %i is allowed. %%
    // is a literal percent sign and counts for nothing, which is why "%%d" has no conversion at
    // all; a width, as in %02d, is refused too.
    for (const Case& c : {Case{"Blade%d", true}, Case{"Blade%i", true}, Case{"100%% Blade%d", true},
                          Case{"Blade", false}, Case{"Blade%d%d", false}, Case{"Blade%s", false},
                          Case{"Blade%n", false}, Case{"Blade%02d", false}, Case{"Blade%", false},
                          Case{"%d%%", true}, Case{"%%d", false}})
        EXPECT_EQ(TrailComponent::IsValidBonePattern(c.m_szPattern), c.m_bValid) << c.m_szPattern;
    EXPECT_FALSE(TrailComponent::IsValidBonePattern(nullptr));

    // With the mesh and its Blade bones in place, the refusals below can come from the pattern
    // alone.
    GiveMesh();
    Vision::Error.SetEchoToStderr(false);
    EXPECT_EQ(m_spTrails->AddTrailFromBones("Blade%s", 8, 1.0f), 0);
    EXPECT_EQ(m_spTrails->AddTrailFromBones("Blade%d%n", 8, 1.0f), 0);
    Vision::Error.SetEchoToStderr(true);
    EXPECT_EQ(m_spTrails->GetTrailCount(), 0);
}
