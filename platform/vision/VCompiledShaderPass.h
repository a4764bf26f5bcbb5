#pragma once
// A compiled shader pass as the game sees it: which library and technique it came from and
// the constants set on it. The stand-in compiles nothing; it keeps what it is given.

#include "vision/VRefCounter.h"
#include "vision/VString.h"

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

private:
    VCompiledShaderPass(const char* szLibrary, const char* szTechnique)
        : m_sLibrary(szLibrary), m_sTechnique(szTechnique)
    {
    }

    VString m_sLibrary;
    VString m_sTechnique;
    std::map<std::string, float> m_Constants;
};
