#pragma once
// The engine's render-loop helper: what game code draws in its render hooks. Headless, so
// each mesh draw is kept as a record (mesh buffer, pass, textures bound, counts) that tests
// read back; the newest MAX_DRAWS at most.

#include "vision/IVRender2DInterface.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VisMatrix.h"
#include "vision/VisMeshBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

class VisRenderLoopHelper_cl
{
public:
    static constexpr size_t MAX_DRAWS = 4096;
    struct Draw_s
    {
        const VisMeshBuffer_cl* m_pMesh = nullptr;
        const VCompiledShaderPass* m_pPass = nullptr;
        std::vector<const VTextureObject*> m_Textures;
        int32_t m_iPrimitiveType = 0;
        int32_t m_iFirstPrimitive = 0;
        int32_t m_iPrimitiveCount = 0;
        int32_t m_iVertexCount = 0;
        int32_t m_iInstanceCount = 1;
        VisMatrix4x4_cl m_Transform;
        // The model-to-lightmap texture transform the draw was made with (see VTerrainSector).
        std::array<float, 4> m_LightmapTransform{1.0f, 1.0f, 0.0f, 0.0f};
    };

    void BeginMeshRendering() { m_Current = Draw_s(); }
    void SetMeshTransformationMatrix(const VisMatrix4x4_cl& matrix) { m_Current.m_Transform = matrix; }
    void SetLightmapTransform(const std::array<float, 4>& transform)
    {
        m_Current.m_LightmapTransform = transform;
    }
    void ResetMeshStreams() { m_Current.m_pMesh = nullptr; }
    void BindMeshTexture(int iSlot, const VTextureObject* pTexture)
    {
        if (iSlot < 0)
            return;
        if (m_Current.m_Textures.size() <= static_cast<size_t>(iSlot))
            m_Current.m_Textures.resize(static_cast<size_t>(iSlot) + 1, nullptr);
        m_Current.m_Textures[static_cast<size_t>(iSlot)] = pTexture;
    }
    void AddMeshStreams(const VisMeshBuffer_cl* pMesh) { m_Current.m_pMesh = pMesh; }
    void RenderMeshes(const VCompiledShaderPass* pPass, int32_t iType, int32_t iFirst, int32_t iPrimitives,
                      int32_t iVertices, int32_t iInstances = 1);
    void EndMeshRendering() {}

    const std::vector<Draw_s>& GetDraws() const { return m_Draws; }
    void Clear()
    {
        m_Draws.clear();
        m_Overlay.Clear();
    }

    // The frame's screen overlay: what is drawn between begin and end lands on the screen
    // over the 3-D view. The interface keeps what it is given (see IVRender2DInterface).
    IVRender2DInterface* BeginOverlayRendering()
    {
        ++m_iOverlayDepth;
        return &m_Overlay;
    }
    void EndOverlayRendering()
    {
        if (m_iOverlayDepth > 0)
            --m_iOverlayDepth;
    }
    bool IsInOverlayRendering() const { return m_iOverlayDepth > 0; }
    const IVRender2DInterface& GetOverlay() const { return m_Overlay; }

private:
    IVRender2DInterface m_Overlay;
    int m_iOverlayDepth = 0;
    Draw_s m_Current;
    std::vector<Draw_s> m_Draws;
};

namespace Vision
{
extern VisRenderLoopHelper_cl RenderLoopHelper;
}
