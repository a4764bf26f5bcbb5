// Script files are read and compiled once and shared by every instance made from them, until
// the host is told to read them again (a new world does so).
#include "nimbral/ScriptTools.h"

#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using Nimbral::ScriptTools;

namespace
{
class ScriptCompileOnceTest : public ::testing::Test
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override
    {
        ScriptTools::Reset();
        Nimbral::FileManager::Instance().Reset();
    }
    static int Value(VScriptInstance* pInstance)
    {
        int iValue = -1;
        if (pInstance)
            pInstance->CallFunction("V", ">i", &iValue);
        return iValue;
    }
    TestSupport::TempDir m_Dir;
    VisLogCapture m_Log;
};
} // namespace

TEST_F(ScriptCompileOnceTest, AFileIsReadOnceUntilTheHostReadsScriptsAgain)
{
    m_Dir.Write("scripts/v.lua", "v = 1\nfunction V() return v end");
    VSmartPtr<VScriptInstance> first = ScriptTools::CreateScriptInstance("scripts/v.lua");
    m_Dir.Write("scripts/v.lua", "v = 2\nfunction V() return v end");
    VSmartPtr<VScriptInstance> second = ScriptTools::CreateScriptInstance("scripts/v.lua");
    EXPECT_EQ(1, Value(first));
    EXPECT_EQ(1, Value(second)) << "the file was compiled once for both";
    // Each instance still runs the chunk in its own globals.
    ASSERT_TRUE(ScriptTools::DoGlobalLuaString("assert(v == nil)"));

    ScriptTools::ClearCompiledScripts();
    VSmartPtr<VScriptInstance> third = ScriptTools::CreateScriptInstance("scripts/v.lua");
    EXPECT_EQ(2, Value(third));
    EXPECT_EQ(1, Value(first));

    // A file removed since is still what it was until the scripts are read again.
    std::filesystem::remove(m_Dir.Path() / "scripts" / "v.lua");
    EXPECT_EQ(2, Value(ScriptTools::CreateScriptInstance("scripts/v.lua")));
    ScriptTools::ClearCompiledScripts();
    EXPECT_EQ(nullptr, ScriptTools::CreateScriptInstance("scripts/v.lua"));
    EXPECT_EQ(0u, m_Log.Count(VLogLevel_e::Warning));
}

TEST_F(ScriptCompileOnceTest, FailuresAreNotKeptAndEachRequestSaysSo)
{
    m_Dir.Write("scripts/broken.lua", "function (");
    m_Dir.Write("scripts/raises.lua", "error('no')");
    for (const char* file :
         {"scripts/broken.lua", "scripts/broken.lua", "scripts/raises.lua", "scripts/raises.lua"})
        EXPECT_EQ(nullptr, ScriptTools::CreateScriptInstance(file)) << file;
    EXPECT_EQ(4u, m_Log.Count(VLogLevel_e::Warning));
    // Mended on disk, a file that never compiled is read again at once.
    m_Dir.Write("scripts/broken.lua", "function V() return 5 end");
    EXPECT_EQ(5, Value(ScriptTools::CreateScriptInstance("scripts/broken.lua")));
}
