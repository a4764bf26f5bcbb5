/*
 * Keeps a texture as one block of tightly packed rows, which uploads write into and GetTexel reads
 * from. UpdateRect checks the whole rectangle before it copies the first row, so a refused upload
 * leaves texels and upload count as they were. Both find a texel at (y * width + x) * 4 bytes.
 */
#include "vision/VTextureObject.h"

#include "vision/VisError.h"

#include <cstring>

VTextureObject::VTextureObject(const char* szName, int iWidth, int iHeight)
    : m_sName(szName), m_iWidth(iWidth), m_iHeight(iHeight),
      m_Texels(static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight) * BYTES_PER_TEXEL, 0)
{
}

VTextureObject* VTextureObject::CreateEmpty2DTexture(const char* szName, int iWidth, int iHeight)
{
    if (iWidth < 1 || iHeight < 1 || iWidth > 32768 || iHeight > 32768)
    {
        Vision::Error.Warning("VTextureObject::CreateEmpty2DTexture : invalid size %d x %d for '%s'", iWidth,
                              iHeight, szName ? szName : "");
        return nullptr;
    }
    return new VTextureObject(szName, iWidth, iHeight);
}

bool VTextureObject::UpdateRect(int iMipLevel, int iX, int iY, int iWidth, int iHeight, int iPitch,
                                const void* pData)
{
    // The room left is subtracted rather than iX + iWidth added, which could overflow: 8 texels
    // wide with iX 6 leaves room for 2.
    const bool inside = iMipLevel == 0 && iX >= 0 && iY >= 0 && iWidth >= 0 && iHeight >= 0 &&
                        iWidth <= m_iWidth - iX && iHeight <= m_iHeight - iY;
    if (!inside || iPitch < iWidth * BYTES_PER_TEXEL || (!pData && iWidth > 0 && iHeight > 0))
    {
        Vision::Error.Warning(
            "VTextureObject::UpdateRect : rectangle (%d, %d, %d x %d) mip %d refused for '%s'", iX, iY,
            iWidth, iHeight, iMipLevel, m_sName.AsChar());
        return false;
    }
    const uint8_t* src = static_cast<const uint8_t*>(pData);
    const size_t rowBytes = static_cast<size_t>(iWidth) * BYTES_PER_TEXEL;
    for (int row = 0; row < iHeight; ++row)
    {
        // For a texture 8 wide, iX 2, iY 1 and row 1 this is (2 * 8 + 2) * 4 = byte 72.
        uint8_t* dst = m_Texels.data() + (static_cast<size_t>(iY + row) * m_iWidth + iX) * BYTES_PER_TEXEL;
        std::memcpy(dst, src + static_cast<size_t>(row) * iPitch, rowBytes);
    }
    ++m_iUploadCount;
    return true;
}

VColorRef VTextureObject::GetTexel(int iX, int iY) const
{
    // Outside reads give the same value as a texel never written, so the result alone cannot tell
    // them apart.
    if (iX < 0 || iY < 0 || iX >= m_iWidth || iY >= m_iHeight)
        return VColorRef(0, 0, 0, 0);
    const uint8_t* p = m_Texels.data() + (static_cast<size_t>(iY) * m_iWidth + iX) * BYTES_PER_TEXEL;
    return VColorRef(p[0], p[1], p[2], p[3]);
}
