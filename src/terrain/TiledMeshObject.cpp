/*
 * Turns a water type's name into the look of a tiled mesh. SetWaterType and the deserialization
 * callback both lead to LoadWaterType, which copies the matching XML entry into m_Parameters;
 * ApplyWaterShader then pushes those values into the mesh's shader pass as textures and constants.
 * ResetTiledMesh skips the XML and applies the parameters already held. The archive carries just
 * the mesh and the type name, so the parameters have to be looked up again after a load.
 */
#include "terrain/TiledMeshObject.h"

#include "assets/DefinitionFile.h"
#include "framework/LibraryStartup.h"
#include "nimbral/StringUtils.h"
#include "terrain/WaterShaderPass.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TiledMeshObject, VisTypedEngineObject_cl, &g_TorvaneModule)

TiledMeshObject::TiledMeshObject() : m_spMesh(new TiledMesh())
{
}

void TiledMeshObject::SetWaterType(const char* szName)
{
    m_sWaterType = szName ? szName : "";
    LoadWaterType();
}

// The fresh mesh has no shader pass, so ApplyWaterShader creates one from the current m_Parameters
// without reading the definitions again. The unique ID lives in the mesh and is not carried over
// here.
void TiledMeshObject::ResetTiledMesh()
{
    m_spMesh = new TiledMesh();
    ApplyWaterShader();
}

void TiledMeshObject::LoadWaterType()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load(WATER_FILE, doc, sPath, sError))
        return;
    const tinyxml2::XMLElement* pTypes = doc.FirstChildElement("water_types");
    if (!pTypes)
        return;
    // The first element whose name attribute equals the type exactly, case included, wins.
    // Elements without the attribute are passed over, and pType ends up null when nothing matched.
    const tinyxml2::XMLElement* pType = pTypes->FirstChildElement();
    for (; pType; pType = pType->NextSiblingElement())
    {
        const char* szName = pType->Attribute("name");
        if (szName && m_sWaterType == szName)
            break;
    }
    if (!pType)
        return;

    TiledMeshShaderParameters& p = m_Parameters;
    // Each pair ties an element name to the address of its field, so the loop below writes
    // straight into m_Parameters. An absent or empty element leaves the field's current value.
    const std::pair<const char*, float*> numbers[] = {
        {"opacity", &p.m_fOpacity},
        {"flow_speed", &p.m_fFlowSpeed},
        {"roughness", &p.m_fRoughness},
        {"normals_uv_scale", &p.m_fNormalsUVScale},
        {"normals_scale", &p.m_fNormalsScale},
        {"fresnel_power", &p.m_fFresnelPower},
        {"fresnel_scale", &p.m_fFresnelScale},
        {"shore_fadeout_range", &p.m_fShoreFadeoutRange},
        {"reflection_multiplier", &p.m_fReflectionMultiplier},
    };
    for (const auto& [szElement, pValue] : numbers)
    {
        const tinyxml2::XMLElement* pElement = pType->FirstChildElement(szElement);
        if (pElement && pElement->GetText())
            *pValue = Nimbral::StringUtils::ToFloat(pElement->GetText());
    }
    const std::pair<const char*, float*> colours[] = {
        {"dark_water_color", p.m_vDarkWaterColour},
        {"light_water_color", p.m_vLightWaterColour},
        {"water_tint_color", p.m_vWaterTintColour},
    };
    for (const auto& [szElement, pColour] : colours)
    {
        // Unlike the numbers above, a colour is reset to opaque black first, so a type that omits
        // the element does not inherit an earlier colour.
        pColour[0] = pColour[1] = pColour[2] = 0.0f;
        pColour[3] = 1.0f;
        if (const tinyxml2::XMLElement* pElement = pType->FirstChildElement(szElement))
        {
            pColour[0] = pElement->FloatAttribute("r", 0.0f);
            pColour[1] = pElement->FloatAttribute("g", 0.0f);
            pColour[2] = pElement->FloatAttribute("b", 0.0f);
        }
        // The file gives channels as 0 to 255 and the shader gets 0 to 1: 51 becomes 0.2. Alpha is
        // already 1 and stays out of the division.
        for (int i = 0; i < 3; ++i)
            pColour[i] /= 255.0f;
    }
    // Without the element both names stay as they are; with it, a missing attribute clears its
    // name.
    if (const tinyxml2::XMLElement* pTexture = pType->FirstChildElement("texture"))
    {
        const char* szDiffuse = pTexture->Attribute("diffuse");
        const char* szNormals = pTexture->Attribute("normals");
        p.m_sDiffuseTexture = szDiffuse ? szDiffuse : "";
        p.m_sNormalsTexture = szNormals ? szNormals : "";
    }
    if (const tinyxml2::XMLElement* pFoam = pType->FirstChildElement("foam"))
    {
        const char* szFoam = pFoam->Attribute("texture");
        p.m_sFoamTexture = szFoam ? szFoam : "";
    }
    ApplyWaterShader();
}

