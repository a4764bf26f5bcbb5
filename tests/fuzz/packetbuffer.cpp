// The packet buffer every lockstep message is read from: a received packet copied in, then read
// value by value in an order the input itself picks. Reads never pass the packet, a refused read
// changes neither value nor position, and the failure sticks.

#include "FuzzSupport.h"

#include "commands/PacketBuffer.h"

#include <cstring>

using TorvaneBase::PacketBuffer;

namespace
{
// Runs a list of reads, one per plan byte, against a single PacketBuffer and compares each outcome
// with the state noted just before it. The entry function cuts the input into plan and packet,
// fills the buffer once and lets each plan byte choose a step. Fixed-size values go through
// CheckRead; vectors, strings, counts and moves of the position are checked in the switch itself.
// Position and failure state live in the one buffer and carry over from step to step, so once a
// read has failed, CheckRead expects the later ones to be refused too.
template <class T> void CheckRead(PacketBuffer& buffer)
{
    const int32_t iBefore = buffer.GetPosition();
    const bool bFailedBefore = buffer.IsFailed();
    const int32_t iLeft = buffer.GetBytesLeft();
    // Starts as 90 for the number types and as true for bool; the copy kept beside it shows
    // whether a refused read wrote to its argument.
    T value = static_cast<T>(0x5A);
    const T sentinel = value;
    if (buffer.Read(value))
    {
        // Success needs both conditions: a uint32_t with 3 bytes left has to be refused, and so
        // has one with plenty left after an earlier failure.
        FUZZ_CHECK("packetbuffer", !bFailedBefore && iLeft >= int32_t(sizeof(T)));
        FUZZ_CHECK("packetbuffer", buffer.GetPosition() == iBefore + int32_t(sizeof(T)));
        // Written back, the value gives the same bytes.
        PacketBuffer out;
        FUZZ_CHECK("packetbuffer", out.Write(value));
        // A bool is left out because a packet byte such as 2 may read as true and be written back
        // as a different byte.
        if constexpr (!std::is_same_v<T, bool>)
            FuzzSupport::ExpectSameBytes("packetbuffer", "value written back", buffer.GetData() + iBefore,
                                         sizeof(T), out.GetData(), size_t(out.GetSize()));
    }
    else
    {
        // A refusal needs a cause: with 4 bytes left and no earlier failure, refusing a uint32_t
        // trips this check.
        FUZZ_CHECK("packetbuffer", bFailedBefore || iLeft < int32_t(sizeof(T)));
        FUZZ_CHECK("packetbuffer", buffer.GetPosition() == iBefore && buffer.IsFailed());
        FUZZ_CHECK("packetbuffer", value == sentinel);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    // The first bytes pick the reads, the rest is the packet.
    const uint8_t iPlan = FuzzSupport::TakeSelector(pData, iSize);
    // The plan has at most 31 bytes and never more than are left: a selector of 70 asks for 70 %
    // 32 = 6, but with 4 bytes left the plan takes those 4 and the packet is empty.
    const size_t iPlanBytes = std::min<size_t>(iPlan % 32, iSize);
    const uint8_t* pPlan = pData;
    pData += iPlanBytes;
    iSize -= iPlanBytes;

    PacketBuffer buffer;
    // An empty packet has to be accepted as well, since iSize may be 0 here.
    FUZZ_CHECK("packetbuffer", buffer.CopyFrom(pData, int32_t(iSize)));
    FUZZ_CHECK("packetbuffer", buffer.GetSize() == int32_t(iSize) && buffer.GetPosition() == 0);
    for (size_t step = 0; step < iPlanBytes; ++step)
    {
        // Noted before the switch because the vector, string and count cases compare against the
        // state before their read; CheckRead notes its own.
        const int32_t iBefore = buffer.GetPosition();
        const bool bFailedBefore = buffer.IsFailed();
        switch (pPlan[step] % 10)
        {
        case 0:
            CheckRead<uint8_t>(buffer);
            break;
        case 1:
            CheckRead<bool>(buffer);
            break;
        case 2:
            CheckRead<int16_t>(buffer);
            break;
        case 3:
            CheckRead<uint32_t>(buffer);
            break;
        case 4:
            CheckRead<float>(buffer);
            break;
        case 5:
            CheckRead<uint64_t>(buffer);
            break;
        case 6:
        {
            VisVector_cl v;
            // A vector takes 12 bytes or none: with 8 left, the position must not stay behind the
            // components that did fit.
            if (buffer.ReadVector(v))
                FUZZ_CHECK("packetbuffer", buffer.GetPosition() == iBefore + 12);
            else
                FUZZ_CHECK("packetbuffer", buffer.GetPosition() == iBefore && buffer.IsFailed());
            break;
        }
        case 7:
        {
            std::string s = "unchanged";
            if (buffer.ReadString(s))
            {
                FUZZ_CHECK("packetbuffer", !bFailedBefore);
                // The text is followed by a zero byte that counts as read but is not part of s, so
                // "Castle" moves the position by 7.
                FUZZ_CHECK("packetbuffer", buffer.GetPosition() == iBefore + int32_t(s.size()) + 1);
                FUZZ_CHECK("packetbuffer", std::memcmp(buffer.GetData() + iBefore, s.data(), s.size()) == 0);
                FUZZ_CHECK("packetbuffer", buffer.GetData()[iBefore + int32_t(s.size())] == 0);
            }
            else
                FUZZ_CHECK("packetbuffer",
                           s == "unchanged" && buffer.GetPosition() == iBefore && buffer.IsFailed());
            break;
        }
        case 8:
        {
            uint32_t iCount = 77;
            // The smallest size of one counted element, 1 to 16: plan byte 138 picks this case
            // (138 % 10 = 8) and gives 13 % 16 + 1 = 14.
            const int32_t iMin = int32_t(pPlan[step] / 10 % 16) + 1;
            // An accepted count must fit the bytes left after it. The product is taken in 64 bits,
            // as 0x10000000 elements of 16 bytes would wrap to 0 in 32.
            if (buffer.ReadCount(iCount, iMin))
                FUZZ_CHECK("packetbuffer",
                           uint64_t(iCount) * uint64_t(iMin) <= uint64_t(buffer.GetBytesLeft()));
            else
                FUZZ_CHECK("packetbuffer",
                           iCount == 77 && buffer.GetPosition() == iBefore && buffer.IsFailed());
            break;
        }
        default:
            // A reader that owns the message may go back to re-read a part of it.
            FUZZ_CHECK("packetbuffer", buffer.SetPosition(pPlan[step] % 8 < iSize ? pPlan[step] % 8 : 0));
            break;
        }
        // Holds for the SetPosition case too: moving the position must not clear an earlier
        // failure.
        FUZZ_CHECK("packetbuffer", !bFailedBefore || buffer.IsFailed());
        FUZZ_CHECK("packetbuffer", buffer.GetPosition() >= 0 && buffer.GetPosition() <= buffer.GetSize());
    }
    return 0;
}
