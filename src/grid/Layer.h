#pragma once
// A map layer: one value per grid cell over the whole map, read and written through one
// 64-bit interface whatever the cell type, with the rectangles changed since the last
// dispatch kept in a list. The layer's owner calls DispatchChanges once per simulation tick:
// listeners of the change callback see the list, then the script hook runs per rectangle.
// Writers that touch many neighbouring cells merge their changes into touching rectangles,
// which keeps the list short; adders and subtracters append one rectangle per cell.
//
// Layer itself stores nothing; LayerTemplate<T> holds the cells. Cell operations take
// on-map cells: an off-map cell (or an index outside the cells) reads as 0 and is never
// written.
//
// A debug overlay can show the layer on the terrain: a DIMENSION x DIMENSION texture of one
// colour per cell (GetDebugColor), refreshed over every recorded change while shown.

#include "grid/Area.h"
#include "grid/LayerUpdateType.h"
#include "grid/Location.h"
#include "vision/VColor.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VString.h"
#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"
#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class ConvexHull2D;
class GameEntity;

class Layer : public VisTypedEngineObject_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(Layer)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The overlay draws after the terrain's own passes.
    static constexpr int64_t RENDER_HOOK_SORTING_KEY = 200;

    // The data of the change callback. The list is the layer's pending changes at dispatch,
    // valid only while the callback runs.
    class LayerDispatchChangesCallbackData : public IVisCallbackDataObject_cl
    {
    public:
        LayerDispatchChangesCallbackData(VisCallback_cl* pSender, const std::vector<Area>* pChanges)
            : IVisCallbackDataObject_cl(pSender), m_pChanges(pChanges)
        {
        }
        const std::vector<Area>* m_pChanges;
    };

    Layer();
    ~Layer() override;

    // Clears the pending changes and marks the layer initialised (once).
    virtual void Init();
    // Removes the layer's components, drops the overlay and leaves the render hook; the
    // cells stay. Registrations a derived Init made must be undone in its DeInit.
    virtual void DeInit();
    virtual const char* GetName() const;
    virtual int64_t GetAtIndex(int iIndex) const;
    // Range rule, then the cell; records no change.
    virtual void SetAtIndex(int iIndex, int64_t iValue);
    // The script hook, called by DispatchChanges for every non-empty pending rectangle. The
    // base has no script; the logic layer overrides it to call its script.
    virtual void UpdateScript(const Area& area);
    // Every bit of the value is set in the cell (true for 0).
    virtual bool And(const Location& cell, int64_t iValue) const;
    // The cell and the value share a bit.
    virtual bool Or(const Location& cell, int64_t iValue) const;
    virtual void Add(const Location& cell, int64_t iValue);
    virtual void Subtract(const Location& cell, int64_t iValue);
    // The cell and the value narrowed to the cell type share a bit.
    virtual bool IsFlagged(const Location& cell, int64_t iValue) const;
    virtual void Flag(const Location& cell, int64_t iValue, bool bNotify);
    virtual void Unflag(const Location& cell, int64_t iValue, bool bNotify);
    virtual int64_t Get(const Location& cell) const;
    virtual void GetValue(const Location& cell, int64_t& iValue) const;
    virtual void Set(const Location& cell, int64_t iValue, bool bNotify, bool bMerge);
    // Bits outside the mask keep their values; the mask is not range-tested.
    virtual void SetWithMask(const Location& cell, int64_t iValue, int64_t iMask, bool bNotify);
    virtual void SetDebugOverlayVisible(bool bVisible);
    virtual bool IsViewableByLocalPlayer() const;
    virtual VColorRef GetDebugColor(int64_t iValue) const;
    virtual bool GetValueAtIndex(int iIndex, int64_t& iValue) const;

    void Serialize(VArchive& ar) override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

    // Listeners join here; triggered with a LayerDispatchChangesCallbackData.
    VisCallback_cl& GetChangeCallback() { return m_ChangeCallback; }
    const std::vector<Area>& GetPendingChanges() const { return m_PendingChanges; }
    bool IsInitialized() const { return m_bInitialized; }

    // No change pending.
    bool IsValid() const { return m_PendingChanges.empty(); }
    // The whole map becomes the one pending change.
    void SetInvalid();
    void Update() { DispatchChanges(); }
    void DispatchChanges();
    void AddChange(const Area& area, bool bMerge);
    void AddCellChange(const Location& cell, bool bMerge);
    // a grown by one cell on every side (clamped to the map) overlaps b: overlapping
    // rectangles and those sharing an edge or a corner touch.
    static bool AreasTouch(const Area& a, const Area& b);

    // Applies one update to one cell, with notify as given; merge as each type prescribes.
    // Unknown types change nothing.
    void ApplyUpdate(const Location& cell, int64_t iValue, LayerUpdateType eType, bool bNotify);
    // The update on every cell the hull (under the matrix, null for none) meets.
    void ApplyToHull(const ConvexHull2D& hull, int64_t iValue, LayerUpdateType eType,
                     const VisMatrix4x4_cl* pMatrix);

    // The entity-shape writers visit on-map cells only, in their walker's order, and record
    // every change. A null entity changes nothing.
    // The cells whose centre lies inside one of the entity's footprint boxes (extents times the
    // scale): the same cells the placement test reads.
    void UpdateFromFootprints(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType,
                              float fScale = 1.0f);
    // The cells that meet the entity's footprint hulls (scaled by the scale).
    void UpdateFromObstacles(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType, float fScale = 1.0f);
    // The cells that the hull of the entity's mesh, under its world matrix, meets; nothing for
    // an entity without a mesh.
    void ApplyFromMesh(GameEntity* pEntity, int64_t iValue, LayerUpdateType eType);
    // Of the on-map cells that the entity's box meets in the ground plane, the share that
    // carries every bit of the value; 0 when it meets none (or has no box).
    float GetPercentageOfAreaCoveredByEntity(GameEntity* pEntity, int64_t iValue) const;

    // The cell and every on-map cell within square radius 2 carry all bits of the value.
    bool IsSurroundedByFlag(const Location& cell, int64_t iValue) const;
    // The cell is flagged and some on-map cell within square radius 2 is not.
    bool IsEdgeOfFlag(const Location& cell, int64_t iValue) const;

    void UpdateDebugOverlay(const Area& area);
    bool IsDebugOverlayVisible() const { return m_spOverlayTexture != nullptr; }
    VTextureObject* GetOverlayTexture() const { return m_spOverlayTexture; }
    VCompiledShaderPass* GetOverlayPass() const { return m_spOverlayPass; }
    const VString& GetOverlayTechnique() const { return m_sOverlayTechnique; }

    static constexpr const char* OVERLAY_TEXTURE_NAME = "<layer_view>";
    static constexpr const char* OVERLAY_SHADER_LIBRARY = "shaders/TerrainOverlay.ShaderLib";

