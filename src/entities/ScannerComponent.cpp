#include "entities/ScannerComponent.h"

#include "entities/GameEntity.h"
#include "entities/MathUtils.h"
#include "entities/ScanBatch.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/StringUtils.h"
#include "vision/VArchive.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScannerComponent, IVObjectComponent, &g_TorvaneModule)

namespace
{
const char* const SIG_UPDATE = "bool __thiscall TorvaneBase::ScannerComponent::Update(void)";
} // namespace

ScannerComponent::ScannerComponent()
{
    // An update writes nothing shared but through its scans' callbacks, which note their writes.
    m_bNotesOwnWrites = true;
}

ScannerComponent::~ScannerComponent()
{
    Register(false);
}

void ScannerComponent::Register(bool bOn)
{
    if (bOn)
    {
        Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
        ScanBatch::Instance().Join(this);
    }
    else
    {
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
        ScanBatch::Instance().Leave(this);
    }
}

void ScannerComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    IVObjectComponent::SetOwner(pOwner);
    // A scanner without its entity has nothing to scan for.
    if (!pOwner)
        Register(false);
    else if (m_bEnabled && !GameFramework::Instance().IsReducedMode())
        Register(true);
}

void ScannerComponent::SetScansEnabled(bool bEnabled)
{
    m_bEnabled = bEnabled;
    if (!GameFramework::Instance().IsReducedMode())
        Register(bEnabled && GetOwner());
}

ScannerComponent::Entry* ScannerComponent::FindScan(const Scan* pScan) const
{
    for (const std::unique_ptr<Entry>& pEntry : m_ScanEntries)
        if (pEntry && pEntry->m_spScan.GetPtr() == pScan)
            return pEntry.get();
    return nullptr;
}

ScannerComponent::Entry* ScannerComponent::FindGroup(const ScanGroup* pGroup) const
{
    for (const std::unique_ptr<Entry>& pEntry : m_ScanGroupEntries)
        if (pEntry && pEntry->m_spGroup.GetPtr() == pGroup)
            return pEntry.get();
    return nullptr;
}

void ScannerComponent::AddScan(Scan* pScan, int32_t iFrequency)
{
    if (!pScan || FindScan(pScan))
        return;
    auto pEntry = std::make_unique<Entry>();
    pEntry->m_spScan = pScan;
    pEntry->m_iFrequency = static_cast<uint32_t>(iFrequency);
    m_ScanEntries.push_back(std::move(pEntry));
    Wake();
}

void ScannerComponent::AddScanGroup(ScanGroup* pGroup, int32_t iFrequency)
{
    if (!pGroup || FindGroup(pGroup))
        return;
    auto pEntry = std::make_unique<Entry>();
    pEntry->m_spGroup = pGroup;
    pEntry->m_iFrequency = static_cast<uint32_t>(iFrequency);
    m_ScanGroupEntries.push_back(std::move(pEntry));
    Wake();
}

void ScannerComponent::RemoveScan(Scan* pScan)
{
    for (std::unique_ptr<Entry>& pEntry : m_ScanEntries)
        if (pEntry && pEntry->m_spScan.GetPtr() == pScan)
        {
            pEntry.reset();
            Wake();
            return;
        }
}

void ScannerComponent::RemoveScanGroup(ScanGroup* pGroup)
{
    for (std::unique_ptr<Entry>& pEntry : m_ScanGroupEntries)
        if (pEntry && pEntry->m_spGroup.GetPtr() == pGroup)
        {
            pEntry.reset();
            Wake();
            return;
        }
}

// Slots are emptied, not erased, so an update walking the list keeps its place.
void ScannerComponent::RemoveScans()
{
    for (std::unique_ptr<Entry>& pEntry : m_ScanEntries)
        pEntry.reset();
    Wake();
}

void ScannerComponent::RemoveScanGroups()
{
    for (std::unique_ptr<Entry>& pEntry : m_ScanGroupEntries)
        pEntry.reset();
    Wake();
}

Scan* ScannerComponent::GetScan(const char* szName) const
{
    for (const std::unique_ptr<Entry>& pEntry : m_ScanEntries)
        if (pEntry && Nimbral::StringUtils::EqualsNoCase(pEntry->m_spScan->GetName().c_str(), szName))
            return pEntry->m_spScan;
    return nullptr;
}

