#pragma once
// The callbacks and call results registered on one client, and how a record the client delivers
// reaches them. Each client holds one; the callback objects (SteamCallbacks.h) register here, and
// the client (SteamClient.h) dispatches here, so neither needs the other's header.

#include "steam/SteamTypes.h"

#include <map>
#include <vector>

class SteamClient;

// What a registry holds: an object run with the records of one callback kind.
class CCallbackBase
{
public:
    virtual ~CCallbackBase() = default;
    int GetICallback() const { return m_iCallback; }
    virtual void Run(void* pvParam, bool bIOFailure, SteamAPICall_t hCall) = 0;
    // The client it is registered on has ended first (its owner ended it before the object):
    // the object forgets that client, so that its own end reaches nothing of it.
    virtual void OnClientEnded() = 0;

protected:
    explicit CCallbackBase(int iCallback) : m_iCallback(iCallback) {}
    int m_iCallback;
};

class SteamCallbackRegistry
{
public:
    SteamCallbackRegistry() = default;
    // Tells every object still registered that its client has ended.
    ~SteamCallbackRegistry();
    SteamCallbackRegistry(const SteamCallbackRegistry&) = delete;
    SteamCallbackRegistry& operator=(const SteamCallbackRegistry&) = delete;
    // A callback receives every record of its kind while registered; registering it twice
    // changes nothing.
    void RegisterCallback(CCallbackBase* pCallback);
    void UnregisterCallback(CCallbackBase* pCallback);
    // A call result receives the one record of its call handle; a later one for the same handle
    // takes its place.
    void RegisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hCall);
    void UnregisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hCall);
    // Runs one record of kind iCallback: a record of a call (hCall valid) goes to the call result
    // waiting for it, if it waits for that kind, which is then dropped; any other goes to every
    // callback of its kind, in the order they registered.
    void Dispatch(int iCallback, SteamAPICall_t hCall, bool bIOFailure, void* pData);

private:
    std::map<int, std::vector<CCallbackBase*>> m_Callbacks;
    std::map<SteamAPICall_t, CCallbackBase*> m_CallResults;
};

// The registry of a client (defined with the client), for the callback objects, which know the
// client only by name.
SteamCallbackRegistry& CallbackRegistryOf(SteamClient& client);
