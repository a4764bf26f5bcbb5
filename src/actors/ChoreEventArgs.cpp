/*
 * Saves and restores a wait marker behind a version number; loading a record whose version is
 * below 1 leaves the marker as it was.
 */
#include "actors/ChoreEventArgs.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
using Nimbral::EventArgs;
V_IMPLEMENT_DYNCREATE(ChoreEventArgs, EventArgs, &g_TorvaneModule)

void ChoreEventArgs::Serialize(VArchive& ar)
{
    Nimbral::EventArgs::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version >= 1)
            ar >> m_iWaitMarker;
    }
    else
        ar << ARCHIVE_VERSION << m_iWaitMarker;
}
} // namespace TorvaneBase
