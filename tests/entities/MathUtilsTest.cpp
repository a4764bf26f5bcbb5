/*
 * Holds the math helpers to reference values, to the standard library and to formulas written out
 * in place. The approximations of arc tangent, sine and cosine get tolerances, while the box,
 * matrix and polynomial checks compare exactly. Edge inputs are pinned too: a zero vector,
 * infinite angles, a singular frame and index counts below 2. The gameplay draws share one
 * generator that expects a running simulation tick, so one test opens a tick first and another
 * shows what a draw without one does.
 */
#include "entities/MathUtils.h"

#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace TorvaneBase;

TEST(MathUtilsTest, FastAtan2MatchesTheQuadrantsOfAtan2)
{
    struct Case
    {
        float m_fY, m_fX;
        double m_dExpected;
    };
    const double pi = std::numbers::pi;
    // On the negative x axis the sign of y picks the side: a y of 1e-6 gives pi, -1e-6 gives -pi.
    const Case cases[] = {
        {1.0f, 0.0f, pi / 2},      {0.0f, 1.0f, 0.0},         {0.0f, -1.0f, pi},
        {-1.0f, -1.0f, -3 * pi / 4}, {1.0f, -0.5f, 2.0344439}, {-1.0f, 0.0f, -pi / 2},
        {1.0f, 1.0f, pi / 4},      {-1.0f, 1.0f, -pi / 4},    {3.0f, 4.0f, 0.6435011},
        {-4.0f, 3.0f, -0.9272952}, {1e-6f, -1.0f, pi},        {-1e-6f, -1.0f, -pi},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.m_dExpected, FastAtan2(c.m_fY, c.m_fX), 2e-6) << c.m_fY << "," << c.m_fX;
    // Against the library arc tangent over a sweep of angles.
    for (int i = -180; i < 180; ++i)
    {
        // The radius of 7 shows that the arguments need not be a unit vector. At -180 degrees the
        // rounded sine is a tiny negative number, so both functions answer -pi.
        const double a = i * pi / 180.0;
        const float y = static_cast<float>(std::sin(a) * 7.0), x = static_cast<float>(std::cos(a) * 7.0);
        EXPECT_NEAR(std::atan2(y, x), FastAtan2(y, x), 2e-6) << i;
    }
    // Unlike std::atan2, which returns 0 here, the fast version gives NaN, so a caller has to rule
    // out the zero vector itself.
    EXPECT_TRUE(std::isnan(FastAtan2(0.0f, 0.0f)));
}

TEST(MathUtilsTest, WrapAngle)
{
    struct Case
    {
        float m_fIn;
        float m_fOut;
    };
    // The range is half open, [-pi, pi), so pi itself becomes -pi. Several turns come off at once:
    // 100 - 16 * 2pi = -0.5309649.
    for (Case c : {Case{4.0f, -2.2831853f}, Case{-4.0f, 2.2831853f}, Case{-Math::PI, -Math::PI},
                   Case{Math::PI, -Math::PI}, Case{0.5f, 0.5f}, Case{100.0f, -0.5309649f}})
    {
        float a = c.m_fIn;
        WrapAngle(a);
        EXPECT_NEAR(c.m_fOut, a, 2e-5f) << c.m_fIn;
        EXPECT_GE(a, -Math::PI);
        EXPECT_LT(a, Math::PI);
    }
    // Values far outside any angle end too, instead of looping for ever.
    float huge = 1e20f;
    // Neighbouring floats near 1e20 lie far more than 2pi apart, so taking off one turn at a time
    // would never change the value. What remains has no meaning as an angle, hence a check of its
    // size alone.
    WrapAngle(huge);
    EXPECT_LT(std::fabs(huge), 3.15f);
    float infinite = INFINITY;
    WrapAngle(infinite);
    EXPECT_TRUE(std::isinf(infinite));
}

TEST(MathUtilsTest, FastSinAndCos)
{
    // Two full turns either way: the parabola fits a single turn, so the angle has to be brought
    // into range first.
    for (int i = -720; i <= 720; i += 5)
    {
        const float a = static_cast<float>(i) * Math::PI / 180.0f;
        EXPECT_NEAR(std::sin(a), FastSin(a), 1.2e-3f) << i;
        EXPECT_NEAR(std::cos(a), FastCos(a), 1.2e-3f) << i;
    }
    // The exact polynomial: y = 4/pi x - 4/pi^2 x|x|, then y += 0.225 (y|y| - y).
    const float x = 1.0f;
    // For x = 1 the parabola gives about 0.86796 and the correction brings it to 0.84217, against
    // a true sine of 0.84147.
    float y = (4.0f / Math::PI) * x - (4.0f / (Math::PI * Math::PI)) * x * std::fabs(x);
    y += 0.225f * (y * std::fabs(y) - y);
    EXPECT_EQ(y, FastSin(1.0f));
    EXPECT_EQ(0.0f, FastSin(0.0f));
    // Tangent of 45 degrees by the fast pair, as cone widths use it.
    EXPECT_NEAR(2.0f, 2.0f * FastSin(Math::PI / 4) / FastCos(Math::PI / 4), 2e-3f);
}

