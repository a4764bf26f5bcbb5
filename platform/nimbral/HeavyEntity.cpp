/*
 * Builds an entity from components and finds them by type on each request, so the accessors hold
 * no cached pointers that could go stale. BaseInit adds the components that are absent, DeInit
 * drops the attachments but leaves the components, and the destructor removes those. Attachments
 * sit in a vector in the order they were made.
 */
#include "nimbral/HeavyEntity.h"

#include "vision/VArchive.h"
#include "vision/VScriptComponent.h"

#include <algorithm>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(HeavyEntity, VisBaseEntity_cl, &g_VisionEngineModule)

HeavyEntity::~HeavyEntity()
{
    // Components hold a raw owner pointer: detach them while this is still a whole entity.
    RemoveAllComponents();
}

bool HeavyEntity::BaseInit()
{
    // A list already present, for instance from a BaseInit before a DeInit, is kept with its
    // values; the class's property names are then not added again.
    if (!GetPropertyList())
    {
        PropertyListComponent* pList = new PropertyListComponent();
        for (const char* szName : GetDynamicPropertyNames())
            pList->AddProperty(szName, PropertyListComponent::PROPERTY_NUMBER);
        AddComponent(pList);
    }
    if (!GetEventHandler())
        AddComponent(new EventHandlerComponent());
    SetInitialized(true);
    return true;
}

void HeavyEntity::DeInit()
{
    RemoveAllAttachments();
    SetInitialized(false);
}

bool HeavyEntity::AddComponent(IVObjectComponent* pComponent)
{
    return VisTypedEngineObject_cl::AddComponent(pComponent);
}

bool HeavyEntity::RemoveComponent(IVObjectComponent* pComponent)
{
    return VisTypedEngineObject_cl::RemoveComponent(pComponent);
}

void HeavyEntity::Serialize(VArchive& ar)
{
    // The base record comes first in both directions, so the version has to be read after it.
    VisBaseEntity_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << HEAVY_ARCHIVE_VERSION;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    // When the read itself failed, iVersion means nothing and the archive keeps its earlier
    // failure.
    if (!ar.IsFailed() && iVersion != HEAVY_ARCHIVE_VERSION)
        ar.Fail("unknown framework entity version");
}

PropertyListComponent* HeavyEntity::GetPropertyList() const
{
    return GetComponentOfType<PropertyListComponent>();
}

EventHandlerComponent* HeavyEntity::GetEventHandler() const
{
    return GetComponentOfType<EventHandlerComponent>();
}

LockstepTransformComponent* HeavyEntity::GetLockstepTransform() const
{
    return GetComponentOfType<LockstepTransformComponent>();
}

VScriptComponent* HeavyEntity::GetScriptComponent() const
{
    return GetComponentOfType<VScriptComponent>();
}

void HeavyEntity::Attach(VisTypedEngineObject_cl* pObject, const char* szLabel, const char* szBone)
{
    // Attaching the entity to itself is ignored, as it would then hold a smart pointer to itself.
    if (!pObject || pObject == this)
        return;
    Attachment_s attachment;
    attachment.m_spObject = pObject;
    attachment.m_sLabel = szLabel;
    attachment.m_sBone = szBone;
    m_Attachments.push_back(std::move(attachment));
}

// Removes the first entry of the object only. Attach does not look for duplicates, so an object
// attached twice needs two calls.
bool HeavyEntity::Detach(VisTypedEngineObject_cl* pObject)
{
    auto it = std::find_if(m_Attachments.begin(), m_Attachments.end(),
                           [pObject](const Attachment_s& a) { return a.m_spObject.GetPtr() == pObject; });
    if (it == m_Attachments.end())
        return false;
    m_Attachments.erase(it);
    return true;
}

bool HeavyEntity::RemoveAttachments(const char* szLabel)
{
    const VString label(szLabel);
    // Releasing an attachment may run code that looks at the list: keep them until it is done.
    std::vector<Attachment_s> removed;
    // Both lists keep the attachment order. The removed entries are released at the return, when
    // the member already holds the kept ones.
    std::vector<Attachment_s> kept;
    for (Attachment_s& attachment : m_Attachments)
        (attachment.m_sLabel == label ? removed : kept).push_back(std::move(attachment));
    m_Attachments = std::move(kept);
    return !removed.empty();
}

void HeavyEntity::RemoveAllAttachments()
{
    // Releasing an attachment may run code that looks at the list: empty it first.
    std::vector<Attachment_s> attachments = std::move(m_Attachments);
    m_Attachments.clear();
}
} // namespace Nimbral
