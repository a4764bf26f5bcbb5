/*
 * Load parses the text file into plain vectors, a Scene_s turns those into a mesh, an agent shape
 * and obstacle sets, and GraphDigest folds a layer and its visibility graph into one 64-bit
 * number. The scene constructor prepares the mesh for the agent but only fills the sets, so
 * preparing them is left to the caller, and a digest of a set's graph is taken after that. Digests
 * compare only when built by the same sequence of Add calls, since both the order and the width of
 * each value enter the hash.
 */
#pragma once
// The bundled game's obstacle sets as its obstacle updates prepare them (bench/data/
// castle_obstacle_sets.txt): the map's faces, the agent shape and one obstacle list per update.
// Loaded into a mesh of their own, so a benchmark can prepare exactly what the game's worker
// prepares; and a digest of everything a prepared set holds, so that a change meant only for
// speed shows when it changes the prepared graph.

#include "navigation/Mesh.h"
#include "navigation/NavLayer.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace CastleObstacleSets
{
// One update's obstacles, held in two parallel vectors: outline i stands at position i, so both
// must grow together.
struct Set_s
{
    uint32_t m_iTick = 0;
    std::vector<std::vector<int32_t>> m_Outlines; // absolute corners as x, y pairs
    std::vector<Navigation::Position_s> m_Positions;
};

struct Data_s
{
    std::vector<std::vector<Navigation::Point_s>> m_Faces;
    std::vector<int32_t> m_Shape;
    std::vector<Set_s> m_Sets;
};

// Empty when the file is missing or malformed.
inline Data_s Load()
{
    Data_s data;
    std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/bench/data/castle_obstacle_sets.txt");
    std::string line;
    while (std::getline(in, line))
    {
        // Blank and # lines are skipped only between records; inside a faces or set block each
        // line counts as data.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string sKey;
        words >> sKey;
        size_t n = 0;
        words >> n;
        if (sKey == "faces")
        {
            // Reuses line for the face rows, which is harmless to words because the stream holds
            // its own copy. Each row is a corner count followed by that many x, y pairs.
            for (size_t i = 0; i < n && std::getline(in, line); ++i)
            {
                std::istringstream face(line);
                size_t k = 0;
                face >> k;
                std::vector<Navigation::Point_s> corners(k);
                for (Navigation::Point_s& p : corners)
                    face >> p.m_iX >> p.m_iY;
                data.m_Faces.push_back(std::move(corners));
            }
        }
        else if (sKey == "shape")
        {
            // The n corners follow on the same line, two numbers each: "shape 4" is followed by 8
            // values.
            data.m_Shape.resize(2 * n);
            for (int32_t& v : data.m_Shape)
                words >> v;
        }
        else if (sKey == "set")
        {
            // "set <tick> <count>": the tick came first.
            Set_s set;
            set.m_iTick = uint32_t(n);
            size_t iCount = 0;
            words >> iCount;
            for (size_t i = 0; i < iCount && std::getline(in, line); ++i)
            {
                std::istringstream o(line);
                int iHasShape = 0;
                size_t k = 0;
                Navigation::Position_s pos;
                // iHasShape is read only to step past its column. k counts corners, so k = 4 makes
                // the loop below read 8 numbers.
                o >> iHasShape >> pos.m_iX >> pos.m_iY >> pos.m_iCell >> k;
                std::vector<int32_t> c(2 * k);
                for (int32_t& v : c)
                    o >> v;
                set.m_Outlines.push_back(std::move(c));
                set.m_Positions.push_back(pos);
            }
            data.m_Sets.push_back(std::move(set));
        }
    }
    return data;
}

// A mesh of the map's faces prepared for the agent shape, and one set per update, unprepared.
struct Scene_s
{
    // Members are destroyed in reverse order: the sets go first, then the agent and the mesh, and
    // the root they were made from last. Keep this order when adding members.
    Navigation::Root m_Root{nullptr};
    std::unique_ptr<Navigation::Mesh> m_pMesh;
    std::unique_ptr<Navigation::Shape> m_pAgent;
    std::vector<std::unique_ptr<Navigation::ObstacleSet>> m_Sets;
    std::vector<uint32_t> m_Ticks;

    Scene_s(const Data_s& data, int iThreads)
    {
        m_pMesh = Navigation::Mesh::Create(m_Root, data.m_Faces, false);
        // Without a mesh or an agent shape the scene stays without sets, so check m_Sets before
        // indexing it.
        if (!m_pMesh || data.m_Shape.empty())
            return;
        m_pAgent = m_Root.NewShape(int(data.m_Shape.size() / 2), data.m_Shape.data());
        m_pMesh->PreparePathfinding(*m_pAgent);
        const std::string sThreads = std::to_string(iThreads);
        // A null-terminated list of name and value. It points into sThreads, which therefore has
        // to outlive the calls in the loop.
        const char* options[] = {"preparationThreads", sThreads.c_str(), nullptr};
        for (const Set_s& s : data.m_Sets)
        {
            m_Sets.push_back(m_pMesh->NewObstacleSet(options));
            m_Ticks.push_back(s.m_iTick);
            // An outline the mesh turns down gives null and is left out, so a set can hold fewer
            // obstacles than its list. m_Sets and m_Ticks still match index for index.
            for (size_t i = 0; i < s.m_Outlines.size(); ++i)
                if (Navigation::Obstacle* o = m_pMesh->PlaceOutline(int(s.m_Outlines[i].size() / 2),
                                                                    s.m_Outlines[i].data(), s.m_Positions[i]))
                    m_Sets.back()->Add(o);
        }
    }
};

// FNV-1a over the bytes of every value a prepared set holds, in a fixed order.
class Digest
{
public:
    // Hashes the raw bytes of v, so T should be a plain value without padding, whose bytes would
    // be indeterminate. Structs are therefore fed field by field, through the overloads below or
    // by the caller.
    template <class T> void Add(const T& v)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (unsigned char b : bytes)
            m_iHash = (m_iHash ^ b) * 0x100000001b3ull;
    }
    void Add(const Navigation::Point_s& p)
    {
        Add(p.m_iX);
        Add(p.m_iY);
    }
    void Add(const Navigation::Bounds_s& b)
    {
        Add(b.m_iMinX);
        Add(b.m_iMinY);
        Add(b.m_iMaxX);
        Add(b.m_iMaxY);
    }
    // The length goes in first, so that moving an element between neighbouring vectors shows:
    // {1},{2,3} feeds 1,1,2,2,3 but {1,2},{3} feeds 2,1,2,1,3.
    template <class T> void AddAll(const std::vector<T>& v)
    {
        Add(uint64_t(v.size()));
        for (const T& x : v)
            Add(x);
    }
    uint64_t Get() const { return m_iHash; }

private:
    uint64_t m_iHash = 0xcbf29ce484222325ull;
};

