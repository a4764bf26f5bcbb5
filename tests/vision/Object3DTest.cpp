#include "nimbral/LockstepTransformComponent.h"
#include "vision/VArchive.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisObject3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
class ChangeProbe : public VisObject3D_cl
{
public:
    void OnObject3DChanged(int iFlags) override { m_Flags.push_back(iFlags); }
    std::vector<int> m_Flags;
};

TEST(Object3DTest, ChangesAreAnnouncedAndFlagged)
{
    ChangeProbe probe;
    probe.SetPosition(1, 2, 3);
    probe.SetOrientation(90, 0, 0);
    EXPECT_EQ(probe.m_Flags, (std::vector<int>{VisObject3D_cl::VIS_OBJECT3D_POSCHANGED,
                                               VisObject3D_cl::VIS_OBJECT3D_ORICHANGED}));
    EXPECT_EQ(probe.GetO3DChangeFlags(), VisObject3D_cl::VIS_OBJECT3D_ALLCHANGED);
    probe.ClearO3DChangeFlags();
    EXPECT_EQ(probe.GetO3DChangeFlags(), 0);
}

TEST(Object3DTest, RotationMatrixFollowsYawPitchRoll)
{
    VisObject3D_cl object;
    object.SetOrientation(90, 0, 0);
    // Yaw 90 turns x onto y.
    const VisVector_cl x = object.GetRotationMatrix().TransformPoint(VisVector_cl(1, 0, 0));
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    object.SetOrientation(0, 90, 0);
    // Pitch 90 about y turns x onto -z.
    const VisVector_cl p = object.GetRotationMatrix().TransformPoint(VisVector_cl(1, 0, 0));
    EXPECT_NEAR(p.z, -1.0f, 1e-6f);
    object.SetOrientation(0, 0, 90);
    // Roll 90 about x turns y onto z.
    const VisVector_cl r = object.GetRotationMatrix().TransformPoint(VisVector_cl(0, 1, 0));
    EXPECT_NEAR(r.z, 1.0f, 1e-6f);
    object.SetPosition(10, 0, 0);
    const VisVector_cl w = object.GetWorldMatrix().TransformPoint(VisVector_cl(0, 1, 0));
    EXPECT_NEAR(w.x, 10.0f, 1e-6f);
}

// The rotation is, bit for bit, the one the library's sines and cosines of every angle give:
// angles of zero of either sign, the smallest angles either side of zero, and whole turns.
TEST(Object3DTest, RotationMatrixIsTheLibrarysToTheBit)
{
    const float fTiny = std::numeric_limits<float>::denorm_min();
    const float ANGLES[] = {0.0f, -0.0f, fTiny, -fTiny, 1e-30f, 0.01f, -37.5f, 90.0f, 180.0f, 359.99f};
    const auto bits = [](float f)
    {
        uint32_t i;
        std::memcpy(&i, &f, 4);
        return i;
    };
    const float fToRad = 3.14159265358979f / 180.0f;
    for (const float yaw : ANGLES)
        for (const float pitch : ANGLES)
            for (const float roll : {0.0f, -0.0f, fTiny, 12.0f})
            {
                const float y = yaw * fToRad, p = pitch * fToRad, r = roll * fToRad;
                const float cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p),
                            cr = std::cos(r), sr = std::sin(r);
                const float expected[3][3] = {{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
                                              {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
                                              {-sp, cp * sr, cp * cr}};
                const VisMatrix4x4_cl m = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(yaw, pitch, roll));
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        EXPECT_EQ(bits(expected[i][j]), bits(m.At(i, j)))
                            << yaw << " " << pitch << " " << roll << " at " << i << "," << j;
            }
}

// Setting a direction turns the local x axis (column 0) along it, without roll; a zero
// direction leaves the orientation alone.
TEST(Object3DTest, SetDirectionAimsTheXAxis)
{
    const VisVector_cl directions[] = {{1, 0, 0}, {0, 3, 0}, {-2, -2, 0}, {1, 0, 1}, {0, 0, -5}, {3, -4, 12}};
    for (const VisVector_cl& direction : directions)
    {
        ChangeProbe probe;
        probe.SetDirection(direction);
        VisVector_cl expected = direction;
        expected.Normalize();
        const VisMatrix4x4_cl& m = probe.GetRotationMatrix();
        EXPECT_NEAR(m.At(0, 0), expected.x, 1e-5f) << direction.x << " " << direction.y << " " << direction.z;
        EXPECT_NEAR(m.At(1, 0), expected.y, 1e-5f);
        EXPECT_NEAR(m.At(2, 0), expected.z, 1e-5f);
        EXPECT_EQ(probe.GetOrientation().z, 0.0f);
        EXPECT_EQ(probe.m_Flags, std::vector<int>{VisObject3D_cl::VIS_OBJECT3D_ORICHANGED});
    }
    ChangeProbe still;
    still.SetOrientation(30, 10, 5);
    still.m_Flags.clear();
    still.SetDirection(VisVector_cl());
    EXPECT_EQ(still.GetOrientation(), VisVector_cl(30, 10, 5));
    EXPECT_TRUE(still.m_Flags.empty());
}

