#pragma once
// Engine fonts: a font loaded by file name and the texts printed with it. Nothing is drawn: a
// print is kept by the 2-D interface it went through, with the font's name, so tests can read
// back what was shown where.

#include "vision/IVRender2DInterface.h"
#include "vision/VRefCounter.h"

#include <map>
#include <string>

// A clip rectangle on the screen, in pixels.
struct VRectanglef
{
    VVertex2f m_vMin;
    VVertex2f m_vMax;
};

class VisFont_cl : public VRefCounter
{
public:
    explicit VisFont_cl(std::string sName) : m_sName(std::move(sName)) {}
    const std::string& GetName() const { return m_sName; }
    // Alpha blending, nothing else: what a text drawn over the scene needs.
    static VSimpleRenderState_t GetDefaultRenderState() { return {1, 0}; }
    // Prints the text at the screen point; a null interface or text prints nothing.
    void PrintText(IVRender2DInterface* pRI, const VVertex2f& vPosition, const char* szText, VColorRef color,
                   const VSimpleRenderState_t& state, float fScale = 1.0f, const VRectanglef* pClip = nullptr,
                   float fDepth = -1.0f) const
    {
        if (!pRI || !szText)
            return;
        pRI->AddText({m_sName, vPosition, szText, color, state, fScale, pClip != nullptr, fDepth});
    }

private:
    std::string m_sName;
};

// Fonts by file name: loading a name again gives the same font.
class VisFontResourceManager_cl
{
public:
    VisFont_cl* LoadFont(const char* szName)
    {
        const std::string sName = szName ? szName : "";
        VSmartPtr<VisFont_cl>& spFont = m_Fonts[sName];
        if (!spFont)
            spFont = new VisFont_cl(sName);
        return spFont;
    }
    void Reset() { m_Fonts.clear(); }

private:
    std::map<std::string, VSmartPtr<VisFont_cl>> m_Fonts;
};

namespace Vision
{
extern VisFontResourceManager_cl Fonts;
}
