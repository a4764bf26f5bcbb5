/*
 * Stores each mesh draw as a record built from the state set since BeginMeshRendering.
 */
#include "vision/VisRenderLoopHelper.h"

#include "vision/VRecordList.h"

namespace Vision
{
VisRenderLoopHelper_cl RenderLoopHelper;
}

void VisRenderLoopHelper_cl::RenderMeshes(const VCompiledShaderPass* pPass, int32_t iType, int32_t iFirst,
                                          int32_t iPrimitives, int32_t iVertices, int32_t iInstances)
{
    // A copy, so m_Current keeps its mesh, textures and transforms for further calls before the
    // next BeginMeshRendering.
    Draw_s draw = m_Current;
    draw.m_pPass = pPass;
    draw.m_iPrimitiveType = iType;
    draw.m_iFirstPrimitive = iFirst;
    draw.m_iPrimitiveCount = iPrimitives;
    draw.m_iVertexCount = iVertices;
    draw.m_iInstanceCount = iInstances;
    VAppendRecord(m_Draws, std::move(draw), MAX_DRAWS);
}
