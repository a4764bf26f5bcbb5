/*
 * Stores what is set on a pass so it can be read back. Scalar constants and four-float vectors sit
 * in separate maps by name, and samplers in a vector whose index is the slot. SetSamplerNames lays
 * out the slots first; textures are bound and read by slot afterwards.
 */
#include "vision/VCompiledShaderPass.h"

#include "vision/VisError.h"

V_IMPLEMENT_DYNCREATE(VCompiledShaderPass, VTypedObject, &g_VisionEngineModule)

VCompiledShaderPass* VCompiledShaderPass::CreateFromLibrary(const char* szLibrary, const char* szTechnique)
{
    if (!szLibrary || !*szLibrary || !szTechnique || !*szTechnique)
    {
        Vision::Error.Warning("VCompiledShaderPass::CreateFromLibrary : missing library or technique name");
        return nullptr;
    }
    auto* pass = new VCompiledShaderPass();
    pass->SetSource(szLibrary, szTechnique, "");
    return pass;
}

float VCompiledShaderPass::GetConstant(const char* szName, float fDefault) const
{
    const auto it = m_Constants.find(szName);
    return it == m_Constants.end() ? fDefault : it->second;
}

// Reads exactly four floats from pValues. It shares m_Vectors with SetConstant4, so whichever ran
// last for a name wins.
void VCompiledShaderPass::SetSingleParameterF(const char* szName, const float* pValues)
{
    m_Vectors[szName] = {pValues[0], pValues[1], pValues[2], pValues[3]};
}

// A name never set leaves pValues untouched, unlike GetConstant4, which answers zeros.
bool VCompiledShaderPass::GetSingleParameterF(const char* szName, float* pValues) const
{
    const auto it = m_Vectors.find(szName);
    if (it == m_Vectors.end())
        return false;
    for (int i = 0; i < 4; ++i)
        pValues[i] = it->second[static_cast<size_t>(i)];
    return true;
}

// Rebuilds every slot, so textures bound earlier are released; bind them after this call.
void VCompiledShaderPass::SetSamplerNames(const std::vector<std::string>& names)
{
    m_Samplers.clear();
    for (const std::string& name : names)
        m_Samplers.push_back(Sampler_s{name, nullptr, 0});
}

int VCompiledShaderPass::GetSamplerIndexByName(const char* szName) const
{
    for (size_t i = 0; i < m_Samplers.size(); ++i)
        if (m_Samplers[i].m_sName == szName)
            return static_cast<int>(i);
    return -1;
}

VTextureObject* VCompiledShaderPass::GetSamplerTexture(int iSlot) const
{
    const Sampler_s* sampler = GetSampler(iSlot);
    return sampler ? sampler->m_spTexture.GetPtr() : nullptr;
}

void VCompiledShaderPass::SetSamplerTexture(int iSlot, VTextureObject* pTexture)
{
    if (iSlot >= 0 && iSlot < GetSamplerCount())
        m_Samplers[static_cast<size_t>(iSlot)].m_spTexture = pTexture;
}

// The pointer aims into m_Samplers and dangles once SetSamplerNames runs again.
const VCompiledShaderPass::Sampler_s* VCompiledShaderPass::GetSampler(int iSlot) const
{
    return iSlot >= 0 && iSlot < GetSamplerCount() ? &m_Samplers[static_cast<size_t>(iSlot)] : nullptr;
}
