// Map layers: the range rule of each cell type, the update types, change recording and
// merging, dispatch to listeners and the script hook, neighbourhood tests, shape writing, the
// debug overlay and the archive record.

#include "grid/Layer.h"
#include "framework/LibraryStartup.h"
#include "grid/LayerTemplate.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The size keeper is built with the fixture, before SetUp changes the grid, so it saves the size
// the process had before. gtest builds a new fixture for each test, so a test that calls
// Location::SetSize again leaves nothing behind for the next one.
class LayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The first argument is the cell size, the second the map's side length: 3200 / 200 gives
        // 16 cells a side and 256 in all. Many expectations below are built on those two numbers.
        // The check is fatal because gtest skips the test body when SetUp fails this way.
        ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 16.0f)); // 16 x 16 cells
    }

private:
    // Declared first, so it is destroyed last, after the log capture has gone.
    GridTestSupport::GridSizeKeeper m_GridSize;
    // No world is loaded here, so every layer made warns; keep that off the test output.
    VisLogCapture m_Quiet;
};

// Hands back an initialised layer through the base class pointer, so one table can mix cell types:
// the address of each instantiation fits the Factory type below. Init is part of the job because a
// layer has no cells before it and drops every write.
template <class T> VSmartPtr<Layer> MakeLayer()
{
    VSmartPtr<Layer> layer = new LayerTemplate<T>();
    layer->Init();
    return layer;
}

// A 16-bit layer that records its script-hook calls and colours cells by value.
class RecordingLayer : public LayerTemplate<uint16_t>
{
public:
    // Stores the area before running the injected function, so the record keeps the order of the
    // calls even when that function writes to the layer again.
    void UpdateScript(const Area& area) override
    {
        m_ScriptAreas.push_back(area);
        if (m_fnOnScript)
            m_fnOnScript(area);
    }
    // The cell's low 8 bits become the red channel, so a texel can be checked against the value
    // written: 40 gives (40, 0, 0, 255). Alpha is 255 even for an empty cell, unlike the base
    // class colour, which is all zero.
    VColorRef GetDebugColor(int64_t iValue) const override
    {
        return VColorRef(static_cast<uint8_t>(iValue), 0, 0, 255);
    }
    std::vector<Area> m_ScriptAreas;
    std::function<void(const Area&)> m_fnOnScript;
};

// Keeps one list of areas per callback, so the size of m_Calls is the number of dispatches that
// reached it. A test that registers one must deregister it before the end of its scope, since the
// object lives on the stack.
class Listener : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        // The cast is unchecked, so this handler may be registered only with a layer's change
        // callback.
        auto* data = static_cast<Layer::LayerDispatchChangesCallbackData*>(pData);
        // Copied, not pointed to: the layer empties its pending list once the dispatch is over.
        m_Calls.push_back(*data->m_pChanges);
        m_pSender = data->m_pSender;
        // Runs after the copy, so writes made here to the layer do not show up in the list
        // recorded for this call.
        if (m_fnOnCall)
            m_fnOnCall();
    }
    std::vector<std::vector<Area>> m_Calls;
    VisCallback_cl* m_pSender = nullptr;
    std::function<void()> m_fnOnCall;
};

// Areas are half-open: the second corner lies one past the last cell. A(1, 1, 2, 2) is the single
// cell (1, 1), and A(0, 0, 16, 16) is the whole map.
Area A(int x0, int y0, int x1, int y1)
{
    return Area(Location(static_cast<int16_t>(x0), static_cast<int16_t>(y0)),
                Location(static_cast<int16_t>(x1), static_cast<int16_t>(y1)));
}

using Factory = VSmartPtr<Layer> (*)();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
} // namespace

// The base class holds no cells: writes vanish, reads give 0 and tests answer false. The templated
// layers override this.
TEST_F(LayerTest, TypeRecordAndBaseBehaviour)
{
    EXPECT_NE(g_TorvaneModule.FindType("Layer"), nullptr);
    VSmartPtr<Layer> base = static_cast<Layer*>(Layer::CreateObject());
    EXPECT_STREQ(base->GetName(), "<omitted>");
    base->Init();
    EXPECT_TRUE(base->IsInitialized());
    // The last two arguments of Set are used throughout these tests: the third asks for the change
    // to be recorded, the fourth for it to be merged with the changes already pending.
    base->Set(Location(1, 1), 5, true, true);
    EXPECT_EQ(base->Get(Location(1, 1)), 0);
    // A layer with cells answers true for And with 0, because no bit is missing; false shows that
    // the base class does not reach a comparison at all.
    EXPECT_FALSE(base->And(Location(1, 1), 0));
    EXPECT_FALSE(base->IsViewableByLocalPlayer());
    EXPECT_EQ(base->GetDebugColor(7), VColorRef(0, 0, 0, 0));
    int64_t v = 9;
    EXPECT_FALSE(base->GetValueAtIndex(0, v));
    // IsValid means that no change is pending, so the Set above recorded nothing although it asked
    // to.
    EXPECT_TRUE(base->IsValid());
}

TEST_F(LayerTest, CreationOutsideTheTerrainSetUpWarns)
{
    // Must exist before the layer does, since the warning comes from construction alone; Init is
    // not called here. The exact list also proves that the warning is given once.
    VisLogCapture log;
    VSmartPtr<Layer> layer = new LayerTemplate<int16_t>();
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::Warning),
        (std::vector<std::string>{
            "WARNING: A layer is getting created before the terrain manager is initialized. This might cause "
            "problems!"}));
}

TEST_F(LayerTest, InitSizesTheCellsAndKeepsValues)
{
    VSmartPtr<LayerTemplate<uint8_t>> layer = new LayerTemplate<uint8_t>();
    EXPECT_TRUE(layer->GetCells().empty());
    layer->Set(Location(1, 1), 5, true, true); // not initialised: no cells to write
    EXPECT_TRUE(layer->IsValid());
    layer->Init();
    EXPECT_EQ(layer->GetCells().size(), 256u);
    layer->Set(Location(3, 2), 77, false, false);
    // Cells are stored row by row, index = x + y * dimension, so (3, 2) is index 35.
    EXPECT_EQ(layer->GetAtIndex(3 + 2 * 16), 77);
    layer->Init(); // again: nothing changes
    EXPECT_EQ(layer->Get(Location(3, 2)), 77);
}

