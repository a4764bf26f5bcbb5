#pragma once
// The scans of an entity: every GameEntity carries one scanner. It schedules single scans and
// scan groups, each at its own frequency in simulation ticks, and while switched on it runs on
// the simulation tick (outside the reduced mode), executing each entry whose time has come
// for its owner: scans first, then groups, each list in the order entries were added.
//
// Scheduling: an entry starts with last run -1. The first time it is seen it draws a phase r
// from 0 to its frequency f (both included) from the "Gameplay" generator and sets last run =
// now + r, so entities scheduled alike spread their scans over different ticks, identically on
// every peer. It runs when last run + f <= now (unsigned), and last run becomes now. So an
// entry added at tick t runs first at t + r + f, then every f ticks; f = 0 runs every tick.
// A new frequency counts from the last run. A disabled scan or group keeps its entry and its
// last run. Removing an entry only empties its slot; the next update or archive write erases
// the slot, so a list being walked keeps its length.
//
// Between runs a scanner sleeps: an update that ran its entries with nothing changed under
// it notes the first tick at which any entry is due, and the updates before that tick return
// at once (a soldier's scan runs one tick in ten or twenty). Adding, removing and new
// frequencies wake it for the next update.
//
// Archive record, version 1, after the component base's: int32 version; uint32 group entry
// count; per entry int32 entry version (1), ScanGroup reference, int32 last run, uint32
// frequency; uint32 scan entry count, the same with Scan references; bool enabled. The last
// runs are restored as stored, so a loaded scanner draws no new phases. Counts are checked
// against the bytes left.

#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class GameEntity;

class ScannerComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(ScannerComponent)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr int32_t ENTRY_ARCHIVE_VERSION = 1;

    struct Entry
    {
        VSmartPtr<Scan> m_spScan;
        VSmartPtr<ScanGroup> m_spGroup;
        int32_t m_iLastRun = -1;
        uint32_t m_iFrequency = 0;
    };

    ScannerComponent();
    ~ScannerComponent() override;

    void SetScansEnabled(bool bEnabled);
    bool AreScansEnabled() const { return m_bEnabled; }
    void AddScan(Scan* pScan, int32_t iFrequency);
    void AddScanGroup(ScanGroup* pGroup, int32_t iFrequency);
    void RemoveScan(Scan* pScan);
    void RemoveScanGroup(ScanGroup* pGroup);
    void RemoveScans();
    void RemoveScanGroups();
    void RemoveAllScans()
    {
        RemoveScans();
        RemoveScanGroups();
    }
    bool ContainsScan(Scan* pScan) const { return FindScan(pScan) != nullptr; }
    bool ContainsScanGroup(ScanGroup* pGroup) const { return FindGroup(pGroup) != nullptr; }
    // By name without regard to case; the first scheduled one.
    Scan* GetScan(const char* szName) const;
    ScanGroup* GetScanGroup(const char* szName) const;
    void SetScanFrequency(Scan* pScan, int32_t iFrequency);
    void SetScanGroupFrequency(ScanGroup* pGroup, int32_t iFrequency);

    // One scheduling step; always true.
    bool Update();
    void DebugRender() const;

    // The entries, empty slots included (null). Their schedules may be changed through them,
    // so the scanner wakes for its next update.
    const std::vector<std::unique_ptr<Entry>>& GetScanEntries() const
    {
        m_bAsleep = false;
        return m_ScanEntries;
    }
    const std::vector<std::unique_ptr<Entry>>& GetScanGroupEntries() const
    {
        m_bAsleep = false;
        return m_ScanGroupEntries;
    }

    bool WantsSerialization() const override { return true; }
    void Serialize(VArchive& ar) override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    void OnDeserializationCallback(const VSerializationContext& context) override;
    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    friend class ScanBatch;

    Entry* FindScan(const Scan* pScan) const;
    Entry* FindGroup(const ScanGroup* pGroup) const;
    void Register(bool bOn);
    void Run(Entry& entry, uint32_t iNow, GameEntity* pOwner);
    static void EraseEmptySlots(std::vector<std::unique_ptr<Entry>>& entries);
    void SerializeEntries(VArchive& ar, std::vector<std::unique_ptr<Entry>>& entries, bool bGroups);
    // The entries changed: the next update walks them all.
    void Wake()
    {
        ++m_iChanges;
        m_bAsleep = false;
    }
    // The first tick at which an entry is due; 0 when one is new or a slot is empty.
    uint32_t FirstDueTick() const;

    std::vector<std::unique_ptr<Entry>> m_ScanGroupEntries;
    std::vector<std::unique_ptr<Entry>> m_ScanEntries;
    bool m_bEnabled = false;
    // Counts the changes of the entries; an update that saw none sleeps until m_iWakeTick.
    uint64_t m_iChanges = 0;
    mutable bool m_bAsleep = false;
    uint32_t m_iWakeTick = 0;
    // Where the scanner stands among ScanBatch's scanners; -1 while off the tick.
    int32_t m_iBatchIndex = -1;
};
} // namespace TorvaneBase
