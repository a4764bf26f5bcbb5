#pragma once
// The packed and archived GUID that the delete and repair commands share.

#include "commands/PacketBuffer.h"
#include "vision/VArchive.h"

#include <cstdint>

namespace TorvaneBase
{
// Archive after the base's: int32 version (1), int64 GUID; another version reads nothing more.
inline void SerializeGUID(VArchive& ar, int64_t& iGUID)
{
    constexpr int32_t VERSION = 1;
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion != VERSION)
            return;
        int64_t iValue = 0;
        ar >> iValue;
        if (!ar.IsFailed())
            iGUID = iValue;
    }
    else
    {
        ar << VERSION << iGUID;
    }
}
} // namespace TorvaneBase
