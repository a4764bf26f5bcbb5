#include "vision/VisShaders.h"

VCompiledTechnique* VisShaders_cl::CreateTechnique(const char* szName, const char* szParameters,
                                                   void* pLibrary, int iFlags, void* pPermutations)
{
    (void)pLibrary;
    (void)pPermutations;
    if (!szName || !*szName)
        return nullptr;
    VCompiledTechnique* pTechnique = new VCompiledTechnique();
    pTechnique->m_sName = szName;
    pTechnique->m_sParameters = szParameters ? szParameters : "";
    pTechnique->m_iFlags = iFlags;
    ++s_iCreated;
    return pTechnique;
}
