#pragma once
// The engine's 2-D drawing interface of a frame's overlay. Nothing is drawn: every quad is kept
// with its corners, colour and render state, so tests can read back what the game asked for.
// The headless render context looks straight down on the world: a point projects to screen
// (x, y - z), so height shows as a shift up the screen.

#include "vision/VColor.h"
#include "vision/VVertex2f.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <vector>

class VTextureObject;

struct VSimpleRenderState_t
{
    int m_iTransparency = 0;
    uint32_t m_iFlags = 0;
};

class IVRender2DInterface
{
public:
    struct Quad_s
    {
        VVertex2f m_vTopLeft;
        VVertex2f m_vBottomRight;
        VTextureObject* m_pTexture;
        VColorRef m_Color;
        VSimpleRenderState_t m_State;
    };

    void DrawTexturedQuad(const VVertex2f& vTopLeft, const VVertex2f& vBottomRight, VTextureObject* pTexture,
                          const VVertex2f& vTexTopLeft, const VVertex2f& vTexBottomRight, VColorRef color,
                          const VSimpleRenderState_t& state)
    {
        (void)vTexTopLeft;
        (void)vTexBottomRight;
        m_Quads.push_back({vTopLeft, vBottomRight, pTexture, color, state});
    }
    const std::vector<Quad_s>& GetQuads() const { return m_Quads; }

    // A text a font printed through this interface (see VisFont_cl::PrintText).
    struct Text_s
    {
        std::string m_sFont;
        VVertex2f m_vPosition;
        std::string m_sText;
        VColorRef m_Color;
        VSimpleRenderState_t m_State;
        float m_fScale;
        bool m_bClipped;
        float m_fDepth;
    };
    void AddText(Text_s&& text) { m_Texts.push_back(std::move(text)); }
    const std::vector<Text_s>& GetTexts() const { return m_Texts; }
    void Clear()
    {
        m_Quads.clear();
        m_Texts.clear();
    }

    // The current render context's projection of a world point; false when behind the camera
    // (never, looking straight down).
    static bool Project2D(const VisVector_cl& vPoint, float& fX, float& fY)
    {
        fX = vPoint.x;
        fY = vPoint.y - vPoint.z;
        return true;
    }

private:
    std::vector<Quad_s> m_Quads;
    std::vector<Text_s> m_Texts;
};
