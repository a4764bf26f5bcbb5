#include "nimbral/StreamManager.h"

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
    VSmartPtr<StreamResource>& sp = m_Resources[{szPath, szManager}];
    if (!sp)
        sp = new StreamResource(szPath, szManager);
    return sp;
}

void StreamManager::SetLoaded(StreamResource* pResource, bool bLoaded)
{
    if (!pResource || pResource->m_bLoaded == bLoaded)
        return;
    pResource->m_bLoaded = bLoaded;
    VisCallback_cl& callback = bLoaded ? StreamResource::OnLoaded : StreamResource::OnUnloaded;
    StreamResourceDataObject data(&callback, pResource);
    callback.TriggerCallbacks(&data);
}
} // namespace Nimbral
