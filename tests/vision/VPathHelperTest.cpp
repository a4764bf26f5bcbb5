// The extension of a file name as the game data writes it: only the last segment's.

#include "vision/VPathHelper.h"

#include <gtest/gtest.h>

TEST(VPathHelperTest, TheExtensionIsTheLastSegmentsOwn)
{
    struct Row_s
    {
        const char* m_szPath;
        const char* m_szExtension;
    };
    const Row_s rows[] = {
        {"textures\\a.DDS", "DDS"},
        {"textures/a.b.dds", "dds"},
        {"models.v2/noextension", ""},
        {"models.v2\\noextension", ""},
        {"noextension", ""},
        {"dir/.hidden", "hidden"},
        {"trailing.", ""},
        {"*.wav", "wav"},
        {"", ""},
    };
    for (const Row_s& row : rows)
        EXPECT_EQ(row.m_szExtension, VPathHelper::GetExtension(row.m_szPath)) << row.m_szPath;
    EXPECT_EQ("", VPathHelper::GetExtension(nullptr));
}
