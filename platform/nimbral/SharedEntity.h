#pragma once
// The framework's share of every entity it creates: the initialisation steps the entity
// manager runs around creation (BaseInit, then PostInit) and at freeing (DeInit), the mark
// of an entity restored from an archive, and callback handling. Entities are found by weak
// references (SharedEntityRef) that read null once the entity has died.

#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"

namespace Nimbral
{
template <class T> using SharedEntityRef = VWeakPtr<T>;

class SharedEntity : public IVisCallbackHandler_cl
{
public:
    SharedEntity() = default;
    ~SharedEntity() override = default;

    // Run by the entity manager right after creation (or by the loader after an archive was
    // read). False refuses the entity.
    virtual bool BaseInit() { return true; }
    virtual void PostInit() {}
    // Run when the entity manager frees the entity.
    virtual void DeInit() {}

    // Set for an entity made from a save game rather than created new.
    bool IsRestored() const { return m_bRestored; }
    void SetRestored(bool bRestored) { m_bRestored = bRestored; }
    // Whether BaseInit ran; DeInit runs once for an initialised entity.
    bool IsInitialized() const { return m_bInitialized; }
    void SetInitialized(bool bInitialized) { m_bInitialized = bInitialized; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    bool m_bRestored = false;
    bool m_bInitialized = false;
};
} // namespace Nimbral
