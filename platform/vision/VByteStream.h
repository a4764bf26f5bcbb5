#pragma once
// Little-endian byte writer and bounds-checked reader for the engine's own file formats
// (scene files, terrain chunks). A read past the end fails the reader and yields zero; the
// caller finishes its record and tests IsFailed() once.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A little-endian 32-bit value at p (the caller has checked the four bytes are there).
inline uint32_t VReadU32LE(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void VAppendU32LE(std::vector<uint8_t>& out, uint32_t iValue)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(iValue >> (8 * i)));
}

class VByteWriter
{
public:
    void U32(uint32_t iValue)
    {
        for (int i = 0; i < 4; ++i)
            m_Data.push_back(static_cast<uint8_t>(iValue >> (8 * i)));
    }
    void I32(int32_t iValue) { U32(static_cast<uint32_t>(iValue)); }
    void F32(float fValue) { U32(std::bit_cast<uint32_t>(fValue)); }
    void Bytes(const uint8_t* pData, size_t iSize) { m_Data.insert(m_Data.end(), pData, pData + iSize); }
    std::vector<uint8_t>& Data() { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
};

class VByteReader
{
public:
    VByteReader(const uint8_t* pData, size_t iSize) : m_pData(pData), m_iSize(iSize) {}

    uint32_t U32()
    {
        if (!Require(4))
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(m_pData[m_iPos + i]) << (8 * i);
        m_iPos += 4;
        return value;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    // A view of the next iSize bytes, or null (and failed) when fewer are left.
    const uint8_t* Bytes(size_t iSize)
    {
        if (!Require(iSize))
            return nullptr;
        const uint8_t* p = m_pData + m_iPos;
        m_iPos += iSize;
        return p;
    }
    size_t GetBytesLeft() const { return m_iSize - m_iPos; }
    bool IsFailed() const { return m_bFailed; }

private:
    bool Require(size_t iSize)
    {
        if (m_bFailed || iSize > m_iSize - m_iPos)
        {
            m_bFailed = true;
            return false;
        }
        return true;
    }

    const uint8_t* m_pData;
    size_t m_iSize;
    size_t m_iPos = 0;
    bool m_bFailed = false;
};
