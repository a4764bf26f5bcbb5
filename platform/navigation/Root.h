#pragma once
// The navigation library's entry point: makes shapes and meshes, owns the library's random
// generator and forwards every refusal to the caller's error handler.
//
// Corner lists are flat arrays of 32-bit integers x0, y0, x1, y1, ... in world units. A root
// must outlive every mesh and shape it made. Meshes and shapes may be used from several
// threads as their own classes say; the root's generator is meant for the simulation thread.

#include "navigation/NavGeometry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Navigation
{
class iErrorHandler;
class iFaceVertexMesh;
class Mesh;
class Shape;

class Root
{
public:
    explicit Root(iErrorHandler* pErrorHandler);
    ~Root();
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    // A shape from corners relative to its centre: strictly convex, clockwise, the centre strictly
    // inside, at most MAX_CORNERS corners within +-SHAPE_LIMIT. Null (with a report) otherwise.
    std::unique_ptr<Shape> NewShape(int iCount, const int32_t* pCoords);
    bool ShapeIsValid(int iCount, const int32_t* pCoords) const;
    // Whether absolute corners make an outline an obstacle can be placed as, centred on (x, y):
    // convex and clockwise once repeated and collinear corners are dropped, at least 3 corners
    // left, every corner within +-SHAPE_LIMIT of the centre and inside the coordinate range.
    bool OutlineIsValid(int iCount, const int32_t* pCoords, int32_t iCentreX, int32_t iCentreY) const;

    // A mesh from a buffer in the "tok" format (see TokFormat.h). Null with a report when the
    // format is unknown or the data is malformed.
    std::unique_ptr<Mesh> LoadMesh(const char* szFormat, const char* pData, size_t iSize,
                                   const char* const* pOptions);
    // A mesh from face-vertex sources. Options are accepted for compatibility of callers
    // ("partitionTranslationTo3D", "useIdentityMapping"); the 2-D mesh does not need them.
    std::unique_ptr<Mesh> BuildMeshFromContent(const iFaceVertexMesh* const* pSources, int iCount,
                                               const char* const* pOptions);
    // A mesh of the free cells of a bit grid: bit (y * width + x), lowest bit of each byte first,
    // 1 = blocked; cell (x, y) spans [origin + x * size, origin + (x + 1) * size).
    std::unique_ptr<Mesh> BuildMeshFromBlockedCells(const uint8_t* pBits, size_t iByteCount, int iWidth,
                                                    int iHeight, int32_t iOriginX, int32_t iOriginY,
                                                    int32_t iCellSize, const char* const* pOptions);

    // Reseeds the generator behind Mesh::RandomPositionWithin.
    void SetRandomSeed(uint32_t iSeed);
    uint32_t NextRandom();

    // Sends a report to the error handler (nothing when there is none).
    void Report(const char* szType, const char* szDescription, const char* const* pAttributes = nullptr) const;
    uint32_t NextShapeId() { return m_iNextShapeId.fetch_add(1); }

private:
    iErrorHandler* m_pErrorHandler;
    uint64_t m_iRandomState = 0;
    std::atomic<uint32_t> m_iNextShapeId{1};
};
} // namespace Navigation
