#pragma once
// The shape most commands share: their fields one after another in a fixed order, packed after
// the record head, archived after the base's part behind a version, and read whole into copies
// before any of them changes, so a record cut short leaves the command as it was.
//
// Field forms, packed (see PacketBuffer) and archived (see VArchive):
//   numbers, bools      fixed width, little-endian
//   std::string         packed as the characters and a NUL; archived as the archive writes strings
//   VisVector_cl        x, y, z as three floats
//   GUIDs               uint32 count n, then n int64 GUIDs; the count is believed only as far as
//   (vector<int64_t>)   the bytes that follow can hold it
// A command whose payload has other parts (lists of records, a choice of fields, checks on what
// was read) packs those itself and uses PackFields / UnpackFields for its plain runs.

#include "commands/Action.h"
#include "commands/PacketBuffer.h"
#include "vision/VArchive.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace TorvaneBase::ActionFields
{
// Smallest packed or archived element of a GUID list: one int64.
constexpr int32_t GUID_BYTES = 8;

template <class T>
concept FixedWidth = std::is_integral_v<T> || std::is_same_v<T, float>;

// One field in its packed form.
template <FixedWidth T> bool PackField(PacketBuffer& buffer, T value)
{
    return buffer.Write(value);
}
inline bool PackField(PacketBuffer& buffer, const std::string& sText)
{
    return buffer.WriteString(sText.c_str());
}
inline bool PackField(PacketBuffer& buffer, const VisVector_cl& v)
{
    return buffer.WriteVector(v);
}
inline bool PackField(PacketBuffer& buffer, const std::vector<int64_t>& guids)
{
    bool bOK = buffer.Write(static_cast<uint32_t>(guids.size()));
    for (int64_t iGUID : guids)
        bOK = bOK && buffer.Write(iGUID);
    return bOK;
}

// One field read from its packed form; on failure the field may hold part of what was read.
template <FixedWidth T> bool UnpackField(PacketBuffer& buffer, T& value)
{
    return buffer.Read(value);
}
inline bool UnpackField(PacketBuffer& buffer, std::string& sText)
{
    return buffer.ReadString(sText);
}
inline bool UnpackField(PacketBuffer& buffer, VisVector_cl& v)
{
    return buffer.ReadVector(v);
}
inline bool UnpackField(PacketBuffer& buffer, std::vector<int64_t>& guids)
{
    uint32_t iCount = 0;
    if (!buffer.ReadCount(iCount, GUID_BYTES))
        return false;
    guids.resize(iCount);
    for (int64_t& iGUID : guids)
        if (!buffer.Read(iGUID))
            return false;
    return true;
}

// One field in its archive form, written or read.
template <class T> void ArchiveField(VArchive& ar, T& value)
{
    if (ar.IsLoading())
        ar >> value;
    else
        ar << value;
}
inline void ArchiveField(VArchive& ar, std::vector<int64_t>& guids)
{
    if (ar.IsLoading())
    {
        const uint32_t iCount = ar.ReadCount(GUID_BYTES);
        for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        {
            int64_t iGUID = 0;
            ar >> iGUID;
            guids.push_back(iGUID);
        }
        return;
    }
    ar.WriteCount(static_cast<uint32_t>(guids.size()));
    for (int64_t iGUID : guids)
        ar << iGUID;
}

// The fields in order; false at the first that does not fit.
template <class... T> bool PackFields(PacketBuffer& buffer, const T&... fields)
{
    return (PackField(buffer, fields) && ...);
}
// Reads the fields in order into the variables given; false at the first that does not fit.
template <class... T> bool UnpackFields(PacketBuffer& buffer, T&... fields)
{
    return (UnpackField(buffer, fields) && ...);
}

// The whole record: the class's type ID, the base's head, then the fields in order.
template <class... T>
bool PackRecord(const Action& action, int16_t iTypeID, PacketBuffer& buffer, const T&... fields)
{
    return buffer.Write(iTypeID) && action.Action::Pack(buffer) && PackFields(buffer, fields...);
}

// Reads the base's head, then the fields into copies; the fields change only when all were read.
template <class... T> bool UnpackRecord(Action& action, PacketBuffer& buffer, T&... fields)
{
    std::tuple<T...> values;
    if (!action.Action::Unpack(buffer) ||
        !std::apply([&buffer](auto&... value) { return UnpackFields(buffer, value...); }, values))
        return false;
    std::tie(fields...) = std::move(values);
    return true;
}

// Which archive versions a class reads its fields from.
enum class Versions_e
{
    // Only its own version; any other reads nothing more.
    EXACTLY,
    // Any version above 0, all read alike; 0 and below read nothing more.
    ANY_ABOVE_ZERO
};

// The fields' archive form after the base's part (which the class serializes first): int32
// version, then the fields in order. Loading reads them into copies and changes the fields only
// when the archive read them all.
template <class... T> void SerializeFields(VArchive& ar, int32_t iVersion, Versions_e eVersions, T&... fields)
{
    if (!ar.IsLoading())
    {
        ar << iVersion;
        (ArchiveField(ar, fields), ...);
        return;
    }
    int32_t iRead = 0;
    ar >> iRead;
    if (ar.IsFailed() || (eVersions == Versions_e::EXACTLY ? iRead != iVersion : iRead <= 0))
        return;
    std::tuple<T...> values;
    std::apply([&ar](auto&... value) { (ArchiveField(ar, value), ...); }, values);
    if (!ar.IsFailed())
        std::tie(fields...) = std::move(values);
}
} // namespace TorvaneBase::ActionFields
