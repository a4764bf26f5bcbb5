#pragma once
// A source of walkable ground as indexed triangles (or convex faces), which the caller
// implements and the library reads once while building a mesh. Coordinates are world units;
// z is ignored by the 2-D library. Faces may run either way round; degenerate ones are skipped.

namespace Navigation
{
class iFaceVertexMesh
{
public:
    virtual ~iFaceVertexMesh() = default;
    virtual int Faces() const = 0;
    virtual int Vertices() const = 0;
    // Corners per face; 3 unless the source says otherwise (at most 64).
    virtual int CornersOfFace(int /*iFace*/) const { return 3; }
    virtual int VertexIndex(int iFace, int iCorner) const = 0;
    virtual int VertexX(int iVertex) const = 0;
    virtual int VertexY(int iVertex) const = 0;
    virtual float VertexZ(int iVertex) const = 0;
    // Per-face attributes by number; -1 means "not given".
    virtual int FaceAttribute(int iFace, int iAttribute) const = 0;
};
} // namespace Navigation
