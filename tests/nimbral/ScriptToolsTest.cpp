/*
 * Drives the Lua script layer from the host's side. A test writes a script into a temporary data
 * directory, makes an instance of it and calls its functions by name, with a signature string that
 * tells how the arguments and result pointers that follow are to be read. Instances and global
 * code share one master Lua state but keep separate globals, and ScriptTools::Reset closes that
 * state after each test. Failures show as a false or null return, results left unwritten and,
 * where one is due, a captured warning. Several tests also check that the Lua stack is empty at
 * the end.
 */
#include "nimbral/ScriptTools.h"
#include "nimbral/FileManager.h"
#include "nimbral/LuaFuncs.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <iterator>
#include <string>

using Nimbral::ScriptTools;

namespace
{
// A second engine class, to see typed object results refuse an object of another class.
class OtherObject : public VisTypedEngineObject_cl
{
};

// Every function a signature test needs, in one small script.
const char* const SIGNATURE_SCRIPT = R"(
calls = 0
function Touch(self) calls = calls + 1 end
function Calls() return calls end
function Answer() return 42 end
function Len(self, s) return #s end
function Scan(self, o, kind, index, count)
  if o == nil then return -1 end
  return kind * 100 + index * 10 + count
end
function DoFunction(self, name, a)
  last = name
  lastArg = a
end
function LastCall() return last, lastArg end
function LastObject() return lastArg end
function Cost(player, name, factor) return player * 1000 + #name * 10 + factor end
function Two() return 1.5, 2.25 end
function Text(self) return "text" end
function Flag(self, b) return not b end
function Self(self) return self end
function Double(self, v) return Vector3(v.x * 2, v.y * 2, v.z * 2) end
function Same(self, x) return x end
function AsText(x) return tostring(x) end
function Big() return 16777217 end
function Nothing() end
function Handled() return true end
)";

// Gives each test its own data directory and, through the reset in TearDown, a new Lua state, so
// globals, shared file instances and limits set by one test do not reach the next.
class ScriptToolsTest : public ::testing::Test
{
protected:
    void SetUp() override { Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string()); }
    void TearDown() override
    {
        ScriptTools::Reset();
        Nimbral::FileManager::Instance().Reset();
    }

    // Returns null when the script does not compile or its main chunk fails. Use a new name for
    // each new source: a file that has compiled once is kept, so writing other text under the same
    // name would still give the old code.
    VSmartPtr<VScriptInstance> Load(const std::string& sName, const std::string& sSource)
    {
        m_Dir.Write(sName, sSource);
        return ScriptTools::CreateScriptInstance(sName.c_str());
    }

    // The depth of the master state's stack. A call that left a value behind would raise it for
    // good, so 0 is expected after any mix of successful and failed calls.
    static int StackTop() { return lua_gettop(Vision::GetScriptManager()->GetMasterState()); }

    TestSupport::TempDir m_Dir;
};
} // namespace

