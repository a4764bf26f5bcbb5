#pragma once
// Intrusive reference counting with strong (VSmartPtr) and weak (VWeakPtr) pointers.
// An object dies when its last strong reference goes; weak pointers then read null.
// Counts are atomic because the path finder's worker thread may hold references.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

class VRefCounter;

// Shared between an object and its weak pointers; outlives the object while weak pointers remain.
struct VWeakRefBlock
{
    std::atomic<int> m_iRefs{1};
    VRefCounter* m_pObject = nullptr;
    // The script plug-in's place for the object's proxy in its proxy cache (an index of the
    // cache's array), given when a proxy first enters the cache; 0: none, and an object without
    // one is pushed without searching the cache for it.
    int32_t m_iProxySlot = 0;

    void AddRef() { m_iRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_iRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

class VRefCounter
{
public:
    VRefCounter() = default;
    // A copy is a new object: it starts with no references and no weak pointers.
    VRefCounter(const VRefCounter&) : m_iRefCount(0) {}
    VRefCounter& operator=(const VRefCounter&) { return *this; }
    virtual ~VRefCounter();

    void AddRef() { m_iRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            !m_bScriptHold.load(std::memory_order_acquire))
            DeleteThis();
    }
    int GetRefCount() const { return m_iRefCount.load(std::memory_order_relaxed); }

    // A script's hold, outside the count: while set, the last Release does not delete the object.
    // The script plug-in ends it and deletes an object left unreferenced (VScriptLua.h).
    bool HasScriptHold() const { return m_bScriptHold.load(std::memory_order_acquire); }
    void SetScriptHold(bool bHold) { m_bScriptHold.store(bHold, std::memory_order_release); }

    // The weak-reference block of this object, made on first request.
    VWeakRefBlock* GetWeakRefBlock();
    // The block if one was made (null: no weak pointer ever named the object).
    const VWeakRefBlock* PeekWeakRefBlock() const { return m_pWeakBlock; }

protected:
    virtual void DeleteThis() { delete this; }

private:
    std::atomic<int> m_iRefCount{0};
    std::atomic<bool> m_bScriptHold{false};
    VWeakRefBlock* m_pWeakBlock = nullptr;
};

template <class T> class VSmartPtr
{
public:
    VSmartPtr() = default;
    VSmartPtr(std::nullptr_t) {}
    VSmartPtr(T* p) : m_pPtr(p)
    {
        if (m_pPtr)
            m_pPtr->AddRef();
    }
    VSmartPtr(const VSmartPtr& other) : VSmartPtr(other.m_pPtr) {}
    template <class U> VSmartPtr(const VSmartPtr<U>& other) : VSmartPtr(other.GetPtr()) {}
    VSmartPtr(VSmartPtr&& other) noexcept : m_pPtr(std::exchange(other.m_pPtr, nullptr)) {}
    ~VSmartPtr()
    {
        if (m_pPtr)
            m_pPtr->Release();
    }

    VSmartPtr& operator=(const VSmartPtr& other) { return *this = other.m_pPtr; }
    VSmartPtr& operator=(VSmartPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* old = std::exchange(m_pPtr, std::exchange(other.m_pPtr, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    VSmartPtr& operator=(T* p)
    {
        // Reference the new object first: releasing the old one may free the new one otherwise.
        if (p)
            p->AddRef();
        T* old = std::exchange(m_pPtr, p);
        if (old)
            old->Release();
        return *this;
    }

    T* GetPtr() const { return m_pPtr; }
    T* operator->() const { return m_pPtr; }
    T& operator*() const { return *m_pPtr; }
    operator T*() const { return m_pPtr; }
    explicit operator bool() const { return m_pPtr != nullptr; }

private:
    T* m_pPtr = nullptr;
};

template <class T> class VWeakPtr
{
public:
    VWeakPtr() = default;
    VWeakPtr(std::nullptr_t) {}
    VWeakPtr(T* p) { Set(p); }
    VWeakPtr(const VWeakPtr& other) : m_pBlock(other.m_pBlock)
    {
        if (m_pBlock)
            m_pBlock->AddRef();
    }
    // A move leaves the other null and touches no block: a list of thousands that grows or
    // is rebuilt then reads none of their blocks' memory.
    VWeakPtr(VWeakPtr&& other) noexcept : m_pBlock(std::exchange(other.m_pBlock, nullptr)) {}
    ~VWeakPtr()
    {
        if (m_pBlock)
            m_pBlock->Release();
    }
    VWeakPtr& operator=(const VWeakPtr& other)
    {
        if (other.m_pBlock)
            other.m_pBlock->AddRef();
        if (m_pBlock)
            m_pBlock->Release();
        m_pBlock = other.m_pBlock;
        return *this;
    }
    VWeakPtr& operator=(VWeakPtr&& other) noexcept
    {
        if (this != &other)
        {
            if (m_pBlock)
                m_pBlock->Release();
            m_pBlock = std::exchange(other.m_pBlock, nullptr);
        }
        return *this;
    }
    VWeakPtr& operator=(T* p)
    {
        Set(p);
        return *this;
    }

    // The object, or null once it has died.
    T* Get() const { return m_pBlock ? static_cast<T*>(m_pBlock->m_pObject) : nullptr; }
    T* operator->() const { return Get(); }
    bool IsValid() const { return Get() != nullptr; }
    // Whether it names the live object whose block is given (VRefCounter::PeekWeakRefBlock),
    // told without reading the block: an object has one block for its whole life.
    bool Names(const VWeakRefBlock* pLiveBlock) const { return pLiveBlock && m_pBlock == pLiveBlock; }
    explicit operator bool() const { return IsValid(); }

private:
    void Set(T* p)
    {
        VWeakRefBlock* block = p ? p->GetWeakRefBlock() : nullptr;
        if (block)
            block->AddRef();
        if (m_pBlock)
            m_pBlock->Release();
        m_pBlock = block;
    }

    VWeakRefBlock* m_pBlock = nullptr;
};