// Only the upper bound is checked: a value above the cell type's maximum is refused, while a
// negative one is accepted and cut down to the cell's low bits. Each accepted write records one
// change, a refused one none.
TEST_F(LayerTest, RangeRulePerCellType)
{
    struct Case
    {
        const char* type;
        Factory make;
        int64_t value;
        bool accepted;
        // What a fresh layer returns after the write, so 0 stands for a refusal as well as for a
        // stored 0; the accepted column tells them apart.
        int64_t readBack;
    };
    // Negative rows follow from the low bits. -255 ends in the byte 0x01 and reads back as 1,
    // I64_MIN ends in 0x00 and reads back as 0, and -32769 ends in 0x7FFF, which a signed 16-bit
    // cell reads as 32767. A 64-bit cell holds any value, so no row for it is refused.
    const Case cases[] = {
        {"u8", &MakeLayer<uint8_t>, 255, true, 255},
        {"u8", &MakeLayer<uint8_t>, 256, false, 0},
        {"u8", &MakeLayer<uint8_t>, -1, true, 255},
        {"u8", &MakeLayer<uint8_t>, -255, true, 1},
        {"u8", &MakeLayer<uint8_t>, I64_MIN, true, 0},
        {"u8", &MakeLayer<uint8_t>, I64_MAX, false, 0},
        {"u16", &MakeLayer<uint16_t>, 65535, true, 65535},
        {"u16", &MakeLayer<uint16_t>, 65536, false, 0},
        {"u16", &MakeLayer<uint16_t>, -2, true, 65534},
        {"s16", &MakeLayer<int16_t>, 32767, true, 32767},
        {"s16", &MakeLayer<int16_t>, 32768, false, 0},
        {"s16", &MakeLayer<int16_t>, -5, true, -5},
        {"s16", &MakeLayer<int16_t>, -32768, true, -32768},
        {"s16", &MakeLayer<int16_t>, -32769, true, 32767},
        {"s64", &MakeLayer<int64_t>, I64_MAX, true, I64_MAX},
        {"s64", &MakeLayer<int64_t>, I64_MIN, true, I64_MIN},
        {"s64", &MakeLayer<int64_t>, -1, true, -1},
    };
    const Location cell(4, 9);
    for (const Case& c : cases)
    {
        VSmartPtr<Layer> layer = c.make();
        layer->Set(cell, c.value, true, true);
        EXPECT_EQ(layer->Get(cell), c.readBack) << c.type << " " << c.value;
        EXPECT_EQ(layer->GetPendingChanges().size(), c.accepted ? 1u : 0u) << c.type << " " << c.value;

        // A refused write leaves an existing value alone; SetAtIndex follows the same rule.
        VSmartPtr<Layer> other = c.make();
        // Starting from 3 separates a write that was refused, which leaves 3, from one that stored
        // 0.
        other->Set(cell, 3, false, false);
        other->Set(cell, c.value, true, false);
        EXPECT_EQ(other->Get(cell), c.accepted ? c.readBack : 3) << c.type << " " << c.value;
        // Index 0 is cell (0, 0), apart from the cell (4, 9) used above. This write is accepted,
        // yet the IsValid check below still holds for refused cases, so writing by index records
        // no change.
        other->SetAtIndex(0, 3);
        other->SetAtIndex(0, c.value);
        EXPECT_EQ(other->GetAtIndex(0), c.accepted ? c.readBack : 3) << c.type << " " << c.value;
        int64_t read = 0;
        EXPECT_TRUE(other->GetValueAtIndex(0, read));
        EXPECT_EQ(read, other->GetAtIndex(0));
        // Tests with an out-of-range value answer false.
        if (!c.accepted)
        {
            // Sets every bit of the cell, so a test that skipped the range check could succeed. A
            // signed 16-bit -1 widens to all ones, which contain 32768; And must refuse the value
            // before it compares bits.
            other->Set(cell, -1, false, false);
            EXPECT_FALSE(other->And(cell, c.value));
            EXPECT_FALSE(other->Or(cell, c.value));
            EXPECT_FALSE(other->IsFlagged(cell, c.value));
            other->Flag(cell, c.value, true);
            other->Unflag(cell, c.value, true);
            other->SetWithMask(cell, c.value, 0, true);
            EXPECT_TRUE(other->IsValid()) << "refused writes record nothing";
        }
    }
}

// Covers both ways to address a cell. Off the map, writes are dropped without recording a change,
// reads give 0 and flag tests answer false, for all four cell types.
TEST_F(LayerTest, OffMapCellsAndIndicesAreNeverTouched)
{
    for (Factory make : {&MakeLayer<uint8_t>, &MakeLayer<uint16_t>, &MakeLayer<int16_t>, &MakeLayer<int64_t>})
    {
        VSmartPtr<Layer> layer = make();
        // Each coordinate has to be checked by itself. (16, 0) works out to index 16, which is
        // inside the array but belongs to cell (0, 1), so a check on the index alone would let it
        // through.
        for (Location cell :
             {Location(-1, 0), Location(0, -1), Location(16, 0), Location(0, 16), Location(-32768, 5)})
        {
            layer->Set(cell, 1, true, true);
            layer->Flag(cell, 1, true);
            layer->Add(cell, 1);
            layer->SetWithMask(cell, 1, 1, true);
            EXPECT_EQ(layer->Get(cell), 0);
            EXPECT_FALSE(layer->IsFlagged(cell, 1));
        }
        // The nearest indices outside the valid range 0 to 255.
        layer->SetAtIndex(-1, 1);
        layer->SetAtIndex(256, 1);
        EXPECT_EQ(layer->GetAtIndex(256), 0);
        int64_t v = 0;
        // GetAtIndex returns 0 for a bad index as it does for an empty cell; GetValueAtIndex tells
        // the two apart through its return value.
        EXPECT_FALSE(layer->GetValueAtIndex(-1, v));
        EXPECT_FALSE(layer->GetValueAtIndex(256, v));
        EXPECT_TRUE(layer->IsValid());
    }
}

