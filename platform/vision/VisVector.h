#pragma once
// The engine's 3-D vector of 32-bit floats. Every operation rounds to float at each step,
// as the game's maths did, so results are the same on every machine.

#include <bit>
#include <cmath>
#include <cstdint>

class VisVector_cl
{
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr VisVector_cl() = default;
    constexpr VisVector_cl(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    constexpr VisVector_cl operator+(const VisVector_cl& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr VisVector_cl operator-(const VisVector_cl& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr VisVector_cl operator-() const { return {-x, -y, -z}; }
    constexpr VisVector_cl operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr VisVector_cl& operator+=(const VisVector_cl& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr VisVector_cl& operator-=(const VisVector_cl& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr VisVector_cl& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    constexpr bool operator==(const VisVector_cl& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr float Dot(const VisVector_cl& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr VisVector_cl Cross(const VisVector_cl& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr float GetLengthSquared() const { return x * x + y * y + z * z; }
    float GetLength() const { return std::sqrt(GetLengthSquared()); }
    // Scales to length 1; a zero vector stays zero. Returns the old length.
    float Normalize()
    {
        const float length = GetLength();
        if (length > 0.0f)
        {
            const float inv = 1.0f / length;
            x *= inv;
            y *= inv;
            z *= inv;
        }
        return length;
    }
    void Set(float fx, float fy, float fz)
    {
        x = fx;
        y = fy;
        z = fz;
    }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
};

// The same bits in all three: whatever is worked out from a pose or a ray is the same for the
// same bits (a zero of the other sign only has it worked out once more). Kept poses and rays
// are compared so, not with ==, which would call every NaN new and both zeros the same.
inline bool SameBits(const VisVector_cl& a, const VisVector_cl& b)
{
    return ((std::bit_cast<uint32_t>(a.x) ^ std::bit_cast<uint32_t>(b.x)) |
            (std::bit_cast<uint32_t>(a.y) ^ std::bit_cast<uint32_t>(b.y)) |
            (std::bit_cast<uint32_t>(a.z) ^ std::bit_cast<uint32_t>(b.z))) == 0;
}
