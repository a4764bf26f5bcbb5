#pragma once
// What the archive records of the wall graph and its renderables share: the version gate, the
// two links of a point's or line's slots, and the wall definition by name. Each record keeps
// its own field order (see its class); these read and write their parts of it.

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class WallDefinition;

// Reads a record's version into iVersion: true when the fields that follow are to be read. A
// failed read or a version below 1 ends the read quietly (nothing applied, the archive not
// failed); a version above iNewest fails the archive with szFailure, after the warning
// szWarning ("%d" the version) when one is given.
bool ReadWallRecordVersion(VArchive& ar, int32_t iNewest, int32_t& iVersion, const char* szFailure,
                           const char* szWarning = nullptr);

// The definition's name, "" for none.
void WriteWallDefinitionName(VArchive& ar, const WallDefinition* pDefinition);

// The two slots' links as object references, slot 0 first.
template <class T> void WriteWallLinks(VArchive& ar, const VSmartPtr<T> (&links)[2])
{
    ar.WriteObject(links[0].GetPtr());
    ar.WriteObject(links[1].GetPtr());
}

// Reads the two slots' links, slot 0 first. With a listener, it listens to each link as soon as
// that link is read (the standing listener belongs to the link, also for one read from an
// archive), before the next one is read.
template <class T>
void ReadWallLinks(VArchive& ar, VSmartPtr<T> (&links)[2], VisTypedEngineObject_cl* pListener = nullptr)
{
    for (VSmartPtr<T>& spLink : links)
    {
        spLink = ar.ReadObject<T>();
        if (spLink && pListener)
            spLink->GetEventHandler()->AddListener(pListener);
    }
}
} // namespace TorvaneBase
