#pragma once
// The root of every class with a type record: run-time type tests, the archive hook, and the
// call-back the archive makes once a whole archive has been read.

#include "vision/VType.h"

class VArchive;

// What an object learns when the archive that created it has finished loading.
struct VSerializationContext
{
    VArchive* m_pArchive = nullptr;
};

class VTypedObject
{
public:
    static VType classVTypedObject;
    static VType* GetClassTypeId() { return &classVTypedObject; }

    virtual ~VTypedObject() = default;
    virtual VType* GetTypeId() const { return &classVTypedObject; }

    bool IsOfType(const VType* pType) const { return GetTypeId()->IsDerivedFrom(pType); }
    bool IsOfType(const char* szClassName) const;
    const char* GetClassName() const { return GetTypeId()->m_lpszClassName; }

    // Writes or reads the object's record; the base class has no data.
    virtual void Serialize(VArchive& ar) { (void)ar; }

    // Objects read through an archive that want OnDeserializationCallback say so here; the archive
    // calls them in reading order once everything has been read (pointers are then complete).
    virtual bool WantsDeserializationCallback(const VSerializationContext& context)
    {
        (void)context;
        return false;
    }
    virtual void OnDeserializationCallback(const VSerializationContext& context) { (void)context; }
    // Called on every object an archive created when the archive failed: the half-read graph is
    // discarded, so an object drops its references to others here (breaking reference cycles
    // that would otherwise keep it alive).
    virtual void OnDeserializationFailed() {}

private:
    friend class VArchive;
    mutable VArchiveMark m_ArchiveMark;
};