// In a signature "*" passes the instance's owner as self, then i, f, s, b, o and v stand for
// integer, float, text, boolean, object and vector. Letters after ">" are results, each taking a
// pointer, in the order the script returns them.
TEST_F(ScriptToolsTest, CallsEachSignatureKindAndReadsTypedResults)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/sig.lua", SIGNATURE_SCRIPT);
    ASSERT_TRUE(script);
    VSmartPtr<VisTypedEngineObject_cl> owner = new VisTypedEngineObject_cl();
    script->SetOwner(owner);
    VSmartPtr<VisTypedEngineObject_cl> other = new VisTypedEngineObject_cl();
    VisLogCapture log;

    int iResult = 0;
    EXPECT_TRUE(script->CallFunction("Touch", "*"));
    EXPECT_TRUE(script->CallFunction("Touch", "*"));
    // Calls takes no self, so its signature has no star. The count of 2 also shows that the
    // instance's globals last from one call to the next.
    EXPECT_TRUE(script->CallFunction("Calls", ">i", &iResult));
    EXPECT_EQ(2, iResult);

    EXPECT_TRUE(script->CallFunction("Answer", ">i", &iResult));
    EXPECT_EQ(42, iResult);
    EXPECT_TRUE(script->CallFunction("Len", "*s>i", "hello", &iResult));
    EXPECT_EQ(5, iResult);
    // The digits show that each argument reached its own place: 1 * 100 + 2 * 10 + 3 = 123.
    EXPECT_TRUE(script->CallFunction("Scan", "*oiii>i", other.GetPtr(), 1, 2, 3, &iResult));
    EXPECT_EQ(123, iResult);
    // A null object arrives in the script as nil, which makes Scan return -1 before it does any
    // arithmetic.
    EXPECT_TRUE(script->CallFunction("Scan", "*oiii>i", nullptr, 1, 2, 3, &iResult));
    EXPECT_EQ(-1, iResult);

    std::string sName, sArg;
    EXPECT_TRUE(script->CallFunction("DoFunction", "*s", "OnPerimeterNodesUpdated"));
    EXPECT_TRUE(script->CallFunction("LastCall", ">s", &sName));
    EXPECT_EQ("OnPerimeterNodesUpdated", sName);
    EXPECT_TRUE(script->CallFunction("DoFunction", "*si", "DetachAllUpgrades", 1));
    // The integer 1 was stored as a number, yet it can be read as text, because Lua converts
    // numbers to strings on request.
    EXPECT_TRUE(script->CallFunction("LastCall", ">ss", &sName, &sArg));
    EXPECT_EQ("DetachAllUpgrades", sName);
    EXPECT_EQ("1", sArg);
    VisTypedEngineObject_cl* pObject = nullptr;
    EXPECT_TRUE(script->CallFunction("DoFunction", "*so", "OnAction", other.GetPtr()));
    EXPECT_TRUE(script->CallFunction("LastObject", ">o", &pObject));
    EXPECT_EQ(other.GetPtr(), pObject);

    // No star here, so the first argument lands in player rather than in a self: 2 * 1000 + 2 * 10
    // + 1.5 = 2021.5, read back as an integer.
    EXPECT_TRUE(script->CallFunction("Cost", "isf>i", 2, "ab", 1.5f, &iResult));
    EXPECT_EQ(2021, iResult); // 2021.5 truncated
    float fA = 0.0f, fB = 0.0f;
    EXPECT_TRUE(script->CallFunction("Two", ">ff", &fA, &fB));
    EXPECT_EQ(1.5f, fA);
    EXPECT_EQ(2.25f, fB);
    std::string sText;
    EXPECT_TRUE(script->CallFunction("Text", "*>s", &sText));
    EXPECT_EQ("text", sText);
    bool bFlag = false;
    EXPECT_TRUE(script->CallFunction("Flag", "*b>b", false, &bFlag));
    EXPECT_TRUE(bFlag);
    EXPECT_TRUE(script->CallFunction("Handled", ">i", &iResult));
    EXPECT_EQ(1, iResult); // a script's true answers an integer question as 1

    // "*" is the instance's own object.
    pObject = nullptr;
    EXPECT_TRUE(script->CallFunction("Self", "*>o", &pObject));
    EXPECT_EQ(owner.GetPtr(), pObject);
    // A typed object result takes only an object of its class.
    OtherObject* pOther = reinterpret_cast<OtherObject*>(0x1);
    // The owner is a plain VisTypedEngineObject_cl, not an OtherObject. The call still counts as a
    // success without a warning, and the pointer, which started at a made-up non-null value, is
    // overwritten with null.
    EXPECT_TRUE(script->CallFunction("Self", "*>o", &pOther));
    EXPECT_EQ(nullptr, pOther);

    VisVector_cl v(1.0f, -2.0f, 0.25f);
    VisVector_cl doubled;
    EXPECT_TRUE(script->CallFunction("Double", "*v>v", v, &doubled));
    EXPECT_EQ(VisVector_cl(2.0f, -4.0f, 0.5f), doubled);

    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached on an empty list.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetAllTexts().front();
    EXPECT_EQ(0, StackTop());
}

TEST_F(ScriptToolsTest, NumbersCrossThroughFloat)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/sig.lua", SIGNATURE_SCRIPT);
    ASSERT_TRUE(script);
    int iResult = 0;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it rounds to the even
    // neighbour 16777216. Larger ids or bit masks passed as "i" would lose their low bits in the
    // same way.
    EXPECT_TRUE(script->CallFunction("Same", "*i>i", 16777217, &iResult));
    EXPECT_EQ(16777216, iResult);
    // Pushed through float: the script itself sees the rounded value.
    std::string sText;
    EXPECT_TRUE(script->CallFunction("AsText", "i>s", 16777217, &sText));
    EXPECT_EQ("16777216", sText);
    // Read through float: a script's double comes back rounded.
    EXPECT_TRUE(script->CallFunction("Big", ">i", &iResult));
    EXPECT_EQ(16777216, iResult);
    float fResult = 0.0f;
    EXPECT_TRUE(script->CallFunction("Same", "*f>f", 0.1, &fResult));
    EXPECT_EQ(0.1f, fResult);
    EXPECT_TRUE(script->CallFunction("AsText", "f>s", 0.1, &sText));
    // Lua prints numbers with 14 significant digits, enough to show that the script received 0.1f
    // widened to a double and not the double 0.1.
    EXPECT_EQ("0.10000000149012", sText); // 0.1f as the script prints it
}

