#pragma once
// An 8-bit-per-channel colour in red, green, blue, alpha order.

#include <cstdint>

struct VColorRef
{
    uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr VColorRef() = default;
    constexpr VColorRef(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    constexpr bool operator==(const VColorRef& o) const = default;
};
