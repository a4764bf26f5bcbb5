// The game's user settings: each element present, absent, with its attribute missing, negative,
// and the extension list; a file that begins with an XML declaration yields nothing, with a
// warning naming it.

#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The initial values are those expected after ResetUserSettings, so a row that expects {} says
// that its XML changes nothing.
struct Settings_s
{
    bool m_bMinimap = true;
    bool m_bGenerate = false;
    int m_iLevel = 0;
    std::vector<std::string> m_Extensions;
    // Counted in simulation ticks, 40 for each unit of the interval attribute: 60 gives 2400. Zero
    // means that no interval is set.
    uint32_t m_iAutosaveTicks = 0;
};

// One case of the table; the name only labels the failure messages.
struct Row_s
{
    const char* m_szName;
    const char* m_szXml;
    Settings_s m_Expected;
};

// Fills Settings_s by position, so the getters must stay in the order of its fields.
Settings_s Read(GameFramework& game)
{
    return {game.IsMinimapEnabled(), game.IsPackFileGenerationOn(), game.GetPackFileCompressionLevel(),
            game.GetIgnoredExtensions(), game.GetAutosaveInterval()};
}
} // namespace

TEST(UserSettingsTest, EachElementByTheTable)
{
    // Expected values stand in field order: minimap, generation, level, extensions, ticks. An
    // absent minimap element leaves the map on, while one whose attribute is missing or is 2 turns
    // it off. For the upper limit, 107374182 * 40 = 4294967280 still fits 32 bits; one more would
    // give 4294967320, which wraps to 24, so the result is held at the largest fitting value.
    const Row_s rows[] = {
        {"nothing", "<settings/>", {}},
        {"minimap on", "<settings><minimap enabled=\"1\"/></settings>", {}},
        {"minimap off", "<settings><minimap enabled=\"0\"/></settings>", {false, false, 0, {}, 0}},
        {"minimap 2", "<settings><minimap enabled=\"2\"/></settings>", {false, false, 0, {}, 0}},
        {"minimap bare", "<settings><minimap/></settings>", {false, false, 0, {}, 0}},
        {"packfile on",
         "<settings><packfile generate=\"1\" compression_level=\"6\"/></settings>",
         {true, true, 6, {}, 0}},
        {"packfile 2", "<settings><packfile generate=\"2\"/></settings>", {}},
        {"two extensions",
         "<settings><packfile ignore_ext=\"tga,dds\"/></settings>",
         {true, false, 0, {"tga", "dds"}, 0}},
        {"one extension",
         "<settings><packfile ignore_ext=\"wav\"/></settings>",
         {true, false, 0, {"wav"}, 0}},
        {"empty list", "<settings><packfile ignore_ext=\",\"/></settings>", {}},
        {"autosave 60", "<settings><autosave interval=\"60\"/></settings>", {true, false, 0, {}, 2400}},
        {"autosave 1", "<settings><autosave interval=\"1\"/></settings>", {true, false, 0, {}, 40}},
        {"autosave 0", "<settings><autosave interval=\"0\"/></settings>", {}},
        {"autosave -5", "<settings><autosave interval=\"-5\"/></settings>", {}},
        {"autosave bare", "<settings><autosave/></settings>", {}},
        // The longest interval whose ticks fit 32 bits, and anything longer is that one, never
        // a wrapped shorter one.
        {"autosave largest",
         "<settings><autosave interval=\"107374182\"/></settings>",
         {true, false, 0, {}, 4294967280u}},
        {"autosave one more",
         "<settings><autosave interval=\"107374183\"/></settings>",
         {true, false, 0, {}, 4294967280u}},
        {"autosave beyond int",
         "<settings><autosave interval=\"2147483648\"/></settings>",
         {true, false, 0, {}, 4294967280u}},
    };
    GameFramework& game = GameFramework::Instance();
    for (const Row_s& row : rows)
    {
        // The settings live in a singleton and would carry over from row to row. Generation in
        // particular stays on once set, so the "packfile 2" row would fail after "packfile on"
        // without this.
        game.ResetUserSettings();
        tinyxml2::XMLDocument document;
        ASSERT_EQ(tinyxml2::XML_SUCCESS, document.Parse(row.m_szXml)) << row.m_szName;
        // Created anew for each row, so the count below covers this row's call alone. Odd values
        // such as -5 or a bare element must be handled without a warning.
        VisLogCapture log;
        game.ApplyUserSettings(document, "usersettings.xml");
        const Settings_s got = Read(game);
        EXPECT_EQ(row.m_Expected.m_bMinimap, got.m_bMinimap) << row.m_szName;
        EXPECT_EQ(row.m_Expected.m_bGenerate, got.m_bGenerate) << row.m_szName;
        EXPECT_EQ(row.m_Expected.m_iLevel, got.m_iLevel) << row.m_szName;
        EXPECT_EQ(row.m_Expected.m_Extensions, got.m_Extensions) << row.m_szName;
        EXPECT_EQ(row.m_Expected.m_iAutosaveTicks, got.m_iAutosaveTicks) << row.m_szName;
        EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning)) << row.m_szName;
    }
    // A later list replaces an earlier one; a later generate="0" leaves generation on.
    game.ResetUserSettings();
    tinyxml2::XMLDocument first, second;
    first.Parse("<settings><packfile generate=\"1\" ignore_ext=\"a,b\"/></settings>");
    second.Parse("<settings><packfile generate=\"0\" ignore_ext=\"c\"/></settings>");
    // The order matters: the second document has to meet generation already on and a list of two
    // extensions already stored.
    game.ApplyUserSettings(first, "a.xml");
    game.ApplyUserSettings(second, "b.xml");
    EXPECT_TRUE(game.IsPackFileGenerationOn());
    EXPECT_EQ(std::vector<std::string>{"c"}, game.GetIgnoredExtensions());
}

