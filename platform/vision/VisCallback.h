#pragma once
// Engine callbacks: a callback holds handlers ordered by their sorting key (lower first; equal
// keys in registration order) and calls each with a data object when triggered.
// Handlers may join or leave any callback while it is being triggered: one that leaves is
// not called again, one that joins is called from the next trigger on.

#include <cstddef>
#include <cstdint>
#include <vector>

class VisCallback_cl;

class IVisCallbackDataObject_cl
{
public:
    explicit IVisCallbackDataObject_cl(VisCallback_cl* pSender) : m_pSender(pSender) {}
    virtual ~IVisCallbackDataObject_cl() = default;
    VisCallback_cl* m_pSender;
};

class IVisCallbackHandler_cl
{
public:
    IVisCallbackHandler_cl() = default;
    // A handler copied is a new handler: it joins no callback.
    IVisCallbackHandler_cl(const IVisCallbackHandler_cl&) {}
    IVisCallbackHandler_cl& operator=(const IVisCallbackHandler_cl&) { return *this; }
    // Leaves every callback it is still registered with, so a dead handler is never called.
    virtual ~IVisCallbackHandler_cl();

    virtual void OnHandleCallback(IVisCallbackDataObject_cl* pData) = 0;
    // Read once, when the handler joins a callback.
    virtual int64_t GetCallbackSortingKey(VisCallback_cl* pCallback)
    {
        (void)pCallback;
        return 0;
    }

protected:
    // Set by a handler whose every write to shared state is noted where it is made (see
    // VWorldWrites): calling it is then no write of its own. Every other handler called by a
    // trigger counts as one.
    bool m_bNotesOwnWrites = false;

private:
    friend class VisCallback_cl;
    // Where the handler stands in each callback it joined, so leaving one finds the entry
    // without walking the callback's list.
    struct Registration
    {
        VisCallback_cl* m_pCallback;
        int64_t m_iKey;
        uint64_t m_iOrder;
    };
    std::vector<Registration> m_RegisteredWith;
};

class VisCallback_cl
{
public:
    VisCallback_cl() = default;
    ~VisCallback_cl();
    VisCallback_cl(const VisCallback_cl&) = delete;
    VisCallback_cl& operator=(const VisCallback_cl&) = delete;

    // Registering a handler twice keeps the first registration.
    void RegisterCallback(IVisCallbackHandler_cl* pHandler);
    void DeregisterCallback(IVisCallbackHandler_cl* pHandler);
    bool IsRegistered(const IVisCallbackHandler_cl* pHandler) const;
    int GetCallbackCount() const;

    // Without data, handlers receive a plain data object whose sender is this callback.
    void TriggerCallbacks(IVisCallbackDataObject_cl* pData = nullptr);

private:
    struct Entry
    {
        IVisCallbackHandler_cl* m_pHandler; // null once it left during a trigger
        int64_t m_iKey;
        uint64_t m_iOrder;
    };
    void Insert(const Entry& entry);
    void Compact();

    // Sorted by key, then registration order. A handler that leaves leaves a hole, dropped
    // once holes are half the list: many handlers leaving one by one (a world of entities
    // unloading) would otherwise move the rest of the list each time.
    std::vector<Entry> m_Entries;
    std::vector<Entry> m_Pending; // joined during a trigger
    uint64_t m_iNextOrder = 0;
    size_t m_iHoles = 0;
    int m_iTriggerDepth = 0;
};
