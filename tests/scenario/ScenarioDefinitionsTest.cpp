/*
 * Checks how the fireworks, scenario and map marker managers read their XML definition files, both
 * when a file is missing and when it holds incomplete, repeated or invalid entries. Each test
 * points the file manager at a fresh temporary directory, writes there the file it needs, loads it
 * through the manager and compares the resulting lists and the captured log text. The managers and
 * the file manager are shared by the whole process, so what one test loads is cleared before the
 * next runs.
 */
#include "scenario/FireworksManager.h"
#include "scenario/MapMarkerManager.h"
#include "scenario/ScenarioManager.h"

#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
class ScenarioDefinitionsTest : public ::testing::Test
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override
    {
        // The data directory is reset while the temporary directory still exists, since m_Dir is a
        // member and outlives TearDown. The managers keep their lists until told otherwise, hence
        // a clearing call for each of the three.
        Nimbral::FileManager::Instance().Reset();
        FireworksManager::sm_singleton.DeInit();
        ScenarioManager::sm_singleton.ClearCallbackNames();
        MapMarkerManager::sm_singleton.ClearDefinitions();
    }

    // The warnings quote the absolute path, which depends on the temporary directory, so the
    // expected text is built with the same lookup.
    std::string Resolved(const char* szName) const
    {
        return Nimbral::FileManager::Instance().ResolveAbsolutePath(szName);
    }

    // Reduces a list of types to the class names in list order, so that one comparison checks
    // count, order and content.
    template <class T> static std::vector<std::string> ClassNames(const std::vector<VSmartPtr<T>>& types)
    {
        std::vector<std::string> names;
        for (const auto& type : types)
            names.push_back(type->m_sClassName);
        return names;
    }

    TestSupport::TempDir m_Dir;
};

TEST_F(ScenarioDefinitionsTest, FireworksWithoutDefinitionsWarnTwiceAndFail)
{
    VisLogCapture log;
    EXPECT_FALSE(FireworksManager::sm_singleton.Init());
    EXPECT_FALSE(FireworksManager::sm_singleton.AreDefinitionsRead());
    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    const std::string sStart = "Unable to open file '" + Resolved("Definitions/Fireworks.xml") + "' (";
    // A search limited to position 0 tests for a prefix. What stands in the brackets between the
    // two checked ends is left open.
    EXPECT_EQ(warnings[0].rfind(sStart, 0), 0u) << warnings[0];
    // 17 is the length of the expected ending.
    EXPECT_EQ(warnings[0].substr(warnings[0].size() - 17), ")! Aborting Load.");
    EXPECT_EQ(warnings[1], "FireworksManager::Init : Fireworks definitions could not be read!");
}

TEST_F(ScenarioDefinitionsTest, FireworksReadProjectilesAndExplosions)
{
    m_Dir.Write("Definitions/Fireworks.xml", R"(<fireworks>
        <projectiles>
            <projectile name="red" className="RedRocket"/>
            <projectile name="nameless_class"/>
            <projectile className="NoName"/>
            <projectile name="red" className="SecondRed"/>
            <projectile name="blue" className="BlueRocket"/>
        </projectiles>
        <explosions><explosion className="Boom"/><explosion/></explosions>
    </fireworks>)");
    VisLogCapture log;
    ASSERT_TRUE(FireworksManager::sm_singleton.Init());
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    const FireworksManager& fireworks = FireworksManager::sm_singleton;
    EXPECT_TRUE(fireworks.AreDefinitionsRead());
    // Of the five projectiles the second has no class name and the third no name; both are dropped
    // without a warning. The repeated red stays in the list, which is why blue has index 2 and not
    // 1.
    EXPECT_EQ(ClassNames(fireworks.GetProjectileTypes()),
              (std::vector<std::string>{"RedRocket", "SecondRed", "BlueRocket"}));
    // A repeated name keeps its first type in the name map.
    EXPECT_EQ(fireworks.GetProjectileIndex("red"), 0);
    EXPECT_EQ(fireworks.GetProjectileIndex("blue"), 2);
    EXPECT_EQ(fireworks.GetProjectileIndex("green"), -1);
    EXPECT_EQ(ClassNames(fireworks.GetExplosionTypes()), (std::vector<std::string>{"Boom"}));

    FireworksManager::sm_singleton.DeInit();
    EXPECT_FALSE(fireworks.AreDefinitionsRead());
    EXPECT_TRUE(fireworks.GetProjectileTypes().empty());
}

