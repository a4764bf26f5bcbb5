/*
 * Saves script globals to a byte buffer through an archive, loads them into a newly made instance
 * and compares values and bytes. ScriptSerialize works in both directions: an archive built empty
 * collects the bytes, one built from a buffer supplies them. Fill must run before Save, while a
 * loading instance has run only its main chunk, so what Read and Loop return comes from that chunk
 * or the archive. A property list makes the same trip in the last test.
 */
#include "nimbral/PropertyListComponent.h"
#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The main chunk makes a module table of functions; Fill sets the state to be saved.
const char* const SCRIPT = R"(
Module = { Twice = function(n) return n * 2 end }
function FillA()
  count = 7; name = "a\0b"; on = true; half = 0.5
  nested = { inner = { deep = "yes", [3] = 4 }, [1] = "one", [2] = false }
  loop = { }; loop.self = loop; loop.keep = 1
  Module.level = 3
  handler = function() end
end
function FillB()
  -- the same state, assigned in another order
  Module.level = 3
  loop = { keep = 1 }; loop.self = loop
  nested = { [2] = false, [1] = "one", inner = { [3] = 4, deep = "yes" } }
  half = 0.5; on = true; name = "a\0b"; count = 7
  handler = print
end
function Read()
  return count, #name, on, nested.inner.deep, nested[1], Module.Twice(Module.level)
end
function Loop() return loop.keep, loop.self == nil end
)";

class ScriptStateArchiveTest : public ::testing::Test
{
protected:
    // The test body has ended by now, so its local smart pointers have let go of their instances
    // before the shared manager is reset.
    void TearDown() override { VScriptResourceManager::Instance().Reset(); }

    static VSmartPtr<VScriptInstance> Make()
    {
        VSmartPtr<VScriptInstance> instance = new VScriptInstance();
        // The raw literal keeps \0 as a backslash and a digit for Lua to decode, so strlen reaches
        // the end of the chunk. EXPECT is used because ASSERT can return only from a void
        // function.
        EXPECT_TRUE(instance->LoadScript("state.lua", SCRIPT, std::strlen(SCRIPT)));
        return instance;
    }

    static std::vector<uint8_t> Save(VScriptInstance* pInstance)
    {
        VArchive out;
        pInstance->ScriptSerialize(out);
        return out.GetBuffer();
    }
};
} // namespace

TEST_F(ScriptStateArchiveTest, StateIsSavedInAFixedOrderAndRestoredIntoTheScriptsOwnTables)
{
    VSmartPtr<VScriptInstance> a = Make();
    VSmartPtr<VScriptInstance> b = Make();
    ASSERT_TRUE(a->CallFunction("FillA", ""));
    ASSERT_TRUE(b->CallFunction("FillB", ""));
    const std::vector<uint8_t> bytes = Save(a);
    EXPECT_EQ(bytes, Save(b)) << "insertion order and functions play no part";

    VSmartPtr<VScriptInstance> loaded = Make();
    VArchive in(bytes);
    loaded->ScriptSerialize(in);
    ASSERT_FALSE(in.IsFailed());
    EXPECT_EQ(in.GetBytesLeft(), 0u);
    int count = 0, length = 0, twice = 0;
    bool on = false;
    std::string deep, one;
    // The letters after > follow Read's six results in order: i for int, b for bool, s for string.
    // Twice is this instance's own function and level the archived 3, hence the 6 below.
    ASSERT_TRUE(loaded->CallFunction("Read", ">iibssi", &count, &length, &on, &deep, &one, &twice));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(length, 3) << "strings keep their zero bytes";
    EXPECT_TRUE(on);
    EXPECT_EQ(deep, "yes");
    EXPECT_EQ(one, "one");
    EXPECT_EQ(twice, 6) << "the module's functions stay, its saved field is filled in";
    int keep = 0;
    bool noSelf = false;
    ASSERT_TRUE(loaded->CallFunction("Loop", ">ib", &keep, &noSelf));
    EXPECT_EQ(keep, 1);
    EXPECT_TRUE(noSelf) << "a table met again on its own path is left out";
    // loop.self and handler were left out of the first save too, so their absence here still gives
    // equal bytes.
    EXPECT_EQ(Save(loaded), bytes);
}

TEST_F(ScriptStateArchiveTest, DamagedStateIsRefusedAndNothingReachesTheScript)
{
    VSmartPtr<VScriptInstance> a = Make();
    ASSERT_TRUE(a->CallFunction("FillA", ""));
    const std::vector<uint8_t> bytes = Save(a);
    // Cuts at 8, 13, 18 bytes and so on, stopping below the full size, so the archive never holds
    // a complete state.
    for (size_t keep = 8; keep < bytes.size(); keep += 5)
    {
        VisLogCapture log;
        VSmartPtr<VScriptInstance> loaded = Make();
        VArchive in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
        loaded->ScriptSerialize(in);
        EXPECT_TRUE(in.IsFailed()) << keep;
        int count = -1, length = 0, twice = 0;
        bool on = false;
        std::string deep, one;
        // Read fails on the nil globals: nothing was set.
        EXPECT_FALSE(loaded->CallFunction("Read", ">iibssi", &count, &length, &on, &deep, &one, &twice)) << keep;
    }
    // A boolean used as a key is refused.
    VArchive bad;
    // Here true is the key and 1.0 its value; the casts fix the type each number is written as.
    bad << int32_t(1) << uint32_t(1) << uint8_t(3) << true << uint8_t(1) << 1.0;
    VisLogCapture log;
    VArchive in(bad.GetBuffer());
    Make()->ScriptSerialize(in);
    EXPECT_TRUE(in.IsFailed());
}

TEST(PropertyListArchiveTest, PropertiesRoundTripInNameOrder)
{
    VSmartPtr<Nimbral::PropertyListComponent> list = new Nimbral::PropertyListComponent();
    // Added as b then a, so the a, b order expected after loading cannot be insertion order.
    list->AddProperty("b", Nimbral::PropertyListComponent::PROPERTY_STRING);
    list->AddProperty("a", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
    list->SetFromString("b", "text");
    list->SetFloat("a", 2.5f);
    VArchive out;
    out.WriteObject(list);
    VArchive in(out.GetBuffer());
    VSmartPtr<Nimbral::PropertyListComponent> loaded = in.ReadObject<Nimbral::PropertyListComponent>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loaded->GetFloat("a"), 2.5f);
    EXPECT_EQ(loaded->GetString("b"), "text");
    EXPECT_TRUE(loaded->WantsSerialization());
}
