#pragma once
// The water of a map: its rivers, pitches and moats (each a TiledMeshObject with its own
// surface mesh and water type), the sea switch and height, and the water flow map. The pieces
// travel with the map in the scene chunk "WATR"; the flow map travels with the save game.
// Every live river shader pass (WaterShaderPass) is listed here, so the flow map and the
// terrain's extent reach all of them when the flow map changes, and the per-view values each
// time a suitable renderer node starts rendering.
//
// Pieces are kept in creation order (and read back in archive order), never by address, so a
// map or a save written on any machine holds the same bytes.
//
// "WATR" chunk body (an engine archive named "WaterManagerArchive"), version 2:
//   int32  version (0 or less ends the record)
//   uint32 river count, then that many TiledMeshObject references; the same for pitches, moats
//   bool   sea enabled, float sea height (from version 2)
// Save-game record, version 1: int32 version; bool flow map present; the flow map's own record
// (64 x 64 texels, 4 channels) when present.

#include "nimbral/EditableTexture.h"
#include "terrain/TiledMeshObject.h"
#include "vision/VArchive.h"
#include "vision/VisCallback.h"
#include "vision/VisRenderer.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class WaterShaderPass;

class WaterManager : public IVisCallbackHandler_cl
{
public:
    static constexpr int32_t WORLD_DATA_VERSION = 2;
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr uint32_t WATER_CHUNK_ID = 0x57415452; // "WATR"
    static constexpr int32_t FLOW_MAP_SIZE = 64;
    static constexpr int32_t FLOW_MAP_CHANNELS = 4;
    // The render flags of a renderer node's reference context that mark a view the water is
    // drawn for (and the flag that excludes it).
    static constexpr int VIEW_FLAG_REQUIRED = 0x80000;
    static constexpr int VIEW_FLAG_EXCLUDED = 0x1;

    static WaterManager ms_instance;

    WaterManager() = default;
    ~WaterManager() override;

    // Before a world loads: joins the scene-chunk, renderer-node, video de-initialisation and
    // the framework's game-loaded callbacks.
    void Init();
    // Before a world unloads: drops the flow map, leaves the callbacks, drops the view context
    // and empties rivers, moats and pitches.
    void DeInit();
    // Before a game unloads, and by DeInit.
    void RemoveFlowMap() { m_spFlowMap = nullptr; }

    TiledMeshObject* CreateRiver() { return Create(m_Rivers); }
    TiledMeshObject* CreatePitch() { return Create(m_Pitches); }
    TiledMeshObject* CreateMoat() { return Create(m_Moats); }
    bool DestroyRiver(TiledMeshObject* pPiece) { return Destroy(m_Rivers, pPiece); }
    bool DestroyPitch(TiledMeshObject* pPiece) { return Destroy(m_Pitches, pPiece); }
    bool DestroyMoat(TiledMeshObject* pPiece) { return Destroy(m_Moats, pPiece); }
    void DestroyAllRivers() { m_Rivers.clear(); }
    void DestroyAllPitches() { m_Pitches.clear(); }
    void DestroyAllMoats() { m_Moats.clear(); }
    const std::vector<VSmartPtr<TiledMeshObject>>& GetRivers() const { return m_Rivers; }
    const std::vector<VSmartPtr<TiledMeshObject>>& GetPitches() const { return m_Pitches; }
    const std::vector<VSmartPtr<TiledMeshObject>>& GetMoats() const { return m_Moats; }

    void SetSeaEnabled(bool bEnabled) { m_bSeaEnabled = bEnabled; }
    bool IsSeaEnabled() const { return m_bSeaEnabled; }
    void SetSeaHeight(float fHeight) { m_fSeaHeight = fHeight; }
    float GetSeaHeight() const { return m_fSeaHeight; }

    // Installs the flow map (or none) and hands it, with the terrain's extent, to every pass.
    void SetFlowMap(Nimbral::EditableTexture* pFlowMap);
    void ReassignFlowMap();
    Nimbral::EditableTexture* GetFlowMap() const { return m_spFlowMap; }
    // Hands the current flow map and terrain extent to one pass; nothing without a flow map.
    void ApplyFlowMap(WaterShaderPass& pass);

    void AddWaterShaderPass(WaterShaderPass* pPass) { m_WaterPasses.push_back(pPass); }
    void RemoveWaterShaderPass(WaterShaderPass* pPass);
    const std::vector<WaterShaderPass*>& GetWaterPasses() const { return m_WaterPasses; }
    VisRenderContext_cl* GetViewContext() const { return m_spViewContext; }

    // The view values for the node's reference context, when it is one the water is drawn for.
    void UpdateWaterPasses(VDeferredRenderingSystem* pNode);

    void SerializeWorldData(VArchive& ar);
    void OnSerialize(VArchive& ar);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    static TiledMeshObject* Create(std::vector<VSmartPtr<TiledMeshObject>>& pieces);
    static bool Destroy(std::vector<VSmartPtr<TiledMeshObject>>& pieces, TiledMeshObject* pPiece);
    // Reads a count and that many pieces into the list (pieces already there stay; one read
    // twice is kept once).
    static void ReadPieces(VArchive& ar, std::vector<VSmartPtr<TiledMeshObject>>& pieces);

    // First: the passes the pieces' meshes hold leave this list as the pieces go.
    std::vector<WaterShaderPass*> m_WaterPasses;
    VSmartPtr<Nimbral::EditableTexture> m_spFlowMap;
    VSmartPtr<VisRenderContext_cl> m_spViewContext;
    std::vector<VSmartPtr<TiledMeshObject>> m_Rivers;
    std::vector<VSmartPtr<TiledMeshObject>> m_Pitches;
    std::vector<VSmartPtr<TiledMeshObject>> m_Moats;
    bool m_bSeaEnabled = false;
    float m_fSeaHeight = 0.0f;
};
} // namespace TorvaneBase
