#pragma once
// The stable sorts of a scan's lists: its results by GUID and the entities it reports by their
// distance from the owner, each entity's key read once. An archer's list is a hundred or more
// entities, sorted twice each run. The GUIDs are sorted byte by byte from the lowest (each pass
// keeps the order of equal bytes), passing only over the bytes in which they differ: the order
// of std::stable_sort by the GUID read as a signed number, ties in their order, at half the
// cost of comparisons.

#include "entities/GameEntity.h"
#include "entities/SpatialFilters.h"
#include "vision/VisVector.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace TorvaneBase
{
namespace ScanSort
{
// Lists this short are sorted by insertion: cheaper than a pass over the byte counts.
constexpr size_t INSERTION_MAX = 16;

template <class U> using Keyed = std::vector<std::pair<U, GameEntity*>>;

// Stable sort of keyed by its unsigned keys; scratch is working space.
template <class U> void SortKeyed(Keyed<U>& keyed, Keyed<U>& scratch)
{
    const size_t iCount = keyed.size();
    if (iCount <= INSERTION_MAX)
    {
        for (size_t i = 1; i < iCount; ++i)
        {
            const std::pair<U, GameEntity*> item = keyed[i];
            size_t j = i;
            for (; j > 0 && item.first < keyed[j - 1].first; --j)
                keyed[j] = keyed[j - 1];
            keyed[j] = item;
        }
        return;
    }
    U iDiffer = 0;
    for (const auto& item : keyed)
        iDiffer |= item.first ^ keyed[0].first;
    scratch.resize(iCount);
    for (unsigned iShift = 0; iShift < sizeof(U) * 8; iShift += 8)
    {
        if (((iDiffer >> iShift) & 0xFFu) == 0)
            continue;
        uint32_t counts[256] = {};
        for (const auto& item : keyed)
            ++counts[(item.first >> iShift) & 0xFFu];
        uint32_t iSum = 0;
        for (uint32_t& iCountOf : counts)
        {
            const uint32_t iHere = iCountOf;
            iCountOf = iSum;
            iSum += iHere;
        }
        for (const auto& item : keyed)
            scratch[counts[(item.first >> iShift) & 0xFFu]++] = item;
        keyed.swap(scratch);
    }
}

// A GUID as a key that orders, unsigned, as the GUID does read as a signed 64-bit number.
inline uint64_t SignedOrderKey(uint64_t iGuid)
{
    return iGuid ^ (uint64_t(1) << 63);
}

// std::stable_sort by the GUID read as a signed 64-bit number.
inline void ByGuid(std::vector<GameEntity*>& entities, Keyed<uint64_t>& keyed, Keyed<uint64_t>& scratch)
{
    if (entities.size() < 2)
        return;
    keyed.clear();
    for (GameEntity* pEntity : entities)
        keyed.emplace_back(SignedOrderKey(pEntity->GetUniqueID()), pEntity);
    SortKeyed(keyed, scratch);
    for (size_t i = 0; i < keyed.size(); ++i)
        entities[i] = keyed[i].second;
}

// The squared distance the scan orders by.
inline float DistanceSquared(const VisVector_cl& a, const VisVector_cl& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The bits of float infinity: a float at or above +0 (never -0, never a number that is none)
// has bits no higher, and such floats order as their bits read unsigned.
constexpr uint32_t INFINITY_BITS = 0x7F800000u;

// std::stable_sort of the entities by key(entity), a float compared with <, each key read once.
// With the entry's place below the key's bits, a plain sort of the combined keys keeps equal
// keys in their order: half the cost of the stable sort's merges on the lists of a hundred or
// two an archer reports. Keys below +0 or that are no number take the stable sort by their
// floats instead. A sort by bytes measured no cheaper: four bytes each that vary.
template <class Key>
void StableByFloat(std::vector<GameEntity*>& entities, Key key, std::vector<uint64_t>& keys,
                   std::vector<GameEntity*>& scratch)
{
    const size_t iCount = entities.size();
    if (iCount < 2)
        return;
    keys.resize(iCount);
    uint32_t iHighest = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        const uint32_t iBits = std::bit_cast<uint32_t>(static_cast<float>(key(entities[i])));
        iHighest = std::max(iHighest, iBits);
        keys[i] = uint64_t(iBits) << 32 | static_cast<uint32_t>(i);
    }
    if (iHighest <= INFINITY_BITS)
        std::sort(keys.begin(), keys.end());
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [](uint64_t a, uint64_t b)
                         {
                             return std::bit_cast<float>(static_cast<uint32_t>(a >> 32)) <
                                    std::bit_cast<float>(static_cast<uint32_t>(b >> 32));
                         });
    scratch.assign(entities.begin(), entities.end());
    for (size_t i = 0; i < iCount; ++i)
        entities[i] = scratch[static_cast<uint32_t>(keys[i])];
}

// std::stable_sort by the squared distance of each entity's lockstep position from vFrom.
inline void ByDistance(std::vector<GameEntity*>& entities, const VisVector_cl& vFrom, std::vector<uint64_t>& keys,
                       std::vector<GameEntity*>& scratch)
{
    StableByFloat(
        entities, [&vFrom](const GameEntity* pEntity) { return DistanceSquared(LockstepPositionOf(pEntity), vFrom); },
        keys, scratch);
}
} // namespace ScanSort
} // namespace TorvaneBase
