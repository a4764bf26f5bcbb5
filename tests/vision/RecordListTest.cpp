#include "vision/VRecordList.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

// A list holds up to its cap; the record after that drops the older half and the newest stay
// in order.
TEST(RecordListTest, KeepsTheNewestRecordsUpToItsCap)
{
    constexpr size_t cap = 8;
    std::vector<int> records;
    for (int i = 0; i < 8; ++i)
        VAppendRecord(records, int(i), cap);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), records);
    VAppendRecord(records, 8, cap);
    EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8}), records);
}

// The lists of the stand-ins stay bounded however many frames record into them, and the last
// record is always there to read back.
TEST(RecordListTest, StandInListsStayBounded)
{
    VisRecordedState renderer;
    VisMessage_cl messages;
    for (int frame = 0; frame < 10000; ++frame)
    {
        renderer.Record("ResetAllStates", {float(frame)});
        messages.Print(0, frame, "Version: 1");
    }
    EXPECT_LE(renderer.GetCalls().size(), VisRecordedState::MAX_CALLS);
    ASSERT_NE(nullptr, renderer.FindCall("ResetAllStates"));
    EXPECT_EQ(9999.0f, renderer.FindCall("ResetAllStates")->m_Values[0]);
    EXPECT_LE(messages.GetPrinted().size(), VisMessage_cl::MAX_PRINTED);
    EXPECT_EQ(9999, messages.GetPrinted().back().m_iY);

    VisDebugRenderer_cl lines;
    for (size_t i = 0; i <= VisDebugRenderer_cl::MAX_LINES; ++i)
        lines.RenderLine(VisVector_cl(), VisVector_cl(), VColorRef(), float(i));
    EXPECT_LE(lines.GetLines().size(), VisDebugRenderer_cl::MAX_LINES);
    EXPECT_EQ(float(VisDebugRenderer_cl::MAX_LINES), lines.GetLines().back().m_fWidth);
}