// And needs every bit of the value to be set in the cell, Or needs at least one, and IsFlagged
// needs at least one after narrowing the value to the cell type.
TEST_F(LayerTest, FlagTests)
{
    VSmartPtr<Layer> u16 = MakeLayer<uint16_t>();
    const Location c(2, 2);
    u16->Set(c, 0x0005, false, false);
    struct Case
    {
        int64_t value;
        bool andResult, orResult, flagged;
    };
    // The cell holds binary 101. Value 7 has one bit too many for And but shares bits for the
    // other two. Value 0 asks for nothing, so And holds while the others find no common bit.
    // -65535 has its high bits set, which the widened cell lacks, so And fails; bit 0 is shared,
    // so Or succeeds.
    const Case cases[] = {
        {0, true, false, false},
        {0x0001, true, true, true},
        {0x0005, true, true, true},
        {0x0007, false, true, true},
        {0x0002, false, false, false},
        // Negative: the widened cell is compared with all 64 bits, the flag test narrows.
        {-65535, false, true, true}, // low 16 bits 0x0001
    };
    for (const Case& t : cases)
    {
        EXPECT_EQ(u16->And(c, t.value), t.andResult) << t.value;
        EXPECT_EQ(u16->Or(c, t.value), t.orResult) << t.value;
        EXPECT_EQ(u16->IsFlagged(c, t.value), t.flagged) << t.value;
    }
    u16->Flag(c, 0x0010, false);
    EXPECT_EQ(u16->Get(c), 0x0015);
    // 0x15 without 0x11 leaves 0x04. Bits that are not named in the value stay.
    u16->Unflag(c, 0x0011, true);
    EXPECT_EQ(u16->Get(c), 0x0004);
    // Only Unflag asked for recording; Flag and Set above passed false.
    EXPECT_EQ(u16->GetPendingChanges().size(), 1u);

    // Signed cells widen by sign: -1 carries every bit.
    VSmartPtr<Layer> s16 = MakeLayer<int16_t>();
    s16->Set(c, -1, false, false);
    EXPECT_TRUE(s16->And(c, -1));
    EXPECT_TRUE(s16->And(c, 0x4000));
    s16->Set(c, -256, false, false);
    // -256 is 0xFF00 in 16 bits. The mask opens the low byte, which takes 0x12, and the high byte
    // stays, giving 0xFF12, or -238.
    s16->SetWithMask(c, 0x12, 0x00FF, false);
    EXPECT_EQ(s16->Get(c), -238) << "bits outside the mask, the sign included, stay";
}

// Runs each update type from a known start value and checks the resulting cell and the number of
// changes recorded. The result of an addition or subtraction obeys the same range rule as Set.
TEST_F(LayerTest, UpdateTypes)
{
    struct Case
    {
        const char* name;
        Factory make;
        int64_t start;
        // A plain number, so that the table pins the numeric value of each update type and can
        // also pass numbers that name no type, which must change and record nothing.
        int32_t type;
        int64_t value;
        int64_t expected;
        size_t changes;
    };
    // 250 + 10 is 260, above 255, so the cell stays at 250. 0 - 1 is -1, a negative that is
    // accepted and stored as 255. In 64 bits no result exceeds the maximum, so both directions
    // wrap. The last row has equal low 32 bits, 1 and 1, so a comparison in 32 bits would wrongly
    // clear the cell.
    const Case cases[] = {
        {"set", &MakeLayer<uint8_t>, 3, 0, 7, 7, 1},
        {"flag", &MakeLayer<uint8_t>, 0b0101, 1, 0b0011, 0b0111, 1},
        {"unflag", &MakeLayer<uint8_t>, 0b0111, 2, 0b0011, 0b0100, 1},
        {"add", &MakeLayer<uint8_t>, 5, 3, 3, 8, 1},
        {"add past 255 refused", &MakeLayer<uint8_t>, 250, 3, 10, 250, 0},
        {"subtract", &MakeLayer<uint8_t>, 5, 4, 3, 2, 1},
        {"subtract below 0 wraps", &MakeLayer<uint8_t>, 0, 4, 1, 255, 1},
        {"clear if value", &MakeLayer<uint8_t>, 9, 5, 9, 0, 1},
        {"clear if other value", &MakeLayer<uint8_t>, 9, 5, 8, 9, 0},
        {"clear if value 0 still records", &MakeLayer<uint8_t>, 0, 5, 0, 0, 1},
        {"set if clear", &MakeLayer<uint8_t>, 0, 6, 4, 4, 1},
        {"set if clear on a set cell", &MakeLayer<uint8_t>, 2, 6, 4, 2, 0},
        {"unknown type 7", &MakeLayer<uint8_t>, 2, 7, 4, 2, 0},
        {"unknown type -1", &MakeLayer<uint8_t>, 2, -1, 4, 2, 0},
        {"s16 add past 32767 refused", &MakeLayer<int16_t>, 32767, 3, 1, 32767, 0},
        {"s16 subtract below -32768 wraps", &MakeLayer<int16_t>, -32768, 4, 1, 32767, 1},
        {"s64 add wraps", &MakeLayer<int64_t>, I64_MAX, 3, 1, I64_MIN, 1},
        {"s64 subtract wraps", &MakeLayer<int64_t>, I64_MIN, 4, 1, I64_MAX, 1},
        {"s64 clear compares all 64 bits", &MakeLayer<int64_t>, 0x100000001, 5, 1, 0x100000001, 0},
    };
    const Location cell(7, 7);
    for (const Case& c : cases)
    {
        VSmartPtr<Layer> layer = c.make();
        layer->Set(cell, c.start, false, false);
        layer->ApplyUpdate(cell, c.value, static_cast<LayerUpdateType>(c.type), true);
        EXPECT_EQ(layer->Get(cell), c.expected) << c.name;
        EXPECT_EQ(layer->GetPendingChanges().size(), c.changes) << c.name;

        // Applied to the value the first call left, so the "add" row goes from 8 to 11. Only the
        // number of changes is compared this time.
        layer->ApplyUpdate(cell, c.value, static_cast<LayerUpdateType>(c.type), false);
        EXPECT_EQ(layer->GetPendingChanges().size(), c.changes)
            << c.name << ": without notify nothing is recorded";
    }

    // The virtual Add and Subtract behave as ADD and SUBTRACT.
    VSmartPtr<Layer> u8 = MakeLayer<uint8_t>();
    // 260 does not fit, so the cell keeps 250 and nothing becomes pending.
    u8->Set(cell, 250, false, false);
    u8->Add(cell, 10);
    EXPECT_EQ(u8->Get(cell), 250);
    EXPECT_TRUE(u8->IsValid());
    u8->Set(cell, 0, false, false);
    u8->Subtract(cell, 1);
    EXPECT_EQ(u8->Get(cell), 255);
    // This one change comes from Subtract, which records without being asked; the Set calls passed
    // false.
    EXPECT_EQ(u8->GetPendingChanges().size(), 1u);
}