protected:
    void SetOverlayTechnique(const char* szTechnique) { m_sOverlayTechnique = szTechnique; }
    // The archive loader restores the flag without running Init.
    void SetInitialized(bool bInitialized) { m_bInitialized = bInitialized; }
    // Drops the pending changes without sending them (a layer that keeps its own books).
    void ClearPendingChanges()
    {
        m_PendingChanges.clear();
        ChangesAltered();
    }
    // The record of a concrete layer class without fields of its own: int32 version, written
    // as given and read without being used.
    static void SerializeClassVersion(VArchive& ar, int32_t iVersion);

private:
    // A cell whose merged write was seen to leave the pending list as it stood: while the list
    // stays that list (same generation) and the map keeps its size, the same write leaves it
    // so again, and the scan over the list can be skipped.
    struct UnchangedWrite
    {
        uint64_t uGeneration = 0;
        int32_t iCellKey = -1;
        int16_t iDimension = 0;
    };
    static constexpr size_t UNCHANGED_WRITE_SLOTS = 1024;

    // Every change to the pending list goes through here, so no stale entry is trusted.
    void ChangesAltered() { ++m_uChangesGeneration; }
    static size_t UnchangedWriteSlot(int32_t iCellKey);
    // The merging half of AddChange, without the overlay; false when the list is left as it was.
    bool MergeChange(const Area& area);

    VisCallback_cl m_ChangeCallback;
    std::vector<Area> m_PendingChanges;
    uint64_t m_uChangesGeneration = 1;
    std::vector<UnchangedWrite> m_UnchangedWrites;
    bool m_bInitialized = false;
    VString m_sOverlayTechnique = "TerrainIndexedTextureOverlay";
    VSmartPtr<VTextureObject> m_spOverlayTexture;
    VSmartPtr<VCompiledShaderPass> m_spOverlayPass;
};
} // namespace TorvaneBase