TEST_F(ScriptToolsTest, MissingScriptOrFunctionIsSkippedSilently)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/sig.lua", SIGNATURE_SCRIPT);
    ASSERT_TRUE(script);
    VSmartPtr<VisTypedEngineObject_cl> object = new VisTypedEngineObject_cl();
    VisLogCapture log;

    // A value no script here returns, so the check at the end shows that none of the skipped calls
    // wrote a result.
    int iResult = 7;
    EXPECT_FALSE(ScriptTools::CreateScriptInstance("scripts/missing.lua"));
    EXPECT_EQ(nullptr, ScriptTools::BindScriptToObject(object, "scripts/missing.lua", "OnConstruct|OnInit"));
    EXPECT_FALSE(ScriptTools::RunLuaScript("scripts/missing.lua", "Answer", false, ">i", &iResult));
    EXPECT_FALSE(script->HasFunction("NotThere"));
    EXPECT_FALSE(script->CallFunction("NotThere", "*>i", &iResult));
    EXPECT_FALSE(script->HasFunction("print")); // a library function is not the script's own
    // The cast picks the overload that takes an instance. The plain null in the next call stands
    // for the file name instead, which means a function in the shared globals.
    EXPECT_FALSE(ScriptTools::RunLuaScript(static_cast<VScriptInstance*>(nullptr), "Answer", ">i", &iResult));
    EXPECT_FALSE(ScriptTools::RunLuaScript(nullptr, "NoSuchGlobal", false, ">i", &iResult));
    // The file runs; the function it lacks is simply not called.
    EXPECT_TRUE(ScriptTools::RunLuaScript("scripts/sig.lua", "OnRegister", true, nullptr));
    // With false as the last argument, an object without a script is an ordinary answer and logs
    // nothing; BindingGivesTheObjectItsScript shows the warning that true brings.
    EXPECT_EQ(nullptr, ScriptTools::GetScriptInstance(object, "GetScriptInstance", false));
    EXPECT_EQ(7, iResult);
    EXPECT_TRUE(log.GetLines().empty()) << log.GetAllTexts().front();
    EXPECT_EQ(0, StackTop());
}

TEST_F(ScriptToolsTest, ScriptErrorsAreWarningsNotCrashes)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/err.lua", R"(
function Boom() error("kaboom") end
function Index() local t = nil; return t.x end
function Wrong() return {} end
function Fine() return 5 end
)");
    ASSERT_TRUE(script);
    VisLogCapture log;
    int iResult = 7;
    EXPECT_FALSE(script->CallFunction("Boom", ">i", &iResult));
    EXPECT_FALSE(script->CallFunction("Index", ">i", &iResult));
    // Here the function itself runs without error. It is the table it returns that cannot become
    // an integer, so the call fails afterwards, leaves the result alone and names the function in
    // its warning.
    EXPECT_FALSE(script->CallFunction("Wrong", ">i", &iResult));
    EXPECT_EQ(7, iResult);
    const auto warnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(3u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("kaboom"));
    EXPECT_NE(std::string::npos, warnings[0].find("scripts/err.lua:2"));
    EXPECT_NE(std::string::npos, warnings[1].find("attempt to index"));
    EXPECT_NE(std::string::npos, warnings[2].find("Wrong"));

    // Compile errors and errors of the main chunk: no instance, a warning naming the file.
    log.Clear();
    // Six failures follow and each must log exactly one warning, in this order. The file with the
    // syntax error is asked for three times and warns each time, since a failed compile is not
    // remembered.
    EXPECT_FALSE(Load("scripts/syntax.lua", "function (\n"));
    EXPECT_FALSE(Load("scripts/chunk.lua", "local x = nil\nx()\n"));
    VSmartPtr<VisTypedEngineObject_cl> object = new VisTypedEngineObject_cl();
    EXPECT_FALSE(ScriptTools::BindScriptToObject(object, "scripts/syntax.lua", ""));
    EXPECT_FALSE(ScriptTools::RunLuaScript("scripts/syntax.lua", "Fine", false, ">i", &iResult));
    EXPECT_FALSE(ScriptTools::DoGlobalLuaString("this is not lua"));
    EXPECT_FALSE(ScriptTools::DoGlobalLuaString("error('global kaboom')"));
    const auto loadWarnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(6u, loadWarnings.size());
    EXPECT_NE(std::string::npos, loadWarnings[0].find("scripts/syntax.lua"));
    // The chunk compiles but calls nil on its second line, so the message carries the line where
    // it was running.
    EXPECT_NE(std::string::npos, loadWarnings[1].find("scripts/chunk.lua:2"));
    EXPECT_NE(std::string::npos, loadWarnings[5].find("global kaboom"));

    // The state is still sound afterwards.
    EXPECT_TRUE(script->CallFunction("Fine", ">i", &iResult));
    EXPECT_EQ(5, iResult);
    EXPECT_EQ(0, StackTop());
}

TEST_F(ScriptToolsTest, ValuesThatDoNotMatchTheSignatureAreRefused)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/sig.lua", SIGNATURE_SCRIPT);
    ASSERT_TRUE(script);
    VisLogCapture log;
    float fResult = 3.0f;
    int iResult = 3;
    struct Case_s
    {
        const char* m_szLabel;
        bool m_bCalled;
    };
    // The calls run while this array is being filled, in the order written; the loop below only
    // looks at their answers. Each one breaks the agreement between signature, C++ types and
    // argument count in a different way.
    const Case_s cases[] = {
        {"float result for i", script->CallFunction("Answer", ">i", &fResult)},
        {"missing result", script->CallFunction("Answer", ">i")},
        {"extra argument", script->CallFunction("Touch", "*", 5)},
        {"text for an integer", script->CallFunction("Same", "*i>i", "5", &iResult)},
        {"unknown letter", script->CallFunction("Touch", "*x")},
        {"star not leading", script->CallFunction("Touch", "i*", 1)},
    };
    for (const Case_s& c : cases)
        EXPECT_FALSE(c.m_bCalled) << c.m_szLabel;
    // One warning for each refused call, six in all.
    EXPECT_EQ(std::size(cases), log.Count(VLogLevel_e::Warning));
    EXPECT_EQ(3.0f, fResult);
    EXPECT_EQ(3, iResult);
    // Nothing ran: the counter is untouched.
    EXPECT_TRUE(script->CallFunction("Calls", ">i", &iResult));
    // Both mismatched calls of Touch with a leading star, and the one with a misplaced star, were
    // refused before the script was entered, otherwise calls would be above 0.
    EXPECT_EQ(0, iResult);
}

