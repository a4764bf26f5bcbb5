#pragma once
// A named, ordered set of scans switched on and off together and run by an entity's scanner
// at one frequency. Scans run in ascending key order, equal keys in insertion order (Add uses
// key 0, so the order is the insertion order). A callback that switches the group off stops
// the remaining scans of that run.
//
// Archive record, version 1, after the engine base's: int32 version; string name; bool
// enabled; uint32 count; per scan int32 key and a Scan reference. Counts are checked against
// the bytes left.

#include "entities/Scan.h"

#include <cstdint>
#include <map>

namespace TorvaneBase
{
class GameEntity;

class ScanGroup : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(ScanGroup)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    ScanGroup() = default;

    void Execute(GameEntity* pOwner);
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetName(const char* szName) { m_sName = szName ? szName : ""; }
    VString GetName() const { return m_sName; }

    // Refuses a scan already in the group with a warning.
    void Add(Scan* pScan);
    void Remove(Scan* pScan);
    void RemoveAll() { m_Scans.clear(); }
    bool Contains(Scan* pScan) const;
    const std::multimap<int32_t, VSmartPtr<Scan>>& GetScans() const { return m_Scans; }

    void DebugRender(const VisVector_cl& vPosition) const;
    void Serialize(VArchive& ar) override;

private:
    VString m_sName;
    bool m_bEnabled = true;
    std::multimap<int32_t, VSmartPtr<Scan>> m_Scans;
};
} // namespace TorvaneBase
