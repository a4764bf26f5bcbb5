#pragma once
// The engine's shader set: the shader of every surface of a mesh. Shader constants and techniques
// are renderer state: they are kept per surface so that tests read back what the game wrote.
// A clone shares the mesh's surfaces and copies their techniques and constants.

#include "vision/VRefCounter.h"
#include "vision/VisShaders.h"
#include "vision/VisSurface.h"
#include "vision/VString.h"

#include <array>
#include <map>
#include <string>
#include <vector>

class VisShaderSet_cl : public VRefCounter
{
public:
    using Constant_t = std::array<float, 4>;

    struct Surface_s
    {
        VString m_sName;
        std::map<std::string, Constant_t> m_Constants; // constant name -> value
        VSmartPtr<VisSurface_cl> m_spSurface;
        VSmartPtr<VCompiledTechnique> m_spTechnique;
    };

    int GetSurfaceCount() const { return static_cast<int>(m_Surfaces.size()); }
    Surface_s* GetAt(int i) { return &m_Surfaces[static_cast<size_t>(i)]; }
    // A new surface of the name, without a technique of its own.
    void AddSurface(const char* szName)
    {
        m_Surfaces.push_back(Surface_s{szName, {}, new VisSurface_cl(szName), nullptr});
    }
    VisShaderSet_cl* Clone() const { return new VisShaderSet_cl(*this); }
    // Gives the surface the technique (the flags are the engine's and not modelled); a surface
    // the set does not hold is added.
    void Add(VisSurface_cl* pSurface, VCompiledTechnique* pTechnique, int iFlags)
    {
        (void)iFlags;
        for (Surface_s& surface : m_Surfaces)
            if (surface.m_spSurface.GetPtr() == pSurface)
            {
                surface.m_spTechnique = pTechnique;
                return;
            }
        m_Surfaces.push_back(Surface_s{pSurface ? pSurface->GetName() : VString(), {}, pSurface, pTechnique});
    }

    // Writes the constant on every pass of every surface.
    void SetSingleParameterF(const char* szName, const Constant_t& value)
    {
        for (Surface_s& surface : m_Surfaces)
            surface.m_Constants[szName] = value;
    }

private:
    std::vector<Surface_s> m_Surfaces;
};