// Applies the same update to three cells in a row and counts the pending areas: 1 when the type
// merges, 3 when it appends.
TEST_F(LayerTest, MergeFlagsOfTheUpdateTypes)
{
    // SET, FLAG, UNFLAG, CLEAR_IF_VALUE and SET_IF_CLEAR merge neighbouring cells; ADD and
    // SUBTRACT append one change per cell.
    struct Case
    {
        LayerUpdateType type;
        // Chosen so that each update takes effect. CLEAR_IF_VALUE needs the cell to equal the 1
        // passed in, and SET_IF_CLEAR needs it to be 0; otherwise no change would be recorded.
        int64_t start;
        size_t changes;
    };
    const Case cases[] = {
        {LayerUpdateType::SET, 0, 1},          {LayerUpdateType::FLAG, 0, 1},
        {LayerUpdateType::UNFLAG, 1, 1},       {LayerUpdateType::ADD, 0, 3},
        {LayerUpdateType::SUBTRACT, 5, 3},     {LayerUpdateType::CLEAR_IF_VALUE, 1, 1},
        {LayerUpdateType::SET_IF_CLEAR, 0, 1},
    };
    for (const Case& c : cases)
    {
        VSmartPtr<Layer> layer = MakeLayer<uint8_t>();
        for (int x = 0; x < 3; ++x)
            layer->Set(Location(static_cast<int16_t>(x), 0), c.start, false, false);
        for (int x = 0; x < 3; ++x)
            layer->ApplyUpdate(Location(static_cast<int16_t>(x), 0), 1, c.type, true);
        EXPECT_EQ(layer->GetPendingChanges().size(), c.changes) << static_cast<int>(c.type);
    }
}

// A merged change joins the first pending area it touches, then the grown rectangle takes in later
// areas that it touches. If it touches none, it is appended.
TEST_F(LayerTest, ChangeRecordingAndMerging)
{
    VSmartPtr<Layer> merged = MakeLayer<uint8_t>();
    VSmartPtr<Layer> appended = MakeLayer<uint8_t>();
    // The order matters: (3, 3) starts a second area, (1, 1) grows the first to A(0, 0, 2, 2), and
    // (2, 2) grows it to A(0, 0, 3, 3), whose corner now meets the second area. The two become
    // A(0, 0, 4, 4).
    for (Location c : {Location(0, 0), Location(3, 3), Location(1, 1), Location(2, 2)})
    {
        merged->Set(c, 1, true, true);
        appended->Set(c, 1, true, false);
    }
    EXPECT_EQ(merged->GetPendingChanges(), (std::vector<Area>{A(0, 0, 4, 4)}));
    EXPECT_EQ(appended->GetPendingChanges(),
              (std::vector<Area>{A(0, 0, 1, 1), A(3, 3, 4, 4), A(1, 1, 2, 2), A(2, 2, 3, 3)}));

    struct Case
    {
        const char* name;
        std::vector<Area> before;
        Area added;
        std::vector<Area> after;
    };
    // In the row that merges into the first touching area, A(4, 4, 5, 5) joins A(5, 5, 6, 6) to
    // make A(4, 4, 6, 6), passes A(0, 0, 1, 1) and takes in A(3, 3, 4, 4). The result keeps the
    // first entry's place in the list. In the chain row, A(0, 0, 3, 1) stops one cell short of
    // A(4, 0, 5, 1), which stays separate.
    const Case cases[] = {
        {"far apart", {A(0, 0, 1, 1)}, A(5, 5, 6, 6), {A(0, 0, 1, 1), A(5, 5, 6, 6)}},
        {"corner touch", {A(0, 0, 1, 1)}, A(1, 1, 2, 2), {A(0, 0, 2, 2)}},
        {"one cell gap", {A(0, 0, 1, 1)}, A(2, 0, 3, 1), {A(0, 0, 1, 1), A(2, 0, 3, 1)}},
        {"absorbs a later entry, skips one between",
         {A(0, 0, 1, 1), A(10, 10, 11, 11), A(2, 0, 3, 1)},
         A(1, 0, 2, 1),
         {A(0, 0, 3, 1), A(10, 10, 11, 11)}},
        {"merges into the first that touches",
         {A(5, 5, 6, 6), A(0, 0, 1, 1), A(3, 3, 4, 4)},
         A(4, 4, 5, 5),
         {A(3, 3, 6, 6), A(0, 0, 1, 1)}},
        {"chain of absorptions",
         {A(0, 0, 1, 1), A(2, 0, 3, 1), A(4, 0, 5, 1)},
         A(1, 0, 2, 1),
         {A(0, 0, 3, 1), A(4, 0, 5, 1)}},
        {"empty pending entry is absorbed", {A(0, 0, 1, 1), A(2, 0, 2, 0)}, A(1, 0, 2, 1), {A(0, 0, 2, 1)}},
        {"at the map edge", {A(15, 15, 16, 16)}, A(14, 15, 15, 16), {A(14, 15, 16, 16)}},
    };
    for (const Case& c : cases)
    {
        VSmartPtr<Layer> layer = MakeLayer<uint8_t>();
        for (const Area& a : c.before)
            layer->AddChange(a, false);
        layer->AddChange(c.added, true);
        EXPECT_EQ(layer->GetPendingChanges(), c.after) << c.name;
    }

    // A recorded cell is clamped to the map.
    VSmartPtr<Layer> edge = MakeLayer<uint8_t>();
    edge->AddCellChange(Location(15, 15), false);
    EXPECT_EQ(edge->GetPendingChanges(), (std::vector<Area>{A(15, 15, 16, 16)}));
    // Sharing a single corner point counts as touching, because the end of one area equals the
    // start of the other. In the next line a whole cell lies between them.
    EXPECT_TRUE(Layer::AreasTouch(A(0, 0, 1, 1), A(1, 1, 2, 2)));
    EXPECT_FALSE(Layer::AreasTouch(A(0, 0, 1, 1), A(2, 2, 3, 3)));
}

