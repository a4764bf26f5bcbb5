#include "TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
// A PNG's pixels as red, green, blue; empty when it cannot be read.
std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t& iWidth)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    iWidth = image.width;
    return pixels;
}
} // namespace

// The castle map's water is on its logic layer where its water pieces lie, so the minimap
// colours it as its rules know it: the river (deep and at the ford) and the moat round the
// castle mound; dry ground keeps its shading. Cells of 2 pixels, north up; the estates' overlay
// tints every cell a little (alpha 35 of 255), hence the margin.
TEST(PicturesTest, TheMinimapShowsTheCastleMapsRiverFordAndMoat)
{
    TestSupport::TempDir out;
    const std::string minimap = (out.Path() / "minimap.png").string();
    const TestSupport::ProcessResult run = TestSupport::RunRunner(
        "--quiet --ticks 1 --user-dir '" + out.Path().string() + "' --minimap '" + minimap + "'");
    ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    uint32_t iWidth = 0;
    const std::vector<uint8_t> rgb = ReadRgb(minimap, iWidth);
    ASSERT_EQ(128u, iWidth);
    ASSERT_EQ(rgb.size(), 128u * 128u * 3u);
    const auto near = [&](int x, int y, const int colour[3])
    {
        const size_t i = (static_cast<size_t>(127 - 2 * y) * 128u + static_cast<size_t>(2 * x)) * 3u;
        for (int k = 0; k < 3; ++k)
            if (std::abs(static_cast<int>(rgb[i + static_cast<size_t>(k)]) - colour[k]) > 40)
                return false;
        return true;
    };
    const int RIVER[3] = {63, 111, 129};
    const int MOAT[3] = {7, 100, 120};
    const struct
    {
        const char* m_szWhat;
        int m_iX, m_iY;
        const int* m_pColour;
        bool m_bWater;
    } CELLS[] = {
        {"the river in the west", 5, 34, RIVER, true},   {"the river in the east", 56, 25, RIVER, true},
        {"the ford", 31, 36, RIVER, true},               {"the moat east of the mound", 22, 12, MOAT, true},
        {"the moat west of the mound", 9, 12, MOAT, true}, {"the keep's mound", 16, 13, MOAT, false},
        {"the field south of the river", 40, 5, RIVER, false}, {"the camp's field", 50, 55, RIVER, false},
    };
    for (const auto& c : CELLS)
        EXPECT_EQ(c.m_bWater, near(c.m_iX, c.m_iY, c.m_pColour)) << c.m_szWhat;
}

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
