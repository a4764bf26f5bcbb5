#pragma once
// Draws a coloured outline over its owner at the render-hook stage 0x8000. The library never
// switches it on: the host registers it on the render hook and sets its colour.

#include "vision/VColor.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

class VCompiledShaderPass;

namespace TorvaneBase
{
class OutlineComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(OutlineComponent)

public:
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;
    static constexpr const char* SHADER_LIBRARY = "shader/EntityOutline.ShaderLib";

    OutlineComponent();
    ~OutlineComponent() override;

    void SetColor(VColorRef colour) { m_Color = colour; }
    VColorRef GetColor() const { return m_Color; }
    void JoinRenderHook();
    void LeaveRenderHook();
    bool IsOnRenderHook() const { return m_bOnRenderHook; }
    VCompiledShaderPass* GetTechnique() const { return m_spTechnique; }
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    VColorRef m_Color = VColorRef(255, 255, 255, 0);
    VSmartPtr<VCompiledShaderPass> m_spTechnique;
    bool m_bOnRenderHook = false;
};
} // namespace TorvaneBase
