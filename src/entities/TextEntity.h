#pragma once
// A text printed on the screen at an entity's position: the labels scripts put over the world.
// An empty text prints nothing.

#include "nimbral/LightEntity.h"
#include "vision/VisFont.h"

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class TextEntity : public Nimbral::LightEntity
{
    V_DECLARE_DYNCREATE(TextEntity)

public:
    static constexpr const char* FONT_FILE = "interface/fonts/primitive.fnt";
    // The render-hook stage at which the text is printed.
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // Loads the font and joins the render hook.
    TextEntity();
    ~TextEntity() override;

    void SetText(const char* szText) { m_sText = szText ? szText : ""; }
    const std::string& GetText() const { return m_sText; }
    VisFont_cl* GetFont() const { return m_spFont; }

    // Record after the light entity's: int32 version (1); the text. Reading a version above 0
    // reads the text.
    void Serialize(VArchive& ar) override;
    // At the render-hook stage, prints the text in opaque white at the position's projection
    // on the screen.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    std::string m_sText;
    VSmartPtr<VisFont_cl> m_spFont;
};
} // namespace TorvaneBase
