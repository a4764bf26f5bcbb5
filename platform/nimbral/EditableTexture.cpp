/*
 * Keeps texels in a CPU byte array, row by row with a texel's channels side by side, and expands
 * them to four channels for the engine texture on request. SetByte and a successful load mark the
 * texels dirty; GetGPUTexture uploads the whole image and clears the mark, so many edits between
 * two calls cost one upload. The size is fixed at construction, and both the index arithmetic and
 * loading rely on that.
 */
#include "nimbral/EditableTexture.h"

#include <algorithm>

namespace Nimbral
{
EditableTexture::EditableTexture(int32_t iWidth, int32_t iHeight, int32_t iChannels, uint8_t iInitial)
    : m_iWidth(std::clamp(iWidth, 1, MAX_SIDE)), m_iHeight(std::clamp(iHeight, 1, MAX_SIDE)),
      m_iChannels(std::clamp(iChannels, 1, 4))
{
    m_Data.assign(static_cast<size_t>(m_iWidth) * m_iHeight * m_iChannels, iInitial);
}

uint8_t EditableTexture::GetByte(int32_t iX, int32_t iY, int32_t iChannel) const
{
    if (iX < 0 || iY < 0 || iChannel < 0 || iX >= m_iWidth || iY >= m_iHeight || iChannel >= m_iChannels)
        return 0;
    // With width 4 and 3 channels, channel 1 of texel (1, 2) is byte (2 * 4 + 1) * 3 + 1 = 28.
    return m_Data[(static_cast<size_t>(iY) * m_iWidth + iX) * m_iChannels + iChannel];
}

void EditableTexture::SetByte(int32_t iX, int32_t iY, int32_t iChannel, uint8_t iValue)
{
    if (iX < 0 || iY < 0 || iChannel < 0 || iX >= m_iWidth || iY >= m_iHeight || iChannel >= m_iChannels)
        return;
    m_Data[(static_cast<size_t>(iY) * m_iWidth + iX) * m_iChannels + iChannel] = iValue;
    m_bDirty = true;
}

VTextureObject* EditableTexture::GetGPUTexture()
{
    // Made on the first request; if that yields null, the dirty mark stays set and the next call
    // tries again.
    if (!m_spTexture)
        m_spTexture = VTextureObject::CreateEmpty2DTexture("<editable>", m_iWidth, m_iHeight);
    if (m_spTexture && m_bDirty)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(m_iWidth) * m_iHeight * 4, 0);
        for (size_t i = 0; i < static_cast<size_t>(m_iWidth) * m_iHeight; ++i)
        {
            for (int32_t c = 0; c < m_iChannels; ++c)
                rgba[i * 4 + c] = m_Data[i * m_iChannels + c];
            if (m_iChannels < 4)
                rgba[i * 4 + 3] = 255;
        }
        m_spTexture->UpdateRect(0, 0, 0, m_iWidth, m_iHeight, m_iWidth * 4, rgba.data());
        m_bDirty = false;
    }
    return m_spTexture;
}

void EditableTexture::Serialize(VArchive& ar, int32_t iX, int32_t iY)
{
    (void)iX;
    (void)iY;
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_iWidth << m_iHeight << m_iChannels;
        ar.Write(m_Data.data(), m_Data.size());
        return;
    }
    int32_t version = 0, width = 0, height = 0, channels = 0;
    ar >> version >> width >> height >> channels;
    if (ar.IsFailed())
        return;
    if (version < 1 || width != m_iWidth || height != m_iHeight || channels != m_iChannels)
    {
        ar.Fail("EditableTexture: texture record of another size or version");
        return;
    }
    // Read into a separate buffer, so a failed read leaves the texels as they were.
    std::vector<uint8_t> data(m_Data.size());
    if (!ar.Read(data.data(), data.size()))
        return;
    m_Data = std::move(data);
    m_bDirty = true;
}
} // namespace Nimbral
