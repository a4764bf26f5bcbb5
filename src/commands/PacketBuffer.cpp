/*
 * Implements a growable byte block with one position shared by reading and writing. Writes go
 * through WriteBytes, which grows the block, copies at the position and extends the size; reads
 * first pass Require, which checks the bytes left and sets the sticky failure. A received packet
 * enters through CopyFrom, which also clears an earlier failure. Size and capacity are separate,
 * and reading stops at the smaller of the two.
 */
#include "commands/PacketBuffer.h"

#include "vision/VisError.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace TorvaneBase
{
// The counters are zeroed along with the moved block, so the source is left as an empty buffer
// that can be used again.
PacketBuffer::PacketBuffer(PacketBuffer&& other) noexcept
    : m_pData(std::move(other.m_pData)), m_iCapacity(std::exchange(other.m_iCapacity, 0)),
      m_iSize(std::exchange(other.m_iSize, 0)), m_iPosition(std::exchange(other.m_iPosition, 0)),
      m_bFailed(std::exchange(other.m_bFailed, false))
{
}

PacketBuffer& PacketBuffer::operator=(PacketBuffer&& other) noexcept
{
    if (this != &other)
    {
        m_pData = std::move(other.m_pData);
        m_iCapacity = std::exchange(other.m_iCapacity, 0);
        m_iSize = std::exchange(other.m_iSize, 0);
        m_iPosition = std::exchange(other.m_iPosition, 0);
        m_bFailed = std::exchange(other.m_bFailed, false);
    }
    return *this;
}

bool PacketBuffer::Resize(int32_t iNewCapacity)
{
    if (iNewCapacity < 0)
    {
        Vision::Error.Warning("PacketBuffer::Resize : Invalid capacity %d", iNewCapacity);
        return false;
    }
    std::unique_ptr<uint8_t[]> pNew;
    if (iNewCapacity > 0)
    {
        // Value-initialised: bytes past what was written are never uninitialised memory.
        pNew = std::make_unique<uint8_t[]>(static_cast<size_t>(iNewCapacity));
        // The old bytes are kept by capacity, not by size, so anything within both blocks
        // survives.
        const int32_t iKeep = std::min(m_iCapacity, iNewCapacity);
        if (iKeep > 0)
            std::memcpy(pNew.get(), m_pData.get(), static_cast<size_t>(iKeep));
    }
    m_pData = std::move(pNew);
    m_iCapacity = iNewCapacity;
    return true;
}

void PacketBuffer::Release()
{
    m_pData.reset();
    m_iCapacity = 0;
}

bool PacketBuffer::CopyFrom(const uint8_t* pData, int32_t iLength)
{
    if (iLength < 0 || (iLength > 0 && !pData))
    {
        Vision::Error.Warning("PacketBuffer::CopyFrom : Invalid packet (%d bytes)", iLength);
        return false;
    }
    // Releasing first means Resize has no old bytes to copy. It also frees the block, so pData
    // must not point into this buffer.
    Release();
    m_iSize = 0;
    m_iPosition = 0;
    m_bFailed = false;
    if (!Resize(iLength))
        return false;
    if (iLength > 0)
        std::memcpy(m_pData.get(), pData, static_cast<size_t>(iLength));
    m_iSize = iLength;
    return true;
}

bool PacketBuffer::Grow(int32_t iBytes)
{
    // Doubling from nothing would never end; a buffer without a block starts at one byte.
    int64_t iCapacity = m_iCapacity > 0 ? m_iCapacity : 1;
    // Summed in 64 bits, since a position near INT32_MAX plus the new bytes would overflow 32.
    const int64_t iNeeded = static_cast<int64_t>(m_iPosition) + iBytes;
    // Four bytes at position 0 of an empty buffer take the capacity from 1 through 2 and 4 to 8,
    // as 4 >= 4 still doubles.
    while (iNeeded >= iCapacity)
        iCapacity *= 2;
    // The limit applies to the doubled capacity, not to the bytes needed: a block of 2^30 bytes
    // cannot double again.
    if (iCapacity > INT32_MAX)
    {
        Vision::Error.Warning("PacketBuffer::Write : Message too large (%lld bytes)",
                              static_cast<long long>(iNeeded));
        return false;
    }
    if (iCapacity != m_iCapacity)
        return Resize(static_cast<int32_t>(iCapacity));
    return true;
}

bool PacketBuffer::WriteBytes(const uint8_t* pBytes, int32_t iBytes)
{
    if (!Grow(iBytes))
        return false;
    if (iBytes > 0)
        std::memcpy(m_pData.get() + m_iPosition, pBytes, static_cast<size_t>(iBytes));
    m_iPosition += iBytes;
    // After SetPosition has moved back, a write overwrites without shortening: with size 20 and
    // position 4, writing 4 bytes gives position 8 and size still 20.
    m_iSize = std::max(m_iSize, m_iPosition);
    return true;
}

bool PacketBuffer::WriteVector(const VisVector_cl& v)
{
    // One growth for the whole vector, so a failed write leaves no partial vector behind.
    if (!Grow(12))
        return false;
    return Write(v.x) && Write(v.y) && Write(v.z);
}

bool PacketBuffer::WriteString(const char* szText)
{
    const char* szSafe = szText ? szText : "";
    const size_t iLength = std::strlen(szSafe);
    // The bound leaves room for the NUL, so the length plus one below still fits in an int32_t.
    if (iLength >= static_cast<size_t>(INT32_MAX))
    {
        Vision::Error.Warning("PacketBuffer::WriteString : String too long");
        return false;
    }
    return WriteBytes(reinterpret_cast<const uint8_t*>(szSafe), static_cast<int32_t>(iLength) + 1);
}

bool PacketBuffer::Require(int32_t iBytes)
{
    if (m_bFailed)
        return false;
    // The limit is the smaller of size and capacity, so reads fail after Release even though the
    // size is kept.
    if (iBytes < 0 || m_iPosition < 0 || static_cast<int64_t>(m_iPosition) + iBytes > GetReadLimit())
    {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool PacketBuffer::ReadVector(VisVector_cl& v)
{
    if (!Require(12))
        return false;
    // Require has already covered all 12 bytes, so the three reads cannot fail and their results
    // need no test.
    VisVector_cl result;
    Read(result.x);
    Read(result.y);
    Read(result.z);
    v = result;
    return true;
}

bool PacketBuffer::ReadString(std::string& sText)
{
    // Even an empty string occupies its NUL byte. This also keeps memchr below from running on a
    // buffer with no block.
    if (!Require(1))
        return false;
    const uint8_t* pStart = m_pData.get() + m_iPosition;
    const void* pNul = std::memchr(pStart, 0, static_cast<size_t>(GetReadLimit() - m_iPosition));
    if (!pNul)
    {
        m_bFailed = true;
        return false;
    }
    const int32_t iLength = static_cast<int32_t>(static_cast<const uint8_t*>(pNul) - pStart);
    sText.assign(reinterpret_cast<const char*>(pStart), static_cast<size_t>(iLength));
    // The NUL is skipped too: "ab" moves the position by 3.
    m_iPosition += iLength + 1;
    return true;
}

bool PacketBuffer::ReadCount(uint32_t& iCount, int32_t iMinElementBytes)
{
    // Read moves past the count, so the start is kept to restore the position if the count is then
    // refused.
    const int32_t iStart = m_iPosition;
    uint32_t iValue = 0;
    if (!Read(iValue))
        return false;
    const int64_t iMin = iMinElementBytes > 0 ? iMinElementBytes : 1;
    // The bytes left are measured after the count itself. With 32 left and 8-byte elements, a
    // count of 4 passes and 5 fails, as 40 > 32. The 64-bit product cannot overflow.
    if (static_cast<int64_t>(iValue) * iMin > static_cast<int64_t>(GetBytesLeft()))
    {
        m_iPosition = iStart;
        m_bFailed = true;
        return false;
    }
    iCount = iValue;
    return true;
}

bool PacketBuffer::SetPosition(int32_t iPosition)
{
    // A position equal to the size is allowed, so writing can resume at the end. Moving the
    // position does not clear a failure.
    if (iPosition < 0 || iPosition > m_iSize)
        return false;
    m_iPosition = iPosition;
    return true;
}

int32_t PacketBuffer::GetBytesLeft() const
{
    // This can be negative, because Release drops the block but keeps the position; it is then
    // reported as 0.
    const int32_t iLeft = GetReadLimit() - m_iPosition;
    return iLeft > 0 ? iLeft : 0;
}
} // namespace TorvaneBase