// A merged write that leaves the list as it stands is remembered and its scan skipped while
// the list stays the same; every write here is made twice, so the second meets the memo.
TEST_F(LayerTest, RepeatedCellWritesLeaveTheListAsAFullMergeWould)
{
    struct Step
    {
        Location cell;
        std::vector<Area> after;
    };
    struct Case
    {
        const char* name;
        std::vector<Area> before; // appended unmerged, so entries may touch one another
        std::vector<Step> steps;
    };
    // A merge starts at the first touching entry and does not join entries that merely touch each
    // other. Cell (3, 1) is clear of A(0, 0, 2, 2) and lies inside the second entry, so both
    // remain. Cell (2, 1) touches the first, grows it to A(0, 0, 3, 2), and that takes in the
    // second. A cell inside an entry can still shorten the list, when a later entry touches the
    // one it lies in.
    const Case cases[] = {
        {"inside, then just outside, then inside the grown rectangle",
         {A(0, 0, 3, 3)},
         {{Location(1, 1), {A(0, 0, 3, 3)}},
          {Location(2, 2), {A(0, 0, 3, 3)}},
          {Location(3, 2), {A(0, 0, 4, 3)}},
          {Location(3, 2), {A(0, 0, 4, 3)}},
          {Location(5, 2), {A(0, 0, 4, 3), A(5, 2, 6, 3)}},
          {Location(1, 1), {A(0, 0, 4, 3), A(5, 2, 6, 3)}}}},
        {"inside a later entry, clear of an earlier one",
         {A(0, 0, 2, 2), A(2, 0, 5, 3)},
         {{Location(3, 1), {A(0, 0, 2, 2), A(2, 0, 5, 3)}},
          {Location(4, 2), {A(0, 0, 2, 2), A(2, 0, 5, 3)}}}},
        {"inside a later entry, touching an earlier one",
         {A(0, 0, 2, 2), A(2, 0, 5, 3)},
         {{Location(3, 1), {A(0, 0, 2, 2), A(2, 0, 5, 3)}}, {Location(2, 1), {A(0, 0, 5, 3)}}}},
        {"inside an entry that a later one touches",
         {A(0, 0, 3, 3), A(3, 0, 4, 1)},
         {{Location(1, 1), {A(0, 0, 4, 3)}}, {Location(1, 1), {A(0, 0, 4, 3)}}}},
        {"inside an entry that a later one just misses",
         {A(0, 0, 3, 3), A(4, 0, 5, 1)},
         {{Location(1, 1), {A(0, 0, 3, 3), A(4, 0, 5, 1)}},
          {Location(2, 0), {A(0, 0, 3, 3), A(4, 0, 5, 1)}}}},
    };
    for (const Case& c : cases)
    {
        VSmartPtr<Layer> layer = MakeLayer<uint8_t>();
        for (const Area& a : c.before)
            layer->AddChange(a, false);
        for (size_t k = 0; k < c.steps.size(); ++k)
            for (int repeat = 0; repeat < 2; ++repeat)
            {
                // Both writes must give the same list: the first may change it, the second repeats
                // a change already contained in it.
                layer->Set(c.steps[k].cell, 1, true, true);
                EXPECT_EQ(layer->GetPendingChanges(), c.steps[k].after)
                    << c.name << " step " << k << " write " << repeat;
            }
    }

    // A remembered write means nothing once the list has been sent, appended to or reset.
    VSmartPtr<Layer> layer = new LayerTemplate<uint8_t>();
    // No cells exist yet, so these writes record nothing. They must not be remembered either, or
    // the first write after Init would be skipped and its change lost.
    layer->Set(Location(2, 2), 1, true, true);
    layer->Set(Location(2, 2), 1, true, true);
    layer->Init();
    layer->Set(Location(2, 2), 1, true, true);
    EXPECT_EQ(layer->GetPendingChanges(), (std::vector<Area>{A(2, 2, 3, 3)}));
    // Empties the list, so the same cell has to be recorded afresh afterwards.
    layer->DispatchChanges();
    layer->Set(Location(2, 2), 1, true, true);
    layer->Set(Location(2, 2), 1, true, true);
    EXPECT_EQ(layer->GetPendingChanges(), (std::vector<Area>{A(2, 2, 3, 3)}));
    // Appending leaves two equal entries. The next merged write must scan again: it joins the
    // first entry and takes in the second, which leaves one.
    layer->AddChange(A(2, 2, 3, 3), false);
    layer->Set(Location(2, 2), 1, true, true);
    EXPECT_EQ(layer->GetPendingChanges(), (std::vector<Area>{A(2, 2, 3, 3)}));

    // An off-map cell is clamped to the map's edge, so a new map size gives the same write a
    // different rectangle.
    VSmartPtr<Layer> edge = MakeLayer<uint8_t>();
    edge->AddCellChange(Location(15, 15), true);
    edge->AddCellChange(Location(20, 20), true);
    edge->AddCellChange(Location(20, 20), true);
    EXPECT_EQ(edge->GetPendingChanges(), (std::vector<Area>{A(15, 15, 16, 16)}));
    // The map now has 32 cells a side, so (20, 20) is on it and gives A(20, 20, 21, 21), which
    // does not touch the old corner. A memo that looked at the cell alone would skip this change.
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 32.0f));
    edge->AddCellChange(Location(20, 20), true);
    EXPECT_EQ(edge->GetPendingChanges(), (std::vector<Area>{A(15, 15, 16, 16), A(20, 20, 21, 21)}));
}

// One dispatch makes a single call to each listener with the whole list, then one script call per
// area that is not empty, and leaves the layer valid.
TEST_F(LayerTest, DispatchToListenersAndTheScriptHook)
{
    VSmartPtr<RecordingLayer> layer = new RecordingLayer();
    layer->Init();
    Listener listener;
    layer->GetChangeCallback().RegisterCallback(&listener);

    // Nothing pending: nothing happens.
    layer->DispatchChanges();
    EXPECT_TRUE(listener.m_Calls.empty());
    EXPECT_TRUE(layer->m_ScriptAreas.empty());

    // Records the whole map as one area.
    layer->SetInvalid();
    EXPECT_FALSE(layer->IsValid());
    layer->DispatchChanges();
    ASSERT_EQ(listener.m_Calls.size(), 1u);
    EXPECT_EQ(listener.m_Calls[0], (std::vector<Area>{A(0, 0, 16, 16)}));
    EXPECT_EQ(listener.m_pSender, &layer->GetChangeCallback());
    EXPECT_EQ(layer->m_ScriptAreas, (std::vector<Area>{A(0, 0, 16, 16)}));
    EXPECT_TRUE(layer->IsValid());

    // Empty rectangles reach the listeners but not the script hook.
    listener.m_Calls.clear();
    layer->m_ScriptAreas.clear();
    layer->AddChange(A(3, 3, 3, 3), false);
    layer->Set(Location(5, 7), 1, true, true);
    // Update sends pending changes just as DispatchChanges does.
    layer->Update();
    ASSERT_EQ(listener.m_Calls.size(), 1u);
    EXPECT_EQ(listener.m_Calls[0], (std::vector<Area>{A(3, 3, 3, 3), A(5, 7, 6, 8)}));
    EXPECT_EQ(layer->m_ScriptAreas, (std::vector<Area>{A(5, 7, 6, 8)}));
    // The listener is destroyed at the end of this scope, before the layer, so it has to be taken
    // off the callback first.
    layer->GetChangeCallback().DeregisterCallback(&listener);
}