inline void AddLand(Digest& d, const std::vector<Navigation::VisGraph::Land_s>& land)
{
    d.Add(uint64_t(land.size()));
    for (const Navigation::VisGraph::Land_s& l : land)
        for (int32_t v : l.m_D)
            d.Add(v);
}

inline uint64_t GraphDigest(const Navigation::Layer& layer, const Navigation::VisGraph& g)
{
    Digest d;
    d.Add(uint64_t(layer.GetPolys().size()));
    for (const Navigation::Polygon_s& p : layer.GetPolys())
    {
        d.AddAll(p.m_Corners);
        d.Add(p.m_Bounds);
    }
    d.Add(layer.GetBounds());
    d.Add(layer.GetCellSize());
    d.AddAll(g.m_Pos);
    d.AddAll(g.m_Prev);
    d.AddAll(g.m_Next);
    d.AddAll(g.m_Shared);
    d.AddAll(g.m_AdjStart);
    d.AddAll(g.m_AdjTo);
    d.AddAll(g.m_AdjCost);
    d.AddAll(g.m_AdjPos);
    d.Add(uint64_t(g.m_Corners.size()));
    for (const Navigation::VisGraph::Corner_s& c : g.m_Corners)
    {
        d.Add(c.m_Pos);
        d.Add(c.m_Prev);
        d.Add(c.m_Next);
        d.Add(c.m_iFirst);
        d.Add(c.m_iEnd);
        d.Add(c.m_iShared);
    }
    d.Add(uint64_t(g.m_Steps.size()));
    for (const Navigation::VisGraph::Step_s& s : g.m_Steps)
    {
        d.Add(s.m_Pos);
        d.Add(s.m_iTo);
        // Costs enter by their exact bits, so even a rounding difference in the last place changes
        // the digest.
        d.Add(s.m_fCost);
    }
    d.AddAll(g.m_Region);
    d.Add(g.m_iRegionCount);
    AddLand(d, g.m_Land);
    AddLand(d, g.m_CellLandLow);
    AddLand(d, g.m_CellLandHigh);
    d.AddAll(g.m_RegionLand);
    d.Add(g.m_fLandScale);
    d.Add(uint64_t(g.m_Pockets.size()));
    for (const Navigation::VisGraph::Pocket_s& p : g.m_Pockets)
    {
        d.Add(p.m_Box);
        d.Add(uint64_t(p.m_Lines.size()));
        for (const auto& [a, b] : p.m_Lines)
        {
            d.Add(a);
            d.Add(b);
        }
    }
    d.Add(g.GridCols());
    d.Add(g.GridRows());
    // Row by row, each cell giving its box, its entry count and its entries. The same entries
    // stored in another order give another digest.
    for (int r = 0; r < g.GridRows(); ++r)
        for (int c = 0; c < g.GridCols(); ++c)
        {
            d.Add(g.GridCellBox(c, r));
            d.Add(uint64_t(g.GridCellEnd(c, r) - g.GridCellBegin(c, r)));
            for (const uint32_t* it = g.GridCellBegin(c, r); it != g.GridCellEnd(c, r); ++it)
                d.Add(*it);
        }
    return d.Get();
}
} // namespace CastleObstacleSets
