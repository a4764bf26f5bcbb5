#include "vision/VScriptComponent.h"

V_IMPLEMENT_DYNAMIC(VScriptComponent, IVObjectComponent, &g_VisionEngineModule)

VScriptComponent::~VScriptComponent()
{
    // An instance kept alive elsewhere (a chore's reference) must not name a self it no longer has.
    if (m_pInstance && m_pInstance->GetOwner() == GetOwner())
        m_pInstance->SetOwner(nullptr);
}

void VScriptComponent::SetScriptInstance(VScriptInstance* pInstance)
{
    if (m_pInstance && m_pInstance != pInstance && m_pInstance->GetOwner() == GetOwner())
        m_pInstance->SetOwner(nullptr);
    m_pInstance = pInstance;
    if (m_pInstance)
        m_pInstance->SetOwner(GetOwner());
}

void VScriptComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    IVObjectComponent::SetOwner(pOwner);
    if (m_pInstance)
        m_pInstance->SetOwner(pOwner);
}

bool VScriptComponent::CanAttachToObject(VisTypedEngineObject_cl* pObject, VString& sErrorMsg)
{
    if (!IVObjectComponent::CanAttachToObject(pObject, sErrorMsg))
        return false;
    if (pObject->GetComponentOfType<VScriptComponent>())
    {
        sErrorMsg = "the object already has a script component";
        return false;
    }
    return true;
}