// Listeners are called before the script hook. The hook then works through the list as it stands,
// including entries added while the dispatch is running.
TEST_F(LayerTest, ChangesMadeDuringDispatch)
{
    VSmartPtr<RecordingLayer> layer = new RecordingLayer();
    layer->Init();
    Listener listener;
    layer->GetChangeCallback().RegisterCallback(&listener);

    // The script hook's own writes are reached in the same dispatch, unseen by listeners.
    int scriptWrites = 0;
    layer->m_fnOnScript = [&](const Area&)
    {
        // The counter limits the hook to one write. Since the running dispatch also reaches the
        // hook's own changes, a write on every call would keep adding work to it.
        if (scriptWrites++ == 0)
            layer->Set(Location(9, 9), 2, true, false);
    };
    layer->Set(Location(1, 1), 1, true, true);
    layer->DispatchChanges();
    ASSERT_EQ(listener.m_Calls.size(), 1u);
    EXPECT_EQ(listener.m_Calls[0], (std::vector<Area>{A(1, 1, 2, 2)}));
    EXPECT_EQ(layer->m_ScriptAreas, (std::vector<Area>{A(1, 1, 2, 2), A(9, 9, 10, 10)}));
    EXPECT_TRUE(layer->IsValid());

    // A listener that writes to the layer while it reads the list is safe; its write is
    // handed to the script hook and then cleared.
    layer->m_fnOnScript = nullptr;
    layer->m_ScriptAreas.clear();
    listener.m_Calls.clear();
    listener.m_fnOnCall = [&]()
    {
        // Writes 64 separate cells, x from 0 to 15 in rows 0, 4, 8 and 12; i = 17 is cell (1, 4).
        // With merging off, each adds an entry, so the list grows a good deal while the callback
        // is still running.
        for (int i = 0; i < 64; ++i)
            layer->Set(Location(static_cast<int16_t>(i % 16), static_cast<int16_t>(i / 16 * 4)), 3, true,
                       false);
    };
    layer->Set(Location(0, 0), 1, true, true);
    layer->DispatchChanges();
    ASSERT_EQ(listener.m_Calls.size(), 1u);
    EXPECT_EQ(listener.m_Calls[0].size(), 1u);
    // One area from the write before the dispatch plus the 64 from the listener.
    EXPECT_EQ(layer->m_ScriptAreas.size(), 65u);
    EXPECT_TRUE(layer->IsValid());
    layer->GetChangeCallback().DeregisterCallback(&listener);

    // Without listeners the script hook still runs for each rectangle.
    layer->m_ScriptAreas.clear();
    // The two cells touch, but merging is off, so they stay two areas and the hook runs twice.
    layer->Set(Location(4, 4), 1, true, false);
    layer->Set(Location(4, 5), 1, true, false);
    layer->DispatchChanges();
    EXPECT_EQ(layer->m_ScriptAreas, (std::vector<Area>{A(4, 4, 5, 5), A(4, 5, 5, 6)}));
}

// A cell is surrounded when it and all cells up to two steps away, a 5 x 5 block, pass the And
// test. It is an edge when it is flagged itself but not surrounded.
TEST_F(LayerTest, NeighbourhoodFlagTests)
{
    VSmartPtr<Layer> layer = MakeLayer<uint8_t>();
    for (int y = 3; y <= 7; ++y)
        for (int x = 3; x <= 7; ++x)
            layer->Flag(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), 0x3, false);
    // The flagged cells 3 to 7 are exactly the block around (5, 5). The block around (4, 4) starts
    // at 2 and reaches cells without the flag, which makes that cell an edge.
    EXPECT_TRUE(layer->IsSurroundedByFlag(Location(5, 5), 0x3));
    EXPECT_FALSE(layer->IsEdgeOfFlag(Location(5, 5), 0x3));
    EXPECT_FALSE(layer->IsSurroundedByFlag(Location(5, 5), 0x7)) << "And needs every bit";
    EXPECT_FALSE(layer->IsSurroundedByFlag(Location(4, 4), 0x3));
    EXPECT_TRUE(layer->IsEdgeOfFlag(Location(4, 4), 0x1));
    EXPECT_FALSE(layer->IsEdgeOfFlag(Location(1, 1), 0x1)) << "not flagged itself";

    // The corner keeps 0x2, so (5, 5) is still surrounded for that bit but has become an edge for
    // 0x1.
    layer->Unflag(Location(7, 7), 0x1, false); // ring 2 corner
    EXPECT_FALSE(layer->IsSurroundedByFlag(Location(5, 5), 0x3));
    EXPECT_TRUE(layer->IsSurroundedByFlag(Location(5, 5), 0x2));
    EXPECT_TRUE(layer->IsEdgeOfFlag(Location(5, 5), 0x1));

    // At a corner only the on-map part of the block counts.
    VSmartPtr<Layer> corner = MakeLayer<uint8_t>();
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
            corner->Set(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), 1, false, false);
    EXPECT_TRUE(corner->IsSurroundedByFlag(Location(0, 0), 1));
    EXPECT_FALSE(corner->IsEdgeOfFlag(Location(0, 0), 1));
    EXPECT_FALSE(corner->IsSurroundedByFlag(Location(-1, 0), 1));
    EXPECT_FALSE(corner->IsEdgeOfFlag(Location(-1, 0), 1));
    // Every cell passes And with 0, and the block around (16, 0) reaches on-map cells in columns
    // 14 and 15. False can therefore only come from the middle cell being off the map.
    EXPECT_FALSE(corner->IsSurroundedByFlag(Location(16, 0), 0));
}

TEST_F(LayerTest, ApplyToHullWritesTheCellsItMeets)
{
    // 16 x 16 cells of 200 units; the hull covers cells 1..2 by 1..2 (touching counts).
    std::vector<VisVector_cl> corners = {{250, 250, 0}, {250, 550, 0}, {550, 550, 0}, {550, 250, 0}};
    ConvexHull2D hull;
    hull.SetPoints(corners);
    VSmartPtr<Layer> layer = MakeLayer<uint8_t>();
    // A null matrix means that the hull's points are used as they are.
    layer->ApplyToHull(hull, 9, LayerUpdateType::SET, nullptr);
    int written = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(layer->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y))), inside ? 9 : 0);
            written += inside;
        }
    EXPECT_EQ(written, 4);
    // SET merges, so the four cells end as one area; ADD below appends one area per cell and ends
    // with four.
    EXPECT_EQ(layer->GetPendingChanges(), (std::vector<Area>{A(1, 1, 3, 3)}));

    VSmartPtr<Layer> added = MakeLayer<uint8_t>();
    VisMatrix4x4_cl m;
    // A shift of 2000 units is ten cells, which moves columns 1 and 2 to 11 and 12.
    m.SetTranslation(VisVector_cl(2000, 0, 0));
    added->ApplyToHull(hull, 2, LayerUpdateType::ADD, &m);
    EXPECT_EQ(added->Get(Location(11, 1)), 2);
    EXPECT_EQ(added->GetPendingChanges().size(), 4u);

    // Off the map: nothing.
    m.SetTranslation(VisVector_cl(-9000, 0, 0));
    VSmartPtr<Layer> none = MakeLayer<uint8_t>();
    none->ApplyToHull(hull, 2, LayerUpdateType::SET, &m);
    EXPECT_TRUE(none->IsValid());
}