TEST_F(ScriptToolsTest, InstancesOfOneFileKeepTheirOwnGlobals)
{
    const char* szCounter = "count = 0\nfunction Inc() count = count + 1; return count end\n";
    VSmartPtr<VScriptInstance> a = Load("scripts/counter.lua", szCounter);
    // The second instance comes from the same file as the first, but the main chunk runs again for
    // it and sets a count of its own.
    VSmartPtr<VScriptInstance> b = ScriptTools::CreateScriptInstance("scripts/counter.lua");
    ASSERT_TRUE(a && b);
    int iResult = 0;
    EXPECT_TRUE(a->CallFunction("Inc", ">i", &iResult));
    EXPECT_TRUE(a->CallFunction("Inc", ">i", &iResult));
    EXPECT_EQ(2, iResult);
    EXPECT_TRUE(b->CallFunction("Inc", ">i", &iResult));
    EXPECT_EQ(1, iResult);
    // Nothing leaked into the shared globals, which the instances still read.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("assert(count == nil and Inc == nil)"));
    // Reading falls through to the shared globals when the instance has no such name, whereas what
    // a script assigns stays in the instance.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("SharedValue = 9"));
    VSmartPtr<VScriptInstance> c = Load("scripts/reader.lua", "function Read() return SharedValue end");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->CallFunction("Read", ">i", &iResult));
    EXPECT_EQ(9, iResult);

    // A file's shared instance keeps its globals between calls; bFresh starts it over.
    EXPECT_TRUE(ScriptTools::RunLuaScript("scripts/counter.lua", "Inc", false, ">i", &iResult));
    // Another spelling of the path must lead to the same shared instance. If it made a new one,
    // Inc would answer 1 here instead of 2. Neither a nor b is that instance, or the count would
    // have gone on from theirs.
    EXPECT_TRUE(ScriptTools::RunLuaScript("Scripts\\Counter.lua", "Inc", false, ">i", &iResult));
    EXPECT_EQ(2, iResult);
    EXPECT_TRUE(ScriptTools::RunLuaScript("scripts/counter.lua", "Inc", true, ">i", &iResult));
    EXPECT_EQ(1, iResult);
}

TEST_F(ScriptToolsTest, ScriptFilesAreFoundWithoutRegardToCase)
{
    m_Dir.Write("Scripts/Game.lua", "function Init() return 1 end");
    VSmartPtr<VScriptInstance> script = ScriptTools::CreateScriptInstance("scripts\\game.lua");
    ASSERT_TRUE(script);
    // The instance keeps the name it was asked for, not the spelling found on disk.
    EXPECT_EQ("scripts\\game.lua", script->GetFileName());
    int iResult = 0;
    EXPECT_TRUE(script->CallFunction("Init", ">i", &iResult));
    EXPECT_EQ(1, iResult);

    VisLogCapture log;
    // A path leaving the data directory is warned about, unlike a file that is merely missing,
    // which stays silent.
    EXPECT_FALSE(ScriptTools::CreateScriptInstance("../outside.lua"));
    EXPECT_EQ(1u, log.Count(VLogLevel_e::Warning));
}

