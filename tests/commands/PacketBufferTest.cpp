/*
 * Checks the byte buffer that commands are packed into: how it grows, how values are laid out, and
 * how reading stops at the end of the data. Most tests write into one buffer, copy its bytes, and
 * read them through a second buffer filled with CopyFrom, as a receiver would. Others feed
 * hand-made bytes to the reader, so that a matching mistake in writing and reading cannot hide.
 * Reading and writing share one position, and a failed read leaves a lasting failed state.
 */
#include "commands/PacketBuffer.h"

#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
std::vector<uint8_t> Bytes(const PacketBuffer& buffer)
{
    // Copies up to the size, not the capacity, so spare room does not show up in comparisons.
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Makes a buffer ready for reading from position 0. An empty vector is accepted too and gives a
// buffer on which the first read fails.
PacketBuffer Received(const std::vector<uint8_t>& bytes)
{
    PacketBuffer buffer;
    EXPECT_TRUE(buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size())));
    return buffer;
}
} // namespace

// Growth doubles while position + n >= capacity: an exact fit grows too.
TEST(PacketBufferTest, GrowsAtTheExactBoundaries)
{
    struct Case
    {
        int32_t iCapacity;
        int32_t iPrefix; // bytes written before
        int32_t iValueBytes;
        int32_t iExpectedCapacity;
    };
    // The limit is strict: with capacity 1024, 1019 + 4 = 1023 still fits, but 1020 + 4 = 1024
    // doubles to 2048. So at least one byte stays free after a write that had to check for room.
    const Case cases[] = {
        {4, 0, 4, 8},  // 0 + 4 is not below 4
        {4, 0, 2, 4},  // 0 + 2 fits with a byte to spare
        {8, 4, 4, 16}, // fills the rest exactly
        {8, 3, 4, 8},  // one byte left over
        {8, 7, 1, 16}, // a single byte into the last slot grows
        {2, 0, 8, 16}, // needs several doublings: 2 -> 4 -> 8 -> 16
        {1024, 1019, 4, 1024}, {1024, 1020, 4, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.iCapacity << ", prefix " << c.iPrefix
                                          << ", value " << c.iValueBytes);
        PacketBuffer buffer;
        ASSERT_TRUE(buffer.Resize(c.iCapacity));
        for (int32_t i = 0; i < c.iPrefix; ++i)
            ASSERT_TRUE(buffer.Write(static_cast<uint8_t>(i)));
        // Makes sure the prefix alone caused no growth, so that a change seen below comes from the
        // value under test.
        ASSERT_EQ(buffer.GetCapacity(), c.iCapacity);
        // The casts choose the Write overload, and with it the number of bytes written.
        switch (c.iValueBytes)
        {
        case 1:
            ASSERT_TRUE(buffer.Write(static_cast<uint8_t>(0xAB)));
            break;
        case 2:
            ASSERT_TRUE(buffer.Write(static_cast<int16_t>(-2)));
            break;
        case 4:
            ASSERT_TRUE(buffer.Write(static_cast<int32_t>(77)));
            break;
        case 8:
            ASSERT_TRUE(buffer.Write(static_cast<int64_t>(5)));
            break;
        }
        EXPECT_EQ(buffer.GetCapacity(), c.iExpectedCapacity);
        EXPECT_EQ(buffer.GetSize(), c.iPrefix + c.iValueBytes);
        EXPECT_EQ(buffer.GetPosition(), c.iPrefix + c.iValueBytes);
        // Earlier bytes survive the reallocation.
        for (int32_t i = 0; i < c.iPrefix; ++i)
            ASSERT_EQ(buffer.GetData()[i], static_cast<uint8_t>(i));
    }
}

TEST(PacketBufferTest, LongStringDoublesThreeTimesAndReadsBack)
{
    const std::string sText(5000, 'q');
    PacketBuffer buffer;
    ASSERT_TRUE(buffer.Resize(1024));
    ASSERT_TRUE(buffer.WriteString(sText.c_str()));
    // 5000 characters and the terminator need 5001 bytes: 1024 -> 2048 -> 4096 -> 8192. 4096 is
    // still too small.
    EXPECT_EQ(buffer.GetCapacity(), 8192);
    EXPECT_EQ(buffer.GetSize(), 5001);
    EXPECT_EQ(buffer.GetData()[5000], 0);

    PacketBuffer reader = Received(Bytes(buffer));
    std::string sRead;
    ASSERT_TRUE(reader.ReadString(sRead));
    EXPECT_EQ(sRead, sText);
    EXPECT_EQ(reader.GetPosition(), 5001);
}

