/*
 * Runs six definition loaders against XML files written into a temporary data folder, and checks
 * their return value, the warnings they log and the shared list of required-file errors. A table
 * holds one entry per loader, and the parameterised tests run once for each entry. The plain tests
 * check the error list by itself, and what the border and decoration managers make of their files.
 * The managers are singletons that find files through the file manager, so both fixtures point its
 * data directory at their own folder before a test and reset it afterwards.
 */
#include "assets/AnimationManager.h"
#include "assets/DefinitionFile.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "entities/ConditionManager.h"
#include "terrain/BorderManager.h"
#include "terrain/DecorationManager.h"

#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Each loader names its own file and its own warning text for a file it cannot open.
struct Loader_s
{
    // Doubles as the suffix of the generated test name, so it must be unique and hold only
    // letters, digits or underscores. The required-file test also compares it.
    const char* m_szName;
    // Relative to the data directory.
    const char* m_szFile;
    const char* m_szWarningEnd; // what follows "Unable to open file '<path>' (<reason>"
    // Hides the differing singletons and signatures behind one call that returns the loader's own
    // success flag.
    std::function<bool()> m_Load;
};

// An entry added here goes through every parameterised test below. If its file is not a required
// one, its name must also be added to the bRequired condition.
const Loader_s LOADERS[] = {
    {"models", "definitions/models.xml", "); Aborting Load", [] { return ModelManager::Instance().LoadDefinitions(); }},
    {"animations", "definitions/animations.xml", "); Aborting",
     [] { return AnimationManager::sm_singleton.LoadDefinitions(); }},
    {"physics", "definitions/physics.xml", "); Aborting Load",
     [] { return PhysicsManager::sm_instance.LoadDefinitions(); }},
    {"conditions", "definitions/conditions.xml", "); Aborting Load",
     [] { return ConditionManager::sm_singleton.LoadDefinitions(); }},
    {"borders", "definitions/borders.xml", "); Aborting Load",
     [] { return BorderManager::sm_singleton.LoadDefinitions("definitions/borders.xml"); }},
    {"decorations", "definitions/decorations.xml", "); Aborting Load",
     [] { return DecorationManager::sm_singleton.Init(); }},
};

// A test starts with the loader's file absent and writes the file itself when it needs one.
class DefinitionLoaderTest : public ::testing::TestWithParam<Loader_s>
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override { Nimbral::FileManager::Instance().Reset(); }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder outlives
    // the file manager's use of it.
    TestSupport::TempDir m_Dir;
};

// The reason in the middle of the warning comes from the reader, so only the text before and after
// it is compared exactly.
TEST_P(DefinitionLoaderTest, MissingFileWarnsWithPathAndReasonAndFails)
{
    const Loader_s& loader = GetParam();
    VisLogCapture log;
    EXPECT_FALSE(loader.m_Load());

    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    // ASSERT rather than EXPECT, because the lines below index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    // The warning shows the absolute path, so the expected text goes through the same resolver as
    // the loader's relative name.
    const std::string sPath = Nimbral::FileManager::Instance().ResolveAbsolutePath(loader.m_szFile);
    const std::string sStart = "Unable to open file '" + sPath + "' (";
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(warnings[0].rfind(sStart, 0), 0u) << warnings[0];
    const std::string sEnd = loader.m_szWarningEnd;
    // Stops the test before the size subtraction below could wrap around, and leaves at least one
    // character for the reason.
    ASSERT_GT(warnings[0].size(), sStart.size() + sEnd.size());
    EXPECT_EQ(warnings[0].substr(warnings[0].size() - sEnd.size()), sEnd) << warnings[0];
    // The reader's reason is not empty.
    EXPECT_NE(warnings[0][sStart.size()], ')');
}

TEST_P(DefinitionLoaderTest, MalformedFileWarnsAndFails)
{
    const Loader_s& loader = GetParam();
    // The file opens, but the end tag of root arrives while the inner element is still open, so
    // parsing fails.
    m_Dir.Write(loader.m_szFile, "<root><unclosed></root>");
    VisLogCapture log;
    EXPECT_FALSE(loader.m_Load());
    ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning)[0].rfind("Unable to open file '", 0), 0u);
}

TEST_P(DefinitionLoaderTest, ReadableFileLoadsWithoutWarning)
{
    const Loader_s& loader = GetParam();
    // Written with the data's own spelling of folders: names match without regard to case.
    std::string sFile = loader.m_szFile;
    // Turns "definitions/models.xml" into "Definitions/models.xml". On a case-sensitive file
    // system the loader's lower-case name then matches only if the file manager ignores case.
    sFile[0] = 'D';
    // An empty root of any name counts as a valid file without definitions.
    m_Dir.Write(sFile, "<root/>");
    VisLogCapture log;
    EXPECT_TRUE(loader.m_Load());
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
}

