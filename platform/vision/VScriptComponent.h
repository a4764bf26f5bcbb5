#pragma once
// The component that gives an engine object its script: it holds the object's script instance
// and makes the object the instance's self. An object has at most one.

#include "vision/VScriptInstance.h"
#include "vision/VisTypedEngineObject.h"

#include <string>

class VScriptComponent : public IVObjectComponent
{
    V_DECLARE_DYNAMIC(VScriptComponent)

public:
    VScriptComponent() = default;
    ~VScriptComponent() override;

    VScriptInstance* GetScriptInstance() const { return m_pInstance.GetPtr(); }
    // Sets the instance; while attached, the owner becomes its self.
    void SetScriptInstance(VScriptInstance* pInstance);

    // The script events the object was bound with ("OnConstruct|OnInit"), as given.
    const std::string& GetScriptEvents() const { return m_sEvents; }
    void SetScriptEvents(const char* szEvents) { m_sEvents = szEvents ? szEvents : ""; }

    void SetOwner(VisTypedEngineObject_cl* pOwner) override;
    // One script per object.
    bool CanAttachToObject(VisTypedEngineObject_cl* pObject, VString& sErrorMsg) override;

private:
    VSmartPtr<VScriptInstance> m_pInstance;
    std::string m_sEvents;
};