TEST_F(ScriptToolsTest, BindingGivesTheObjectItsScript)
{
    m_Dir.Write("scripts/estate.lua", R"(
constructed = 0
function OnConstruct(self) constructed = constructed + 1; me = self end
function OnInit(self) inited = true end
function Constructed() return constructed end
function Me() return me end
function WasInited() return inited == true end
)");
    VSmartPtr<VisTypedEngineObject_cl> estate = new VisTypedEngineObject_cl();
    // Binding runs OnConstruct at once with the object as self, because the list names it. OnInit
    // is recorded in the event list but not called.
    VScriptComponent* pComponent =
        ScriptTools::BindScriptToObject(estate, "scripts/estate.lua", "OnConstruct|OnInit");
    ASSERT_NE(nullptr, pComponent);
    EXPECT_EQ(pComponent, VScriptResourceManager::GetScriptComponent(estate));
    EXPECT_EQ("OnConstruct|OnInit", pComponent->GetScriptEvents());
    VScriptInstance* pScript = ScriptTools::GetScriptInstance(estate, "GetScriptInstance", false);
    ASSERT_NE(nullptr, pScript);
    EXPECT_EQ(estate.GetPtr(), pScript->GetOwner());

    int iResult = 0;
    VisTypedEngineObject_cl* pMe = nullptr;
    // Starts as true, so reading false below proves that the result was written.
    bool bInited = true;
    EXPECT_TRUE(pScript->CallFunction("Constructed", ">i", &iResult));
    EXPECT_EQ(1, iResult);
    EXPECT_TRUE(pScript->CallFunction("Me", ">o", &pMe));
    EXPECT_EQ(estate.GetPtr(), pMe);
    EXPECT_TRUE(pScript->CallFunction("WasInited", ">b", &bInited));
    EXPECT_FALSE(bInited); // "OnInit" is the owner's to raise

    // Without "OnConstruct" in the list nothing is called; binding again replaces the instance.
    VSmartPtr<VisTypedEngineObject_cl> proxy = new VisTypedEngineObject_cl();
    ASSERT_NE(nullptr, ScriptTools::BindScriptToObject(proxy, "scripts/estate.lua", ""));
    // Held by a smart pointer on purpose: binding again drops the component's own instance, and
    // the test still needs the old one to look at its owner.
    VSmartPtr<VScriptInstance> pProxyScript =
        ScriptTools::GetScriptInstance(proxy, "GetScriptInstance", false);
    EXPECT_TRUE(pProxyScript->CallFunction("Constructed", ">i", &iResult));
    EXPECT_EQ(0, iResult);
    ASSERT_NE(nullptr, ScriptTools::BindScriptToObject(proxy, "scripts/estate.lua", "OnConstruct"));
    // Binding twice must not stack components; the object keeps one, now with a new instance.
    EXPECT_EQ(1u, proxy->Components().size());
    EXPECT_NE(pProxyScript.GetPtr(), ScriptTools::GetScriptInstance(proxy, "GetScriptInstance", false));
    EXPECT_EQ(nullptr, pProxyScript->GetOwner()); // the replaced instance no longer names the proxy

    VisLogCapture log;
    VSmartPtr<VisTypedEngineObject_cl> bare = new VisTypedEngineObject_cl();
    // The text given as the second argument is the caller's name and becomes the start of the
    // warning.
    EXPECT_EQ(nullptr, ScriptTools::GetScriptInstance(bare, "ScriptParameterAction::Execute", true));
    EXPECT_TRUE(log.Contains("ScriptParameterAction::Execute : The object has no script instance"));
}

TEST_F(ScriptToolsTest, ObjectsHeldByScriptsReadNullOnceDead)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/keep.lua", R"(
function Keep(self, o) kept = o end
function Kept() return kept end
function IsSame(self, o) return o == kept end
)");
    ASSERT_TRUE(script);
    VSmartPtr<VisTypedEngineObject_cl> object = new VisTypedEngineObject_cl();
    // This script has no owner, yet the star still fills the place of self, so the object arrives
    // as the second parameter.
    EXPECT_TRUE(script->CallFunction("Keep", "*o", object.GetPtr()));
    bool bSame = false;
    EXPECT_TRUE(script->CallFunction("IsSame", "*o>b", object.GetPtr(), &bSame));
    EXPECT_TRUE(bSame);                  // two proxies of one object compare equal
    EXPECT_EQ(1, object->GetRefCount()); // a script's hold is weak

    object = nullptr;
    VisTypedEngineObject_cl* pKept = reinterpret_cast<VisTypedEngineObject_cl*>(0x1);
    // The reference count was 1, so clearing the pointer above destroyed the object. The script's
    // variable must then read as null; the call succeeds and replaces the made-up starting
    // pointer.
    EXPECT_TRUE(script->CallFunction("Kept", ">o", &pKept));
    EXPECT_EQ(nullptr, pKept);
}

TEST_F(ScriptToolsTest, GlobalFunctionsTakeTextAsValues)
{
    ASSERT_TRUE(ScriptTools::DoGlobalLuaString(
        "HUD = { Messages = {} }\n"
        "function HUD.Messages.AddChat(name, colour, text) last = name .. '|' .. colour .. '|' .. text end\n"
        "function GetLast() return last end\n"));
    // Both texts hold quotes, brackets and Lua code that would end a string literal and run if
    // they were pasted into source. Passed as values, they must come back unchanged.
    const char* szName = "Bob'); os.exit(1) --";
    const char* szText = "]] error('injected') [[";
    EXPECT_TRUE(
        ScriptTools::RunLuaScript(nullptr, "HUD.Messages.AddChat", false, "sis", szName, 0xC0804Au, szText));
    std::string sLast;
    EXPECT_TRUE(ScriptTools::RunLuaScript(nullptr, "GetLast", false, ">s", &sLast));
    EXPECT_EQ(std::string(szName) + "|12615754|" + szText, sLast);

    // The arguments are formatted into the text first, so what runs is "ReassignSlotAttachments =
    // 1".
    EXPECT_TRUE(ScriptTools::DoGlobalLuaStringArgs("ReassignSlotAttachments = %d", 1));
    int iValue = 0;
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("function GetSlot() return ReassignSlotAttachments end"));
    EXPECT_TRUE(ScriptTools::RunLuaScript(nullptr, "GetSlot", false, ">i", &iValue));
    EXPECT_EQ(1, iValue);
}

