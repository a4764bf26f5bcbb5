#pragma once
// The engine's reference-counted object: typed, archivable, carrying components and
// receiving messages. IVObjectComponent is the base of every component.

#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VTypedObject.h"

#include <cstdint>
#include <vector>

class IVObjectComponent;

class VisTypedEngineObject_cl : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNAMIC(VisTypedEngineObject_cl)

public:
    VisTypedEngineObject_cl() = default;
    ~VisTypedEngineObject_cl() override;

    // Attaches a component; refused (false, with a warning) when the component declines this
    // owner or already has one. The object holds a reference to each of its components.
    bool AddComponent(IVObjectComponent* pComponent);
    bool RemoveComponent(IVObjectComponent* pComponent);
    // For components shared by several objects (a pose driver serving several entities): joins
    // or leaves the collection without the owner checks; the component keeps its own owner.
    void AddSharedComponent(IVObjectComponent* pComponent);
    bool RemoveSharedComponent(IVObjectComponent* pComponent);
    void RemoveAllComponents();
    const std::vector<VSmartPtr<IVObjectComponent>>& Components() const { return m_Components; }
    // The first component (in attachment order) of the type or of a type derived from it.
    IVObjectComponent* GetComponentOfType(const VType* pType) const;
    template <class T> T* GetComponentOfType() const
    {
        return static_cast<T*>(GetComponentOfType(T::GetClassTypeId()));
    }

    // The object's saved components: a signed 32-bit version (1), a count, then each component
    // that wants saving (WantsSerialization) as an object reference, in attachment order.
    // Loading attaches each component read, except where the object already holds one of
    // exactly that class: the object's own (made by its constructor for itself) is kept and
    // the loaded one is dropped, so nothing is ever attached twice. Subclasses call this first.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t COMPONENT_ARCHIVE_VERSION = 1;

    // Attaches one component read from this object's record, as described above. Objects whose
    // components may be shared with others (an entity's pose driver) attach those their own way.
    virtual void AttachSavedComponent(IVObjectComponent* pComponent);

    // Engine messages: an id and two parameters. The base ignores them.
    virtual void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
    {
        (void)iID;
        (void)iParamA;
        (void)iParamB;
    }

private:
    std::vector<VSmartPtr<IVObjectComponent>> m_Components;
    // The components that want saving, in attachment order (each held by m_Components). Whether
    // a component is saved is a property of its class, asked once when it is attached, so saving
    // and the state hash walk only these and never touch the others.
    std::vector<IVObjectComponent*> m_SavedComponents;
    void ForgetSavedComponent(const IVObjectComponent* pComponent);
    // The last few answers of GetComponentOfType (absent components too), forgotten whenever the
    // collection changes: units ask for their lockstep transform, property list and event
    // handler many times a tick, and each walk tests every component's type chain.
    static constexpr size_t TYPE_CACHE_SIZE = 4;
    struct TypeCacheEntry_s
    {
        const VType* m_pType = nullptr;
        IVObjectComponent* m_pComponent = nullptr;
        // For an absent component: how many on-demand registrations were found not to apply to
        // this object and type, so a lookup asks only those registered since (walls ask for a
        // lockstep transform they never have on every trace).
        uint8_t m_iMakersRuledOut = 0;
    };
    mutable TypeCacheEntry_s m_TypeCache[TYPE_CACHE_SIZE];
    mutable uint8_t m_iTypeCacheNext = 0;
    void ForgetComponentTypes();
};

class IVObjectComponent : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNAMIC(IVObjectComponent)

public:
    VisTypedEngineObject_cl* GetOwner() const { return m_pOwner; }

    // Called with the new owner when attached and with null when detached.
    virtual void SetOwner(VisTypedEngineObject_cl* pOwner) { m_pOwner = pOwner; }
    // Whether the owner's record saves this component with it (see Serialize); by default a
    // component is runtime state its owner rebuilds.
    virtual bool WantsSerialization() const { return false; }
    // What only this machine shows (an ambient flight, say): saved, but left out when peers
    // compare their states, so a machine that shows it hashes as one that does not.
    virtual bool IsPresentationOnly() const { return false; }
    // The component the owner's record holds in this one's place, in saves and compared states
    // alike: a component standing in for a passing, display-only state (a pose blending on
    // screen, say) names the one it will settle into, so every machine writes the same thing.
    virtual const IVObjectComponent* GetSavedStandIn() const { return this; }

    // Whether this component may join that owner; sErrorMsg says why not.
    virtual bool CanAttachToObject(VisTypedEngineObject_cl* pObject, VString& sErrorMsg)
    {
        (void)sErrorMsg;
        return pObject != nullptr;
    }

private:
    VisTypedEngineObject_cl* m_pOwner = nullptr;
};
