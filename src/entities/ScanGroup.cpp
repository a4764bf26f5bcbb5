#include "entities/ScanGroup.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <vector>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScanGroup, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
const char* const SIG_EXECUTE =
    "void __thiscall TorvaneBase::ScanGroup::Execute(class TorvaneBase::GameEntity *)";
}

void ScanGroup::Execute(GameEntity* pOwner)
{
    GameFramework::CheckSimulationTick(SIG_EXECUTE);
    if (!m_bEnabled)
        return;
    VSmartPtr<ScanGroup> keep(this);
    // A callback may remove scans from the group: run over the scans as they stood.
    std::vector<VSmartPtr<Scan>> scans;
    scans.reserve(m_Scans.size());
    for (const auto& entry : m_Scans)
        scans.push_back(entry.second);
    for (const VSmartPtr<Scan>& spScan : scans)
    {
        spScan->Execute(pOwner);
        if (!m_bEnabled)
            return;
    }
}

void ScanGroup::Add(Scan* pScan)
{
    if (!pScan)
        return;
    if (Contains(pScan))
    {
        Vision::Error.Warning("ScanGroup::Add : Scan already exists! aborting...");
        return;
    }
    m_Scans.emplace(0, pScan);
}

void ScanGroup::Remove(Scan* pScan)
{
    for (auto it = m_Scans.begin(); it != m_Scans.end(); ++it)
        if (it->second.GetPtr() == pScan)
        {
            m_Scans.erase(it);
            return;
        }
}

bool ScanGroup::Contains(Scan* pScan) const
{
    for (const auto& entry : m_Scans)
        if (entry.second.GetPtr() == pScan)
            return true;
    return false;
}

void ScanGroup::DebugRender(const VisVector_cl& vPosition) const
{
    if (!m_bEnabled)
        return;
    Vision::DebugRenderer.DrawText3D(VisVector_cl(vPosition.x, vPosition.y, vPosition.z + 500.0f),
                                     m_sName.c_str(), VColorRef(255, 0, 0));
    for (const auto& entry : m_Scans)
        entry.second->DebugRender(vPosition);
}

void ScanGroup::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_sName << m_bEnabled;
        ar.WriteCount(static_cast<uint32_t>(m_Scans.size()));
        for (const auto& [iKey, spScan] : m_Scans)
        {
            ar << iKey;
            ar.WriteObject(spScan.GetPtr());
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion != ARCHIVE_VERSION || ar.IsFailed())
        return;
    ar >> m_sName >> m_bEnabled;
    // A scan is at least its key and an object tag.
    const uint32_t iCount = ar.ReadCount(5);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        int32_t iKey = 0;
        ar >> iKey;
        // A reference to nothing would be run as a scan: dropped.
        Scan* pScan = ar.ReadObject<Scan>();
        if (!pScan)
            continue;
        // Add refuses a second copy, so no group ever wrote one: the record is damaged, and a
        // scan run twice per execution would report its entities twice.
        if (Contains(pScan))
        {
            ar.Fail("scan group holding the same scan twice");
            return;
        }
        m_Scans.emplace(iKey, pScan);
    }
}
} // namespace TorvaneBase