void TiledMeshObject::ApplyWaterShader()
{
    if (!m_spMesh)
        return;
    // The pass is created on the first call and reused later, so a change of water type only
    // rewrites its textures and constants.
    if (!m_spMesh->GetShaderPass())
    {
        VShaderEffectLib* library = Vision::Shaders.LoadShaderLibrary(SHADER_LIBRARY);
        if (!library)
        {
            Vision::Error.Warning("Failed to load shader library River.ShaderLib");
            return;
        }
        WaterShaderPass::DeclareRiverEffect();
        VSmartPtr<VCompiledTechnique> technique =
            Vision::Shaders.CreateTechnique(library, SHADER_EFFECT, "", 2);
        if (!technique || technique->GetShaderCount() == 0)
            return;
        // The technique is a local reference that ends with this block; the mesh's own smart
        // pointer keeps the pass alive after that.
        m_spMesh->SetShaderPass(technique->GetShader(0));
    }
    VCompiledShaderPass* pass = m_spMesh->GetShaderPass();
    const TiledMeshShaderParameters& p = m_Parameters;
    // Loads the texture by name but touches the slot only if it holds a different one.
    auto assign = [pass](int iSlot, const std::string& sName)
    {
        VTextureObject* texture = Vision::TextureManager.Load2DTexture(sName.c_str());
        if (pass->GetSamplerTexture(iSlot) != texture)
            pass->SetSamplerTexture(iSlot, texture);
    };
    assign(SLOT_DIFFUSE, p.m_sDiffuseTexture);
    assign(SLOT_NORMALS, p.m_sNormalsTexture);
    if (!p.m_sFoamTexture.empty())
        assign(SLOT_FOAM, p.m_sFoamTexture);

    // Every constant goes out as four floats. Some repeat one number, others pack several: with
    // the default parameters waterNormalParams is (0, 0.0008, 1, 0.5).
    auto set = [pass](const char* szName, float x, float y, float z, float w)
    {
        const float values[4] = {x, y, z, w};
        pass->SetSingleParameterF(szName, values);
    };
    set("waterOpacity", p.m_fOpacity, p.m_fOpacity, p.m_fOpacity, p.m_fOpacity);
    set("fFlowSpeed", p.m_fFlowSpeed, p.m_fFlowSpeed, p.m_fFlowSpeed, p.m_fFlowSpeed);
    set("reflectionParams", p.m_fNormalsScale, p.m_fFresnelPower, p.m_fFresnelScale, 0.5f);
    set("waterNormalParams", p.m_fNormalParamX, p.m_fNormalsUVScale, p.m_fRoughness, 0.5f);
    set("darkWaterColor", p.m_vDarkWaterColour[0], p.m_vDarkWaterColour[1], p.m_vDarkWaterColour[2], 1.0f);
    set("brightWaterColor", p.m_vLightWaterColour[0], p.m_vLightWaterColour[1], p.m_vLightWaterColour[2],
        1.0f);
    set("waterTintColor", p.m_vWaterTintColour[0], p.m_vWaterTintColour[1], p.m_vWaterTintColour[2], 1.0f);
    set("fShoreFadeoutRange", p.m_fShoreFadeoutRange, p.m_fShoreFadeoutRange, p.m_fShoreFadeoutRange, 1.0f);
    set("fReflectionMultiplier", p.m_fReflectionMultiplier, p.m_fReflectionMultiplier,
        p.m_fReflectionMultiplier, 1.0f);
}

void TiledMeshObject::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spMesh);
        ar << m_sWaterType;
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version <= 0)
        return;
    // Both values are read into locals and assigned together at the end, so a record that fails
    // part way leaves the current mesh and type name untouched.
    VSmartPtr<TiledMesh> mesh = ar.ReadObject<TiledMesh>();
    std::string type;
    ar >> type;
    if (ar.IsFailed())
        return;
    m_spMesh = mesh;
    m_sWaterType = type;
}

// Runs because WantsDeserializationCallback returns true. Serialize restored only the type name,
// so this lookup fills the parameters and sets up the pass.
void TiledMeshObject::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    LoadWaterType();
}
} // namespace TorvaneBase
