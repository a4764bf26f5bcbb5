// Wall changes as the wall command carries them: read from a received packet at the command's
// payload. A refused payload leaves the set, the builder's counters and the buffer's position as
// they were; an accepted one writes back to the bytes it was read from (flag bytes as 0 or 1).

#include "FuzzSupport.h"

#include "commands/PacketBuffer.h"
#include "walls/WallChanges.h"

using TorvaneBase::PacketBuffer;
using TorvaneBase::WallChanges;

namespace
{
bool SamePoints(const WallChanges& a, const WallChanges& b)
{
    if (a.GetPointChanges().size() != b.GetPointChanges().size() ||
        a.GetLineChanges().size() != b.GetLineChanges().size())
        return false;
    for (size_t i = 0; i < a.GetPointChanges().size(); ++i)
        if (a.GetPointChanges()[i].m_iID != b.GetPointChanges()[i].m_iID ||
            a.GetPointChanges()[i].m_iLineID != b.GetPointChanges()[i].m_iLineID)
            return false;
    for (size_t i = 0; i < a.GetLineChanges().size(); ++i)
        if (a.GetLineChanges()[i].m_iID != b.GetLineChanges()[i].m_iID ||
            a.GetLineChanges()[i].m_iFirstPoint != b.GetLineChanges()[i].m_iFirstPoint ||
            a.GetLineChanges()[i].m_iSecondPoint != b.GetLineChanges()[i].m_iSecondPoint)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::QuietLog();
    // The command's head comes first: a payload may start anywhere in the packet.
    const size_t iSkip = std::min<size_t>(FuzzSupport::TakeSelector(pData, iSize) % 4, iSize);
    PacketBuffer buffer;
    FUZZ_CHECK("wallchanges", buffer.CopyFrom(pData, int32_t(iSize)));
    FUZZ_CHECK("wallchanges", buffer.SetPosition(int32_t(iSkip)));

    // A set that already holds a change: reading appends to it.
    WallChanges changes;
    WallChanges::PointChange held;
    held.m_iID = 5;
    changes.AddPointChange(held);
    const WallChanges before = changes;
    const int64_t iPoints = WallChanges::sm_iBuilderPointCounter;
    const int64_t iLines = WallChanges::sm_iBuilderLineCounter;
    if (!changes.Read(buffer))
    {
        FUZZ_CHECK("wallchanges", SamePoints(changes, before));
        FUZZ_CHECK("wallchanges", buffer.GetPosition() == int32_t(iSkip));
        FUZZ_CHECK("wallchanges", WallChanges::sm_iBuilderPointCounter == iPoints);
        FUZZ_CHECK("wallchanges", WallChanges::sm_iBuilderLineCounter == iLines);
        return 0;
    }
    const size_t iPointsRead = changes.GetPointChanges().size() - 1;
    const size_t iLinesRead = changes.GetLineChanges().size();
    FUZZ_CHECK("wallchanges", WallChanges::sm_iBuilderPointCounter == iPoints + int64_t(iPointsRead));
    FUZZ_CHECK("wallchanges", WallChanges::sm_iBuilderLineCounter == iLines + int64_t(iLinesRead));

    // What was read alone, written back: the same bytes, but for the definition name (no
    // definitions are loaded here, so every name reads as none) and flags that read as true.
    WallChanges read;
    for (size_t i = 1; i < changes.GetPointChanges().size(); ++i)
        read.AddPointChange(changes.GetPointChanges()[i]);
    for (const WallChanges::LineChange& line : changes.GetLineChanges())
        read.AddLineChange(line);
    PacketBuffer out;
    FUZZ_CHECK("wallchanges", read.Write(out));
    const uint8_t* pIn = pData + iSkip;
    size_t iName = 0;
    while (pIn[iName] != 0)
        ++iName;
    const size_t iConsumed = size_t(buffer.GetPosition()) - iSkip;
    std::vector<uint8_t> expected(pIn + iName, pIn + iConsumed);
    const size_t iPointBytes = 30;
    for (size_t i = 0; i < iPointsRead; ++i)
    {
        uint8_t* p = expected.data() + 1 + 4 + i * iPointBytes;
        p[20] = p[20] != 0;
        p[29] = p[29] != 0;
    }
    FuzzSupport::ExpectSameBytes("wallchanges", "changes written back", expected.data(), expected.size(),
                                 out.GetData(), size_t(out.GetSize()));
    WallChanges again;
    PacketBuffer in;
    FUZZ_CHECK("wallchanges", in.CopyFrom(out.GetData(), out.GetSize()));
    FUZZ_CHECK("wallchanges", again.Read(in) && SamePoints(again, read));
    return 0;
}