ScanGroup* ScannerComponent::GetScanGroup(const char* szName) const
{
    for (const std::unique_ptr<Entry>& pEntry : m_ScanGroupEntries)
        if (pEntry && Nimbral::StringUtils::EqualsNoCase(pEntry->m_spGroup->GetName().c_str(), szName))
            return pEntry->m_spGroup;
    return nullptr;
}

void ScannerComponent::SetScanFrequency(Scan* pScan, int32_t iFrequency)
{
    if (Entry* pEntry = FindScan(pScan))
    {
        pEntry->m_iFrequency = static_cast<uint32_t>(iFrequency);
        Wake();
    }
}

void ScannerComponent::SetScanGroupFrequency(ScanGroup* pGroup, int32_t iFrequency)
{
    if (Entry* pEntry = FindGroup(pGroup))
    {
        pEntry->m_iFrequency = static_cast<uint32_t>(iFrequency);
        Wake();
    }
}

void ScannerComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        Update();
}

void ScannerComponent::Run(Entry& entry, uint32_t iNow, GameEntity* pOwner)
{
    if (entry.m_iLastRun < 0)
    {
        // The phase: 0 to the frequency, both included.
        const uint32_t iChoices = entry.m_iFrequency < 0x7FFFFFFFu ? entry.m_iFrequency + 1 : 0x7FFFFFFFu;
        entry.m_iLastRun = static_cast<int32_t>(
            iNow + static_cast<uint32_t>(GameplayRandomIndex(static_cast<int>(iChoices))));
    }
    if (static_cast<uint32_t>(entry.m_iLastRun) + entry.m_iFrequency > iNow)
        return;
    entry.m_iLastRun = static_cast<int32_t>(iNow);
    // The entry may be emptied by a callback of the run: hold what runs.
    if (entry.m_spScan)
    {
        VSmartPtr<Scan> spScan = entry.m_spScan;
        spScan->Execute(pOwner);
    }
    else if (entry.m_spGroup)
    {
        VSmartPtr<ScanGroup> spGroup = entry.m_spGroup;
        spGroup->Execute(pOwner);
    }
}

