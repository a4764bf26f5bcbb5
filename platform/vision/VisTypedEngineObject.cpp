#include "vision/VisTypedEngineObject.h"

#include "vision/VComponentOnDemand.h"

#include "vision/VArchive.h"
#include "vision/VWorldWrites.h"
#include "vision/VisError.h"

#include <algorithm>

V_IMPLEMENT_DYNAMIC(VisTypedEngineObject_cl, VTypedObject, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(IVObjectComponent, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace
{
struct OnDemand_s
{
    const VType* m_pOwnerType;
    const VType* m_pComponentType;
    VComponentMaker m_pfnMake;
};
// Filled at start-up only, and zero before any constructor runs, so registrations made by other
// files' start-up code are never lost to the order in which files start.
OnDemand_s s_OnDemand[MAX_COMPONENTS_ON_DEMAND];
int s_iOnDemandCount = 0;

// A lookup that found nothing: the component the object makes on demand, if any. Made, it is
// attached like any other; the object is logically unchanged by the lookup, hence the cast.
// Registrations before iFrom are known not to apply. iRuledOut receives how many registrations
// are known not to apply once this returns (fewer when one applied: its maker may make the
// component next time even if it declined this time).
IVObjectComponent* MakeOnDemand(const VisTypedEngineObject_cl* pObject, const VType* pType, int iFrom,
                                uint8_t& iRuledOut)
{
    for (int i = iFrom; i < s_iOnDemandCount; ++i)
    {
        const OnDemand_s& entry = s_OnDemand[i];
        if (entry.m_pComponentType->IsDerivedFrom(pType) && pObject->IsOfType(entry.m_pOwnerType))
        {
            iRuledOut = static_cast<uint8_t>(i);
            return entry.m_pfnMake(const_cast<VisTypedEngineObject_cl*>(pObject));
        }
    }
    iRuledOut = static_cast<uint8_t>(s_iOnDemandCount);
    return nullptr;
}

// Whether a registration would be asked to make a component of the type for the object (it may
// still decline).
bool MakerApplies(const VisTypedEngineObject_cl* pObject, const VType* pType)
{
    for (int i = 0; i < s_iOnDemandCount; ++i)
        if (s_OnDemand[i].m_pComponentType->IsDerivedFrom(pType) && pObject->IsOfType(s_OnDemand[i].m_pOwnerType))
            return true;
    return false;
}
} // namespace

bool VRegisterComponentOnDemand(const VType* pOwnerType, const VType* pComponentType, VComponentMaker pfnMake)
{
    if (!pOwnerType || !pComponentType || !pfnMake || s_iOnDemandCount >= MAX_COMPONENTS_ON_DEMAND)
        return false;
    s_OnDemand[s_iOnDemandCount++] = {pOwnerType, pComponentType, pfnMake};
    return true;
}

VisTypedEngineObject_cl::~VisTypedEngineObject_cl()
{
    // Work computed ahead may hold this object.
    VWorldWrites::Note();
    RemoveAllComponents();
}

bool VisTypedEngineObject_cl::AddComponent(IVObjectComponent* pComponent)
{
    if (!pComponent)
        return false;
    // Keep the component alive through the checks, even when nothing else references it yet.
    VSmartPtr<IVObjectComponent> keep(pComponent);
    if (pComponent->GetOwner())
    {
        Vision::Error.Warning("VisTypedEngineObject_cl::AddComponent : Component '%s' already has an owner",
                              pComponent->GetClassName());
        return false;
    }
    VString reason;
    if (!pComponent->CanAttachToObject(this, reason))
    {
        Vision::Error.Warning("VisTypedEngineObject_cl::AddComponent : Component '%s' cannot be attached: %s",
                              pComponent->GetClassName(), reason.AsChar());
        return false;
    }
    m_Components.push_back(keep);
    ForgetComponentTypes();
    if (pComponent->WantsSerialization())
        m_SavedComponents.push_back(pComponent);
    pComponent->SetOwner(this);
    return true;
}

void VisTypedEngineObject_cl::ForgetSavedComponent(const IVObjectComponent* pComponent)
{
    const auto it = std::find(m_SavedComponents.begin(), m_SavedComponents.end(), pComponent);
    if (it != m_SavedComponents.end())
        m_SavedComponents.erase(it);
}

bool VisTypedEngineObject_cl::RemoveComponent(IVObjectComponent* pComponent)
{
    auto it = std::find_if(m_Components.begin(), m_Components.end(),
                           [pComponent](const VSmartPtr<IVObjectComponent>& c) { return c.GetPtr() == pComponent; });
    if (it == m_Components.end())
        return false;
    VSmartPtr<IVObjectComponent> keep = *it;
    m_Components.erase(it);
    ForgetComponentTypes();
    ForgetSavedComponent(pComponent);
    keep->SetOwner(nullptr);
    return true;
}

void VisTypedEngineObject_cl::AddSharedComponent(IVObjectComponent* pComponent)
{
    if (!pComponent)
        return;
    m_Components.emplace_back(pComponent);
    ForgetComponentTypes();
    if (pComponent->WantsSerialization())
        m_SavedComponents.push_back(pComponent);
}

bool VisTypedEngineObject_cl::RemoveSharedComponent(IVObjectComponent* pComponent)
{
    auto it = std::find_if(m_Components.begin(), m_Components.end(),
                           [pComponent](const VSmartPtr<IVObjectComponent>& c) { return c.GetPtr() == pComponent; });
    if (it == m_Components.end())
        return false;
    VSmartPtr<IVObjectComponent> keep = *it;
    m_Components.erase(it);
    ForgetComponentTypes();
    ForgetSavedComponent(pComponent);
    return true;
}

void VisTypedEngineObject_cl::RemoveAllComponents()
{
    // Detach from the last to the first; a component may remove others while it detaches.
    while (!m_Components.empty())
    {
        VSmartPtr<IVObjectComponent> keep = m_Components.back();
        m_Components.pop_back();
        ForgetComponentTypes();
        ForgetSavedComponent(keep.GetPtr());
        keep->SetOwner(nullptr);
    }
}

void VisTypedEngineObject_cl::ForgetComponentTypes()
{
    for (TypeCacheEntry_s& entry : m_TypeCache)
        entry = TypeCacheEntry_s();
}

IVObjectComponent* VisTypedEngineObject_cl::GetComponentOfType(const VType* pType) const
{
    if (!pType)
        return nullptr;
    for (size_t i = 0; i < TYPE_CACHE_SIZE; ++i)
    {
        TypeCacheEntry_s& entry = m_TypeCache[i];
        if (entry.m_pType != pType)
            continue;
        if (entry.m_pComponent || entry.m_iMakersRuledOut == s_iOnDemandCount)
            return entry.m_pComponent;
        uint8_t iRuledOut = 0;
        IVObjectComponent* pMade = MakeOnDemand(this, pType, entry.m_iMakersRuledOut, iRuledOut);
        // A component made was attached, which emptied the cache: the entry is no longer this one.
        if (!pMade && m_TypeCache[i].m_pType == pType)
            m_TypeCache[i].m_iMakersRuledOut = iRuledOut;
        return pMade;
    }
    IVObjectComponent* pFound = nullptr;
    for (const VSmartPtr<IVObjectComponent>& c : m_Components)
        if (c->IsOfType(pType))
        {
            pFound = c.GetPtr();
            break;
        }
    const size_t iSlot = m_iTypeCacheNext;
    m_TypeCache[iSlot] = {pType, pFound, 0};
    m_iTypeCacheNext = static_cast<uint8_t>((m_iTypeCacheNext + 1) % TYPE_CACHE_SIZE);
    if (pFound)
        return pFound;
    uint8_t iRuledOut = 0;
    IVObjectComponent* pMade = MakeOnDemand(this, pType, 0, iRuledOut);
    if (!pMade && m_TypeCache[iSlot].m_pType == pType)
        m_TypeCache[iSlot].m_iMakersRuledOut = iRuledOut;
    return pMade;
}

bool VPeekComponentOfType(const VisTypedEngineObject_cl* pObject, const VType* pType, IVObjectComponent*& pFound)
{
    pFound = nullptr;
    if (!pObject || !pType)
        return true;
    // The walk GetComponentOfType makes when its kept answers hold none for the type: they are
    // forgotten whenever the collection changes, so the first match is the answer they would hold.
    for (const VSmartPtr<IVObjectComponent>& c : pObject->Components())
        if (c->IsOfType(pType))
        {
            pFound = c.GetPtr();
            return true;
        }
    return !MakerApplies(pObject, pType);
}

void VisTypedEngineObject_cl::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        const bool bComparing = ar.IsComparing();
        std::vector<const IVObjectComponent*> written;
        written.reserve(m_SavedComponents.size());
        for (const IVObjectComponent* pComponent : m_SavedComponents)
        {
            const IVObjectComponent* pSaved = pComponent->GetSavedStandIn();
            if (pSaved && (!bComparing || !pSaved->IsPresentationOnly()))
                written.push_back(pSaved);
        }
        ar.WriteValues(COMPONENT_ARCHIVE_VERSION, static_cast<uint32_t>(written.size()));
        for (const IVObjectComponent* pComponent : written)
            ar.PrefetchObject(pComponent);
        for (const IVObjectComponent* pComponent : written)
            ar.WriteObject(pComponent);
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != COMPONENT_ARCHIVE_VERSION)
    {
        ar.Fail("unknown component list version");
        return;
    }
    // Each reference takes at least its one-byte tag.
    const uint32_t iCount = ar.ReadCount(1);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        IVObjectComponent* pComponent = ar.ReadObject<IVObjectComponent>();
        if (!pComponent || ar.IsFailed())
            continue;
        AttachSavedComponent(pComponent);
    }
}

void VisTypedEngineObject_cl::AttachSavedComponent(IVObjectComponent* pComponent)
{
    // A back-reference to a component that already has an owner is refused by AddComponent;
    // one of a class the object already holds is dropped.
    for (const VSmartPtr<IVObjectComponent>& c : m_Components)
        if (c->GetTypeId() == pComponent->GetTypeId())
            return;
    if (!pComponent->GetOwner())
        AddComponent(pComponent);
}