TEST_F(ScriptToolsTest, ScriptsCannotReachOutsideTheGame)
{
    // An assert that fails inside the script is a Lua error, which makes DoGlobalLuaString return
    // false; that is how these checks reach the test.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString(
        "assert(io == nil and os == nil and package == nil and require == nil and debug == nil)\n"
        "assert(dofile == nil and loadfile == nil)\n"
        "assert(string.format('%d', 3) == '3' and table.insert and math.floor(2.5) == 2)\n"));
    // math.random draws from the game's own generator: the same sequence on every machine.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString(
        "math.randomseed(5); a1, a2 = math.random(1, 100), math.random()\n"
        "math.randomseed(5); b1, b2 = math.random(1, 100), math.random()\n"
        "assert(a1 == b1 and a2 == b2 and a1 >= 1 and a1 <= 100 and a2 >= 0 and a2 < 1)\n"));
    VisLogCapture log;
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("print('hello', 1, nil)"));
    // print goes to the log, its values joined by tabs, with nil written out as a word.
    EXPECT_TRUE(log.Contains("hello\t1\tnil"));
}

TEST_F(ScriptToolsTest, TablesAndEnumerationsForRegistration)
{
    lua_State* L = Vision::GetScriptManager()->GetMasterState();
    ASSERT_NE(nullptr, L);
    lua_getglobal(L, "_G");
    // CreateTable works on the table at the top of the stack, here the globals, and adds a field
    // to it. It leaves the stack as deep as it was, so the caller removes just the table it
    // pushed.
    ASSERT_TRUE(Nimbral::LuaFuncs::CreateTable(L, "Archer"));
    lua_pop(L, 1);
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("Archer.Speed = 3"));
    lua_getglobal(L, "_G");
    EXPECT_TRUE(Nimbral::LuaFuncs::CreateTable(L, "Archer")); // an existing table is kept
    // An entry with a null name ends the list; without it the reader would run past the array.
    const Nimbral::LuaEnumEntry speeds[] = {
        {"PAUSED", 0.0f}, {"SLOW", 0.2f}, {"NORMAL", 1.0f}, {nullptr, 0.0f}};
    EXPECT_TRUE(Nimbral::LuaFuncs::AddEnumTable(L, "GameSpeeds", speeds));
    lua_pop(L, 1);
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("assert(Archer.Speed == 3)"));
    float fSlow = 0.0f;
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("function Slow() return GameSpeeds.SLOW end"));
    EXPECT_TRUE(ScriptTools::RunLuaScript(nullptr, "Slow", false, ">f", &fSlow));
    EXPECT_EQ(0.2f, fSlow);
    // 0.2f widened to a double is about 0.200000003, so a script comparing it with its own literal
    // 0.2 finds them different. Scripts have to compare against the table's entry.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("assert(GameSpeeds.SLOW ~= 0.2)")); // the float nearest 0.2
    // The stack is empty at this point, so there is no table to add to and the call has to refuse.
    EXPECT_FALSE(Nimbral::LuaFuncs::CreateTable(L, "NoTableOnTop"));
}

TEST_F(ScriptToolsTest, ResetClosesTheStateAndOldInstancesFallSilent)
{
    VSmartPtr<VScriptInstance> script = Load("scripts/sig.lua", SIGNATURE_SCRIPT);
    ASSERT_TRUE(script);
    ASSERT_TRUE(ScriptTools::DoGlobalLuaString("Left = 1"));
    // The instance outlives its state here because the smart pointer still holds it. From now on
    // it must report itself dead and refuse calls without a warning and without writing results.
    ScriptTools::Reset();
    VisLogCapture log;
    int iResult = 7;
    EXPECT_FALSE(script->IsAlive());
    EXPECT_FALSE(script->CallFunction("Answer", ">i", &iResult));
    EXPECT_EQ(7, iResult);
    // A new state is made on demand; the global set in the old one is gone.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("assert(Left == nil)"));
    VSmartPtr<VScriptInstance> again = ScriptTools::CreateScriptInstance("scripts/sig.lua");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->CallFunction("Answer", ">i", &iResult));
    EXPECT_EQ(42, iResult);
    script = nullptr; // an instance of a closed state lets go without touching the new one
    EXPECT_TRUE(log.GetLines().empty());
}

namespace
{
// The interpreter's precompiled form of a text, as string.dump or luac would write it.
std::string Precompiled(const char* szText)
{
    lua_State* L = Vision::GetScriptManager()->GetMasterState();
    std::string bytes;
    // Compiles without running and leaves the function on the stack, where lua_dump expects it. It
    // is popped once the bytes are out.
    EXPECT_EQ(0, luaL_loadstring(L, szText));
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud)
        {
            // The dump arrives in pieces of a given length and may hold zero bytes, so each is
            // appended by length and not as a C string. Returning 0 tells Lua to go on.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &bytes);
    lua_pop(L, 1);
    return bytes;
}

// Looks for a part of the text because the messages also carry file names and line numbers. Lines
// of other levels are passed over.
bool Logged(const VisLogCapture& log, const std::string& sPart)
{
    for (const std::string& line : log.GetTexts(VLogLevel_e::Warning))
        if (line.find(sPart) != std::string::npos)
            return true;
    return false;
}

bool GlobalIsNil(const char* szName)
{
    lua_State* L = Vision::GetScriptManager()->GetMasterState();
    // Pushes the value whether or not the global exists, so the pop below is needed in both cases
    // to keep the stack level.
    lua_getglobal(L, szName);
    const bool bNil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return bNil;
}
} // namespace

