#pragma once
// One water piece (a river, a pitch or a moat): a tiled mesh for its surface and the name of
// its water type in "definitions/water.xml", whose values become the river shader's constants
// and textures. Pieces are saved in the map's "WATR" chunk; a piece read back loads its water
// type again, so its look follows the current definitions, not the archive.
//
// Record (version 1): int32 version (0 or less ends it); the mesh as an object reference; the
// water type's name.

#include "terrain/TiledMesh.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <string>

namespace TorvaneBase
{
struct TiledMeshShaderParameters
{
    // A piece without a loaded type is clear water that does not flow.
    float m_fOpacity = 0.0f;
    float m_fFlowSpeed = 0.0f;
    float m_fShoreFadeoutRange = 0.01f;
    float m_fReflectionMultiplier = 1.0f;
    float m_fNormalsScale = 0.1f;
    float m_fFresnelPower = 2.0f;
    float m_fFresnelScale = 1.0f;
    float m_fSpare0 = 1.0f;
    float m_fNormalParamX = 0.0f;
    float m_fNormalsUVScale = 0.0008f;
    float m_fRoughness = 1.0f;
    float m_fSpare1 = 1.0f;
    float m_vDarkWaterColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_vLightWaterColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_vWaterTintColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::string m_sDiffuseTexture;
    std::string m_sNormalsTexture;
    std::string m_sFoamTexture;
};

class TiledMeshObject : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(TiledMeshObject)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* WATER_FILE = "definitions/water.xml";
    static constexpr const char* SHADER_LIBRARY = "shaders/River.ShaderLib";
    static constexpr const char* SHADER_EFFECT = "RiverWater";
    // Texture slots of the river pass.
    static constexpr int SLOT_DIFFUSE = 0;
    static constexpr int SLOT_NORMALS = 1;
    static constexpr int SLOT_FOAM = 4;

    TiledMeshObject();

    void SetWaterType(const char* szName);
    const std::string& GetWaterType() const { return m_sWaterType; }
    const TiledMeshShaderParameters& GetParameters() const { return m_Parameters; }
    TiledMesh* GetTiledMesh() const { return m_spMesh; }
    // A new empty mesh with the water shader.
    void ResetTiledMesh();
    int64_t GetUniqueID() const { return m_spMesh ? static_cast<int64_t>(m_spMesh->GetUniqueID()) : 0; }
    void SetUniqueID(int64_t iID)
    {
        if (m_spMesh)
            m_spMesh->SetUniqueID(static_cast<uint64_t>(iID));
    }

    // Reads the water type from the definitions (silently keeping everything when the file,
    // its "water_types" or the type is missing), then applies the shader.
    void LoadWaterType();
    // Gives the mesh the river pass (made once) with the type's textures and constants.
    void ApplyWaterShader();

    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override
    {
        (void)context;
        return true;
    }
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    VSmartPtr<TiledMesh> m_spMesh;
    std::string m_sWaterType;
    TiledMeshShaderParameters m_Parameters;
};
} // namespace TorvaneBase
