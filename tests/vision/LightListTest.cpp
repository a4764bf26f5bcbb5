#include "vision/VisLighting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
std::vector<VisLightSource_cl*> Listed(const std::vector<std::unique_ptr<VisLightSource_cl>>& lights,
                                       const std::vector<int>& indices)
{
    std::vector<VisLightSource_cl*> listed;
    for (int i : indices)
        listed.push_back(lights[static_cast<size_t>(i)].get());
    return listed;
}

// Lights leave the scene in any order, many of them (a world unloading): the others stay in the
// order they joined, each light once, and every light can still leave.
TEST(LightListTest, LightsLeavingInAnyOrderKeepTheOthersInOrder)
{
    struct Case
    {
        const char* m_szName;
        std::vector<int> m_Leaving; // of lights 0..5
        std::vector<int> m_Left;
    };
    const std::vector<Case> cases = {
        {"none", {}, {0, 1, 2, 3, 4, 5}},
        {"the first", {0}, {1, 2, 3, 4, 5}},
        {"the last", {5}, {0, 1, 2, 3, 4}},
        {"the front half, front first", {0, 1, 2}, {3, 4, 5}},
        {"all but one, from the back", {5, 4, 3, 1, 0}, {2}},
        {"scattered", {3, 0, 4}, {1, 2, 5}},
        {"one twice", {2, 2}, {0, 1, 3, 4, 5}},
        {"all", {1, 3, 5, 0, 2, 4}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::unique_ptr<VisLightSource_cl>> lights;
        for (int i = 0; i < 6; ++i)
            lights.push_back(std::make_unique<VisLightSource_cl>());
        for (int i : c.m_Leaving)
            lights[static_cast<size_t>(i)]->RemoveFromScene();
        EXPECT_EQ(Vision::Lighting.GetLights(), Listed(lights, c.m_Left)) << c.m_szName;
        EXPECT_EQ(Vision::Lighting.GetLightCount(), c.m_Left.size()) << c.m_szName;
        // A light joining later comes last; the rest leave as they are released.
        auto late = std::make_unique<VisLightSource_cl>();
        std::vector<VisLightSource_cl*> expected = Listed(lights, c.m_Left);
        expected.push_back(late.get());
        EXPECT_EQ(Vision::Lighting.GetLights(), expected) << c.m_szName;
        lights.clear();
        EXPECT_EQ(Vision::Lighting.GetLights(), std::vector<VisLightSource_cl*>{late.get()}) << c.m_szName;
        late.reset();
        EXPECT_EQ(Vision::Lighting.GetLightCount(), 0u) << c.m_szName;
    }
}

TEST(LightListTest, AResetSceneForgetsItsLightsAndTheirSlots)
{
    auto first = std::make_unique<VisLightSource_cl>();
    Vision::Lighting.Reset();
    EXPECT_FALSE(first->IsInScene());
    auto second = std::make_unique<VisLightSource_cl>();
    // The first light held the slot the second took: leaving, it must not take the second out.
    first.reset();
    EXPECT_EQ(Vision::Lighting.GetLights(), std::vector<VisLightSource_cl*>{second.get()});
    second.reset();
    EXPECT_EQ(Vision::Lighting.GetLightCount(), 0u);
}
} // namespace
