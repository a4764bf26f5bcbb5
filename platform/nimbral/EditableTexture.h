#pragma once
// The framework's texture whose texels the game edits on the CPU (the terrain tint, minimap
// layers): width x height texels of 1 to 4 byte channels, mirrored into an engine texture
// for the GPU on request.

#include "vision/VArchive.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"

#include <cstdint>
#include <vector>

namespace Nimbral
{
class EditableTexture : public VRefCounter
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr int32_t MAX_SIDE = 8192;

    // Sides are clamped to 1 .. MAX_SIDE and channels to 1 .. 4; every byte starts at iInitial.
    EditableTexture(int32_t iWidth, int32_t iHeight, int32_t iChannels, uint8_t iInitial);

    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    int32_t GetChannels() const { return m_iChannels; }
    uint8_t GetByte(int32_t iX, int32_t iY, int32_t iChannel) const;
    void SetByte(int32_t iX, int32_t iY, int32_t iChannel, uint8_t iValue);
    const std::vector<uint8_t>& GetData() const { return m_Data; }

    // The engine texture holding the texels (missing channels 0, alpha 255 for fewer than 4),
    // made or refreshed when the texels changed since the last call.
    VTextureObject* GetGPUTexture();

    // Archive form: int32 version (1), int32 width, int32 height, int32 channels, then
    // width x height x channels bytes, row by row. iX and iY are the texture's place in a
    // larger atlas; (-1, -1) is the whole texture on its own, the only form used so far.
    // Reading refuses sizes out of range or other than this texture's (the archive fails, the
    // texels stay).
    void Serialize(VArchive& ar, int32_t iX, int32_t iY);

private:
    int32_t m_iWidth;
    int32_t m_iHeight;
    int32_t m_iChannels;
    std::vector<uint8_t> m_Data;
    VSmartPtr<VTextureObject> m_spTexture;
    bool m_bDirty = true;
};
} // namespace Nimbral
