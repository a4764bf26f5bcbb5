/*
 * Turns world positions into 16-bit map cells and back, measures cell distances in two ways, and
 * reads and writes the packed archive form. Both directions of conversion use the same edge, SIZE
 * divided by the object's divisor, so a cell keeps its meaning just as long as SIZE does: SetSize
 * has to run before cells are computed or arrays are sized by DIMENSION. LocationOffset goes
 * through SerializePacked too, so a change of the archive form here changes both.
 */
#include "grid/Location.h"

#include "framework/LibraryStartup.h"
#include "grid/HeightLayer.h"
#include "terrain/TerrainManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Location, VTypedObject, &g_TorvaneModule)

namespace
{
constexpr float DEFAULT_SIZE = 100.0f;
constexpr int16_t DEFAULT_DIMENSION = 256;
} // namespace

float Location::SIZE = DEFAULT_SIZE;
int16_t Location::DIMENSION = DEFAULT_DIMENSION;
uint32_t Location::AREA = uint32_t(DEFAULT_DIMENSION) * uint32_t(DEFAULT_DIMENSION);
// Read as unsigned, -1 becomes 65535, which is above any DIMENSION, so IsValidMapLocation refuses
// this cell.
const Location Location::INVALID(-1, -1, 1.0f);

// Entry i here pairs with entry i of NEIGHBOUR_DY, so both tables must change together. Indices 9
// to 24 are ring 2 and 25 to 48 ring 3; index 9 is (-2, 2).
const int8_t Location::NEIGHBOUR_DX[NEIGHBOUR_COUNT] = {
    -1, 0,  1,  -1, 0,  1,  -1, 0,  1,                                             // 3 by 3
    -2, -1, 0,  1,  2,  2,  2,  2,  2,  1,  0,  -1, -2, -2, -2, -2,                // ring 2
    -3, -2, -1, 0,  1,  2,  3,  3,  3,  3,  3,  3,  3,  2,  1,  0,  -1, -2, -3, -3, -3, -3, -3, -3, // ring 3
};
const int8_t Location::NEIGHBOUR_DY[NEIGHBOUR_COUNT] = {
    1, 1, 1, 0, 0, 0, -1, -1, -1,                                                   // 3 by 3
    2, 2, 2, 2, 2, 1, 0,  -1, -2, -2, -2, -2, -2, -1, 0, 1,                          // ring 2
    3, 3, 3, 3, 3, 3, 3,  2,  1,  0,  -1, -2, -3, -3, -3, -3, -3, -3, -3, -2, -1, 0, 1, 2, // ring 3
};

Location::Location(const VisVector_cl& vPosition, float fDivisor) : m_fDivisor(fDivisor)
{
    SetFromPosition(vPosition);
}

int16_t Location::WorldToCell(float fCoordinate, float fCellEdge)
{
    // Both steps truncate toward zero. Out-of-range values are first brought into range, since
    // converting an unrepresentable float is undefined: the coordinate into 32 bits, the cell
    // into 16, where it saturates (a wrapped cell could land back on the map). A coordinate or
    // edge that is not a number names no cell: -1, off the map.
    if (std::isnan(fCoordinate))
        return -1;
    // The bound is the largest float below 2^31; 2147483647 would round up to 2^31 as a float and
    // no longer fit the integer.
    const float clamped = std::clamp(fCoordinate, -2147483520.0f, 2147483520.0f);
    const int32_t i = static_cast<int32_t>(clamped);
    const float quotient = static_cast<float>(i) / fCellEdge;
    if (std::isnan(quotient))
        return -1;
    // With an edge of 100, 250.7 becomes 250, then 2.5, then cell 2; -50 becomes -0.5 and lands in
    // cell 0.
    return static_cast<int16_t>(std::clamp(quotient, -32768.0f, 32767.0f));
}

void Location::SetFromPosition(const VisVector_cl& vPosition)
{
    // A divisor of 2 halves the edge to 50, so x = 120 falls in cell 2 instead of cell 1.
    const float edge = SIZE / m_fDivisor;
    x = WorldToCell(vPosition.x, edge);
    y = WorldToCell(vPosition.y, edge);
}

