// The remembered world box is handed back only for inputs equal bit for bit to the stored ones:
// each input changed on its own (one value, the sign of a zero, the kind of pose) misses, so no
// caller can get a box worked out from something else.

#include "entities/TransformedBoxMemo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace TorvaneBase;

namespace
{
using Key = TransformedBoxMemo::Key_s;

const VisBoundingBox_cl LOCAL(VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 100));
const VisVector_cl POSITION(1000, 2000, 30);
const VisVector_cl ANGLES(90, 0, 0);
const VisBoundingBox_cl WORLD(VisVector_cl(1, 2, 3), VisVector_cl(4, 5, 6));
const VisBoundingBox_cl UNTOUCHED(VisVector_cl(9, 9, 9), VisVector_cl(9, 9, 9));

// A matrix whose first entries are the lockstep key's pose values.
VisMatrix4x4_cl PoseLikeMatrix()
{
    VisMatrix4x4_cl m;
    const float values[6] = {POSITION.x, POSITION.y, POSITION.z, ANGLES.x, ANGLES.y, ANGLES.z};
    for (int i = 0; i < 6; ++i)
        m.m[i] = values[i];
    return m;
}

TEST(TransformedBoxMemoTest, OnlyTheSameInputsBitForBitGiveTheStoredBox)
{
    struct Case
    {
        std::string sName;
        std::function<Key()> key;
        bool bFound;
    } const cases[] = {
        {"the same inputs", [] { return Key(LOCAL, POSITION, ANGLES); }, true},
        {"a matrix starting with the same values", [] { return Key(LOCAL, PoseLikeMatrix()); }, false},
        {"the box's first value",
         []
         {
             VisBoundingBox_cl local = LOCAL;
             local.m_vMin.x = -49.0f;
             return Key(local, POSITION, ANGLES);
         },
         false},
        {"the box's last value",
         []
         {
             VisBoundingBox_cl local = LOCAL;
             local.m_vMax.z = 100.00001f;
             return Key(local, POSITION, ANGLES);
         },
         false},
        {"the position", [] { return Key(LOCAL, VisVector_cl(1000, 2001, 30), ANGLES); }, false},
        {"the last angle", [] { return Key(LOCAL, POSITION, VisVector_cl(90, 0, 1)); }, false},
        {"zero's sign in an angle", [] { return Key(LOCAL, POSITION, VisVector_cl(90, -0.0f, 0)); }, false},
    };
    for (const Case& c : cases)
    {
        TransformedBoxMemo memo;
        memo.Store(Key(LOCAL, POSITION, ANGLES), WORLD);
        VisBoundingBox_cl box = UNTOUCHED;
        EXPECT_EQ(memo.Find(c.key(), box), c.bFound) << c.sName;
        const VisBoundingBox_cl& expected = c.bFound ? WORLD : UNTOUCHED;
        EXPECT_EQ(box.m_vMin, expected.m_vMin) << c.sName;
        EXPECT_EQ(box.m_vMax, expected.m_vMax) << c.sName;
    }
}

TEST(TransformedBoxMemoTest, MatrixKeysMissOnTheirLastEntryAndTheNewestStoreWins)
{
    TransformedBoxMemo memo;
    VisBoundingBox_cl box;
    EXPECT_FALSE(memo.Find(Key(), box)) << "nothing stored yet, not even for an empty key";
    const Key first(LOCAL, PoseLikeMatrix());
    memo.Store(first, WORLD);
    EXPECT_TRUE(memo.Find(first, box));
    VisMatrix4x4_cl other = PoseLikeMatrix();
    other.m[15] = 2.0f;
    const Key second(LOCAL, other);
    EXPECT_FALSE(memo.Find(second, box));
    memo.Store(second, LOCAL);
    EXPECT_FALSE(memo.Find(first, box));
    ASSERT_TRUE(memo.Find(second, box));
    EXPECT_EQ(box.m_vMin, LOCAL.m_vMin);
    EXPECT_EQ(box.m_vMax, LOCAL.m_vMax);
}
} // namespace
