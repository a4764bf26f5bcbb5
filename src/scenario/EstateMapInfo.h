#pragma once
// What the map-selection screen shows of a map's estates without loading it: each estate's
// triangles, its keep and its default owner, in estate-manager order. Made from a loaded map by
// the map's tools and carried as the side file "estate_map_info.dat"; the library builds it,
// archives it and reads it.
//
// Record (the side file is one archive holding exactly this):
//   int32 version (1, read and not used); int32 entry count (entries follow when above 0);
//   per entry: uint32 estate ID (looked up among the loaded estates when read; none when
//   absent); bool has keep; [has keep: keep position as three floats, the keep's world position
//   divided by the terrain's width]; uint32 default owner (player ID); the triangle set's
//   record. Counts are bounded by the bytes that remain; a damaged record leaves no entries.

#include "scenario/EstateTriangleSet.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace TorvaneBase
{
class Estate;
class EstateManager;

struct EstateMapEntry_s
{
    Estate* m_pEstate = nullptr;
    uint32_t m_iEstateID = 0;
    EstateTriangleSet m_Triangles;
    bool m_bHasKeep = false;
    VisVector_cl m_vKeepPosition;
    uint32_t m_iDefaultOwner = 0;
};

class EstateMapInfo : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(EstateMapInfo)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr const char* FILE_NAME = "estate_map_info.dat";

    EstateMapInfo() = default;
    explicit EstateMapInfo(const EstateManager& estates);

    const std::vector<EstateMapEntry_s>& GetEntries() const { return m_Entries; }
    // For map tools that know their estates without a loaded game: appends an entry as it is.
    void AddEntry(EstateMapEntry_s entry) { m_Entries.push_back(std::move(entry)); }
    void Serialize(VArchive& ar) override;

private:
    std::vector<EstateMapEntry_s> m_Entries;
};
} // namespace TorvaneBase