VisVector_cl Location::GetPosition() const
{
    const float edge = SIZE / m_fDivisor;
    return VisVector_cl(static_cast<float>(x) * edge, static_cast<float>(y) * edge, 0.0f);
}

VisVector_cl Location::GetMidPosition() const
{
    const VisVector_cl corner = GetPosition();
    const float half = SIZE / 2.0f;
    return VisVector_cl(corner.x + half, corner.y + half, 0.0f);
}

VisVector_cl Location::GetMidBasePosition() const
{
    VisVector_cl position = GetMidPosition();
    const HeightLayer* height = TerrainManager::sm_singleton.GetHeightLayer();
    if (height)
        position.z = HeightLayer::GetHeightOfValue(height->Get(*this));
    return position;
}

float Location::GetTileDistanceTo(const Location& other) const
{
    const int a = std::abs(x - other.x);
    const int b = std::abs(y - other.y);
    // The shorter side is walked diagonally and the rest straight: offsets 3 and 5 give 2 + 3 *
    // 1.414 = 6.242.
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    return static_cast<float>(hi - lo) + static_cast<float>(lo) * 1.414f;
}

float Location::GetApproxDistanceTo(const Location& other) const
{
    const uint32_t a = static_cast<uint32_t>(std::abs(x - other.x));
    const uint32_t b = static_cast<uint32_t>(std::abs(y - other.y));
    const uint32_t lo = std::min(a, b);
    const uint32_t hi = std::max(a, b);
    // The weights are in 1/1024 units, and adding 512 rounds to the nearest cell. Offsets 3 and 4
    // give (1323 + 3868 + 512) >> 10 = 5. The larger weight applies when the line is nearly
    // straight, with hi at least 16 times lo.
    const uint32_t k = hi < 16u * lo ? 967u : 1007u;
    return static_cast<float>((441u * lo + k * hi + 512u) >> 10);
}

void Location::Clamp()
{
    const int16_t top = static_cast<int16_t>(DIMENSION - 1);
    x = std::clamp<int16_t>(x, 0, top);
    y = std::clamp<int16_t>(y, 0, top);
}

bool Location::SetSize(float fCellSize, float fExtent)
{
    // An extent of 25600 with cells of 100 leaves 0 and gives 256 per side; 25650 leaves 50 and is
    // refused. A cell size of 0 makes the remainder NaN, which differs from 0 and is refused as
    // well.
    const float remainder = static_cast<float>(std::fmod(fExtent, fCellSize));
    if (remainder != 0.0f)
        return false;
    const float cells = fExtent / fCellSize;
    if (!(cells >= 1.0f && cells <= 32767.0f))
        return false;
    SIZE = fCellSize;
    DIMENSION = static_cast<int16_t>(static_cast<int32_t>(cells));
    AREA = static_cast<uint32_t>(static_cast<int32_t>(DIMENSION) * static_cast<int32_t>(DIMENSION));
    return true;
}

void Location::ResetSize()
{
    SIZE = DEFAULT_SIZE;
    DIMENSION = DEFAULT_DIMENSION;
    AREA = uint32_t(DEFAULT_DIMENSION) * uint32_t(DEFAULT_DIMENSION);
}

bool Location::SerializePacked(VArchive& ar, uint32_t& iPacked)
{
    if (!ar.IsLoading())
    {
        ar << ARCHIVE_VERSION << iPacked;
        return true;
    }
    int32_t version = 0;
    ar >> version;
    if (version != ARCHIVE_VERSION)
        return false;
    uint32_t packed = 0;
    ar >> packed;
    if (ar.IsFailed())
        return false;
    iPacked = packed;
    return true;
}

void Location::Serialize(VArchive& ar)
{
    VTypedObject::Serialize(ar);
    uint32_t packed = GetPacked();
    // SerializePacked also gives true when saving, hence the second test. The divisor is not
    // archived, so a loaded cell keeps the one it had.
    if (SerializePacked(ar, packed) && ar.IsLoading())
        SetPacked(packed);
}

VArchive& operator>>(VArchive& ar, Location*& pLocation)
{
    pLocation = ar.ReadObject<Location>();
    return ar;
}
} // namespace TorvaneBase
