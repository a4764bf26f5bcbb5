#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Width and height from the PNG header (big-endian, after the signature and the chunk head).
uint32_t HeaderValue(const std::string& png, size_t iOffset)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<uint8_t>(png[iOffset + i]);
    return v;
}
} // namespace

TEST(PicturesTest, TheBundledMapsMinimapAndTopViewAreTheSameOnEveryRun)
{
    TestSupport::TempDir out;
    std::string pictures[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string minimap = (out.Path() / ("minimap" + std::to_string(i) + ".png")).string();
        const std::string topview = (out.Path() / ("top" + std::to_string(i) + ".png")).string();
        const TestSupport::ProcessResult run =
            TestSupport::RunRunner("--quiet --ticks 200 --user-dir '" + out.Path().string() +
                                   "' --minimap '" + minimap + "' --topview '" + topview + "'");
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
        pictures[i] = ReadFile(minimap) + ReadFile(topview);
        const std::string png = ReadFile(minimap);
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        // The bundled map is 64 cells a side: 2 pixels per cell on the minimap, 4 on the top view.
        EXPECT_EQ(HeaderValue(png, 16), 128u);
        EXPECT_EQ(HeaderValue(png, 20), 128u);
        EXPECT_EQ(HeaderValue(ReadFile(topview), 16), 256u);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(PicturesTest, AnUnwritablePictureEndsTheRunWithAnError)
{
    TestSupport::TempDir out;
    const TestSupport::ProcessResult run =
        TestSupport::RunRunner("--quiet --ticks 10 --user-dir '" + out.Path().string() + "' --minimap '" +
                               (out.Path() / "no-such-folder" / "map.png").string() + "'");
    EXPECT_EQ(3, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("the minimap could not be written")) << run.m_sOutput;
}
