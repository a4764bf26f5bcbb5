#pragma once
// The framework's full entity: an engine entity with the framework's lifecycle (SharedEntity),
// a dynamic property list declared by the class, an event handler, the optional lockstep
// transform, an embedded LOD component and labelled attachments of other objects.

#include "nimbral/EntityLODComponent.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/SharedEntity.h"
#include "vision/VString.h"
#include "vision/VisBaseEntity.h"

#include <string>
#include <vector>

class VScriptComponent;

namespace Nimbral
{
class HeavyEntity : public VisBaseEntity_cl, public SharedEntity
{
    V_DECLARE_DYNCREATE(HeavyEntity)

public:
    // An object attached to the entity under a label (and optionally a bone).
    struct Attachment_s
    {
        VSmartPtr<VisTypedEngineObject_cl> m_spObject;
        VString m_sLabel;
        VString m_sBone;
    };

    HeavyEntity() = default;
    ~HeavyEntity() override;

    // Makes the property list (with the class's dynamic properties) and the event handler.
    bool BaseInit() override;
    // Drops every attachment.
    void DeInit() override;

    // The component bookkeeping of the engine object, overridable so subclasses can keep typed
    // references to components they care about.
    virtual bool AddComponent(IVObjectComponent* pComponent);
    virtual bool RemoveComponent(IVObjectComponent* pComponent);

    // Record: the engine entity's (components with the property list and the script with its
    // state, position, orientation, GUID), then int32 version (1). Attachments are runtime
    // objects their makers attach again.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t HEAVY_ARCHIVE_VERSION = 1;

    PropertyListComponent* GetPropertyList() const;
    EventHandlerComponent* GetEventHandler() const;
    LockstepTransformComponent* GetLockstepTransform() const;
    VScriptComponent* GetScriptComponent() const;
    EntityLODComponent* GetEmbeddedLODComponent() { return &m_LODComponent; }

    void Attach(VisTypedEngineObject_cl* pObject, const char* szLabel, const char* szBone = nullptr);
    // Detaches one object; false when it is not attached.
    bool Detach(VisTypedEngineObject_cl* pObject);
    // Detaches every object of the label; false when there was none.
    bool RemoveAttachments(const char* szLabel);
    void RemoveAllAttachments();
    const std::vector<Attachment_s>& GetAttachments() const { return m_Attachments; }

protected:
    // The dynamic properties the class declares (all numbers); the property list made by
    // BaseInit holds them, each 0.
    virtual std::vector<const char*> GetDynamicPropertyNames() const { return {}; }

private:
    EntityLODComponent m_LODComponent;
    std::vector<Attachment_s> m_Attachments;
};
} // namespace Nimbral
