/*
 * Holds one shared resource object per path and manager pair, and announces when its loaded state
 * flips. The registry keeps a counted reference to each resource and hands out plain pointers. The
 * caller of SetLoaded decides when a state changes; no loading is done here.
 */
#include "nimbral/StreamManager.h"

#include <algorithm>
#include <cstring>

namespace Nimbral
{
VisCallback_cl StreamResource::OnLoaded;
VisCallback_cl StreamResource::OnUnloaded;

StreamManager& StreamManager::Instance()
{
    static StreamManager s_instance;
    return s_instance;
}

StreamResource* StreamManager::RegisterResource(const char* szPath, const char* szManager)
{
    if (!szPath || !*szPath || !szManager || !*szManager)
        return nullptr;
    // Indexing creates an empty slot for a new pair, which the next lines fill; a known pair keeps
    // its object and loaded state.
    VSmartPtr<StreamResource>& sp = m_Resources[{szPath, szManager}];
    if (!sp)
        sp = new StreamResource(szPath, szManager);
    return sp;
}

std::vector<StreamResource*> StreamManager::GetResourcesByManager() const
{
    std::vector<StreamResource*> resources;
    for (const auto& entry : m_Resources)
        resources.push_back(entry.second);
    // The map is ordered by path first, so the list has to be sorted again to put the manager name
    // first.
    std::sort(resources.begin(), resources.end(),
              [](const StreamResource* a, const StreamResource* b)
              {
                  const int iManager =
                      std::strcmp(a->GetResourceManagerName().AsChar(), b->GetResourceManagerName().AsChar());
                  return iManager != 0 ? iManager < 0
                                       : std::strcmp(a->GetPath().AsChar(), b->GetPath().AsChar()) < 0;
              });
    return resources;
}

void StreamManager::SetLoaded(StreamResource* pResource, bool bLoaded)
{
    if (!pResource || pResource->m_bLoaded == bLoaded)
        return;
    // Set before the callback fires, so a handler that asks IsLoaded sees the new state.
    pResource->m_bLoaded = bLoaded;
    VisCallback_cl& callback = bLoaded ? StreamResource::OnLoaded : StreamResource::OnUnloaded;
    StreamResourceDataObject data(&callback, pResource);
    callback.TriggerCallbacks(&data);
}
} // namespace Nimbral
