/*
 * Converts faces and stored obstacle outlines to and from the tok byte layout. Write numbers the
 * distinct vertices, builds the whole output in memory and hands it over in one piece; Read walks
 * the same fields in the same order and expands the vertex numbers back into full corner lists.
 * The two must change together, along with VERSION. When Read returns false its output lists may
 * be partly filled, so they count only after it returns true.
 */
#include "navigation/TokFormat.h"

#include "navigation/iOutputStream.h"

#include <cstring>
#include <map>
#include <tuple>

namespace Navigation
{
namespace TokFormat
{
namespace
{
constexpr uint32_t MAX_COUNT = 1u << 22;

void PutU32(std::string& out, uint32_t v)
{
    // Shifting makes the byte order independent of the machine: 0x01020304 is written as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFFu));
}

void PutI32(std::string& out, int32_t v)
{
    PutU32(out, uint32_t(v));
}

// A cursor over the buffer. A read either takes four bytes or fails without moving, so m_i never
// exceeds m_n.
class Reader
{
public:
    // Bytes are read as unsigned, or those from 0x80 up could be sign-extended and spoil the
    // higher bits when combined.
    Reader(const char* p, size_t n) : m_p(reinterpret_cast<const unsigned char*>(p)), m_n(n) {}
    bool U32(uint32_t& v)
    {
        // Subtracting cannot wrap because m_i stays within m_n, whereas adding 4 to the offset
        // might.
        if (m_n - m_i < 4)
            return false;
        v = uint32_t(m_p[m_i]) | uint32_t(m_p[m_i + 1]) << 8 | uint32_t(m_p[m_i + 2]) << 16 |
            uint32_t(m_p[m_i + 3]) << 24;
        m_i += 4;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    size_t Left() const { return m_n - m_i; }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_i = 0;
};
} // namespace

void Write(const std::vector<std::vector<Point_s>>& faces, const std::vector<StoredOutline>& stored,
           iOutputStream& stream)
{
    // Vertices shared by faces are written once, numbered by first appearance.
    std::map<std::pair<int32_t, int32_t>, uint32_t> index;
    std::vector<Point_s> vertices;
    // The number offered is the table's current size, and it is taken only when the point is new,
    // so a vertex's number is its place in the table. Two squares sharing an edge give 6 vertices
    // for 8 corners.
    for (const auto& f : faces)
        for (const Point_s& p : f)
            if (index.emplace(std::make_pair(p.m_iX, p.m_iY), uint32_t(vertices.size())).second)
                vertices.push_back(p);
    std::string out;
    out.append("NTOK", 4);
    PutU32(out, VERSION);
    PutU32(out, uint32_t(vertices.size()));
    for (const Point_s& p : vertices)
    {
        PutI32(out, p.m_iX);
        PutI32(out, p.m_iY);
    }
    PutU32(out, uint32_t(faces.size()));
    for (const auto& f : faces)
    {
        PutU32(out, uint32_t(f.size()));
        // Each corner was entered in the first pass, so this lookup finds its number and adds
        // nothing.
        for (const Point_s& p : f)
            PutU32(out, index[std::make_pair(p.m_iX, p.m_iY)]);
    }
    PutU32(out, uint32_t(stored.size()));
    // Outline corners are written in full and do not go through the vertex table.
    for (const auto& [outline, pos] : stored)
    {
        PutI32(out, pos.m_iX);
        PutI32(out, pos.m_iY);
        PutU32(out, uint32_t(outline.size()));
        for (const Point_s& p : outline)
        {
            PutI32(out, p.m_iX);
            PutI32(out, p.m_iY);
        }
    }
    stream.Put(out.data(), uint32_t(out.size()));
}

bool Read(const char* pData, size_t iSize, std::vector<std::vector<Point_s>>& faces,
          std::vector<StoredOutline>& stored, std::string& sError)
{
    faces.clear();
    stored.clear();
    if (!pData || iSize < 8 || std::memcmp(pData, "NTOK", 4) != 0)
    {
        sError = "not a tok file (bad magic)";
        return false;
    }
    Reader r(pData + 4, iSize - 4);
    uint32_t iVersion = 0, iVertices = 0, iFaces = 0, iStored = 0;
    // Cannot fail, since at least 8 bytes were required above and only the magic has been passed.
    r.U32(iVersion);
    if (iVersion != VERSION)
    {
        sError = "unsupported tok version " + std::to_string(iVersion);
        return false;
    }
    // Dividing the bytes left avoids a product that could overflow. With 20 bytes left there is
    // room for 2 vertices, so a count of 3 is refused before the table is allocated.
    if (!r.U32(iVertices) || iVertices > MAX_COUNT || r.Left() / 8 < iVertices)
    {
        sError = "vertex table truncated or too large";
        return false;
    }
    std::vector<Point_s> vertices(iVertices);
    for (Point_s& p : vertices)
    {
        r.I32(p.m_iX);
        r.I32(p.m_iY);
        if (!InRange(p))
        {
            sError = "vertex beyond the coordinate range";
            return false;
        }
    }
    // The smallest face takes 16 bytes, a count and three indices. This only bounds the
    // allocation; larger faces need the separate check in the loop.
    if (!r.U32(iFaces) || iFaces > MAX_COUNT || r.Left() / 16 < iFaces)
    {
        sError = "face table truncated or too large";
        return false;
    }
    faces.resize(iFaces);
    for (uint32_t f = 0; f < iFaces; ++f)
    {
        uint32_t n = 0;
        if (!r.U32(n) || n < 3 || n > uint32_t(MAX_CORNERS) || r.Left() / 4 < n)
        {
            sError = "face " + std::to_string(f) + " has a bad corner count or is truncated";
            return false;
        }
        faces[f].resize(n);
        for (uint32_t k = 0; k < n; ++k)
        {
            uint32_t v = 0;
            r.U32(v);
            if (v >= iVertices)
            {
                sError = "face " + std::to_string(f) + " names a vertex that does not exist";
                return false;
            }
            faces[f][k] = vertices[v];
        }
    }
    // The smallest obstacle takes 36 bytes: 8 for the position, 4 for the count and 24 for three
    // corners.
    if (!r.U32(iStored) || iStored > MAX_COUNT || r.Left() / 36 < iStored)
    {
        sError = "obstacle table truncated or too large";
        return false;
    }
    stored.resize(iStored);
    for (uint32_t o = 0; o < iStored; ++o)
    {
        uint32_t n = 0;
        Position_s& pos = stored[o].second;
        if (!r.I32(pos.m_iX) || !r.I32(pos.m_iY) || !r.U32(n) || n < 3 || n > uint32_t(MAX_CORNERS) ||
            r.Left() / 8 < n)
        {
            sError = "stored obstacle " + std::to_string(o) + " is truncated or has a bad corner count";
            return false;
        }
        stored[o].first.resize(n);
        // Only the layout is checked here; whether the outline suits the mesh is settled when
        // Root::LoadMesh places it.
        for (Point_s& p : stored[o].first)
        {
            r.I32(p.m_iX);
            r.I32(p.m_iY);
        }
    }
    if (r.Left() != 0)
    {
        sError = "trailing bytes after the obstacle table";
        return false;
    }
    return true;
}
} // namespace TokFormat
} // namespace Navigation
