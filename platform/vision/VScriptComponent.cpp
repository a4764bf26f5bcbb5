/*
 * Binds a script instance to the object its component sits on, keeping the instance's owner in
 * step with the component's. Setting an instance or an owner passes the owner on; replacement and
 * destruction withdraw it. Loading recreates the instance from its saved file name, feeds it its
 * state and attaches it through SetScriptInstance.
 */
#include "vision/VScriptComponent.h"

#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

V_IMPLEMENT_DYNCREATE(VScriptComponent, IVObjectComponent, &g_VisionEngineModule)

VScriptComponent::~VScriptComponent()
{
    // An instance kept alive elsewhere (a chore's reference) must not name a self it no longer has.
    if (m_pInstance && m_pInstance->GetOwner() == GetOwner())
        m_pInstance->SetOwner(nullptr);
}

// The old instance loses its owner only if it still names this one, so an instance already given
// to another object keeps it. Null just detaches.
void VScriptComponent::SetScriptInstance(VScriptInstance* pInstance)
{
    if (m_pInstance && m_pInstance != pInstance && m_pInstance->GetOwner() == GetOwner())
        m_pInstance->SetOwner(nullptr);
    m_pInstance = pInstance;
    if (m_pInstance)
        m_pInstance->SetOwner(GetOwner());
}

// An instance set before the component had an owner receives it here.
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

void VScriptComponent::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        // An instance without a file name could not be recreated, so it is saved as none and its
        // state is left out.
        const bool bInstance = m_pInstance && !m_pInstance->GetFileName().empty();
        static const std::string s_sNoFile;
        ar << ARCHIVE_VERSION << (bInstance ? m_pInstance->GetFileName() : s_sNoFile) << m_sEvents;
        if (bInstance)
            m_pInstance->ScriptSerialize(ar);
        return;
    }
    int32_t iVersion = 0;
    std::string sFile;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != ARCHIVE_VERSION)
    {
        ar.Fail("unknown script component version");
        return;
    }
    ar >> sFile >> m_sEvents;
    // No script state follows an empty file name, so reading must stop here.
    if (ar.IsFailed() || sFile.empty())
        return;
    VSmartPtr<VScriptInstance> spInstance = Nimbral::ScriptTools::CreateScriptInstance(sFile.c_str());
    if (!spInstance)
    {
        Vision::Error.Warning("VScriptComponent::Serialize : Unable to load the script '%s' of a saved object",
                              sFile.c_str());
        // The state is read all the same, into an instance that keeps none of it.
        spInstance = new VScriptInstance();
    }
    spInstance->ScriptSerialize(ar);
    // Attached only after its state was read without failure; otherwise the component keeps the
    // instance it had.
    if (!ar.IsFailed() && spInstance->IsAlive())
        SetScriptInstance(spInstance);
}
