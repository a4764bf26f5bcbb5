// A stand-in for the headless browser in the web view's tests: takes the browser's command line,
// writes a picture of the window's size (a dark page with a 200 x 100 red banner at the top left,
// as the profile page draws it) to the --screenshot file. Without a --screenshot it writes
// nothing, as a browser that fails.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    int iWidth = 0, iHeight = 0;
    std::string sPicture;
    for (int i = 1; i < argc; ++i)
    {
        const std::string sArg = argv[i];
        if (sArg.rfind("--window-size=", 0) == 0)
            std::sscanf(sArg.c_str() + 14, "%d,%d", &iWidth, &iHeight);
        else if (sArg.rfind("--screenshot=", 0) == 0)
            sPicture = sArg.substr(13);
    }
    if (sPicture.empty() || iWidth <= 0 || iHeight <= 0)
        return 1;
    std::vector<unsigned char> pixels(static_cast<size_t>(iWidth) * iHeight * 4);
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x)
        {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * iWidth + x) * 4];
            const bool bBanner = x < 200 && y < 100;
            p[0] = bBanner ? 200 : 16;
            p[1] = bBanner ? 30 : 32;
            p[2] = bBanner ? 40 : 64;
            p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(iWidth);
    image.height = static_cast<png_uint_32>(iHeight);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, sPicture.c_str(), 0, pixels.data(), 0, nullptr))
        return 1;
    return 0;
}