// Gives names such as Loaders/DefinitionLoaderTest.MalformedFileWarnsAndFails/models. The TEST_P
// that follows this line is instantiated as well, since the framework expands the suite only when
// the tests are registered.
INSTANTIATE_TEST_SUITE_P(Loaders, DefinitionLoaderTest, ::testing::ValuesIn(LOADERS),
                         [](const auto& info) { return std::string(info.param.m_szName); });

// The definition files a game cannot play without (models, animations, physics, conditions;
// the entity files are the entities' tests') also put a missing or damaged file on the list the
// host reads after start-up: the file, the line the reader stopped at and the cause in words.
// The others (borders, decorations) log only; a file that loads puts nothing there.
TEST_P(DefinitionLoaderTest, ARequiredFileThatIsMissingOrDamagedIsListedWithItsLineAndCause)
{
    const Loader_s& loader = GetParam();
    const std::string sName = loader.m_szName;
    // Any entry other than these two is held to be required.
    const bool bRequired = sName != "borders" && sName != "decorations";
    const std::string sPath = (m_Dir.Path() / loader.m_szFile).string();
    // For the optional loaders the expected list becomes empty, so the same comparisons also prove
    // that they add nothing.
    const auto listed = [&](const std::string& sLine)
    { return bRequired ? std::vector<std::string>{sLine} : std::vector<std::string>{}; };
    VisLogCapture log;

    // The list keeps growing until it is cleared, and the comparisons are exact, so it is cleared
    // before each of the five loads.
    DefinitionFile::ClearRequiredFileErrors();
    loader.m_Load();
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(), listed("'" + sPath + "': the file does not exist"));

    DefinitionFile::ClearRequiredFileErrors();
    m_Dir.Write(loader.m_szFile, "<root>\n  <item>\n</root>\n");
    loader.m_Load();
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(),
              listed("'" + sPath +
                     "' line 2: an end tag that does not close the element open there (XMLElement name=item)"));

    DefinitionFile::ClearRequiredFileErrors();
    // Replaces the damaged text. An empty file has a cause of its own and no line number.
    m_Dir.Write(loader.m_szFile, "");
    loader.m_Load();
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(), listed("'" + sPath + "': the file is empty"));

    // A folder where the file should be cannot be read.
    std::filesystem::remove(m_Dir.Path() / loader.m_szFile);
    // The file from the step before had to be removed first, because a folder cannot take a name
    // that a file still holds.
    std::filesystem::create_directories(m_Dir.Path() / loader.m_szFile);
    DefinitionFile::ClearRequiredFileErrors();
    loader.m_Load();
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(), listed("'" + sPath + "': the file could not be read"));
    // Frees the path again so that the last step can write a real file there.
    std::filesystem::remove(m_Dir.Path() / loader.m_szFile);

    DefinitionFile::ClearRequiredFileErrors();
    m_Dir.Write(loader.m_szFile, "<root/>");
    // After four failures in a row the same loader must still accept a good file and list nothing.
    EXPECT_TRUE(loader.m_Load());
    EXPECT_TRUE(DefinitionFile::GetRequiredFileErrors().empty());
}

// Errors add up in reading order until cleared; a cleared list holds nothing.
TEST(RequiredDefinitionFileTest, ErrorsAddUpInOrderUntilCleared)
{
    // Other tests in the same process may have left entries behind.
    DefinitionFile::ClearRequiredFileErrors();
    DefinitionFile::AddRequiredFileError({"/d/a.xml", 0, "first"});
    DefinitionFile::AddRequiredFileError({"/d/b.xml", 17, "second"});
    EXPECT_EQ(DefinitionFile::GetRequiredFileErrors(),
              (std::vector<std::string>{"'/d/a.xml': first", "'/d/b.xml' line 17: second"}));
    DefinitionFile::ClearRequiredFileErrors();
    EXPECT_TRUE(DefinitionFile::GetRequiredFileErrors().empty());
}

// Unlike the fixture above, it also empties the border and decoration managers, because these
// tests fill singletons whose contents later tests count.
class DataDirTest : public ::testing::Test
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override
    {
        Nimbral::FileManager::Instance().Reset();
        BorderManager::sm_singleton.DeInit();
        DecorationManager::sm_singleton.DeInit();
    }

    TestSupport::TempDir m_Dir;
};