TEST(PacketBufferTest, ValuesAreLittleEndianByteForByte)
{
    PacketBuffer buffer;
    // Far less than the 35 bytes written below, so the layout is also checked across several
    // reallocations.
    ASSERT_TRUE(buffer.Resize(4));
    buffer.Write(static_cast<int64_t>(5));
    // Eight different bytes, so any swapped pair would show.
    buffer.Write(static_cast<uint64_t>(0x0102030405060708ull));
    buffer.Write(static_cast<int64_t>(-2));
    buffer.Write(static_cast<int32_t>(0x11223344));
    buffer.Write(static_cast<int16_t>(-3));
    buffer.Write(1.0f);
    buffer.Write(true);
    const std::vector<uint8_t> expected = {
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // GUID 5
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // low word first
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // -2
        0x44, 0x33, 0x22, 0x11,                         // 32-bit
        0xFD, 0xFF,                                     // 16-bit -3
        0x00, 0x00, 0x80, 0x3F,                         // 1.0f
        0x01,                                           // true
    };
    EXPECT_EQ(Bytes(buffer), expected);

    // Reads from the expected bytes and not from the written buffer, which tests reading
    // independently of writing.
    PacketBuffer reader = Received(expected);
    int64_t iFive = 0, iMinusTwo = 0;
    uint64_t iBig = 0;
    int32_t i32 = 0;
    int16_t i16 = 0;
    float f = 0.0f;
    bool b = false;
    // The reads must follow the order of the writes, as the bytes carry no type marks. The chain
    // stops at the first failure.
    ASSERT_TRUE(reader.Read(iFive) && reader.Read(iBig) && reader.Read(iMinusTwo) && reader.Read(i32) &&
                reader.Read(i16) && reader.Read(f) && reader.Read(b));
    EXPECT_EQ(iFive, 5);
    EXPECT_EQ(iBig, 0x0102030405060708ull);
    EXPECT_EQ(iMinusTwo, -2);
    EXPECT_EQ(i32, 0x11223344);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(b);
    EXPECT_EQ(reader.GetBytesLeft(), 0);
}

TEST(PacketBufferTest, SmallFormsReadBack)
{
    PacketBuffer buffer;
    ASSERT_TRUE(buffer.Resize(16));
    ASSERT_TRUE(buffer.WriteString(""));
    // A null pointer is written like an empty string, as a single terminator byte. That gives 1 +
    // 1 + 12 + 1 = 15 bytes in total.
    ASSERT_TRUE(buffer.WriteString(nullptr));
    ASSERT_TRUE(buffer.WriteVector(VisVector_cl(1.5f, -2.0f, 1e6f)));
    ASSERT_TRUE(buffer.Write(static_cast<uint8_t>(2)));
    EXPECT_EQ(buffer.GetSize(), 1 + 1 + 12 + 1);

    PacketBuffer reader = Received(Bytes(buffer));
    // Filled beforehand, so the empty results below prove that ReadString replaced the contents.
    std::string s1 = "x", s2 = "y";
    VisVector_cl v;
    bool b = false;
    ASSERT_TRUE(reader.ReadString(s1));
    ASSERT_TRUE(reader.ReadString(s2));
    ASSERT_TRUE(reader.ReadVector(v));
    ASSERT_TRUE(reader.Read(b));
    EXPECT_EQ(s1, "");
    EXPECT_EQ(s2, "");
    EXPECT_EQ(v, VisVector_cl(1.5f, -2.0f, 1e6f));
    EXPECT_TRUE(b) << "any non-zero byte reads as true";
}

