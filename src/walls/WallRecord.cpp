/*
 * Holds the shared wall record code that needs no template: the version check and the definition's
 * name.
 */
#include "walls/WallRecord.h"

#include "entities/WallDefinition.h"
#include "vision/VisError.h"

#include <string>

namespace TorvaneBase
{
bool ReadWallRecordVersion(VArchive& ar, int32_t iNewest, int32_t& iVersion, const char* szFailure,
                           const char* szWarning)
{
    // Zeroed first, so a read that fails without storing a value leaves 0 and not the caller's old
    // number.
    iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return false;
    if (iVersion > iNewest)
    {
        if (szWarning)
            Vision::Error.Warning(szWarning, iVersion);
        ar.Fail(szFailure);
        return false;
    }
    return true;
}

void WriteWallDefinitionName(VArchive& ar, const WallDefinition* pDefinition)
{
    ar << (pDefinition ? pDefinition->GetName() : std::string());
}
} // namespace TorvaneBase