TEST_F(ScenarioDefinitionsTest, ScenarioCallbacksAreLowerCasedFirstIdWinsInvalidIdsWarn)
{
    m_Dir.Write("Definitions/scenario.xml", R"(<scenario><callbacks>
        <callback id="3" name="OnDayChanged"/>
        <callback id="7" name="ondaychanged"/>
        <callback id="-1" name="Broken"/>
        <callback id="abc" name="NotANumber"/>
        <callback id="5" name="OnTimer"/>
    </callbacks></scenario>)");
    VisLogCapture log;
    ASSERT_TRUE(ScenarioManager::sm_singleton.LoadDefinitions());
    const ScenarioManager& scenario = ScenarioManager::sm_singleton;
    // Names are compared in lower case, so the entries with ids 3 and 7 are one name and the first
    // stays. With -1 and abc refused, ondaychanged and ontimer are the two left.
    EXPECT_EQ(scenario.GetCallbackNames().size(), 2u);
    EXPECT_EQ(scenario.GetCallbackIDFromName("ONDAYCHANGED"), 3);
    EXPECT_EQ(scenario.GetCallbackIDFromName("ontimer"), 5);
    EXPECT_EQ(scenario.GetCallbackIDFromName("broken"), -1);
    EXPECT_TRUE(log.Contains("WARNING: The definition of a scenario callback (Broken) is invalid! Please check the "
                             "scenario definitions file."));
    EXPECT_TRUE(log.Contains("WARNING: The definition of a scenario callback (NotANumber) is invalid! Please check "
                             "the scenario definitions file."));
}

TEST_F(ScenarioDefinitionsTest, MissingScenarioAndMarkerFilesWarnAndLeaveNothing)
{
    VisLogCapture log;
    EXPECT_FALSE(ScenarioManager::sm_singleton.LoadDefinitions());
    EXPECT_FALSE(MapMarkerManager::sm_singleton.LoadDefinitions());
    EXPECT_TRUE(ScenarioManager::sm_singleton.GetCallbackNames().empty());
    EXPECT_TRUE(MapMarkerManager::sm_singleton.GetDefinitions().empty());
    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("Unable to open the scenario definitions file '" + Resolved("Definitions/scenario.xml") +
                                    "' (",
                                0),
              0u);
    EXPECT_EQ(warnings[1].rfind("Unable to open the map marker definitions file '" +
                                    Resolved("Definitions/map_markers.xml") + "' (",
                                0),
              0u);
    EXPECT_EQ(warnings[1].substr(warnings[1].size() - 2), ")!");
}

TEST_F(ScenarioDefinitionsTest, MarkerDefinitionsInFileOrderAndReloadReplaces)
{
    m_Dir.Write("Definitions/map_markers.xml", R"(<map_markers>
        <map_marker entityDefinition="Flag"/><map_marker/><other entityDefinition="No"/>
        <map_marker entityDefinition="Arrow"/>
    </map_markers>)");
    MapMarkerManager& markers = MapMarkerManager::sm_singleton;
    ASSERT_TRUE(markers.LoadDefinitions());
    // Loaded twice on purpose: a load that added to the list would give four names. The entry
    // without entityDefinition takes no place, so Arrow has index 1 although it is the third
    // map_marker in the file.
    ASSERT_TRUE(markers.LoadDefinitions());
    EXPECT_EQ(markers.GetDefinitions(), (std::vector<std::string>{"Flag", "Arrow"}));
}
} // namespace
