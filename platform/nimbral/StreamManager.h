#pragma once
// The framework's streaming registry: a resource is registered by path with the engine resource
// manager that will hold it, and is loaded and unloaded on demand by the framework; each change
// is announced on StreamResource::OnLoaded or OnUnloaded with a StreamResourceDataObject.
// Headless, nothing streams by itself: the host (or a test) says when a resource comes and goes.

#include "vision/VRefCounter.h"
#include "vision/VString.h"
#include "vision/VisCallback.h"

#include <map>
#include <string>
#include <vector>

namespace Nimbral
{
class StreamResource : public VRefCounter
{
public:
    static VisCallback_cl OnLoaded;
    static VisCallback_cl OnUnloaded;

    StreamResource(const char* szPath, const char* szManager) : m_sPath(szPath), m_sManager(szManager) {}
    const VString& GetPath() const { return m_sPath; }
    const VString& GetResourceManagerName() const { return m_sManager; }
    bool IsLoaded() const { return m_bLoaded; }
    // The engine object made from the resource (a mesh), held by whoever loaded it; null when
    // none is held.
    VRefCounter* GetResourceObject() const { return m_spObject; }
    void SetResourceObject(VRefCounter* pObject) { m_spObject = pObject; }

private:
    VSmartPtr<VRefCounter> m_spObject;
    friend class StreamManager;
    VString m_sPath;
    VString m_sManager;
    bool m_bLoaded = false;
};

class StreamResourceDataObject : public IVisCallbackDataObject_cl
{
public:
    StreamResourceDataObject(VisCallback_cl* pSender, StreamResource* pResource)
        : IVisCallbackDataObject_cl(pSender), m_pResource(pResource)
    {
    }
    StreamResource* m_pResource;
};

class StreamManager
{
public:
    static StreamManager& Instance();

    // The resource of a path and manager (one per pair: registering again gives the same one).
    // Null for an empty path or manager name.
    StreamResource* RegisterResource(const char* szPath, const char* szManager);
    // Marks a resource loaded or unloaded and announces the change; nothing when unchanged.
    void SetLoaded(StreamResource* pResource, bool bLoaded);
    int GetResourceCount() const { return static_cast<int>(m_Resources.size()); }
    // Every resource as the engine's resource managers list them: by manager name (in byte
    // order), then by path.
    std::vector<StreamResource*> GetResourcesByManager() const;
    // Forgets every resource (tests, shutdown).
    void Reset() { m_Resources.clear(); }

private:
    std::map<std::pair<std::string, std::string>, VSmartPtr<StreamResource>> m_Resources;
};
} // namespace Nimbral