// Follows the overlay through its life: showing it builds a texture from the cells and hooks the
// layer into rendering, recorded changes update the texture, hiding drops texture and hook, and
// DeInit also drops the shader pass.
TEST_F(LayerTest, DebugOverlay)
{
    VSmartPtr<RecordingLayer> layer = new RecordingLayer();
    layer->SetDebugOverlayVisible(true);
    EXPECT_FALSE(layer->IsDebugOverlayVisible()) << "ignored before Init";
    layer->Init();
    // Written without recording and before the overlay is shown, so the 40 read back below proves
    // that the texture is filled from the cells when it is made.
    layer->Set(Location(2, 3), 40, false, false);
    layer->SetDebugOverlayVisible(true);
    ASSERT_TRUE(layer->IsDebugOverlayVisible());
    // A plain pointer that is good only while the overlay is shown, because hiding it drops the
    // texture.
    VTextureObject* texture = layer->GetOverlayTexture();
    EXPECT_EQ(texture->GetFilename(), "<layer_view>");
    EXPECT_EQ(texture->GetTextureWidth(), 16);
    EXPECT_EQ(texture->GetTextureHeight(), 16);
    EXPECT_EQ(texture->GetTexel(2, 3), VColorRef(40, 0, 0, 255));
    EXPECT_EQ(texture->GetTexel(0, 0), VColorRef(0, 0, 0, 255));
    ASSERT_NE(layer->GetOverlayPass(), nullptr);
    EXPECT_EQ(layer->GetOverlayPass()->GetLibrary(), "shaders/TerrainOverlay.ShaderLib");
    EXPECT_EQ(layer->GetOverlayPass()->GetTechnique(), "TerrainIndexedTextureOverlay");
    EXPECT_TRUE(Vision::Callbacks.OnRenderHook.IsRegistered(layer));
    // The key depends on which callback asks: 200 for the render hook, 0 for the layer's own
    // change callback.
    EXPECT_EQ(layer->GetCallbackSortingKey(&Vision::Callbacks.OnRenderHook), 200);
    EXPECT_EQ(layer->GetCallbackSortingKey(&layer->GetChangeCallback()), 0);

    // Every recorded change refreshes its rectangle.
    layer->Set(Location(15, 15), 99, true, true);
    EXPECT_EQ(texture->GetTexel(15, 15), VColorRef(99, 0, 0, 255));
    layer->Set(Location(0, 15), 7, false, false);
    EXPECT_EQ(texture->GetTexel(0, 15), VColorRef(0, 0, 0, 255)) << "unrecorded writes are not shown";

    // Drawing on the ground-overlay stage: the label and the dimension constant.
    Vision::Message.ClearPrinted();
    VisRenderHookDataObject_cl other(&Vision::Callbacks.OnRenderHook, 5);
    // Goes through the engine's callback, as rendering does, and reaches the layer because showing
    // the overlay registered it. At a stage other than the ground overlays the layer draws
    // nothing.
    Vision::Callbacks.OnRenderHook.TriggerCallbacks(&other);
    EXPECT_TRUE(Vision::Message.GetPrinted().empty());
    VisRenderHookDataObject_cl stage(&Vision::Callbacks.OnRenderHook, VRH_GROUND_OVERLAYS);
    Vision::Callbacks.OnRenderHook.TriggerCallbacks(&stage);
    ASSERT_EQ(Vision::Message.GetPrinted().size(), 1u);
    EXPECT_EQ(Vision::Message.GetPrinted()[0].m_sText, "Layer '<omitted>'");
    EXPECT_EQ(Vision::Message.GetPrinted()[0].m_iX, 0);
    EXPECT_EQ(Vision::Message.GetPrinted()[0].m_iY, Vision::DebugRenderer.GetScreenHeight() - 30);
    EXPECT_EQ(layer->GetOverlayPass()->GetConstant("fLocationDimension"), 16.0f);

    // Hiding drops the texture and the hook, keeps the pass.
    VSmartPtr<VCompiledShaderPass> pass = layer->GetOverlayPass();
    layer->SetDebugOverlayVisible(false);
    EXPECT_FALSE(layer->IsDebugOverlayVisible());
    EXPECT_FALSE(Vision::Callbacks.OnRenderHook.IsRegistered(layer));
    EXPECT_EQ(layer->GetOverlayPass(), pass.GetPtr());
    Vision::Message.ClearPrinted();
    Vision::Callbacks.OnRenderHook.TriggerCallbacks(&stage);
    EXPECT_TRUE(Vision::Message.GetPrinted().empty());

    // DeInit releases everything; the cells stay.
    layer->SetDebugOverlayVisible(true);
    // Called with the overlay still showing, so DeInit has to unhook it by itself.
    layer->DeInit();
    EXPECT_FALSE(layer->IsInitialized());
    EXPECT_FALSE(layer->IsDebugOverlayVisible());
    EXPECT_EQ(layer->GetOverlayPass(), nullptr);
    EXPECT_FALSE(Vision::Callbacks.OnRenderHook.IsRegistered(layer));
    EXPECT_EQ(layer->Get(Location(2, 3)), 40);
}

namespace
{
// Saves a layer, loads it into a second one and compares all the cells. Serialize works in both
// directions: the archive made empty is written to, the one made from a buffer is read.
template <class T> void RoundTrip(const std::vector<int64_t>& values)
{
    VSmartPtr<LayerTemplate<T>> layer = new LayerTemplate<T>();
    layer->Init();
    // A step of 17 is one row plus one column, so the values land on the diagonal: (0, 0), (1, 1),
    // (2, 2) and so on.
    for (size_t i = 0; i < values.size(); ++i)
        layer->SetAtIndex(static_cast<int>(i * 17), values[i]);
    VArchive out;
    layer->Serialize(out);

    VArchive in(out.GetBuffer());
    // Not initialised on purpose: loading must create the cells and set the flag by itself.
    VSmartPtr<LayerTemplate<T>> loaded = new LayerTemplate<T>();
    loaded->Serialize(in);
    EXPECT_FALSE(in.IsFailed());
    // Reading must use up exactly what writing produced; leftover bytes would shift whatever
    // follows the layer in an archive.
    EXPECT_EQ(in.GetBytesLeft(), 0u);
    EXPECT_TRUE(loaded->IsInitialized());
    EXPECT_EQ(loaded->GetCells(), layer->GetCells());
    // Loaded cells do not count as changes, so nothing is pending.
    EXPECT_TRUE(loaded->IsValid());
}
} // namespace

