// The files a definition lists for the resource index: its script, its attachments' files and
// its particles, in that order; definitions that attach each other are listed once each.

#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
const char* const ROTATION =
    R"(<rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/>)";

std::string Definitions()
{
    const std::string r = ROTATION;
    return R"(<definitions type="GenericEntityDefinition">
  <tower name="Tower"><scripting path="scripts/tower.lua"/>
    <attachment name="flag" type="Flag"><position x="0" y="0" z="0"/>)" +
           r + R"(</attachment>
    <particle name="smoke" path="particles/smoke.vpfx" scale="1"><position x="0" y="0" z="0"/>)" +
           r + R"(</particle>
  </tower>
  <flag name="Flag"><scripting path="scripts/flag.lua"/>
    <attachment name="back" type="Tower"><position x="0" y="0" z="0"/>)" +
           r + R"(</attachment>
    <attachment name="ghost" type="Nothing"><position x="0" y="0" z="0"/>)" +
           r + R"(</attachment>
  </flag>
  <hut name="Hut"><scripting path="scripts/hut.lua"/></hut>
</definitions>)";
}

class DefinitionResourcesTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Vision::Error.SetEchoToStderr(false);
        Write("scripts/tower.lua", "");
        Write("scripts/flag.lua", "");
        Write("scripts/hut.lua", "");
        Write("definitions/test.xml", Definitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(DefinitionResourcesTest, AttachmentsThatAttachEachOtherAreListedOnce)
{
    const GameEntityDefinition* pTower = GameEntityManager::sm_singleton.GetDefinition("Tower");
    ASSERT_NE(nullptr, pTower);
    Nimbral::ResourcePackage package;
    pTower->GetLoadedResources(package);
    const std::vector<Nimbral::ResourcePackage::Entry_t> expected = {{"Scripts", "scripts/tower.lua"},
                                                                     {"Scripts", "scripts/flag.lua"},
                                                                     {"Particles", "particles/smoke.vpfx"}};
    EXPECT_EQ(expected, package.GetEntries());

    // The manager offers the definitions of the entities in its groups. (Entities of the two
    // above are not made: making one attaches the other without end.)
    Nimbral::ResourcePackage live;
    GameEntityManager::sm_singleton.GetLoadedResources(live);
    EXPECT_TRUE(live.GetEntries().empty());
    ASSERT_NE(nullptr, GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl()));
    GameEntityManager::sm_singleton.GetLoadedResources(live);
    const std::vector<Nimbral::ResourcePackage::Entry_t> fromHut = {{"Scripts", "scripts/hut.lua"}};
    EXPECT_EQ(fromHut, live.GetEntries());
}
