#pragma once
// The pass class of the river shader: the values only a view knows (far-plane corners for
// rebuilding positions from depth, screen size, clip planes, the depth texture, the sun), the
// flow map and the terrain's extent. Every live pass is listed with the water manager, which
// writes the flow map and terrain extent into all of them when the flow map changes and the
// view values whenever a suitable renderer node starts rendering.

#include "vision/VCompiledShaderPass.h"

#include <string>

namespace TorvaneBase
{
class WaterShaderPass : public VCompiledShaderPass
{
    V_DECLARE_DYNCREATE(WaterShaderPass)

public:
    // A named four-float constant of the pass; writes go nowhere until it is bound.
    class Register
    {
    public:
        void Init(const char* szName) { m_sName = szName; }
        bool IsValid() const { return !m_sName.empty(); }
        void Write(VCompiledShaderPass& pass, float x, float y, float z, float w) const;

    private:
        std::string m_sName;
    };

    WaterShaderPass();
    ~WaterShaderPass() override;

    // Binds the registers and looks up the samplers once the shader is compiled; then takes the
    // current flow map and terrain extent (the registers were not bound when the pass joined).
    void PostCompileFunction() override;

    // What the game's river shader library declares for its effect: this pass class and the
    // samplers by slot (diffuse 0, normal map 1, depth 2, flow 3, foam 4).
    static void DeclareRiverEffect();

    int m_iFlowTextureSampler = -1;
    Register m_TerrainSizeAndOffset;
    int m_iDepthTextureSampler = -1;
    int m_iNormalMapSampler = -1;
    Register m_UpperLeftCorner;
    Register m_RightDir;
    Register m_DownDir;
    Register m_InvScreenSize;
    Register m_ClipPlanes;
    Register m_SunColor;
    Register m_SunDirection;
    Register m_BaseUVOffset;
    Register m_NormalMapSize;
};
} // namespace TorvaneBase
