#pragma once
// The byte buffer every lockstep message and command record is built in and read from: packed
// little-endian values one after another, no tags, no alignment, no padding. Writer and reader
// agree on the sequence of values; each message states its own.
//
// Value forms:
//   byte / bool  1   a bool is written 0 or 1 and read as true for any non-zero byte
//   16-bit       2   signed or unsigned
//   32-bit       4   signed or unsigned
//   float        4   IEEE-754 single bit pattern
//   64-bit       8   low byte first (entity GUIDs)
//   vector      12   three floats x, y, z
//   string   len+1   the characters and one NUL; no length field
//
// Growth: before a write of n bytes the capacity doubles while position + n >= capacity, so a
// value that would exactly fill the block also grows it and a byte of capacity is always left.
// A batch of many commands therefore costs only a few reallocations.
//
// Reading never passes the bytes the buffer holds (the received packet, or what was written):
// a read that does not fit, a string without its NUL or a count the remaining bytes cannot
// hold fails, changes neither the result nor the position, and leaves the buffer failed. The
// failure is sticky, so a reader may read a whole record and test IsFailed() once; the code
// that owns the message then abandons it.

#include "vision/VisVector.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace TorvaneBase
{
class PacketBuffer
{
public:
    PacketBuffer() = default;
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;
    PacketBuffer(PacketBuffer&& other) noexcept;
    PacketBuffer& operator=(PacketBuffer&& other) noexcept;
    ~PacketBuffer() = default;

    // A new block of the capacity holding as many of the old bytes as both blocks hold (the
    // rest zero). Size and position stay. False, with a warning, for a negative capacity.
    bool Resize(int32_t iNewCapacity);
    // Frees the block; data is none and capacity 0. Size and position stay, as after Resize.
    void Release();
    // Starts reading a received packet: a block of exactly its length holding a copy of it,
    // size = length, position 0, not failed. False, with a warning, for a negative length or
    // missing bytes.
    bool CopyFrom(const uint8_t* pData, int32_t iLength);

    // Appends one fixed-width value at the position (grows first). False only when the buffer
    // cannot grow that far (the message would pass 2 GB); nothing is written then.
    template <class T>
    requires(std::is_integral_v<T> || std::is_same_v<T, float>) bool Write(T value)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "fixed-width values only");
        using U = UnsignedOf<T>;
        U bits;
        if constexpr (std::is_same_v<T, bool>)
            bits = value ? 1 : 0;
        else
            bits = std::bit_cast<U>(value);
        uint8_t bytes[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i)
            bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        return WriteBytes(bytes, static_cast<int32_t>(sizeof(U)));
    }
    bool WriteVector(const VisVector_cl& v);
    // The characters up to the first NUL and the NUL itself; a null text writes an empty string.
    bool WriteString(const char* szText);

    // Reads one fixed-width value at the position. False (value and position unchanged) when
    // the value does not fit in the bytes left or the buffer has already failed.
    template <class T>
    requires(std::is_integral_v<T> || std::is_same_v<T, float>) bool Read(T& value)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "fixed-width values only");
        using U = UnsignedOf<T>;
        if (!Require(static_cast<int32_t>(sizeof(U))))
            return false;
        U bits = 0;
        const uint8_t* p = m_pData.get() + m_iPosition;
        for (size_t i = 0; i < sizeof(U); ++i)
            bits = static_cast<U>(bits | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
        m_iPosition += static_cast<int32_t>(sizeof(U));
        if constexpr (std::is_same_v<T, bool>)
            value = bits != 0;
        else
            value = std::bit_cast<T>(bits);
        return true;
    }
    bool ReadVector(VisVector_cl& v);
    // The characters up to the NUL; false when no NUL lies before the end of the data.
    bool ReadString(std::string& sText);
    // An unsigned 32-bit count of elements that follow, each at least iMinElementBytes long
    // (at least 1 is assumed). A count the remaining bytes cannot hold fails like a short read,
    // so a corrupt count never makes a reader allocate or loop for nothing.
    bool ReadCount(uint32_t& iCount, int32_t iMinElementBytes);

    const uint8_t* GetData() const { return m_pData.get(); }
    int32_t GetCapacity() const { return m_iCapacity; }
    // Bytes written so far (the length a sender transmits), or the received packet's length.
    int32_t GetSize() const { return m_iSize; }
    int32_t GetPosition() const { return m_iPosition; }
    // Moves the read or write position within [0, size]; false (unchanged) otherwise.
    bool SetPosition(int32_t iPosition);
    // Bytes between the position and the end of the readable data.
    int32_t GetBytesLeft() const;
    bool IsFailed() const { return m_bFailed; }

private:
    template <class T>
    using UnsignedOf = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

    // Doubles the capacity while position + n >= capacity; false when that passes INT32_MAX.
    bool Grow(int32_t iBytes);
    bool WriteBytes(const uint8_t* pBytes, int32_t iBytes);
    // True when n bytes can be read at the position; otherwise marks the buffer failed.
    bool Require(int32_t iBytes);
    // Readable bytes: what was written or received, never more than the block holds.
    int32_t GetReadLimit() const { return m_iSize < m_iCapacity ? m_iSize : m_iCapacity; }

    std::unique_ptr<uint8_t[]> m_pData;
    int32_t m_iCapacity = 0;
    int32_t m_iSize = 0;
    int32_t m_iPosition = 0;
    bool m_bFailed = false;
};
} // namespace TorvaneBase
