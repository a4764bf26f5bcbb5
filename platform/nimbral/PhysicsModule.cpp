/*
 * Hands out the current physics module, which makes physics objects from existing files and pose
 * drivers from those objects.
 */
#include "nimbral/PhysicsModule.h"

#include "nimbral/FileManager.h"

namespace Nimbral
{
namespace
{
// The application starts with the framework's own module; a host may run without one.
PhysicsModule g_DefaultModule;
PhysicsModule* g_pApplicationModule = &g_DefaultModule;
} // namespace

PhysicsModule* PhysicsModule::GetApplicationModule()
{
    return g_pApplicationModule;
}

// Only the pointer is kept, so a host's module must outlive its use here.
void PhysicsModule::SetApplicationModule(PhysicsModule* pModule)
{
    g_pApplicationModule = pModule;
}

VSmartPtr<PhysicsObject> PhysicsModule::Load(const char* szFile, bool bShared)
{
    (void)bShared;
    // The null test comes first because the set lookup builds a std::string from the name.
    if (!szFile || !*szFile || m_Failing.count(szFile) || !FileManager::Instance().Exists(szFile))
        return nullptr;
    return VSmartPtr<PhysicsObject>(new PhysicsObject(szFile));
}

PhysicsPoseDriverComponent* PhysicsModule::CreatePoseDriver(PhysicsObject* pObject, bool bRagdollHierarchy)
{
    auto* pDriver = new PhysicsPoseDriverComponent();
    // The driver shares ownership of the object through this smart pointer.
    pDriver->m_spObject = pObject;
    pDriver->m_bRagdollHierarchy = bRagdollHierarchy;
    return pDriver;
}

void PhysicsModule::SetFailing(const char* szFile, bool bFail)
{
    // Null counts as the empty name.
    if (bFail)
        m_Failing.insert(szFile ? szFile : "");
    else
        m_Failing.erase(szFile ? szFile : "");
}
} // namespace Nimbral
