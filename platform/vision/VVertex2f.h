#pragma once
// The engine's 2-D vector of 32-bit floats: terrain bounds, screen points.

class VVertex2f
{
public:
    float x = 0.0f, y = 0.0f;

    constexpr VVertex2f() = default;
    constexpr VVertex2f(float fx, float fy) : x(fx), y(fy) {}
    constexpr bool operator==(const VVertex2f& o) const { return x == o.x && y == o.y; }
};
