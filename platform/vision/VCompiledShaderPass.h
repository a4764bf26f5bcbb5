#pragma once
// A compiled shader pass as the game sees it: which library, effect and parameter string it
// came from, the constants set on it, its samplers with their textures, and its render state
// (blend factors, colour writes, a few engine state bytes). The stand-in compiles nothing; it
// keeps what it is given so tests can read it back. Passes are typed objects, so an effect
// can name a pass class of the game's (the water pass) that the engine creates by name.

#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VTextureObject.h"
#include "vision/VTypedObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VCompiledShaderPass : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(VCompiledShaderPass)

public:
    // One sampler of the pass: its name in the shader, the texture bound to it, its state.
    struct Sampler_s
    {
        std::string m_sName;
        VSmartPtr<VTextureObject> m_spTexture;
        int32_t m_iSamplerState = 0;
    };
    // Render state of the pass: the blend factors (Direct3D values), the colour-write mask,
    // three engine state bytes and one engine switch, kept as given.
    struct RenderState_s
    {
        int32_t m_iSrcBlend = 2;  // one
        int32_t m_iDestBlend = 1; // zero
        uint8_t m_iColorWriteMask = 0xF;
        uint8_t m_iStateBytes[3] = {0, 0, 0};
        bool m_bStateFlag = true;
    };

    VCompiledShaderPass() = default;
    // The first pass of a technique of a shader library. Null with a warning for an empty
    // library or technique name.
    static VCompiledShaderPass* CreateFromLibrary(const char* szLibrary, const char* szTechnique);

    const VString& GetLibrary() const { return m_sLibrary; }
    const VString& GetTechnique() const { return m_sTechnique; }
    const VString& GetParameterString() const { return m_sParameters; }
    void SetSource(const char* szLibrary, const char* szEffect, const char* szParameters)
    {
        m_sLibrary = szLibrary;
        m_sTechnique = szEffect;
        m_sParameters = szParameters;
    }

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

    // Four-float constants by name (the constant buffer's SetSingleParameterF).
    void SetSingleParameterF(const char* szName, const float* pValues);
    bool GetSingleParameterF(const char* szName, float* pValues) const;
    const std::map<std::string, std::array<float, 4>>& GetVectorConstants() const { return m_Vectors; }

    // Samplers: the shader's, in slot order.
    void SetSamplerNames(const std::vector<std::string>& names);
    int GetSamplerCount() const { return static_cast<int>(m_Samplers.size()); }
    // The slot of a sampler by name, or -1 when the shader has none of that name.
    int GetSamplerIndexByName(const char* szName) const;
    VTextureObject* GetSamplerTexture(int iSlot) const;
    // Binds a texture to a slot (ignored for a slot the pass does not have).
    void SetSamplerTexture(int iSlot, VTextureObject* pTexture);
    const Sampler_s* GetSampler(int iSlot) const;

    RenderState_s& GetRenderState() { return m_RenderState; }
    const RenderState_s& GetRenderState() const { return m_RenderState; }
    // The pass asks the engine to upload its state and constants again.
    void SetModified() { ++m_iModifiedCount; }
    int GetModifiedCount() const { return m_iModifiedCount; }
    void ComputeStateHashes() { ++m_iStateHashCount; }
    int GetStateHashCount() const { return m_iStateHashCount; }

    // Called by the engine once the pass's shader is compiled (the effect created it).
    virtual void PostCompileFunction() {}

private:
    VString m_sLibrary;
    VString m_sTechnique;
    VString m_sParameters;
    std::map<std::string, float> m_Constants;
    std::map<std::string, std::array<float, 4>> m_Vectors;
    int m_iDraws = 0;
    std::vector<Sampler_s> m_Samplers;
    RenderState_s m_RenderState;
    int m_iModifiedCount = 0;
    int m_iStateHashCount = 0;
};
