#include "grid/LocationOffset.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(LocationOffset, VTypedObject, &g_TorvaneModule)

void LocationOffset::Serialize(VArchive& ar)
{
    VTypedObject::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version != ARCHIVE_VERSION)
            return;
        uint32_t packed = 0;
        ar >> packed;
        if (ar.IsFailed())
            return;
        dx = static_cast<int16_t>(packed & 0xFFFFu);
        dy = static_cast<int16_t>(packed >> 16);
    }
    else
    {
        ar << ARCHIVE_VERSION << GetPacked();
    }
}

VArchive& operator>>(VArchive& ar, LocationOffset*& pOffset)
{
    pOffset = ar.ReadObject<LocationOffset>();
    return ar;
}
} // namespace TorvaneBase
