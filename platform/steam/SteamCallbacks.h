#pragma once
// Callback objects of the service: a CCallback<T> receives every record of type T its client
// delivers while registered; a CCallResult<T> receives the one result of a call handle. Both are
// run only from SteamClient::RunCallbacks, on the thread that calls it.

#include "steam/SteamCallbackRegistry.h"
#include "steam/SteamTypes.h"

#include <functional>
#include <utility>

class SteamClient;

// A callback registered on a client for as long as both live (or until Unregister).
template <class T> class CCallback : public CCallbackBase
{
public:
    using Func = std::function<void(T*)>;
    CCallback() : CCallbackBase(T::k_iCallback) {}
    ~CCallback() override { Unregister(); }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    void Register(SteamClient* pClient, Func fn);
    void Unregister();
    void Run(void* pvParam, bool, SteamAPICall_t) override { m_Func(static_cast<T*>(pvParam)); }
    void OnClientEnded() override { m_pClient = nullptr; }

private:
    SteamClient* m_pClient = nullptr;
    Func m_Func;
};

// The result of one call: Set replaces any handle it waited for before.
template <class T> class CCallResult : public CCallbackBase
{
public:
    using Func = std::function<void(T*, bool bIOFailure)>;
    CCallResult() : CCallbackBase(T::k_iCallback) {}
    ~CCallResult() override { Cancel(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;

    void Set(SteamClient* pClient, SteamAPICall_t hCall, Func fn);
    void Cancel();
    bool IsActive() const { return m_hCall != k_uAPICallInvalid; }
    void Run(void* pvParam, bool bIOFailure, SteamAPICall_t) override
    {
        m_hCall = k_uAPICallInvalid; // delivered once; the client has dropped the registration
        Func fn = m_Func;
        fn(static_cast<T*>(pvParam), bIOFailure);
    }
    void OnClientEnded() override
    {
        m_pClient = nullptr;
        m_hCall = k_uAPICallInvalid;
    }

private:
    SteamClient* m_pClient = nullptr;
    SteamAPICall_t m_hCall = k_uAPICallInvalid;
    Func m_Func;
};

template <class T> void CCallback<T>::Register(SteamClient* pClient, Func fn)
{
    Unregister();
    m_Func = std::move(fn);
    m_pClient = pClient;
    if (m_pClient)
        CallbackRegistryOf(*m_pClient).RegisterCallback(this);
}

template <class T> void CCallback<T>::Unregister()
{
    if (m_pClient)
        CallbackRegistryOf(*m_pClient).UnregisterCallback(this);
    m_pClient = nullptr;
}

template <class T> void CCallResult<T>::Set(SteamClient* pClient, SteamAPICall_t hCall, Func fn)
{
    Cancel();
    m_Func = std::move(fn);
    m_pClient = pClient;
    m_hCall = hCall;
    if (m_pClient && hCall != k_uAPICallInvalid)
        CallbackRegistryOf(*m_pClient).RegisterCallResult(this, hCall);
}

template <class T> void CCallResult<T>::Cancel()
{
    if (m_pClient && m_hCall != k_uAPICallInvalid)
        CallbackRegistryOf(*m_pClient).UnregisterCallResult(this, m_hCall);
    m_hCall = k_uAPICallInvalid;
}
