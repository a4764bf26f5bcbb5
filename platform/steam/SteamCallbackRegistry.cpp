// The callback registry of one client: registration and the dispatch of a delivered record.

#include "steam/SteamCallbackRegistry.h"

#include <algorithm>

SteamCallbackRegistry::~SteamCallbackRegistry()
{
    // A test's client may end before the manager or lobby whose callbacks it holds (an assertion
    // ended the test before their tear-down): their later unregistration must not reach it.
    const auto callbacks = std::move(m_Callbacks);
    const auto callResults = std::move(m_CallResults);
    for (const auto& [iCallback, list] : callbacks)
        for (CCallbackBase* pCallback : list)
            pCallback->OnClientEnded();
    for (const auto& [hCall, pResult] : callResults)
        pResult->OnClientEnded();
}

void SteamCallbackRegistry::Dispatch(int iCallback, SteamAPICall_t hCall, bool bIOFailure, void* pData)
{
    if (hCall != k_uAPICallInvalid)
    {
        auto it = m_CallResults.find(hCall);
        if (it == m_CallResults.end() || it->second->GetICallback() != iCallback)
            return;
        CCallbackBase* pResult = it->second;
        m_CallResults.erase(it);
        pResult->Run(pData, bIOFailure, hCall);
        return;
    }
    auto it = m_Callbacks.find(iCallback);
    if (it == m_Callbacks.end())
        return;
    const std::vector<CCallbackBase*> targets = it->second;
    for (CCallbackBase* pCallback : targets)
    {
        // A handler may unregister another one (or itself) on the way.
        const std::vector<CCallbackBase*>& now = m_Callbacks[iCallback];
        if (std::find(now.begin(), now.end(), pCallback) != now.end())
            pCallback->Run(pData, false, 0);
    }
}

void SteamCallbackRegistry::RegisterCallback(CCallbackBase* pCallback)
{
    std::vector<CCallbackBase*>& list = m_Callbacks[pCallback->GetICallback()];
    if (std::find(list.begin(), list.end(), pCallback) == list.end())
        list.push_back(pCallback);
}

void SteamCallbackRegistry::UnregisterCallback(CCallbackBase* pCallback)
{
    std::vector<CCallbackBase*>& list = m_Callbacks[pCallback->GetICallback()];
    list.erase(std::remove(list.begin(), list.end(), pCallback), list.end());
}

void SteamCallbackRegistry::RegisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hCall)
{
    m_CallResults[hCall] = pCallback;
}

void SteamCallbackRegistry::UnregisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hCall)
{
    auto it = m_CallResults.find(hCall);
    if (it != m_CallResults.end() && it->second == pCallback)
        m_CallResults.erase(it);
}
