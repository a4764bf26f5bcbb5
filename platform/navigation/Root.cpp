/*
 * Turns raw corner lists, tok buffers, face-vertex sources and blocked-cell grids into shapes and
 * meshes. Each builder checks its input, reduces it to lists of corner points and hands those to
 * Mesh::Create; stored obstacles are placed afterwards, because they need a finished mesh to stand
 * on. A builder that refuses its own input sends a report and returns null, while the validity
 * checks just answer false. The only state kept between calls is the random generator's and the
 * counter that numbers shapes.
 */
#include "navigation/Root.h"

#include "navigation/Mesh.h"
#include "navigation/NavOptions.h"
#include "navigation/Shape.h"
#include "navigation/TokFormat.h"
#include "navigation/iErrorHandler.h"
#include "navigation/iFaceVertexMesh.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace Navigation
{
Root::Root(iErrorHandler* pErrorHandler) : m_pErrorHandler(pErrorHandler)
{
    // A root that is never reseeded therefore produces the same sequence in every run.
    SetRandomSeed(0);
}

Root::~Root() = default;

void Root::Report(const char* szType, const char* szDescription, const char* const* pAttributes) const
{
    if (m_pErrorHandler)
        m_pErrorHandler->HandleError(szType, szDescription, pAttributes);
}

void Root::SetRandomSeed(uint32_t iSeed)
{
    // Spread the seed so that consecutive seeds (the game reseeds with the tick) start far apart.
    uint64_t z = uint64_t(iSeed) + 0x9E3779B97F4A7C15ull;
    // The xor-shifts and the multiplications by odd constants can all be undone, so two different
    // seeds never lead to the same state.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    m_iRandomState = z ^ (z >> 31);
}

uint32_t Root::NextRandom()
{
    // PCG-XSH-RR: a small generator whose output is fixed by integer arithmetic alone.
    const uint64_t old = m_iRandomState;
    // The output below is taken from the old state, so the first number after a reseed depends
    // directly on the seed. The update is a plain read and write, unlike the atomic shape counter.
    m_iRandomState = old * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = uint32_t(old >> 59u);
    // Rotates right by the top five bits of the old state. The mask turns a shift by 32, which is
    // undefined, into 0 when rot is 0; both halves are then equal and the value passes unchanged.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

bool Root::ShapeIsValid(int iCount, const int32_t* pCoords) const
{
    return Shape::CornersAreValid(iCount, pCoords);
}

std::unique_ptr<Shape> Root::NewShape(int iCount, const int32_t* pCoords)
{
    if (!Shape::CornersAreValid(iCount, pCoords))
    {
        // Kept in a named local because the attribute list holds only a pointer to its characters,
        // which must last until Report returns.
        const std::string sCount = std::to_string(iCount);
        const char* attributes[] = {"corners", sCount.c_str(), nullptr};
        Report("NonFatal", "Shape refused: corners must be strictly convex, clockwise, around the centre and "
                           "within range.",
               attributes);
        return nullptr;
    }
    std::vector<Point_s> c;
    for (int i = 0; i < iCount; ++i)
        c.push_back(Point_s{pCoords[2 * i], pCoords[2 * i + 1]});
    // The number is drawn only after the check, so a refused shape uses none up. The first shape
    // gets 1.
    return std::make_unique<Shape>(NextShapeId(), std::move(c));
}

bool Root::OutlineIsValid(int iCount, const int32_t* pCoords, int32_t iCentreX, int32_t iCentreY) const
{
    if (!pCoords || iCount < 3 || iCount > MAX_CORNERS)
        return false;
    std::vector<Point_s> c;
    const Point_s centre{iCentreX, iCentreY};
    if (!InRange(centre))
        return false;
    for (int i = 0; i < iCount; ++i)
    {
        const Point_s p{pCoords[2 * i], pCoords[2 * i + 1]};
        // The absolute test comes first, so the subtraction is made only between two points
        // already known to be in range.
        if (!InRange(p) || !InRange(Point_s{p.m_iX - iCentreX, p.m_iY - iCentreY}, SHAPE_LIMIT))
            return false;
        c.push_back(p);
    }
    return IsStrictlyConvexClockwise(RemoveCollinear(c));
}

std::unique_ptr<Mesh> Root::LoadMesh(const char* szFormat, const char* pData, size_t iSize,
                                     const char* const* /*pOptions*/)
{
    if (!szFormat || std::strcmp(szFormat, "tok") != 0)
    {
        Report("NonFatal", "Mesh not loaded: unknown format.");
        return nullptr;
    }
    std::vector<std::vector<Point_s>> faces;
    std::vector<TokFormat::StoredOutline> stored;
    std::string sError;
    if (!TokFormat::Read(pData, iSize, faces, stored, sError))
    {
        const char* attributes[] = {"reason", sError.c_str(), nullptr};
        Report("NonFatal", "Mesh not loaded: malformed tok data.", attributes);
        return nullptr;
    }
    // When Create returns null, that null is passed on with no further report from here.
    std::unique_ptr<Mesh> mesh = Mesh::Create(*this, std::move(faces), false);
    if (!mesh)
        return nullptr;
    for (const auto& [outline, pos] : stored)
    {
        std::vector<int32_t> coords;
        for (const Point_s& p : outline)
        {
            coords.push_back(p.m_iX);
            coords.push_back(p.m_iY);
        }
        // The file holds only x and y, so the mesh has to supply the full position before the
        // outline can be placed.
        const Position_s at = mesh->PositionFor(pos.m_iX, pos.m_iY);
        Obstacle* o = mesh->PlaceOutline(int(outline.size()), coords.data(), at);
        // One bad obstacle refuses the whole load: returning here destroys the mesh along with the
        // obstacles already placed on it.
        if (!o)
        {
            Report("NonFatal", "Mesh not loaded: a stored obstacle is invalid or off the mesh.");
            return nullptr;
        }
        mesh->StoreObstacle(o);
    }
    return mesh;
}

std::unique_ptr<Mesh> Root::BuildMeshFromContent(const iFaceVertexMesh* const* pSources, int iCount,
                                                 const char* const* /*pOptions*/)
{
    if (!pSources || iCount <= 0)
    {
        Report("NonFatal", "Mesh not built: no face-vertex source.");
        return nullptr;
    }
    std::vector<std::vector<Point_s>> faces;
    for (int s = 0; s < iCount; ++s)
    {
        const iFaceVertexMesh* src = pSources[s];
        // Null entries are skipped rather than refused, so a list may have gaps.
        if (!src)
            continue;
        const int iVertices = src->Vertices();
        const int iFaces = src->Faces();
        // The sign is tested before the cast, which would turn a negative count into a huge one.
        // The ceiling is 4194304 faces for each source, not for all of them together.
        if (iVertices < 0 || iFaces < 0 || size_t(iFaces) > (size_t(1) << 22))
        {
            Report("NonFatal", "Mesh not built: a source gives a bad face or vertex count.");
            return nullptr;
        }
        for (int f = 0; f < iFaces; ++f)
        {
            const int n = src->CornersOfFace(f);
            if (n < 3 || n > MAX_CORNERS)
            {
                Report("NonFatal", "Mesh not built: a face has a bad corner count.");
                return nullptr;
            }
            std::vector<Point_s> face;
            for (int k = 0; k < n; ++k)
            {
                const int v = src->VertexIndex(f, k);
                if (v < 0 || v >= iVertices)
                {
                    Report("NonFatal", "Mesh not built: a face names a vertex that does not exist.");
                    return nullptr;
                }
                // Corners are copied by value, so the faces do not refer to the source once the
                // mesh is built.
                face.push_back(Point_s{src->VertexX(v), src->VertexY(v)});
            }
            faces.push_back(std::move(face));
        }
    }
    // Faces go on in whatever winding the source gave, with the last argument true; the other two
    // builders pass false.
    return Mesh::Create(*this, std::move(faces), true);
}

std::unique_ptr<Mesh> Root::BuildMeshFromBlockedCells(const uint8_t* pBits, size_t iByteCount, int iWidth,
                                                      int iHeight, int32_t iOriginX, int32_t iOriginY,
                                                      int32_t iCellSize, const char* const* /*pOptions*/)
{
    // "addDiagonals" and "partitionWithGridSize" are accepted: the faces are the free cells merged
    // into rectangles, which needs neither.
    if (!pBits || iWidth <= 0 || iHeight <= 0 || iCellSize <= 0 ||
        iByteCount < (size_t(iWidth) * size_t(iHeight) + 7) / 8 ||
        int64_t(iOriginX) + int64_t(iWidth) * iCellSize > COORD_LIMIT ||
        int64_t(iOriginY) + int64_t(iHeight) * iCellSize > COORD_LIMIT || iOriginX < -COORD_LIMIT ||
        iOriginY < -COORD_LIMIT)
    {
        // The byte count is rounded up to whole bytes: a 10 by 3 grid has 30 bits and needs 4. The
        // extent is computed in 64 bits so that a huge grid cannot wrap around and pass, and it
        // keeps the 32-bit corner arithmetic below within range.
        Report("NonFatal", "Mesh not built: bad blocked-cell grid (size, cell size or extent).");
        return nullptr;
    }
    auto blocked = [&](int x, int y) {
        // With a width of 10, cell (3, 2) is bit 23, which is bit 7 of byte 2.
        const size_t bit = size_t(y) * size_t(iWidth) + size_t(x);
        return (pBits[bit / 8] >> (bit % 8)) & 1u;
    };
    struct Rect_s
    {
        // In cells, with x1 and y1 one past the last column and row.
        int x0, x1, y0, y1;
    };
    std::vector<Rect_s> done;
    std::map<std::pair<int, int>, int> open; // run (x0, x1) -> first row
    // Runs one row past the grid: that pass finds no free runs, so every rectangle still open is
    // closed at iHeight.
    for (int y = 0; y <= iHeight; ++y)
    {
        std::map<std::pair<int, int>, int> next;
        if (y < iHeight)
            for (int x = 0; x < iWidth;)
            {
                if (blocked(x, y))
                {
                    ++x;
                    continue;
                }
                int e = x;
                while (e < iWidth && !blocked(e, y))
                    ++e;
                // A run continues a rectangle only if both its ends match the row before. If
                // columns 0 to 4 are free in rows 0 and 1 but only 0 to 2 in row 2, the first
                // rectangle closes with rows 0 to 2 and a new one starts at row 2. Erasing the
                // match leaves in open just the runs that ended.
                auto it = open.find({x, e});
                const int y0 = it != open.end() ? it->second : y;
                if (it != open.end())
                    open.erase(it);
                next[{x, e}] = y0;
                x = e;
            }
        for (const auto& [run, y0] : open)
            done.push_back(Rect_s{run.first, run.second, y0, y});
        open.swap(next);
    }
    // Rectangles were added in the order they closed. No two share a top row and a left column, so
    // this order has no ties and the face order depends on the grid alone.
    std::sort(done.begin(), done.end(),
              [](const Rect_s& a, const Rect_s& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });
    std::vector<std::vector<Point_s>> faces;
    for (const Rect_s& r : done)
    {
        const int32_t x0 = iOriginX + r.x0 * iCellSize, x1 = iOriginX + r.x1 * iCellSize;
        const int32_t y0 = iOriginY + r.y0 * iCellSize, y1 = iOriginY + r.y1 * iCellSize;
        // Clockwise with y pointing up. A wide rectangle may border several narrow ones, so the
        // edges of neighbours need not have equal lengths.
        faces.push_back({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
    }
    return Mesh::Create(*this, std::move(faces), false);
}
} // namespace Navigation
