#pragma once
// The engine's mouse cursors: a texture used as a pointer carries the point of its tip, its hot
// spot, in texels from the top left corner. Headless nothing is drawn; the hot spots are kept
// per texture for the host and tests to read back.

#include "vision/VTextureObject.h"

#include <map>

class VCursor
{
public:
    struct HotSpot_s
    {
        float m_fX = 0.0f;
        float m_fY = 0.0f;
    };
    static void SetHotSpot(const VTextureObject* pTexture, float fX, float fY)
    {
        if (pTexture)
            HotSpots()[pTexture] = HotSpot_s{fX, fY};
    }
    // (0, 0) for a texture never given one.
    static HotSpot_s GetHotSpot(const VTextureObject* pTexture)
    {
        auto it = HotSpots().find(pTexture);
        return it == HotSpots().end() ? HotSpot_s{} : it->second;
    }
    static void Reset() { HotSpots().clear(); }

private:
    // Looked up by texture only, never walked: the order of the keys does not matter.
    static std::map<const VTextureObject*, HotSpot_s>& HotSpots()
    {
        static std::map<const VTextureObject*, HotSpot_s> s_hotSpots;
        return s_hotSpots;
    }
};