TEST_F(ScriptToolsTest, PrecompiledCodeIsRefusedOnEveryRoute)
{
    // Running these bytes would set the global Ran. It is looked at once after the routes have
    // been tried, so code that got through on any of them would show there.
    const std::string bytes = Precompiled("Ran = true");
    // Makes sure the dump really starts with the mark of precompiled code; otherwise the refusals
    // below might have another cause.
    ASSERT_EQ(LUA_SIGNATURE[0], bytes[0]);
    VisLogCapture log;
    // A script file.
    EXPECT_FALSE(Load("scripts/dumped.lua", bytes));
    EXPECT_TRUE(Logged(log, "scripts/dumped.lua: precompiled code is refused"));
    // A text run in the globals.
    EXPECT_FALSE(ScriptTools::DoGlobalLuaString(bytes.c_str()));
    EXPECT_TRUE(Logged(log, "DoGlobalLuaString: precompiled code is refused"));
    // The scripts' own loaders: loadstring and load with a reader, the first piece deciding.
    lua_State* L = Vision::GetScriptManager()->GetMasterState();
    // Pushed with its length, so the script gets the whole dump with its zero bytes.
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, "Dumped");
    // load calls its function again and again until it gets nil. For the text in pieces, the calls
    // give "return ", then "5", then nil, which together make "return 5".
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString(R"(
local f, message = loadstring(Dumped)
assert(f == nil and message:find("precompiled code is refused"), message)
local given = false
f, message = load(function() if given then return nil end given = true return Dumped end)
assert(f == nil and message:find("precompiled code is refused"), message)
-- Text still loads, whole or in pieces.
assert(loadstring("return 4")() == 4)
local pieces, i = {"return ", "5"}, 0
f = load(function() i = i + 1 return pieces[i] end)
assert(f() == 5)
-- After an empty first piece the text parser reads on, so precompiled code is no text there.
pieces, i = {"", Dumped}, 0
f, message = load(function() i = i + 1 return pieces[i] end)
assert(f == nil, "precompiled code after an empty piece ran")
)"));
    EXPECT_TRUE(GlobalIsNil("Ran"));
    // A text is still a text.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("Ran = true"));
    EXPECT_FALSE(GlobalIsNil("Ran"));
}

TEST_F(ScriptToolsTest, OneCallRunsAtMostItsInstructionBudget)
{
    VScriptResourceManager& manager = VScriptResourceManager::Instance();
    VSmartPtr<VScriptInstance> script = Load("scripts/limits.lua", R"(
function One() end                             -- RETURN
function Two() local a = 1 end                 -- LOADK, RETURN
function Three() local a = 1 local b = 2 end   -- LOADK, LOADK, RETURN
function Forever() while true do end end
function Stubborn() while true do pcall(Forever) end end
function Nested() return Inner() end
)");
    ASSERT_TRUE(script);
    // Holds only if no earlier test's budget is left over, which the reset in TearDown sees to.
    EXPECT_EQ(VScriptResourceManager::DEFAULT_INSTRUCTION_BUDGET, manager.GetInstructionBudget());
    VisLogCapture log;
    // The last budget a call fits in, and one less.
    manager.SetInstructionBudget(2);
    // The comments in the script give the instruction counts: One needs 1, Two needs 2 and Three
    // needs 3. With a budget of 2 the first two finish, and Three is stopped at its third
    // instruction.
    EXPECT_TRUE(script->CallFunction("One", ""));
    EXPECT_TRUE(script->CallFunction("Two", ""));
    EXPECT_FALSE(script->CallFunction("Three", ""));
    ASSERT_EQ(1u, log.GetTexts(VLogLevel_e::Warning).size());
    EXPECT_TRUE(Logged(log, "Error calling 'Three' in 'scripts/limits.lua': scripts/limits.lua:4: the script ran "
                             "past its budget of 2 instructions"));
    manager.SetInstructionBudget(3);
    EXPECT_TRUE(script->CallFunction("Three", ""));
    // Each call from the game starts afresh.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(script->CallFunction("Three", ""));

    // Loops end, also one that catches the budget's error, and the game's next call runs.
    manager.SetInstructionBudget(100000);
    log.Clear();
    EXPECT_FALSE(script->CallFunction("Forever", ""));
    // Stubborn catches the error with pcall and starts the endless loop again. Catching it must
    // not buy a new budget, or this call would not return.
    EXPECT_FALSE(script->CallFunction("Stubborn", ""));
    EXPECT_FALSE(ScriptTools::DoGlobalLuaString("while true do end"));
    // The main chunk of a file is under the budget as well, so loading an endless script fails
    // instead of hanging.
    EXPECT_FALSE(Load("scripts/endless.lua", "while true do end"));
    const auto warnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(4u, warnings.size());
    for (const std::string& warning : warnings)
        EXPECT_NE(std::string::npos, warning.find("ran past its budget of 100000 instructions")) << warning;
    EXPECT_NE(std::string::npos, warnings[3].find("scripts/endless.lua"));
    EXPECT_TRUE(script->CallFunction("Two", ""));
    EXPECT_EQ(0, StackTop());

    // 0: no budget.
    manager.SetInstructionBudget(0);
    // 300000 rounds would have gone past the 100000 instructions set before, so finishing shows
    // that counting is off.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("for i = 1, 300000 do end"));
}

