#include "vision/VisCallback.h"

#include <algorithm>

IVisCallbackHandler_cl::~IVisCallbackHandler_cl()
{
    // Copy: deregistering edits the list.
    const std::vector<VisCallback_cl*> callbacks = m_RegisteredWith;
    for (VisCallback_cl* callback : callbacks)
        callback->DeregisterCallback(this);
}

VisCallback_cl::~VisCallback_cl()
{
    for (Entry& e : m_Entries)
        if (e.m_pHandler)
            std::erase(e.m_pHandler->m_RegisteredWith, this);
    for (Entry& e : m_Pending)
        std::erase(e.m_pHandler->m_RegisteredWith, this);
}

bool VisCallback_cl::IsRegistered(const IVisCallbackHandler_cl* pHandler) const
{
    return pHandler && std::find(pHandler->m_RegisteredWith.begin(), pHandler->m_RegisteredWith.end(), this) !=
                           pHandler->m_RegisteredWith.end();
}

int VisCallback_cl::GetCallbackCount() const
{
    int count = static_cast<int>(m_Pending.size());
    for (const Entry& e : m_Entries)
        if (e.m_pHandler)
            ++count;
    return count;
}

void VisCallback_cl::RegisterCallback(IVisCallbackHandler_cl* pHandler)
{
    if (!pHandler || IsRegistered(pHandler))
        return;
    pHandler->m_RegisteredWith.push_back(this);
    const Entry entry{pHandler, pHandler->GetCallbackSortingKey(this), m_iNextOrder++};
    if (m_iTriggerDepth > 0)
        m_Pending.push_back(entry);
    else
        Insert(entry);
}

void VisCallback_cl::Insert(const Entry& entry)
{
    // After every entry with a key not greater: equal keys keep registration order.
    auto pos = std::upper_bound(m_Entries.begin(), m_Entries.end(), entry.m_iKey,
                                [](int64_t key, const Entry& e) { return key < e.m_iKey; });
    m_Entries.insert(pos, entry);
}

void VisCallback_cl::DeregisterCallback(IVisCallbackHandler_cl* pHandler)
{
    if (!IsRegistered(pHandler))
        return;
    std::erase(pHandler->m_RegisteredWith, this);
    auto pending = std::find_if(m_Pending.begin(), m_Pending.end(),
                                [pHandler](const Entry& e) { return e.m_pHandler == pHandler; });
    if (pending != m_Pending.end())
    {
        m_Pending.erase(pending);
        return;
    }
    auto it = std::find_if(m_Entries.begin(), m_Entries.end(),
                           [pHandler](const Entry& e) { return e.m_pHandler == pHandler; });
    if (it == m_Entries.end())
        return;
    if (m_iTriggerDepth > 0)
    {
        // Leave a hole: the running trigger walks the list by index.
        it->m_pHandler = nullptr;
        m_bHasHoles = true;
    }
    else
    {
        m_Entries.erase(it);
    }
}

void VisCallback_cl::TriggerCallbacks(IVisCallbackDataObject_cl* pData)
{
    // Handlers of several callbacks tell them apart by the sender: a trigger without data
    // still says who sent it.
    IVisCallbackDataObject_cl plain(this);
    if (!pData)
        pData = &plain;
    ++m_iTriggerDepth;
    const size_t count = m_Entries.size();
    for (size_t i = 0; i < count; ++i)
    {
        IVisCallbackHandler_cl* handler = m_Entries[i].m_pHandler;
        if (handler)
            handler->OnHandleCallback(pData);
    }
    if (--m_iTriggerDepth == 0)
        Compact();
}

void VisCallback_cl::Compact()
{
    if (m_bHasHoles)
    {
        std::erase_if(m_Entries, [](const Entry& e) { return e.m_pHandler == nullptr; });
        m_bHasHoles = false;
    }
    if (!m_Pending.empty())
    {
        std::vector<Entry> pending = std::move(m_Pending);
        m_Pending.clear();
        for (const Entry& entry : pending)
            Insert(entry);
    }
}
