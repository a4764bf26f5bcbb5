#pragma once
// The engine's entity: a placed object with a mesh, a bounding box, a trace box, visibility,
// shadow casting, the think switches and a 64-bit unique id (GUID).
//
// Ownership: while an entity is listed by the entity manager the engine owns it, and reference
// counts only say who else holds it. Its count may drop to 0 (groups let go, a script proxy
// dies) without the entity dying: it lives until the engine frees it at a frame step. Once
// freed it dies with its last reference, or at once when nothing holds it.

#include "vision/VDynamicMesh.h"
#include "vision/VisAnimControl.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisObject3D.h"

#include <atomic>
#include <cstdint>

class VisBaseEntity_cl : public VisObject3D_cl
{
    V_DECLARE_DYNCREATE(VisBaseEntity_cl)

public:
    VisBaseEntity_cl() = default;
    ~VisBaseEntity_cl() override = default;

    // Record: the 3-D object's, int32 version (1), GUID (uint64), visible mask (uint32), cast
    // shadows, think, pre-think (bools), custom trace box (bool, then min and max when set).
    // A loaded entity carries its saved GUID but is not listed: the entity manager lists it
    // (EntityManager::AddRestoredEntity).
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ENTITY_ARCHIVE_VERSION = 1;

    // The engine object's unique identifier; 0 until the entity manager lists it.
    uint64_t GetUniqueID() const { return m_iUniqueID; }
    // For the entity manager only: it keeps its index by this id.
    void SetUniqueIDInternal(uint64_t iID)
    {
        m_iUniqueID = iID;
        CountUniqueIDWrite();
    }
    // How many times any entity's GUID was written (listed, given another, loaded): while the
    // count stays, every GUID is as it was, and an order kept by GUID still holds.
    static uint64_t GetUniqueIDWriteCount() { return s_iUniqueIDWrites.load(std::memory_order_relaxed); }
    // Told by the entity manager after the GUID changed (a move into another GUID bucket).
    virtual void OnUniqueIDChanged() {}

    VDynamicMesh* GetMesh() const { return m_spMesh; }
    // The shader set the entity is drawn with: the one set, else its mesh's.
    void SetShaderSet(VisShaderSet_cl* pSet) { m_spShaderSet = pSet; }
    VisShaderSet_cl* GetShaderSet() const { return m_spShaderSet; }
    // The animation configuration the entity renders with; none for the bind pose.
    void SetAnimConfig(VisAnimConfig_cl* pConfig) { m_spAnimConfig = pConfig; }
    VisAnimConfig_cl* GetAnimConfig() const { return m_spAnimConfig; }
    VisShaderSet_cl* GetActiveShaderSet() const
    {
        return m_spShaderSet ? m_spShaderSet.GetPtr() : (m_spMesh ? m_spMesh->GetShaderSet() : nullptr);
    }
    virtual void SetMesh(VDynamicMesh* pMesh) { m_spMesh = pMesh; }
    // The axis-aligned box of the mesh's vertices in entity space; false without a mesh or
    // without vertices (the box is then left alone).
    bool GetMeshBoundingBox(VisBoundingBox_cl& box) const;
    // The entity's box in entity space: the mesh's box.
    virtual bool GetBoundingBox(VisBoundingBox_cl& box) const { return GetMeshBoundingBox(box); }

    // The box line traces test instead of the mesh, when set.
    void SetCustomTraceBBox(const VisBoundingBox_cl& box)
    {
        m_CustomTraceBox = box;
        m_iCustomTraceBoxStamp = NextPoseStamp();
        m_bHasCustomTraceBox = true;
    }
    void ClearCustomTraceBBox() { m_bHasCustomTraceBox = false; }
    bool HasCustomTraceBBox() const { return m_bHasCustomTraceBox; }
    const VisBoundingBox_cl& GetCustomTraceBBox() const { return m_CustomTraceBox; }
    // Drawn anew with every write of the box, as the pose stamp is with every write of a pose.
    uint64_t GetCustomTraceBBoxStamp() const { return m_iCustomTraceBoxStamp; }

    // Visible in some render context when any bit of the mask is set.
    void SetVisibleBitmask(uint32_t iMask) { m_iVisibleMask = iMask; }
    uint32_t GetVisibleBitmask() const { return m_iVisibleMask; }
    virtual bool IsVisible() const { return m_iVisibleMask != 0; }
    // Whether the renderer drew the entity in any of the last frames; headless nothing is drawn
    // unless the host says so.
    bool WasVisibleInAnyLastFrame() const { return m_bWasVisibleInLastFrames; }
    void SetWasVisibleInLastFrames(bool b) { m_bWasVisibleInLastFrames = b; }

    // The mesh's scale per axis; drawing only, so it is no part of the record.
    void SetScaling(const VisVector_cl& vScaling) { m_vScaling = vScaling; }
    const VisVector_cl& GetScaling() const { return m_vScaling; }

    void SetCastShadows(bool bCast) { m_bCastShadows = bCast; }
    bool GetCastShadows() const { return m_bCastShadows; }

    // Whether the frame's think and pre-think passes call this entity.
    void SetThinkFunctionStatus(bool bOn) { m_bThink = bOn; }
    bool GetThinkFunctionStatus() const { return m_bThink; }
    void SetPreThinkFunctionStatus(bool bOn) { m_bPreThink = bOn; }
    bool GetPreThinkFunctionStatus() const { return m_bPreThink; }

    virtual void InitFunction() {}
    virtual void DeInitFunction() {}
    virtual void ThinkFunction() {}
    virtual void PreThinkFunction() {}

    // For the entity manager: whether the engine still owns the entity (see above).
    bool IsEngineOwned() const { return m_bEngineOwned; }
    void SetEngineOwned(bool bOwned) { m_bEngineOwned = bOwned; }
    // Whether the entity is queued for freeing at a frame step.
    bool IsMarkedForRemoval() const { return m_bMarkedForRemoval; }
    void SetMarkedForRemoval(bool bMarked) { m_bMarkedForRemoval = bMarked; }

protected:
    void DeleteThis() override;

private:
    static void CountUniqueIDWrite() { s_iUniqueIDWrites.fetch_add(1, std::memory_order_relaxed); }

    static inline std::atomic<uint64_t> s_iUniqueIDWrites{0};
    uint64_t m_iUniqueID = 0;
    VSmartPtr<VDynamicMesh> m_spMesh;
    VSmartPtr<VisShaderSet_cl> m_spShaderSet;
    VSmartPtr<VisAnimConfig_cl> m_spAnimConfig;
    VisBoundingBox_cl m_CustomTraceBox;
    uint64_t m_iCustomTraceBoxStamp = NextPoseStamp();
    bool m_bHasCustomTraceBox = false;
    uint32_t m_iVisibleMask = 0xFFFFFFFFu;
    bool m_bWasVisibleInLastFrames = false;
    VisVector_cl m_vScaling{1.0f, 1.0f, 1.0f};
    bool m_bCastShadows = false;
    bool m_bThink = true;
    bool m_bPreThink = true;
    bool m_bEngineOwned = false;
    bool m_bMarkedForRemoval = false;
};