TEST_F(ScriptToolsTest, TheScriptsMemoryHasACeiling)
{
    VScriptResourceManager& manager = VScriptResourceManager::Instance();
    VSmartPtr<VScriptInstance> script = Load("scripts/grow.lua", R"(
function Grow() local t = {} for i = 1, 100000000 do t[i] = i end end
function Small() local t = {1, 2, 3} return #t end
)");
    ASSERT_TRUE(script);
    EXPECT_EQ(VScriptResourceManager::DEFAULT_MEMORY_CEILING, manager.GetMemoryCeiling());
    // Without this the loop in Grow might be ended by its instruction count, and the test would
    // not reach the memory limit.
    manager.SetInstructionBudget(0);
    // Leaves 4 MiB above what is in use now, far less than a table of 100000000 numbers needs.
    manager.SetMemoryCeiling(manager.GetMemoryInUse() + (size_t(4) << 20));
    VisLogCapture log;
    EXPECT_FALSE(script->CallFunction("Grow", ""));
    EXPECT_TRUE(Logged(log, "Error calling 'Grow' in 'scripts/grow.lua': the scripts passed their memory ceiling"));
    EXPECT_LE(manager.GetMemoryInUse(), manager.GetMemoryCeiling());
    // What the failed call held is garbage: collected, the game's next call runs.
    lua_gc(Vision::GetScriptManager()->GetMasterState(), LUA_GCCOLLECT, 0);
    int iCount = 0;
    // The error ended one call and left the state usable: the instance still answers without being
    // loaded again.
    EXPECT_TRUE(script->CallFunction("Small", ">i", &iCount));
    EXPECT_EQ(3, iCount);

    // The boundary, at the allocator: growth up to the ceiling is given, one byte more is not,
    // inside a guarded call only; shrinking is always given.
    const size_t iInUse = manager.GetMemoryInUse();
    // Leaves exactly 64 bytes free, so the sizes below fall right on the limit or one byte past
    // it.
    manager.SetMemoryCeiling(iInUse + 64);
    {
        // The ceiling applies while this guard lives, as it would during a call into a script. The
        // block ends its life before the unguarded request further down.
        VScriptResourceManager::ScopedGuardedCall guard;
        // The parameters follow Lua's allocator: owner, old block, old size, new size. No old
        // block means a new one, and a new size of 0 frees it.
        void* pBlock = VScriptResourceManager::Allocate(&manager, nullptr, 0, 64);
        ASSERT_NE(nullptr, pBlock);
        EXPECT_EQ(iInUse + 64, manager.GetMemoryInUse());
        // One byte too many. A refused resize leaves the old block valid, so the null is compared
        // here and not stored in pBlock, which is used again next.
        EXPECT_EQ(nullptr, VScriptResourceManager::Allocate(&manager, pBlock, 64, 65));
        pBlock = VScriptResourceManager::Allocate(&manager, pBlock, 64, 32);
        ASSERT_NE(nullptr, pBlock);
        // After shrinking, 32 of the 64 bytes are taken; 33 more would make 65.
        EXPECT_EQ(nullptr, VScriptResourceManager::Allocate(&manager, nullptr, 0, 33));
        VScriptResourceManager::Allocate(&manager, pBlock, 32, 0);
    }
    void* pOutside = VScriptResourceManager::Allocate(&manager, nullptr, 0, 1024);
    EXPECT_NE(nullptr, pOutside);
    // The old size has to be the true one, as the manager keeps its count from these numbers; the
    // check that follows finds the count back where it began.
    VScriptResourceManager::Allocate(&manager, pOutside, 1024, 0);
    EXPECT_EQ(iInUse, manager.GetMemoryInUse());

    // The host's limits end with the scripts' state: the next one starts with the defaults.
    script = nullptr;
    // Both limits were changed above, so the defaults read next can come only from the reset.
    ScriptTools::Reset();
    EXPECT_EQ(VScriptResourceManager::DEFAULT_MEMORY_CEILING, manager.GetMemoryCeiling());
    EXPECT_EQ(VScriptResourceManager::DEFAULT_INSTRUCTION_BUDGET, manager.GetInstructionBudget());
    // Not only the number: a call in the new state runs with the whole default budget, where the
    // unlimited budget set above would leave it none.
    EXPECT_TRUE(ScriptTools::DoGlobalLuaString("local n = 0 for i = 1, 100000 do n = n + i end"));
}
