#pragma once
// A compiled shader pass as the game sees it: which library and technique it came from and
// the constants set on it. The stand-in compiles nothing; it keeps what it is given.

#include "vision/VRefCounter.h"
#include "vision/VString.h"

#include <array>
#include <map>
#include <string>

class VCompiledShaderPass : public VRefCounter
{
public:
    // The first pass of a technique of a shader library. Null with a warning for an empty
    // library or technique name.
    static VCompiledShaderPass* CreateFromLibrary(const char* szLibrary, const char* szTechnique);

    const VString& GetLibrary() const { return m_sLibrary; }
    const VString& GetTechnique() const { return m_sTechnique; }

    void SetConstant(const char* szName, float fValue) { m_Constants[szName] = fValue; }
    // The constant's value, or fDefault when it was never set.
    float GetConstant(const char* szName, float fDefault = 0.0f) const;
    bool HasConstant(const char* szName) const { return m_Constants.count(szName) != 0; }
    // Four-float registers (colours, vectors), by name; (0, 0, 0, 0) when never set.
    void SetConstant4(const char* szName, float x, float y, float z, float w) { m_Vectors[szName] = {x, y, z, w}; }
    std::array<float, 4> GetConstant4(const char* szName) const
    {
        const auto it = m_Vectors.find(szName);
        return it == m_Vectors.end() ? std::array<float, 4>{0, 0, 0, 0} : it->second;
    }
    // How many times an object was drawn with the pass.
    void CountDraw() { ++m_iDraws; }
    int GetDrawCount() const { return m_iDraws; }

private:
    VCompiledShaderPass(const char* szLibrary, const char* szTechnique)
        : m_sLibrary(szLibrary), m_sTechnique(szTechnique)
    {
    }

    VString m_sLibrary;
    VString m_sTechnique;
    std::map<std::string, float> m_Constants;
    std::map<std::string, std::array<float, 4>> m_Vectors;
    int m_iDraws = 0;
};
