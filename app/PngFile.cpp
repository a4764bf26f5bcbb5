#include "PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

bool WritePng(const std::string& sPath, int iWidth, int iHeight, const std::vector<uint8_t>& rgba,
              std::string& sError)
{
    if (iWidth <= 0 || iHeight <= 0 ||
        rgba.size() != static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight) * 4)
    {
        sError = "no picture to write";
        return false;
    }
    FILE* pFile = std::fopen(sPath.c_str(), "wb");
    if (!pFile)
    {
        sError = "cannot open the file";
        return false;
    }
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = pPng ? png_create_info_struct(pPng) : nullptr;
    if (!pPng || !pInfo)
    {
        png_destroy_write_struct(&pPng, nullptr);
        std::fclose(pFile);
        sError = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here; nothing with a destructor lives in between.
    if (setjmp(png_jmpbuf(pPng)))
    {
        png_destroy_write_struct(&pPng, &pInfo);
        std::fclose(pFile);
        sError = "the PNG could not be written";
        return false;
    }
    png_init_io(pPng, pFile);
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(iWidth), static_cast<png_uint_32>(iHeight), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    for (int y = 0; y < iHeight; ++y)
        png_write_row(pPng, rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(iWidth) * 4);
    png_write_end(pPng, nullptr);
    png_destroy_write_struct(&pPng, &pInfo);
    if (std::fclose(pFile) != 0)
    {
        sError = "the file could not be closed";
        return false;
    }
    return true;
}
