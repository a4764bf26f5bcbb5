#include "vision/VCompiledShaderPass.h"

#include "vision/VisError.h"

VCompiledShaderPass* VCompiledShaderPass::CreateFromLibrary(const char* szLibrary, const char* szTechnique)
{
    if (!szLibrary || !*szLibrary || !szTechnique || !*szTechnique)
    {
        Vision::Error.Warning("VCompiledShaderPass::CreateFromLibrary : missing library or technique name");
        return nullptr;
    }
    return new VCompiledShaderPass(szLibrary, szTechnique);
}

float VCompiledShaderPass::GetConstant(const char* szName, float fDefault) const
{
    const auto it = m_Constants.find(szName);
    return it == m_Constants.end() ? fDefault : it->second;
}
