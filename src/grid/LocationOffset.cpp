/*
 * Archives a cell step through Location::SerializePacked, so both classes share one layout and one
 * version check, and a refused read leaves the step unchanged.
 */
#include "grid/LocationOffset.h"

#include "grid/Location.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(LocationOffset, VTypedObject, &g_TorvaneModule)

void LocationOffset::Serialize(VArchive& ar)
{
    VTypedObject::Serialize(ar);
    uint32_t packed = GetPacked();
    if (Location::SerializePacked(ar, packed) && ar.IsLoading())
    {
        // The cast brings the sign back: 0xFFFF becomes -1.
        dx = static_cast<int16_t>(packed & 0xFFFFu);
        dy = static_cast<int16_t>(packed >> 16);
    }
}

VArchive& operator>>(VArchive& ar, LocationOffset*& pOffset)
{
    pOffset = ar.ReadObject<LocationOffset>();
    return ar;
}
} // namespace TorvaneBase
