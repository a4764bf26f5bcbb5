#pragma once
// The framework's physics module, as far as ragdolls need it: physics files loaded by path into
// physics objects, and physics pose drivers made from an object. Headless there is no
// simulation: a physics object is the file's name and its text, and a pose driver keeps what it
// was given (its start pose, the previous pose and its time step) so that callers can be checked.

#include "nimbral/PoseDriverComponent.h"
#include "vision/VRefCounter.h"
#include "vision/VString.h"

#include <set>
#include <string>

namespace Nimbral
{
class PhysicsObject : public VRefCounter
{
public:
    explicit PhysicsObject(const char* szFile) : m_sFile(szFile) {}
    const VString& GetFilename() const { return m_sFile; }
    // The engine's switch that makes the physics follow its owner's transform (a mode and a
    // flags word); headless it is only kept.
    void SetFollowOwner(int iMode, int iFlags)
    {
        m_iFollowMode = iMode;
        m_iFollowFlags = iFlags;
    }
    int GetFollowMode() const { return m_iFollowMode; }
    int GetFollowFlags() const { return m_iFollowFlags; }

private:
    VString m_sFile;
    int m_iFollowMode = -1;
    int m_iFollowFlags = 0;
};

class PhysicsModule
{
public:
    // The application's module (the framework's own unless the host set another); null while
    // the application runs without one.
    static PhysicsModule* GetApplicationModule();
    static void SetApplicationModule(PhysicsModule* pModule);

    // Loads a physics file by data name (bShared is the framework's and changes nothing here);
    // null when it cannot be read or is set to fail.
    VSmartPtr<PhysicsObject> Load(const char* szFile, bool bShared);
    // A new physics pose driver for the object.
    PhysicsPoseDriverComponent* CreatePoseDriver(PhysicsObject* pObject, bool bRagdollHierarchy);

    // For tests: a file of that name fails to load until cleared.
    void SetFailing(const char* szFile, bool bFail);

private:
    std::set<std::string> m_Failing;
};
} // namespace Nimbral
