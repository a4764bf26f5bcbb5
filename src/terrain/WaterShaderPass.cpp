/*
 * Ties the river shader's constants and samplers to the water manager, which lists each pass from
 * construction to destruction. A register keeps only its constant's name, so binding one stores a
 * name and writing one passes four floats on under it.
 */
#include "terrain/WaterShaderPass.h"

#include "framework/LibraryStartup.h"
#include "terrain/TiledMeshObject.h"
#include "terrain/WaterManager.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WaterShaderPass, VCompiledShaderPass, &g_TorvaneModule)

void WaterShaderPass::Register::Write(VCompiledShaderPass& pass, float x, float y, float z, float w) const
{
    if (!IsValid())
        return;
    const float values[4] = {x, y, z, w};
    pass.SetSingleParameterF(m_sName.c_str(), values);
}

WaterShaderPass::WaterShaderPass()
{
    WaterManager::ms_instance.AddWaterShaderPass(this);
}

WaterShaderPass::~WaterShaderPass()
{
    // The manager lists plain pointers: a pass still listed after this would be written to once it
    // is gone.
    WaterManager::ms_instance.RemoveWaterShaderPass(this);
}

void WaterShaderPass::PostCompileFunction()
{
    m_TerrainSizeAndOffset.Init("vTerrainSizeAndOffset");
    m_UpperLeftCorner.Init("UpperLeftCorner");
    m_RightDir.Init("RightDir");
    m_DownDir.Init("DownDir");
    m_InvScreenSize.Init("InvScreenSize");
    m_ClipPlanes.Init("ClipPlanes");
    m_SunColor.Init("sunColor");
    m_SunDirection.Init("sunDirection");
    m_BaseUVOffset.Init("BaseUVOffset");
    m_NormalMapSize.Init("normalMapSize");
    // The headless texture manager has no animated textures, so no animation instance is kept.
    m_iNormalMapSampler = GetSamplerIndexByName("Normalmap");
    m_iFlowTextureSampler = GetSamplerIndexByName("FlowTexture");
    m_iDepthTextureSampler = GetSamplerIndexByName("DepthTexture");
    // Comes last because it writes through the registers and sampler slots found above.
    WaterManager::ms_instance.ApplyFlowMap(*this);
}

void WaterShaderPass::DeclareRiverEffect()
{
    VisShaderManager_cl::EffectDefinition_s definition;
    definition.m_sPassClass = "WaterShaderPass";
    definition.m_Samplers = {"BaseTexture", "Normalmap", "DepthTexture", "FlowTexture", "FoamTexture"};
    // A sampler's place in the list is its slot, so the order of the names matters.
    Vision::Shaders.DefineEffect(TiledMeshObject::SHADER_EFFECT, definition);
}
} // namespace TorvaneBase