TEST(MathUtilsTest, BoxCornersXSlowestZFastest)
{
    VisBoundingBox_cl box(VisVector_cl(1, 2, 3), VisVector_cl(4, 5, 6));
    VisVector_cl corners[8];
    GetBoxCorners(box, corners);
    // The corner's index reads as three bits, x y z, where a set bit takes the maximum: 5 is 101,
    // so {4, 2, 6}.
    const VisVector_cl expected[8] = {{1, 2, 3}, {1, 2, 6}, {1, 5, 3}, {1, 5, 6},
                                      {4, 2, 3}, {4, 2, 6}, {4, 5, 3}, {4, 5, 6}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], corners[i]) << i;
}

TEST(MathUtilsTest, MatrixProductAndInverseTransform)
{
    VisMatrix4x4_cl a, b;
    for (int i = 0; i < 16; ++i)
    {
        // Small whole numbers keep each sum exact in float, so the products can be compared with
        // EXPECT_EQ.
        a.m[i] = static_cast<float>(i + 1);
        b.m[i] = static_cast<float>(16 - i);
    }
    VisMatrix4x4_cl product = a;
    // The first argument is the left factor and receives the result, so a copy goes in and a stays
    // intact for the check. The order matters: b * a would give 386 at (0, 0), not 80.
    MultiplyMatrix4x4(product, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.At(r, k) * b.At(k, c);
            EXPECT_EQ(sum, product.At(r, c)) << r << "," << c;
        }
    EXPECT_EQ(80.0f, product.At(0, 0)); // 1*16 + 2*12 + 3*8 + 4*4

    // A quarter turn about z with a translation: the inverse brings a transformed point back.
    VisMatrix4x4_cl turn;
    turn.At(0, 0) = 0.0f;
    turn.At(0, 1) = -1.0f;
    turn.At(1, 0) = 1.0f;
    turn.At(1, 1) = 0.0f;
    turn.SetTranslation(VisVector_cl(100.0f, 50.0f, 10.0f));
    const VisVector_cl local(3.0f, 4.0f, 5.0f);
    // The turn takes (3, 4) to (-4, 3), and the translation then gives (96, 53, 15).
    const VisVector_cl world = turn.TransformPoint(local);
    EXPECT_EQ(VisVector_cl(96.0f, 53.0f, 15.0f), world);
    EXPECT_EQ(local, InverseTransformPoint(turn, world));

    // A scaled frame divides.
    VisMatrix4x4_cl scale;
    scale.At(0, 0) = 2.0f;
    scale.At(1, 1) = 4.0f;
    // Undoing the rotation by its transpose alone would multiply by the scale and give (4, 16, 1).
    EXPECT_EQ(VisVector_cl(1.0f, 1.0f, 1.0f), InverseTransformPoint(scale, VisVector_cl(2.0f, 4.0f, 1.0f)));

    // A singular frame has no inverse: only the translation is taken off.
    VisMatrix4x4_cl flat;
    flat.At(2, 2) = 0.0f;
    flat.SetTranslation(VisVector_cl(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(VisVector_cl(1.0f, 2.0f, 3.0f), InverseTransformPoint(flat, VisVector_cl(2.0f, 3.0f, 4.0f)));
}

TEST(MathUtilsTest, RandomHelpers)
{
    // The tick stays open until the test ends. Without it the gameplay draws below would log a
    // warning.
    Nimbral::ScopedSimulationTick tick;
    // A count of 1 or less leaves no choice, and the answer is index 0 even for a negative count.
    for (int n : {-3, 0, 1})
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(0, GameplayRandomIndex(n));
    for (int i = 0; i < 1000; ++i)
    {
        const int v = GameplayRandomIndex(7);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 6);
    }
    // The same seed gives the same indices.
    Nimbral::MTRandGenerator& rng = GameFramework::Instance().GetGameplayRNG();
    rng.SetSeed(99);
    // A braced list is evaluated left to right, so the three draws keep the order in which they
    // are repeated below.
    const int first[3] = {GameplayRandomIndex(1000), GameplayRandomIndex(1000), GameplayRandomIndex(1000)};
    rng.SetSeed(99);
    for (int f : first)
        EXPECT_EQ(f, GameplayRandomIndex(1000));

    OS::SRand(1);
    // The first C runtime value after seed 1 is 41. Dividing by the largest value, 32767, makes
    // 1.0 itself a possible result, so scaling it to an index can land one past the end.
    EXPECT_EQ(41.0f / 32767.0f, RandomUnitFloat());
    for (int i = 0; i < 10000; ++i)
    {
        const float u = RandomUnitFloat();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

TEST(MathUtilsTest, GameplayDrawOutsideATickWarnsAndStillDraws)
{
    VisLogCapture log;
    const int v = GameplayRandomIndex(5);
    EXPECT_GE(v, 0);
    // The whole list of warnings is compared, so the single draw must log exactly this one text.
    EXPECT_EQ(std::vector<std::string>{"class Nimbral::MTRandGenerator &__thiscall "
                                       "TorvaneBase::GameFramework::GetGameplayRNG(void) : Not in a simulation tick!"},
              log.GetTexts(VLogLevel_e::Warning));
}