// A failed read changes neither the result nor the position, and the buffer stays failed.
TEST(PacketBufferTest, ReadsNeverPassTheEnd)
{
    {
        // Three bytes are one short of the 32-bit value.
        PacketBuffer reader = Received({1, 2, 3});
        int32_t iValue = 42;
        EXPECT_FALSE(reader.Read(iValue));
        EXPECT_EQ(iValue, 42);
        EXPECT_EQ(reader.GetPosition(), 0);
        EXPECT_TRUE(reader.IsFailed());
        // A single byte would still fit in the three unread ones; it is refused only because the
        // earlier read failed.
        uint8_t iByte = 9;
        EXPECT_FALSE(reader.Read(iByte)) << "the failure is sticky";
        EXPECT_EQ(iByte, 9);
    }
    {
        // There are characters but no terminator, so the string has no end within the data.
        PacketBuffer reader = Received({'a', 'b', 'c'});
        std::string s = "keep";
        EXPECT_FALSE(reader.ReadString(s));
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(reader.GetPosition(), 0);
    }
    {
        // Eleven bytes are one short of a vector. The first two floats would fit, so a read that
        // stored them one by one would change v or the position.
        PacketBuffer reader = Received({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        VisVector_cl v(7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(reader.ReadVector(v));
        EXPECT_EQ(v, VisVector_cl(7.0f, 7.0f, 7.0f));
        EXPECT_EQ(reader.GetPosition(), 0);
    }
    {
        PacketBuffer reader = Received({});
        uint8_t iByte = 9;
        EXPECT_FALSE(reader.Read(iByte));
        std::string s;
        EXPECT_FALSE(reader.ReadString(s));
    }
}

// A writer's spare capacity is not readable data: reads stop at the bytes written.
TEST(PacketBufferTest, ReadsStopAtTheWrittenBytes)
{
    PacketBuffer buffer;
    // The block has room for 64 bytes but only 4 are written. The second read would fit in the
    // block, yet it must fail, and position 5 lies past the written end.
    ASSERT_TRUE(buffer.Resize(64));
    buffer.Write(static_cast<int32_t>(7));
    ASSERT_TRUE(buffer.SetPosition(0));
    int32_t iValue = 0;
    ASSERT_TRUE(buffer.Read(iValue));
    EXPECT_EQ(iValue, 7);
    EXPECT_FALSE(buffer.Read(iValue));
    EXPECT_FALSE(buffer.SetPosition(5));
}

// A count the remaining bytes cannot hold is refused before anyone allocates for it.
TEST(PacketBufferTest, CountsLargerThanTheDataAreRefused)
{
    struct Case
    {
        uint32_t iCount;
        int32_t iElementBytes;
        int32_t iBytesAfter;
        bool bAccepted;
    };
    // Accepted when count x element size fits in the bytes after the count: 2 x 8 = 16 fits, 3 x 8
    // = 24 does not. An element size of 0 is treated as 1, so 4 elements pass with 4 bytes left
    // and 5 do not.
    const Case cases[] = {
        {0, 8, 0, true}, {2, 8, 16, true}, {3, 8, 16, false}, {0xFFFFFFFFu, 1, 8, false},
        {4, 0, 4, true}, {5, 0, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "count " << c.iCount << " x " << c.iElementBytes);
        // Builds the 4-byte count by hand, low byte first, followed by zeros as the elements.
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(c.iCount), static_cast<uint8_t>(c.iCount >> 8),
                                      static_cast<uint8_t>(c.iCount >> 16),
                                      static_cast<uint8_t>(c.iCount >> 24)};
        bytes.resize(bytes.size() + static_cast<size_t>(c.iBytesAfter), 0);
        PacketBuffer reader = Received(bytes);
        // A recognisable value, so a refused count can be seen to leave the result untouched.
        uint32_t iCount = 12345;
        EXPECT_EQ(reader.ReadCount(iCount, c.iElementBytes), c.bAccepted);
        if (c.bAccepted)
        {
            EXPECT_EQ(iCount, c.iCount);
            // Only the count itself is consumed; the elements are still to be read.
            EXPECT_EQ(reader.GetPosition(), 4);
        }
        else
        {
            EXPECT_EQ(iCount, 12345u);
            EXPECT_EQ(reader.GetPosition(), 0);
            EXPECT_TRUE(reader.IsFailed());
        }
    }
}

TEST(PacketBufferTest, ResizeKeepsBytesAndReleaseFrees)
{
    PacketBuffer buffer;
    ASSERT_TRUE(buffer.Resize(4));
    buffer.Write(static_cast<uint16_t>(0xBEEF));
    // Shrinks to exactly the two bytes written. An explicit Resize takes the size as given,
    // without the spare byte that Write insists on. The kept bytes are 0xBEEF, low byte first.
    ASSERT_TRUE(buffer.Resize(2));
    EXPECT_EQ(buffer.GetCapacity(), 2);
    EXPECT_EQ(buffer.GetData()[0], 0xEF);
    EXPECT_EQ(buffer.GetData()[1], 0xBE);
    buffer.Release();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0);

    // The capture has to exist before the call, so that it sees the one warning a negative size
    // logs.
    VisLogCapture log;
    EXPECT_FALSE(buffer.Resize(-1));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

// A buffer that was never given a block still takes a write instead of doubling nothing forever.
TEST(PacketBufferTest, WriteWithoutABlockStartsOne)
{
    PacketBuffer buffer;
    ASSERT_TRUE(buffer.Write(static_cast<int32_t>(3)));
    // Eight and not four, in line with the growth rule: 0 + 4 is not below 4, but it is below 8.
    EXPECT_EQ(buffer.GetCapacity(), 8);
    EXPECT_EQ(buffer.GetSize(), 4);
}
