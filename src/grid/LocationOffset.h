/*
 * Holds a column step and a row step as two plain 16-bit fields, which copying, comparing and
 * packing work on directly.
 */
#pragma once
// A relative step between cells (signed 16-bit dx, dy), archived like a Location.

#include "vision/VArchive.h"
#include "vision/VTypedObject.h"

#include <cstdint>

namespace TorvaneBase
{
class LocationOffset : public VTypedObject
{
    V_DECLARE_DYNCREATE(LocationOffset)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    LocationOffset() = default;
    LocationOffset(int16_t idx, int16_t idy) : dx(idx), dy(idy) {}
    LocationOffset(const LocationOffset& other) : VTypedObject(), dx(other.dx), dy(other.dy) {}
    LocationOffset& operator=(const LocationOffset& other)
    {
        dx = other.dx;
        dy = other.dy;
        return *this;
    }
    bool operator==(const LocationOffset& other) const { return dx == other.dx && dy == other.dy; }

    // Each half passes through uint16_t first, so the sign bits of a negative dx do not spill into
    // dy: (-1, 2) packs as 0x0002FFFF.
    uint32_t GetPacked() const { return static_cast<uint16_t>(dx) | (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16); }

    void Serialize(VArchive& ar) override;

    int16_t dx = 0;
    int16_t dy = 0;
};

VArchive& operator>>(VArchive& ar, LocationOffset*& pOffset);
} // namespace TorvaneBase