// The document is well-formed and the parser accepts it, so it is ApplyUserSettings that turns it
// down. The minimap is switched off in the XML because its default is on, which makes an ignored
// setting visible.
TEST(UserSettingsTest, ADeclarationFirstYieldsNothingButAWarning)
{
    GameFramework& game = GameFramework::Instance();
    game.ResetUserSettings();
    tinyxml2::XMLDocument document;
    ASSERT_EQ(tinyxml2::XML_SUCCESS,
              document.Parse("<?xml version=\"1.0\"?><settings><minimap enabled=\"0\"/></settings>"));
    VisLogCapture log;
    game.ApplyUserSettings(document, "usersettings.xml");
    EXPECT_TRUE(game.IsMinimapEnabled());
    // Compares the whole list of warnings, so exactly one is allowed, with this exact text.
    EXPECT_EQ(
        std::vector<std::string>{"GameFramework::LoadUserSettings : 'usersettings.xml' begins with an XML "
                                 "declaration; its settings are not read"},
        log.GetTexts(VLogLevel_e::Warning));
}

// Covers the path from the data directory through LoadUserSettings, where the other tests hand
// over a parsed document. Both values differ from the defaults, so a file that was not found could
// not pass: 30 * 40 = 1200 ticks, and the minimap off.
TEST(UserSettingsTest, TheFileIsReadFromTheData)
{
    TestSupport::TempDir data;
    data.Write("usersettings.xml",
               "<settings><autosave interval=\"30\"/><minimap enabled=\"0\"/></settings>");
    Nimbral::FileManager::Instance().SetDataDirectory(data.Path().string());
    GameFramework& game = GameFramework::Instance();
    game.ResetUserSettings();
    game.LoadUserSettings();
    EXPECT_EQ(1200u, game.GetAutosaveInterval());
    EXPECT_FALSE(game.IsMinimapEnabled());
}
