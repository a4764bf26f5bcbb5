/*
 * Hands out textures, shader libraries and techniques by name. Textures and libraries are made on
 * first request and cached in smart pointers, so repeated requests share one object. A technique
 * is new on each call: the declared effect gives its pass class and samplers, the parameter string
 * its constants. VisEffectConfig_cl archives those inputs as strings and rebuilds the technique
 * through Vision::Shaders.
 */
#include "vision/VisShaders.h"

#include "vision/VType.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace Vision
{
VisTextureManager_cl TextureManager;
VisShaderManager_cl Shaders;
} // namespace Vision

VTextureObject* VisTextureManager_cl::Load2DTexture(const char* szName)
{
    if (!szName || !*szName)
        return nullptr;
    // Indexing inserts an empty slot for a new name, filled in place below; a texture set by
    // Register is returned as it is.
    VSmartPtr<VTextureObject>& texture = m_Textures[szName];
    if (!texture)
        texture = VTextureObject::CreateEmpty2DTexture(szName, 1, 1);
    return texture;
}

VTextureObject* VisTextureManager_cl::GetPlainWhiteTexture()
{
    if (!m_spPlainWhite)
    {
        m_spPlainWhite = VTextureObject::CreateEmpty2DTexture("<plain white>", 1, 1);
        const uint8_t white[VTextureObject::BYTES_PER_TEXEL] = {255, 255, 255, 255};
        m_spPlainWhite->UpdateRect(0, 0, 0, 1, 1, VTextureObject::BYTES_PER_TEXEL, white);
    }
    return m_spPlainWhite;
}

VShaderEffectLib* VisShaderManager_cl::LoadShaderLibrary(const char* szName, int iFlags)
{
    (void)iFlags;
    if (!szName || !*szName ||
        std::find(m_Unavailable.begin(), m_Unavailable.end(), szName) != m_Unavailable.end())
        return nullptr;
    VSmartPtr<VShaderEffectLib>& library = m_Libraries[szName];
    if (!library)
        library = new VShaderEffectLib(szName);
    return library;
}

void VisShaderManager_cl::SetLibraryUnavailable(const char* szName, bool bUnavailable)
{
    // Dropping old entries first keeps a name in the list at most once, however often it is
    // marked.
    m_Unavailable.erase(std::remove(m_Unavailable.begin(), m_Unavailable.end(), szName), m_Unavailable.end());
    if (bUnavailable)
        m_Unavailable.push_back(szName);
    // The cached library goes in either case, so the next successful load makes a new object.
    m_Libraries.erase(szName);
}

VCompiledTechnique* VisShaderManager_cl::CreateTechnique(VShaderEffectLib* pLibrary, const char* szEffect,
                                                         const char* szParameters, int iFlags)
{
    (void)iFlags;
    if (!pLibrary || !szEffect)
        return nullptr;
    const auto it = m_Effects.find(szEffect);
    // An undeclared effect gets the default definition: a plain VCompiledShaderPass with the one
    // sampler BaseTexture, and a technique.
    const EffectDefinition_s definition = it != m_Effects.end() ? it->second : EffectDefinition_s();
    if (!definition.m_bHasTechnique)
        return nullptr;
    // The cast below is unchecked, so the declared class must derive from VCompiledShaderPass.
    VTypedObject* object = Vision::GetTypeManager().CreateObject(definition.m_sPassClass.c_str(),
                                                                 VCompiledShaderPass::GetClassTypeId());
    if (!object)
        return nullptr;
    auto* pass = static_cast<VCompiledShaderPass*>(object);
    VCompiledTechnique* technique = new VCompiledTechnique();
    technique->AddShader(pass);
    pass->SetSource(pLibrary->GetName().c_str(), szEffect, szParameters ? szParameters : "");
    pass->SetSamplerNames(definition.m_Samplers);
    // "name=a,b,c,d;" pairs: each value list becomes a four-float constant (missing ones 0).
    std::stringstream pairs(szParameters ? szParameters : "");
    // For example, Tint=1,0.5;Scale=2 sets Tint to (1, 0.5, 0, 0) and Scale to (2, 0, 0, 0).
    for (std::string pair; std::getline(pairs, pair, ';');)
    {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = pair.substr(0, equals);
        // For an all-blank name the search gives npos and this erases everything; the next line
        // then wraps to erase(0), harmless on an empty string.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::stringstream list(pair.substr(equals + 1));
        int i = 0;
        // The index is tested before getline, so a fifth value is not read; text that is no number
        // gives 0.
        for (std::string value; i < 4 && std::getline(list, value, ','); ++i)
            values[i] = std::strtof(value.c_str(), nullptr);
        if (!name.empty())
            pass->SetSingleParameterF(name.c_str(), values);
    }
    pass->PostCompileFunction();
    return technique;
}

void VisShaderManager_cl::Reset()
{
    m_Libraries.clear();
    m_Unavailable.clear();
    m_Effects.clear();
}

void VisEffectConfig_cl::Write(VArchive& ar, const VCompiledShaderPass* pPass)
{
    ar << (pPass ? pPass->GetLibrary().AsChar() : "") << (pPass ? pPass->GetTechnique().AsChar() : "")
       << (pPass ? pPass->GetParameterString().AsChar() : "");
}

VCompiledTechnique* VisEffectConfig_cl::Read(VArchive& ar)
{
    // All three strings are read before any test, in the order Write puts them, so a record
    // without an effect is still consumed whole.
    const VString library = ar.ReadStringBinary();
    const VString effect = ar.ReadStringBinary();
    const VString parameters = ar.ReadStringBinary();
    if (ar.IsFailed() || library.IsEmpty() || effect.IsEmpty())
        return nullptr;
    return Vision::Shaders.CreateTechnique(Vision::Shaders.LoadShaderLibrary(library.AsChar()),
                                           effect.AsChar(), parameters.AsChar());
}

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
    // Counts only techniques made here; those from VisShaderManager_cl::CreateTechnique are not
    // included.
    ++s_iCreated;
    return pTechnique;
}
