/*
 * Keeps a list of point changes and a list of line changes for walls, answers geometry questions
 * about them, and carries them through a packet. The queries look in these lists first and then in
 * WallManager's walls, so a change hides the stored point or line with the same number. Lengths,
 * directions and angles all rest on GetPointPosition and GetLineEnds. Write and Read must agree
 * field by field, and a successful Read adds to what is already held.
 */
#include "walls/WallChanges.h"

#include "commands/PacketBuffer.h"
#include "entities/WallDefinition.h"
#include "vision/VisError.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TorvaneBase
{
// Static, so every WallChanges object shares these two counters; Read moves them on by the number
// of records it accepts.
int64_t WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
int64_t WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;

// Empties the two lists only: the definition and the shared counters keep their values.
void WallChanges::Clear()
{
    m_PointChanges.clear();
    m_LineChanges.clear();
}

void WallChanges::RemovePointChange(int64_t iID)
{
    std::erase_if(m_PointChanges, [iID](const PointChange& c) { return c.m_iID == iID; });
}

void WallChanges::RemoveLineChange(int64_t iID)
{
    std::erase_if(m_LineChanges, [iID](const LineChange& c) { return c.m_iID == iID; });
}

// The result points into the list itself, so do not hold it across a call that adds or removes
// changes.
const WallChanges::PointChange* WallChanges::FindPointChange(int64_t iID) const
{
    for (const PointChange& change : m_PointChanges)
        if (change.m_iID == iID)
            return &change;
    return nullptr;
}

const WallChanges::LineChange* WallChanges::FindLineChange(int64_t iID) const
{
    for (const LineChange& change : m_LineChanges)
        if (change.m_iID == iID)
            return &change;
    return nullptr;
}

WallChanges::PointChange* WallChanges::FindPointChange(int64_t iID)
{
    // Casting const away is sound here because this overload runs only on a non-const object.
    return const_cast<PointChange*>(std::as_const(*this).FindPointChange(iID));
}

WallChanges::LineChange* WallChanges::FindLineChange(int64_t iID)
{
    return const_cast<LineChange*>(std::as_const(*this).FindLineChange(iID));
}

// A number found neither in the changes nor in the manager gives the origin, so the result alone
// does not tell an unknown point from one that stands there.
WallVector_s WallChanges::GetPointPosition(int64_t iPointID) const
{
    if (const PointChange* pChange = FindPointChange(iPointID))
        return pChange->m_vPosition;
    if (const WallPointData* pPoint = WallManager::m_sInstance.FindWallPoint(iPointID))
        return pPoint->GetPosition();
    return WallVector_s(0.0f, 0.0f, 0.0f);
}

// An end that is missing, or a line that is not known, is reported as -1.
std::pair<int64_t, int64_t> WallChanges::GetLineEnds(int64_t iLineID) const
{
    if (const LineChange* pChange = FindLineChange(iLineID))
        return {pChange->m_iFirstPoint, pChange->m_iSecondPoint};
    if (const WallLineData* pLine = WallManager::m_sInstance.FindWallLine(iLineID))
    {
        const WallPointData* a = pLine->GetPoint(0);
        const WallPointData* b = pLine->GetPoint(1);
        return {a ? a->GetID() : -1, b ? b->GetID() : -1};
    }
    return {-1, -1};
}

WallVector_s WallChanges::GetLineDirection(int64_t iLineID) const
{
    const auto [a, b] = GetLineEnds(iLineID);
    VisVector_cl v = GetPointPosition(b).XYZ() - GetPointPosition(a).XYZ();
    v.Normalize();
    return WallVector_s(v);
}

// Looks both ends up by number, so a line that uses an existing point is measured to that point's
// changed position if it has one.
float WallChanges::GetLineLength(const LineChange& change) const
{
    return (GetPointPosition(change.m_iSecondPoint).XYZ() - GetPointPosition(change.m_iFirstPoint).XYZ())
        .GetLength();
}

float WallChanges::GetTotalLength() const
{
    float fTotal = 0.0f;
    for (const LineChange& change : m_LineChanges)
        fTotal += GetLineLength(change);
    return fTotal;
}

// Lists the stored lines first, then the line the point's own change names (a negative number
// means none), then the changed lines that end here.
std::vector<int64_t> WallChanges::GetLinesAtPoint(int64_t iPointID) const
{
    std::vector<int64_t> lines;
    if (const WallPointData* pPoint = WallManager::m_sInstance.FindWallPoint(iPointID))
        for (int i = 0; i < 2; ++i)
            if (const WallLineData* pLine = pPoint->GetLine(i))
                lines.push_back(pLine->GetID());
    if (const PointChange* pChange = FindPointChange(iPointID); pChange && pChange->m_iLineID >= 0)
        lines.push_back(pChange->m_iLineID);
    // A change with both ends at this point adds its number twice in a row, which the unique call
    // below folds into one.
    for (const LineChange& change : m_LineChanges)
    {
        if (change.m_iFirstPoint == iPointID)
            lines.push_back(change.m_iID);
        if (change.m_iSecondPoint == iPointID)
            lines.push_back(change.m_iID);
    }
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

// The angle is the turn from one line into the other: 0 when they run straight on, pi when the
// second folds back. With A (0,0), B (10,0) and C (10,10), lines A-B and B-C have a dot product of
// 0 and give pi/2. Any number of lines other than two gives 0.
float WallChanges::GetAngleAtPoint(int64_t iPointID) const
{
    const std::vector<int64_t> lines = GetLinesAtPoint(iPointID);
    if (lines.size() != 2)
        return 0.0f;
    float c = GetLineDirection(lines[0]).XYZ().Dot(GetLineDirection(lines[1]).XYZ());
    const auto [a1, b1] = GetLineEnds(lines[0]);
    const auto [a2, b2] = GetLineEnds(lines[1]);
    // Directions run from each line's first end: two lines that meet end to start continue
    // each other when their directions agree, two that share their first (or last) end when
    // the directions are opposite.
    if (!GetPointPosition(a1).SameXYZ(GetPointPosition(a2)))
    {
        if (GetPointPosition(b1).SameXYZ(GetPointPosition(b2)))
            c = -c;
    }
    else
        c = -c;
    // Rounding can push the dot product of unit vectors just past 1 or -1, where acos gives NaN,
    // so both sides are clamped.
    if (c < -1.0f)
        return 3.14159265358979323846f;
    return std::acos(std::min(c, 1.0f));
}

// After the first failed write the && chain skips the rest. The definition travels as its name,
// empty when there is none, and w is not sent.
bool WallChanges::Write(PacketBuffer& buffer) const
{
    bool bOk = buffer.WriteString(m_pDefinition ? m_pDefinition->GetName().c_str() : "");
    bOk = bOk && buffer.Write(static_cast<int32_t>(m_PointChanges.size()));
    for (const PointChange& change : m_PointChanges)
    {
        bOk = bOk && buffer.Write(change.m_iID) && buffer.Write(change.m_vPosition.x) &&
              buffer.Write(change.m_vPosition.y) && buffer.Write(change.m_vPosition.z) &&
              buffer.Write(static_cast<uint8_t>(change.m_bFlag ? 1 : 0)) && buffer.Write(change.m_iLineID) &&
              buffer.Write(static_cast<uint8_t>(change.m_bAllowConnectionPoint ? 1 : 0));
    }
    bOk = bOk && buffer.Write(static_cast<int32_t>(m_LineChanges.size()));
    for (const LineChange& change : m_LineChanges)
        bOk = bOk && buffer.Write(change.m_iID) && buffer.Write(change.m_iFirstPoint) &&
              buffer.Write(change.m_iSecondPoint);
    return bOk;
}

namespace
{
bool Refuse(PacketBuffer& buffer, int32_t iStart, const char* szWhat)
{
    Vision::Error.Warning("WallChanges::Read : Malformed wall changes (%s); the command is refused", szWhat);
    buffer.SetPosition(iStart);
    return false;
}

// A count of records that follow, refused when negative or larger than the bytes left hold.
bool ReadRecordCount(PacketBuffer& buffer, int32_t iRecordSize, int32_t& iCount)
{
    if (buffer.GetBytesLeft() < 4 || !buffer.Read(iCount))
        return false;
    // Dividing the bytes left avoids the overflow that multiplying the count could cause: with 50
    // bytes left and records of 24, at most 2 are accepted. It also bounds the allocation the
    // caller makes from the count.
    return iCount >= 0 && iCount <= buffer.GetBytesLeft() / iRecordSize;
}
} // namespace

// Parses into locals first; any refusal puts the buffer back at its starting position and leaves
// the lists, definition and counters untouched.
bool WallChanges::Read(PacketBuffer& buffer)
{
    const int32_t iStart = buffer.GetPosition();
    if (buffer.IsFailed())
        return Refuse(buffer, iStart, "damaged packet");

    // The name: its zero byte must lie within the bytes left and the name's length limit.
    const int32_t iWindow = std::min(buffer.GetBytesLeft(), MAX_NAME_LENGTH + 1);
    const uint8_t* pBytes = buffer.GetData() ? buffer.GetData() + iStart : nullptr;
    int32_t iNameLength = -1;
    for (int32_t i = 0; pBytes && i < iWindow; ++i)
        if (pBytes[i] == 0)
        {
            iNameLength = i;
            break;
        }
    // A full window without a zero byte means the name is too long; a shorter one means the packet
    // ended first.
    if (iNameLength < 0)
        return Refuse(buffer, iStart,
                      iWindow > MAX_NAME_LENGTH ? "name too long" : "name without terminator");
    std::string sName;
    if (!buffer.ReadString(sName))
        return Refuse(buffer, iStart, "name without terminator");

    int32_t iPointCount = 0;
    if (!ReadRecordCount(buffer, POINT_CHANGE_WIRE_SIZE, iPointCount))
        return Refuse(buffer, iStart, "point change count");
    std::vector<PointChange> points(static_cast<size_t>(iPointCount));
    for (PointChange& change : points)
    {
        uint8_t iFlag = 0;
        uint8_t iAllow = 0;
        buffer.Read(change.m_iID);
        buffer.Read(change.m_vPosition.x);
        buffer.Read(change.m_vPosition.y);
        buffer.Read(change.m_vPosition.z);
        buffer.Read(iFlag);
        buffer.Read(change.m_iLineID);
        buffer.Read(iAllow);
        change.m_vPosition.w = 1.0f;
        change.m_bFlag = iFlag != 0;
        change.m_bAllowConnectionPoint = iAllow != 0;
    }
    int32_t iLineCount = 0;
    // The reads in the loop above are not checked one by one, so a failure among them is caught
    // here before the next count is used.
    if (buffer.IsFailed() || !ReadRecordCount(buffer, LINE_CHANGE_WIRE_SIZE, iLineCount))
        return Refuse(buffer, iStart, "line change count");
    std::vector<LineChange> lines(static_cast<size_t>(iLineCount));
    for (LineChange& change : lines)
    {
        buffer.Read(change.m_iID);
        buffer.Read(change.m_iFirstPoint);
        buffer.Read(change.m_iSecondPoint);
    }
    if (buffer.IsFailed())
        return Refuse(buffer, iStart, "short record");

    // Nothing can be refused from here on, so the object changes only for a fully read packet.
    m_pDefinition = FindWallDefinition(sName.c_str());
    m_PointChanges.insert(m_PointChanges.end(), points.begin(), points.end());
    m_LineChanges.insert(m_LineChanges.end(), lines.begin(), lines.end());
    sm_iBuilderPointCounter += iPointCount;
    sm_iBuilderLineCounter += iLineCount;
    return true;
}
} // namespace TorvaneBase