TEST_F(LayerTest, ArchiveRoundTripPerCellType)
{
    RoundTrip<uint8_t>({0, 1, 255, 128, -1});
    RoundTrip<uint16_t>({0, 1, 65535, 0x1234});
    RoundTrip<int16_t>({-32768, 32767, -1, 0x0102});
    RoundTrip<int64_t>({I64_MIN, I64_MAX, -1, 0x0102030405060708});

    // An uninitialised layer keeps its flag clear through the archive.
    VSmartPtr<LayerTemplate<uint8_t>> fresh = new LayerTemplate<uint8_t>();
    VArchive out;
    fresh->Serialize(out);
    VArchive in(out.GetBuffer());
    VSmartPtr<LayerTemplate<uint8_t>> loaded = new LayerTemplate<uint8_t>();
    loaded->Serialize(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_FALSE(loaded->IsInitialized());
    EXPECT_TRUE(loaded->GetCells().empty());
}

// Pins the exact bytes, which a round trip cannot do because it would accept any layout that
// reading and writing agree on.
TEST_F(LayerTest, ArchiveByteLayout)
{
    // A small map keeps the expected record short: 400 / 200 is 2 cells a side, so four cells of
    // two bytes.
    ASSERT_TRUE(Location::SetSize(200.0f, 400.0f)); // 2 x 2 cells
    VSmartPtr<LayerTemplate<int16_t>> layer = new LayerTemplate<int16_t>();
    layer->Init();
    layer->SetAtIndex(0, 0x0102);
    // -2 is 0xFFFE, stored low byte first as 0xFE, 0xFF in the last cell.
    layer->SetAtIndex(3, -2);
    VArchive out;
    layer->Serialize(out);
    const std::vector<uint8_t>& bytes = out.GetBuffer();
    const std::vector<uint8_t> record(bytes.begin() + 8, bytes.end()); // after the archive header
    EXPECT_EQ(record, (std::vector<uint8_t>{1,    0,    0,    0,       // component list version
                                            0,    0,    0,    0,       // no components
                                            1,    0,    0,    0,       // layer version
                                            1,                         // initialised
                                            1,    0,    0,    0,       // cell record version
                                            4,    0,    0,    0,       // cell count
                                            0x02, 0x01, 0,    0,       // cells, little-endian
                                            0,    0,    0xFE, 0xFF}));
}

// A load takes effect entirely or not at all: on a wrong version or missing data the archive is
// marked as failed, a warning is logged and the target stays as it was.
TEST_F(LayerTest, ArchiveRefusesOldAndTruncatedRecords)
{
    VSmartPtr<LayerTemplate<uint16_t>> source = new LayerTemplate<uint16_t>();
    source->Init();
    source->SetAtIndex(5, 500);
    VArchive out;
    source->Serialize(out);
    const std::vector<uint8_t> good = out.GetBuffer();

    auto loadInto = [](const std::vector<uint8_t>& bytes, bool& failed)
    {
        // Made before the log capture, so the warning that every new layer gives is not counted as
        // a warning about the load.
        VSmartPtr<LayerTemplate<uint16_t>> target = new LayerTemplate<uint16_t>();
        VisLogCapture log;
        VArchive in(bytes);
        target->Serialize(in);
        failed = in.IsFailed();
        EXPECT_GE(log.Count(VLogLevel_e::Warning), failed ? 1u : 0u);
        return target;
    };

    struct Case
    {
        const char* name;
        size_t offset; // byte to change, from the start of the archive
        uint8_t value;
    };
    // Offsets include the 8-byte archive header: component list version at 8, layer version at 16,
    // cell record version at 21, cell count at 25 to 28. Byte 28 is the count's highest, so 0x7F
    // there turns 256 cells into more than two thousand million, far beyond the data.
    const Case versions[] = {
        {"component list version 0", 8, 0}, {"layer version 0", 16, 0},
        {"layer version 2", 16, 2},         {"cell record version 0", 21, 0},
        {"cell record version 7", 21, 7},   {"cell count beyond the data", 28, 0x7F},
    };
    for (const Case& c : versions)
    {
        std::vector<uint8_t> bytes = good;
        bytes[c.offset] = c.value;
        bool failed = false;
        VSmartPtr<LayerTemplate<uint16_t>> target = loadInto(bytes, failed);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_FALSE(target->IsInitialized()) << c.name;
        EXPECT_TRUE(target->GetCells().empty()) << c.name;
    }
    // Cuts at the borders of fields and in the middle of them: 8 leaves only the header, 14 splits
    // the component count, 18 the layer version, 23 the cell record version and 27 the cell count.
    // 29 ends just before the first cell, and the last entry splits the final cell.
    for (size_t keep : {size_t(8), size_t(14), size_t(16), size_t(18), size_t(20), size_t(23), size_t(27),
                        size_t(29), good.size() - 1})
    {
        const std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
        bool failed = false;
        VSmartPtr<LayerTemplate<uint16_t>> target = loadInto(bytes, failed);
        EXPECT_TRUE(failed) << "truncated to " << keep;
        // From 23 bytes on, the initialised byte at offset 20 has been read already, yet the flag
        // must stay clear because the cells did not follow.
        EXPECT_FALSE(target->IsInitialized()) << "truncated to " << keep;
        EXPECT_TRUE(target->GetCells().empty()) << "truncated to " << keep;
    }

    // A failed load leaves a layer that already held data as it was.
    VSmartPtr<LayerTemplate<uint16_t>> kept = new LayerTemplate<uint16_t>();
    kept->Init();
    kept->SetAtIndex(1, 11);
    // Three bytes short means that most cells could still be read. The source has 0 at index 1 and
    // the target 11, so cells taken over from the incomplete record would show.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    VisLogCapture log;
    VArchive in(cut);
    kept->Serialize(in);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_TRUE(kept->IsInitialized());
    EXPECT_EQ(kept->GetAtIndex(1), 11);
    EXPECT_EQ(kept->GetCells().size(), 256u);
}