// Four elements give three definitions: the two spellings of military share one key, and the
// others are economic and the empty key.
TEST_F(DataDirTest, BorderKindsAreKeyedLowerCaseAndTheFirstOfAKindWins)
{
    m_Dir.Write("definitions/borders.xml", R"(<borders>
        <border type="MILITARY"><corner_mesh mesh="c1.vmesh"/><edge_mesh mesh="e1.vmesh"/></border>
        <border type="military"><corner_mesh mesh="c2.vmesh"/></border>
        <border type="Economic"><edge_mesh mesh="e3.vmesh"/><edge_mesh mesh="ignored.vmesh"/></border>
        <border><corner_mesh mesh="c4.vmesh"/></border>
    </borders>)");
    BorderManager& borders = BorderManager::sm_singleton;
    borders.Init("definitions/borders.xml");
    EXPECT_TRUE(borders.IsLoaded());
    EXPECT_EQ(borders.GetDefinitionCount(), 3u);
    const BorderManager::BorderDefinition_s* pMilitary = borders.GetDefinition("MILITARY");
    ASSERT_NE(pMilitary, nullptr);
    // c1 rather than c2 shows that the second military border was dropped, not merged or written
    // over the first.
    EXPECT_EQ(pMilitary->m_sCornerMesh, "c1.vmesh");
    EXPECT_EQ(pMilitary->m_sEdgeMesh, "e1.vmesh");
    const BorderManager::BorderDefinition_s* pEconomic = borders.GetDefinition("economic");
    ASSERT_NE(pEconomic, nullptr);
    EXPECT_EQ(pEconomic->m_sCornerMesh, "");
    // Within one border, too, the first edge_mesh counts and the later one is ignored.
    EXPECT_EQ(pEconomic->m_sEdgeMesh, "e3.vmesh");
    // A border without a type has the empty key.
    EXPECT_NE(borders.GetDefinition(""), nullptr);

    // TearDown calls DeInit once more, so it has to bear being called on an emptied manager.
    borders.DeInit();
    EXPECT_FALSE(borders.IsLoaded());
    EXPECT_EQ(borders.GetDefinitionCount(), 0u);
}

TEST_F(DataDirTest, MissingBorderFileLeavesTheManagerUnloaded)
{
    VisLogCapture log;
    BorderManager::sm_singleton.Init("definitions/borders.xml");
    EXPECT_FALSE(BorderManager::sm_singleton.IsLoaded());
    EXPECT_EQ(BorderManager::sm_singleton.GetDefinitionCount(), 0u);
}

// Only the first decoration_entities block of a style is read. A style without a name is dropped
// with its entities, while a named one without entities stays with an empty list.
TEST_F(DataDirTest, DecorationStylesKeepFileOrderAndSkipNamelessElements)
{
    m_Dir.Write("definitions/decorations.xml", R"(<decorations>
        <decoration_style name="garden">
            <decoration_entities>
                <decoration_entity name="Fountain"/><decoration_entity/><decoration_entity name="Statue"/>
            </decoration_entities>
            <decoration_entities><decoration_entity name="NotRead"/></decoration_entities>
        </decoration_style>
        <decoration_style><decoration_entities><decoration_entity name="Orphan"/></decoration_entities></decoration_style>
        <decoration_style name="bare"/>
    </decorations>)");
    ASSERT_TRUE(DecorationManager::sm_singleton.Init());
    const auto& styles = DecorationManager::sm_singleton.GetStyles();
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].m_sName, "garden");
    EXPECT_EQ(styles[0].m_EntityNames, (std::vector<std::string>{"Fountain", "Statue"}));
    EXPECT_EQ(styles[1].m_sName, "bare");
    EXPECT_TRUE(styles[1].m_EntityNames.empty());
}

TEST_F(DataDirTest, NamesLeavingTheGameFoldersAreRefusedNotRead)
{
    // A secret beside the data folder must not be reachable through a definition name.
    m_Dir.Write("secret.xml", "<borders><border type=\"x\"/></borders>");
    // Moves the data directory one level down, so "../secret.xml" points at a file that does exist
    // and the refusal cannot stem from a missing file.
    Nimbral::FileManager::Instance().SetDataDirectory((m_Dir.Path() / "data").string());
    VisLogCapture log;
    EXPECT_FALSE(BorderManager::sm_singleton.LoadDefinitions("../secret.xml"));
    EXPECT_EQ(BorderManager::sm_singleton.GetDefinitionCount(), 0u);
    // The warning quotes the name as it was passed in, since there is no resolved path to show.
    EXPECT_TRUE(log.Contains("Unable to open file '../secret.xml' (the file name does not resolve to a file of "
                             "the game); Aborting Load"));
}
} // namespace
