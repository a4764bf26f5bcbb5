#pragma once
// The engine's shader set: the shader of every surface of a mesh. Shader constants are renderer
// state: they are kept per surface so that tests read back what the game wrote.

#include "vision/VRefCounter.h"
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
    };

    int GetSurfaceCount() const { return static_cast<int>(m_Surfaces.size()); }
    Surface_s* GetAt(int i) { return &m_Surfaces[static_cast<size_t>(i)]; }
    void AddSurface(const char* szName) { m_Surfaces.push_back(Surface_s{szName, {}}); }

    // Writes the constant on every pass of every surface.
    void SetSingleParameterF(const char* szName, const Constant_t& value)
    {
        for (Surface_s& surface : m_Surfaces)
            surface.m_Constants[szName] = value;
    }

private:
    std::vector<Surface_s> m_Surfaces;
};
