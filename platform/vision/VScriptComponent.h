#pragma once
// The component that gives an engine object its script: it holds the object's script instance
// and makes the object the instance's self. An object has at most one.

#include "vision/VScriptInstance.h"
#include "vision/VisTypedEngineObject.h"

#include <string>

class VScriptComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(VScriptComponent)

public:
    VScriptComponent() = default;
    ~VScriptComponent() override;

    VScriptInstance* GetScriptInstance() const { return m_pInstance.GetPtr(); }
    // Sets the instance; while attached, the owner becomes its self.
    void SetScriptInstance(VScriptInstance* pInstance);

    // The script events the object was bound with ("OnConstruct|OnInit"), as given.
    const std::string& GetScriptEvents() const { return m_sEvents; }
    void SetScriptEvents(const char* szEvents) { m_sEvents = szEvents ? szEvents : ""; }

    // Saved with its owner. Record: int32 version (1), the script's file name (string, empty
    // without an instance), the events (string), then the instance's own state
    // (VScriptInstance::ScriptSerialize) when a file name was written. Loading makes the
    // instance again from the file, without "OnConstruct": the script's state comes from the
    // record. A file that no longer loads leaves the component without an instance (a warning).
    bool WantsSerialization() const override { return true; }
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    // One script per object.
    bool CanAttachToObject(VisTypedEngineObject_cl* pObject, VString& sErrorMsg) override;

private:
    VSmartPtr<VScriptInstance> m_pInstance;
    std::string m_sEvents;
};
