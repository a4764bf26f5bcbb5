#pragma once
// The engine's shader and texture managers as the game uses them. Textures are loaded by file
// name (kept, not read from disk: a name gives one shared texture object). Shader libraries
// load by name unless the host or a test has made one unavailable; an effect of a loaded
// library becomes a technique of one pass, whose class, samplers and constants come from what
// the library declares for that effect (DefineEffect) and from the effect's parameter string
// ("name=v1,v2,...;" pairs, up to four numbers each). An effect declared without a technique
// gives none.

#include "vision/VArchive.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VTextureObject.h"

#include <map>
#include <string>
#include <vector>

class VisTextureManager_cl
{
public:
    // The shared texture of that file name (a new 1 x 1 one the first time); null for an empty
    // name. Tests may register a texture of a known size under a name first.
    VTextureObject* Load2DTexture(const char* szName);
    void Register(const char* szName, VTextureObject* pTexture) { m_Textures[szName] = pTexture; }
    // The engine's plain white texture (one, shared), for what has no texture of its own.
    VTextureObject* GetPlainWhiteTexture();
    void Reset()
    {
        m_Textures.clear();
        m_spPlainWhite = nullptr;
    }

private:
    std::map<std::string, VSmartPtr<VTextureObject>> m_Textures;
    VSmartPtr<VTextureObject> m_spPlainWhite;
};

class VCompiledTechnique : public VRefCounter
{
public:
    // What the technique was made from (the team-colour techniques: a library name and a
    // parameter text), kept so tests read back what the game asked for.
    VString m_sName;
    VString m_sParameters;
    int m_iFlags = 0;

    int GetShaderCount() const { return static_cast<int>(m_Passes.size()); }
    VCompiledShaderPass* GetShader(int i) const
    {
        return i >= 0 && i < GetShaderCount() ? m_Passes[static_cast<size_t>(i)].GetPtr() : nullptr;
    }
    void AddShader(VCompiledShaderPass* pPass) { m_Passes.push_back(pPass); }

private:
    std::vector<VSmartPtr<VCompiledShaderPass>> m_Passes;
};

class VShaderEffectLib : public VRefCounter
{
public:
    explicit VShaderEffectLib(const char* szName) : m_sName(szName) {}
    const std::string& GetName() const { return m_sName; }

private:
    std::string m_sName;
};

class VisShaderManager_cl
{
public:
    // What a library declares for one of its effects.
    struct EffectDefinition_s
    {
        std::string m_sPassClass = "VCompiledShaderPass";
        std::vector<std::string> m_Samplers{"BaseTexture"};
        bool m_bHasTechnique = true;
    };

    // The library of that name, loaded once; null when it is unavailable.
    VShaderEffectLib* LoadShaderLibrary(const char* szName, int iFlags = 0);
    void SetLibraryUnavailable(const char* szName, bool bUnavailable);
    // Declares an effect (by effect name, in whatever library holds it).
    void DefineEffect(const char* szEffect, const EffectDefinition_s& definition)
    {
        m_Effects[szEffect] = definition;
    }

    // A technique of the effect with the parameter string applied to its pass; null when the
    // effect has no technique. The pass's PostCompileFunction has run.
    VCompiledTechnique* CreateTechnique(VShaderEffectLib* pLibrary, const char* szEffect,
                                        const char* szParameters, int iFlags = 0);
    // Forgets loaded libraries, unavailable ones and declared effects.
    void Reset();

private:
    std::map<std::string, VSmartPtr<VShaderEffectLib>> m_Libraries;
    std::vector<std::string> m_Unavailable;
    std::map<std::string, EffectDefinition_s> m_Effects;
};

// Which effect (library, effect, parameters) made a pass, in archives: three strings. Reading
// makes the technique again.
class VisEffectConfig_cl
{
public:
    static void Write(VArchive& ar, const VCompiledShaderPass* pPass);
    // The technique the archived effect makes, or null (no effect, or it has no technique).
    static VCompiledTechnique* Read(VArchive& ar);
};

// Techniques made from a library name and a parameter text alone: kept as state, nothing is
// compiled or drawn.
class VisShaders_cl
{
public:
    // A new technique; null for a missing or empty name. The shader library and the extra
    // arguments of the engine's call (a library handle and a permutation list) are not modelled.
    static VCompiledTechnique* CreateTechnique(const char* szName, const char* szParameters, void* pLibrary,
                                               int iFlags, void* pPermutations);
    // How many techniques were made (a test reads it to see a cache at work).
    static int GetCreatedCount() { return s_iCreated; }

private:
    static inline int s_iCreated = 0;
};

namespace Vision
{
extern VisTextureManager_cl TextureManager;
extern VisShaderManager_cl Shaders;
} // namespace Vision
