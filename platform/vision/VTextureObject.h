#pragma once
// An engine 2-D texture that keeps its texels in memory (32-bit RGBA, red first), so that
// what the game uploads can be read back. Nothing reaches a device.

#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VString.h"

#include <cstdint>
#include <vector>

class VTextureObject : public VRefCounter
{
public:
    static constexpr int BYTES_PER_TEXEL = 4;

    // An empty (all zero) RGBA texture with one mip level; null with a warning when a side is
    // below 1 or above 32768 texels.
    static VTextureObject* CreateEmpty2DTexture(const char* szName, int iWidth, int iHeight);

    const VString& GetFilename() const { return m_sName; }
    int GetTextureWidth() const { return m_iWidth; }
    int GetTextureHeight() const { return m_iHeight; }

    // Copies a rectangle of texels from pData, whose rows are iPitch bytes apart. Only mip
    // level 0 exists. A rectangle that does not lie wholly inside the texture, or a pitch
    // shorter than a row, is refused (false, with a warning) and nothing is copied.
    bool UpdateRect(int iMipLevel, int iX, int iY, int iWidth, int iHeight, int iPitch, const void* pData);

    VColorRef GetTexel(int iX, int iY) const;
    const std::vector<uint8_t>& GetTexels() const { return m_Texels; }
    // How many uploads reached the texture: lets tests see that nothing was uploaded.
    int GetUploadCount() const { return m_iUploadCount; }

private:
    VTextureObject(const char* szName, int iWidth, int iHeight);

    VString m_sName;
    int m_iWidth;
    int m_iHeight;
    int m_iUploadCount = 0;
    std::vector<uint8_t> m_Texels;
};