bool ScannerComponent::Update()
{
    GameFramework::CheckSimulationTick(SIG_UPDATE);
    const uint32_t iNow = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // Asleep, no entry is due before the wake tick: every one would be passed over (whichever
    // way the clock went since). Asked before anything else is read: most scanners sleep on
    // most ticks, and their owners then stay out of the cache.
    if (m_bAsleep && iNow < m_iWakeTick)
        return true;
    VisTypedEngineObject_cl* pObject = GetOwner();
    if (!pObject || !pObject->IsOfType(GameEntity::GetClassTypeId()))
        return true;
    ScanBatch::Instance().BeforeScanner(iNow);
    VSmartPtr<ScannerComponent> keep(this);
    GameEntity* pOwner = static_cast<GameEntity*>(pObject);
    m_bAsleep = false;
    const uint64_t iChangesBefore = m_iChanges;
    for (size_t i = 0; i < m_ScanEntries.size();)
    {
        if (!m_ScanEntries[i])
        {
            m_ScanEntries.erase(m_ScanEntries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Entry& entry = *m_ScanEntries[i++];
        if (entry.m_spScan->IsEnabled())
            Run(entry, iNow, pOwner);
    }
    for (size_t i = 0; i < m_ScanGroupEntries.size();)
    {
        if (!m_ScanGroupEntries[i])
        {
            m_ScanGroupEntries.erase(m_ScanGroupEntries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Entry& entry = *m_ScanGroupEntries[i++];
        if (entry.m_spGroup->IsEnabled())
            Run(entry, iNow, pOwner);
    }
    // Entries changed by a run's callbacks (an added scan draws its phase at the next update,
    // an emptied slot waits to be erased) keep the scanner awake.
    if (m_iChanges == iChangesBefore)
    {
        m_iWakeTick = FirstDueTick();
        m_bAsleep = true;
    }
    return true;
}

uint32_t ScannerComponent::FirstDueTick() const
{
    // An entry runs when last run + frequency (unsigned, wrapping as Run computes it) is not
    // above now; disabled ones count too, so one enabled meanwhile is not slept through.
    uint32_t iFirst = UINT32_MAX;
    for (const auto* pEntries : {&m_ScanEntries, &m_ScanGroupEntries})
        for (const std::unique_ptr<Entry>& pEntry : *pEntries)
        {
            if (!pEntry || pEntry->m_iLastRun < 0)
                return 0;
            iFirst = std::min(iFirst, static_cast<uint32_t>(pEntry->m_iLastRun) + pEntry->m_iFrequency);
        }
    return iFirst;
}

void ScannerComponent::DebugRender() const
{
    VisTypedEngineObject_cl* pObject = GetOwner();
    if (!m_bEnabled || !pObject || !pObject->IsOfType(GameEntity::GetClassTypeId()))
        return;
    const VisVector_cl vCentre = static_cast<GameEntity*>(pObject)->GetLockstepPosition();
    for (const std::unique_ptr<Entry>& pEntry : m_ScanEntries)
        if (pEntry)
            pEntry->m_spScan->DebugRender(vCentre);
    for (const std::unique_ptr<Entry>& pEntry : m_ScanGroupEntries)
        if (pEntry)
            pEntry->m_spGroup->DebugRender(vCentre);
}

void ScannerComponent::EraseEmptySlots(std::vector<std::unique_ptr<Entry>>& entries)
{
    // Most scanners hold no entries at all.
    if (!entries.empty())
        std::erase_if(entries, [](const std::unique_ptr<Entry>& pEntry) { return !pEntry; });
}

void ScannerComponent::SerializeEntries(VArchive& ar, std::vector<std::unique_ptr<Entry>>& entries,
                                        bool bGroups)
{
    if (ar.IsSaving())
    {
        ar.WriteCount(static_cast<uint32_t>(entries.size()));
        for (const std::unique_ptr<Entry>& pEntry : entries)
        {
            ar << ENTRY_ARCHIVE_VERSION;
            if (bGroups)
                ar.WriteObject(pEntry->m_spGroup.GetPtr());
            else
                ar.WriteObject(pEntry->m_spScan.GetPtr());
            ar.WriteValues(pEntry->m_iLastRun, pEntry->m_iFrequency);
        }
        return;
    }
    // An entry is at least its version, an object tag, its last run and its frequency.
    const uint32_t iCount = ar.ReadCount(13);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        auto pEntry = std::make_unique<Entry>();
        int32_t iEntryVersion = 0;
        ar >> iEntryVersion;
        if (bGroups)
            pEntry->m_spGroup = ar.ReadObject<ScanGroup>();
        else
            pEntry->m_spScan = ar.ReadObject<Scan>();
        ar >> pEntry->m_iLastRun >> pEntry->m_iFrequency;
        // An entry of nothing would be run: dropped.
        if (!pEntry->m_spGroup && !pEntry->m_spScan)
            continue;
        // The adders refuse a second entry of one scan or group, so no scanner wrote one: the
        // record is damaged, and the scan would run twice at each of its ticks.
        const bool bTwice = std::any_of(entries.begin(), entries.end(),
                                        [&pEntry](const std::unique_ptr<Entry>& pOther)
                                        {
                                            return pOther->m_spGroup.GetPtr() == pEntry->m_spGroup.GetPtr() &&
                                                   pOther->m_spScan.GetPtr() == pEntry->m_spScan.GetPtr();
                                        });
        if (bTwice)
        {
            ar.Fail(bGroups ? "scanner holding the same scan group twice" : "scanner holding the same scan twice");
            return;
        }
        entries.push_back(std::move(pEntry));
    }
}

void ScannerComponent::Serialize(VArchive& ar)
{
    IVObjectComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        EraseEmptySlots(m_ScanGroupEntries);
        EraseEmptySlots(m_ScanEntries);
        ar << ARCHIVE_VERSION;
        SerializeEntries(ar, m_ScanGroupEntries, true);
        SerializeEntries(ar, m_ScanEntries, false);
        ar << m_bEnabled;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion != ARCHIVE_VERSION || ar.IsFailed())
        return;
    m_ScanGroupEntries.clear();
    m_ScanEntries.clear();
    Wake();
    SerializeEntries(ar, m_ScanGroupEntries, true);
    SerializeEntries(ar, m_ScanEntries, false);
    ar >> m_bEnabled;
}

bool ScannerComponent::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    return true;
}

void ScannerComponent::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    if (m_bEnabled && GetOwner() && !GameFramework::Instance().IsReducedMode())
        Register(true);
}
} // namespace TorvaneBase
