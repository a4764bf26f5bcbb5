/*
 * Keeps a callback's handlers in sorted order and calls them in turn, with the link recorded on
 * both sides: the callback holds an entry, the handler a registration with the same key and order.
 * Registering and deregistering update both sides, and either destructor clears the other's
 * record. While a trigger runs, the list neither grows nor shrinks: joining handlers wait in
 * m_Pending and leaving ones turn into null entries, which Compact deals with once the outermost
 * trigger ends.
 */
#include "vision/VisCallback.h"

#include "vision/VWorldWrites.h"

#include <algorithm>
#include <utility>

IVisCallbackHandler_cl::~IVisCallbackHandler_cl()
{
    // Copy: deregistering edits the list.
    const std::vector<Registration> registrations = m_RegisteredWith;
    for (const Registration& registration : registrations)
        registration.m_pCallback->DeregisterCallback(this);
}

VisCallback_cl::~VisCallback_cl()
{
    const auto forget = [this](IVisCallbackHandler_cl* pHandler)
    {
        std::erase_if(pHandler->m_RegisteredWith, [this](const IVisCallbackHandler_cl::Registration& r)
                      { return r.m_pCallback == this; });
    };
    // Holes have no handler to tell. Pending entries need no such test, as a handler that leaves
    // is erased from m_Pending at once.
    for (Entry& e : m_Entries)
        if (e.m_pHandler)
            forget(e.m_pHandler);
    for (Entry& e : m_Pending)
        forget(e.m_pHandler);
}

bool VisCallback_cl::IsRegistered(const IVisCallbackHandler_cl* pHandler) const
{
    return pHandler && std::any_of(pHandler->m_RegisteredWith.begin(), pHandler->m_RegisteredWith.end(),
                                   [this](const IVisCallbackHandler_cl::Registration& r)
                                   { return r.m_pCallback == this; });
}

int VisCallback_cl::GetCallbackCount() const
{
    // Five entries with two holes and one pending handler count as 4.
    return static_cast<int>(m_Entries.size() - m_iHoles + m_Pending.size());
}

void VisCallback_cl::RegisterCallback(IVisCallbackHandler_cl* pHandler)
{
    if (!pHandler || IsRegistered(pHandler))
        return;
    // Key and order are fixed here and stored on both sides, so a handler whose sorting key
    // changes later is still found by DeregisterCallback.
    const Entry entry{pHandler, pHandler->GetCallbackSortingKey(this), m_iNextOrder++};
    pHandler->m_RegisteredWith.push_back({this, entry.m_iKey, entry.m_iOrder});
    if (m_iTriggerDepth > 0)
        m_Pending.push_back(entry);
    else
        Insert(entry);
}

void VisCallback_cl::Insert(const Entry& entry)
{
    // After every entry with a key not greater: equal keys keep registration order, so the
    // list stays sorted by key and then by order (holes included).
    auto pos = std::upper_bound(m_Entries.begin(), m_Entries.end(), entry.m_iKey,
                                [](int64_t key, const Entry& e) { return key < e.m_iKey; });
    m_Entries.insert(pos, entry);
}

void VisCallback_cl::DeregisterCallback(IVisCallbackHandler_cl* pHandler)
{
    if (!pHandler)
        return;
    auto registration =
        std::find_if(pHandler->m_RegisteredWith.begin(), pHandler->m_RegisteredWith.end(),
                     [this](const IVisCallbackHandler_cl::Registration& r) { return r.m_pCallback == this; });
    if (registration == pHandler->m_RegisteredWith.end())
        return;
    const int64_t iKey = registration->m_iKey;
    const uint64_t iOrder = registration->m_iOrder;
    pHandler->m_RegisteredWith.erase(registration);
    auto pending = std::find_if(m_Pending.begin(), m_Pending.end(),
                                [pHandler](const Entry& e) { return e.m_pHandler == pHandler; });
    // It joined during the running trigger and has no entry in the sorted list yet, so no hole is
    // needed.
    if (pending != m_Pending.end())
    {
        m_Pending.erase(pending);
        return;
    }
    // Holes keep their key and order, so the list stays searchable, and the order number tells
    // equal keys apart.
    auto it =
        std::lower_bound(m_Entries.begin(), m_Entries.end(), std::make_pair(iKey, iOrder),
                         [](const Entry& e, const std::pair<int64_t, uint64_t>& at)
                         { return e.m_iKey < at.first || (e.m_iKey == at.first && e.m_iOrder < at.second); });
    if (it == m_Entries.end() || it->m_pHandler != pHandler)
        return;
    // A hole, also while a trigger runs: it walks the list by index.
    it->m_pHandler = nullptr;
    ++m_iHoles;
    if (m_iTriggerDepth == 0)
        Compact();
}

void VisCallback_cl::TriggerCallbacks(IVisCallbackDataObject_cl* pData)
{
    // Handlers of several callbacks tell them apart by the sender: a trigger without data
    // still says who sent it.
    IVisCallbackDataObject_cl plain(this);
    if (!pData)
        pData = &plain;
    ++m_iTriggerDepth;
    // Nothing is inserted or erased while the depth is above zero, so the count and the indices
    // hold through nested triggers too.
    const size_t count = m_Entries.size();
    for (size_t i = 0; i < count; ++i)
    {
        IVisCallbackHandler_cl* handler = m_Entries[i].m_pHandler;
        if (!handler)
            continue;
        // Read before the call: the handler may destroy itself in it and is not touched
        // afterwards.
        if (!handler->m_bNotesOwnWrites)
            VWorldWrites::Note();
        handler->OnHandleCallback(pData);
    }
    if (--m_iTriggerDepth == 0)
        Compact();
}

void VisCallback_cl::Compact()
{
    // Of four entries, two holes stay (4 > 4 fails) and a third clears them all (6 > 4).
    if (m_iHoles * 2 > m_Entries.size())
    {
        std::erase_if(m_Entries, [](const Entry& e) { return e.m_pHandler == nullptr; });
        m_iHoles = 0;
    }
    if (!m_Pending.empty())
    {
        // Inserted in the order they joined, which keeps equal keys in registration order.
        std::vector<Entry> pending = std::move(m_Pending);
        m_Pending.clear();
        for (const Entry& entry : pending)
            Insert(entry);
    }
}
