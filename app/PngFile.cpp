/*
 * Encodes an RGBA picture into a PNG held in memory, then passes the finished bytes to
 * OS::ReplaceFile, so a failed encoding returns before the target file is touched.
 */
#include "PngFile.h"

#include "os/ReplaceFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace
{
// libpng writes into memory; the file is then written as saves are, whole or not at all.
void AppendToBuffer(png_structp pPng, png_bytep pData, png_size_t iSize)
{
    auto* pBuffer = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(pPng));
    pBuffer->insert(pBuffer->end(), pData, pData + iSize);
}

// With a null flush callback libpng would use its default, which treats the io pointer as a FILE*;
// here it is a vector.
void FlushNothing(png_structp) {}
} // namespace

bool WritePng(const std::string& sPath, int iWidth, int iHeight, const std::vector<uint8_t>& rgba,
              std::string& sError)
{
    // Signs are tested first, since a negative size would cast to a huge size_t; 2 x 3 pixels need
    // exactly 24 bytes.
    if (iWidth <= 0 || iHeight <= 0 ||
        rgba.size() != static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight) * 4)
    {
        sError = "no picture to write";
        return false;
    }
    // Declared before setjmp, so a jump back skips no destructor.
    std::vector<uint8_t> encoded;
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = pPng ? png_create_info_struct(pPng) : nullptr;
    if (!pPng || !pInfo)
    {
        png_destroy_write_struct(&pPng, nullptr);
        sError = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here; nothing with a destructor lives in between.
    if (setjmp(png_jmpbuf(pPng)))
    {
        png_destroy_write_struct(&pPng, &pInfo);
        sError = "the PNG could not be made";
        return false;
    }
    png_set_write_fn(pPng, &encoded, &AppendToBuffer, &FlushNothing);
    png_set_IHDR(pPng, pInfo, static_cast<png_uint_32>(iWidth), static_cast<png_uint_32>(iHeight), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pPng, pInfo);
    // Offsets are computed in size_t to avoid int overflow: at width 3, row 2 starts at byte 24.
    for (int y = 0; y < iHeight; ++y)
        png_write_row(pPng, rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(iWidth) * 4);
    png_write_end(pPng, nullptr);
    png_destroy_write_struct(&pPng, &pInfo);
    return OS::ReplaceFile(sPath.c_str(), encoded.data(), encoded.size(), sError);
}