TEST(Object3DTest, EntityBoxesVisibilityAndThinkSwitches)
{
    VSmartPtr<VisBaseEntity_cl> spEntity = new VisBaseEntity_cl();
    VisBoundingBox_cl box;
    EXPECT_FALSE(spEntity->GetMeshBoundingBox(box));
    VSmartPtr<VDynamicMesh> spMesh = new VDynamicMesh();
    spMesh->SetPositions({{-1, 2, 0}, {3, -4, 5}, {0, 0, -1}});
    spEntity->SetMesh(spMesh);
    ASSERT_TRUE(spEntity->GetBoundingBox(box));
    EXPECT_EQ(box.m_vMin, VisVector_cl(-1, -4, -1));
    EXPECT_EQ(box.m_vMax, VisVector_cl(3, 2, 5));
    EXPECT_TRUE(spEntity->IsVisible());
    spEntity->SetVisibleBitmask(0);
    EXPECT_FALSE(spEntity->IsVisible());
    EXPECT_FALSE(spEntity->HasCustomTraceBBox());
    spEntity->SetCustomTraceBBox(box);
    EXPECT_TRUE(spEntity->HasCustomTraceBBox());
    EXPECT_TRUE(spEntity->GetThinkFunctionStatus());
    spEntity->SetThinkFunctionStatus(false);
    EXPECT_FALSE(spEntity->GetThinkFunctionStatus());
}

// What is worked out from a mesh's shape is kept while its stamp stays: every accepted change
// of the vertices gives a stamp never given before, a refused one keeps it, and no two meshes
// share one.
TEST(Object3DTest, AMeshsShapeStampChangesWithItsVerticesAlone)
{
    VSmartPtr<VDynamicMesh> spFirst = new VDynamicMesh();
    VSmartPtr<VDynamicMesh> spSecond = new VDynamicMesh();
    std::vector<uint64_t> seen = {spFirst->GetShapeStamp(), spSecond->GetShapeStamp()};
    EXPECT_NE(seen[0], seen[1]);
    spFirst->SetPositions({{0, 0, 0}, {1, 1, 1}});
    seen.push_back(spFirst->GetShapeStamp());
    // The same positions again are still a change made.
    spFirst->SetPositions({{0, 0, 0}, {1, 1, 1}});
    seen.push_back(spFirst->GetShapeStamp());
    const float xyz[3] = {2, 2, 2};
    EXPECT_TRUE(spSecond->SetVertices(xyz, 1, 12, 0));
    seen.push_back(spSecond->GetShapeStamp());
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " " << j;
    // A refused layout (a stride too short for a position) leaves the mesh and its stamp.
    EXPECT_FALSE(spSecond->SetVertices(xyz, 1, 11, 0));
    EXPECT_EQ(spSecond->GetShapeStamp(), seen.back());
}

// A pose (or custom trace box) copied with its stamp holds while the stamp stays: every write of
// one, of the same values too and by a load, gives a stamp never given before; reading, and
// switching the custom box off (its flag is read on its own), keep it.
TEST(Object3DTest, APoseStampIsNewWithEveryWriteOfThePose)
{
    VSmartPtr<VisBaseEntity_cl> spEntity = new VisBaseEntity_cl();
    VSmartPtr<Nimbral::LockstepTransformComponent> spLockstep = new Nimbral::LockstepTransformComponent();
    std::vector<uint64_t> seen = {spEntity->GetPoseStamp(), spEntity->GetCustomTraceBBoxStamp(),
                                  spLockstep->GetPoseStamp()};
    const auto expectNew = [&](uint64_t iStamp, const char* szWhat)
    {
        for (uint64_t iSeen : seen)
            EXPECT_NE(iStamp, iSeen) << szWhat;
        seen.push_back(iStamp);
    };
    (void)spEntity->GetPosition();
    (void)spEntity->GetWorldMatrix();
    EXPECT_EQ(spEntity->GetPoseStamp(), seen[0]);
    spEntity->SetPosition(spEntity->GetPosition());
    expectNew(spEntity->GetPoseStamp(), "the same position again");
    spEntity->SetOrientation(30, 0, 0);
    expectNew(spEntity->GetPoseStamp(), "an orientation");
    spEntity->SetDirection(VisVector_cl(0, 1, 0));
    expectNew(spEntity->GetPoseStamp(), "a direction");
    spEntity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-1, -1, -1), VisVector_cl(1, 1, 1)));
    expectNew(spEntity->GetCustomTraceBBoxStamp(), "a custom box");
    spEntity->ClearCustomTraceBBox();
    EXPECT_EQ(spEntity->GetCustomTraceBBoxStamp(), seen.back());
    spLockstep->SetPosition(VisVector_cl(5, 5, 0), false, false);
    expectNew(spLockstep->GetPoseStamp(), "a lockstep position");
    spLockstep->SetOrientation(VisVector_cl(90, 0, 0), false, false);
    expectNew(spLockstep->GetPoseStamp(), "a lockstep orientation");

    spEntity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-2, -2, -2), VisVector_cl(2, 2, 2)));
    expectNew(spEntity->GetCustomTraceBBoxStamp(), "a second custom box");
    VArchive out;
    spEntity->Serialize(out);
    VSmartPtr<VisBaseEntity_cl> spLoaded = new VisBaseEntity_cl();
    const uint64_t iMadeWith = spLoaded->GetPoseStamp(), iBoxMadeWith = spLoaded->GetCustomTraceBBoxStamp();
    VArchive in(out.GetBuffer());
    spLoaded->Serialize(in);
    ASSERT_FALSE(in.IsFailed());
    EXPECT_EQ(spLoaded->GetPosition(), spEntity->GetPosition());
    EXPECT_NE(spLoaded->GetPoseStamp(), iMadeWith);
    expectNew(spLoaded->GetPoseStamp(), "a loaded pose");
    EXPECT_NE(spLoaded->GetCustomTraceBBoxStamp(), iBoxMadeWith);
    expectNew(spLoaded->GetCustomTraceBBoxStamp(), "a loaded custom box");
}
} // namespace
