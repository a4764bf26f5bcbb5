/*
 * Checks string lookup by key against small XML language files that each test writes into a
 * temporary data directory. The file manager is pointed at that directory, LoadLanguage finds the
 * file for a code such as "en" and fills the table, and the Resolve calls read from it. Both
 * managers are singletons, so the fixture resets them after each test, or a loaded table would
 * reach the next one.
 */
#include "nimbral/LocaleManager.h"
#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>

using Nimbral::LocaleManager;

namespace
{
class LocaleManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override
    {
        LocaleManager::Instance().Reset();
        Nimbral::FileManager::Instance().Reset();
    }

    TestSupport::TempDir m_Dir;
};
} // namespace

TEST_F(LocaleManagerTest, LooksKeysUpAndFallsBackToTheKey)
{
    // Written as Locale/EN.xml but loaded as "en", so the file has to be found without regard to
    // case.
    m_Dir.Write("Locale/EN.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<strings language="en">
  <string key="TR3_ALREADY_RUNNING">The game is already running.</string>
  <string key="CASTLE">Château</string>
  <string key="EMPTY"></string>
</strings>
)");
    LocaleManager& locale = LocaleManager::Instance();
    EXPECT_EQ(L"TR3_ALREADY_RUNNING", locale.ResolveString("TR3_ALREADY_RUNNING")); // nothing loaded yet
    VisLogCapture log;
    ASSERT_TRUE(locale.LoadLanguage("en"));
    EXPECT_EQ(L"en", locale.GetLanguageCode());
    EXPECT_TRUE(locale.HasString("TR3_ALREADY_RUNNING"));
    EXPECT_EQ(L"The game is already running.", locale.ResolveString("TR3_ALREADY_RUNNING"));
    EXPECT_EQ(L"Ch\u00e2teau", locale.ResolveString("CASTLE"));
    EXPECT_EQ("Ch\xC3\xA2teau", locale.ResolveStringUTF8("CASTLE"));
    // An entry that exists but is empty resolves to empty text; the key comes back only when there
    // is no entry.
    EXPECT_EQ(L"", locale.ResolveString("EMPTY"));
    EXPECT_FALSE(locale.HasString("X_MULTIPLAYERSETUPSCREEN036"));
    EXPECT_EQ(L"X_MULTIPLAYERSETUPSCREEN036", locale.ResolveString("X_MULTIPLAYERSETUPSCREEN036"));
    EXPECT_EQ(L"", locale.ResolveString(nullptr));
    EXPECT_TRUE(log.GetLines().empty());

    locale.Reset();
    EXPECT_FALSE(locale.HasString("TR3_ALREADY_RUNNING"));
}

TEST_F(LocaleManagerTest, BadEntriesAreSkippedAndBadFilesLeaveTheTableAlone)
{
    m_Dir.Write("locale/de.xml", R"(<strings>
  <string key="A">erste</string>
  <string>ohne Schlüssel</string>
  <string key="A">zweite</string>
</strings>)");
    m_Dir.Write("locale/fr.xml", "<strings><string key='A'>un</string>");
    m_Dir.Write("locale/xx.xml", "<texts><string key='A'>a</string></texts>");
    LocaleManager& locale = LocaleManager::Instance();
    VisLogCapture log;
    ASSERT_TRUE(locale.LoadLanguage("de"));
    EXPECT_EQ(2u, log.Count(VLogLevel_e::Warning)); // the keyless entry and the second "A"
    EXPECT_EQ(L"erste", locale.ResolveString("A"));

    log.Clear();
    const char* failing[] = {"fr", "xx", "missing", "../de", "", nullptr};
    for (const char* szCode : failing)
        EXPECT_FALSE(locale.LoadLanguage(szCode)) << (szCode ? szCode : "(null)");
    // One warning for each of the six codes, and the German table stays in force.
    EXPECT_EQ(std::size(failing), log.Count(VLogLevel_e::Warning));
    EXPECT_EQ(L"de", locale.GetLanguageCode());
    EXPECT_EQ(L"erste", locale.ResolveString("A"));
}

TEST_F(LocaleManagerTest, MalformedUtf8BecomesReplacementCharacters)
{
    // The literal is split because b is a hex digit: unsplit, the escape would run on as \xFFb.
    m_Dir.Write("locale/en.xml", "<strings><string key=\"B\">a\xFF"
                                 "b\xE2\x82</string></strings>");
    LocaleManager& locale = LocaleManager::Instance();
    ASSERT_TRUE(locale.LoadLanguage("en"));
    // FF gives one replacement character; the cut sequence E2 82 gives two, one for each byte.
    EXPECT_EQ(L"a\uFFFDb\uFFFD\uFFFD", locale.ResolveString("B"));
}
