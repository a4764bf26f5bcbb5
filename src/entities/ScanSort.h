#pragma once
// The stable sorts of a scan's lists: its results by GUID and the entities it reports by their
// distance from the owner, each entity's key read once. An archer's list is a hundred or more
// entities, sorted twice each run. The GUIDs are sorted byte by byte from the lowest (each pass
// keeps the order of equal bytes), passing only over the bytes in which they differ: the order
// of std::stable_sort by the GUID read as a signed number, ties in their order, at half the
// cost of comparisons.

#include "entities/GameEntity.h"
#include "vision/VisVector.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

// std::stable_sort of keyed by its float keys (with <). A key that is +0 or above, as a squared
// distance always is (never -0), orders as the bits of its float read unsigned, infinity last;
// with the entry's place below those bits, a plain sort of the combined keys keeps equal keys in
// their order: half the cost of the stable sort's merges on the lists of a hundred or two an
// archer reports. A list with a key that is no number or below 0 is left to the stable sort.
// A sort by bytes measured no cheaper: four bytes each that vary.
inline void SortByFloat(std::vector<std::pair<float, GameEntity*>>& keyed, std::vector<uint64_t>& keys,
                        std::vector<std::pair<float, GameEntity*>>& scratch)
{
    keys.clear();
    bool bOrdered = keyed.size() <= UINT32_MAX;
    for (size_t i = 0; i < keyed.size() && bOrdered; ++i)
    {
        bOrdered = keyed[i].first >= 0.0f && !std::signbit(keyed[i].first);
        keys.push_back(uint64_t(std::bit_cast<uint32_t>(keyed[i].first)) << 32 | static_cast<uint32_t>(i));
    }
    if (!bOrdered)
    {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const std::pair<float, GameEntity*>& a, const std::pair<float, GameEntity*>& b)
                         { return a.first < b.first; });
        return;
    }
    std::sort(keys.begin(), keys.end());
    scratch.assign(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keys.size(); ++i)
        keyed[i] = scratch[static_cast<uint32_t>(keys[i])];
}

// std::stable_sort by the squared distance of each entity's lockstep position from vFrom, each
// key read once.
inline void ByDistance(std::vector<GameEntity*>& entities, const VisVector_cl& vFrom,
                       std::vector<std::pair<float, GameEntity*>>& keyed, std::vector<uint64_t>& keys,
                       std::vector<std::pair<float, GameEntity*>>& scratch)
{
    if (entities.size() < 2)
        return;
    keyed.clear();
    for (GameEntity* pEntity : entities)
        keyed.emplace_back(DistanceSquared(pEntity->GetLockstepPosition(), vFrom), pEntity);
    SortByFloat(keyed, keys, scratch);
    for (size_t i = 0; i < keyed.size(); ++i)
        entities[i] = keyed[i].second;
}
} // namespace ScanSort
} // namespace TorvaneBase
