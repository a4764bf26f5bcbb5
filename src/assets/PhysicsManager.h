#pragma once
// The registry of named physics objects read from "definitions/physics.xml", and the ragdoll
// switch: ApplyPhysicsDefinition gives an entity a physics pose driver made from a physics object,
// starting from the entity's current pose. At most MAX_RAGDOLLS ragdolls are in play unless the
// caller forces another; the count is lowered by the entity when a ragdoll is de-initialised.
//
// physics.xml: the root and every "group" element give a name prefix (case as written, joined
// with "."); an element's "physics_object" children come before its sub-groups.
//   <physics_object name="ragdoll_soldier">
//     <hkx path="physics/soldier.tphys" ragdoll_hierarchy="true" model="units.soldier"/>
//   </physics_object>
// Names compare exactly: the object above is found as "RAGDOLL_SOLDIER" only (prefix as written,
// own name in upper case).

#include "nimbral/PhysicsModule.h"
#include "nimbral/ResourcePackage.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <string>
#include <vector>

class VArchive;

namespace tinyxml2
{
class XMLElement;
}

namespace TorvaneBase
{
class GameEntity;

struct PhysicsDefinition
{
    uint32_t m_iID = 0;
    std::string m_sName;                                 // upper case
    std::string m_sFullName;                             // prefix as written + "." + upper-case name
    VSmartPtr<Nimbral::PhysicsObject> m_spPhysicsObject; // empty without a file or when it failed
    bool m_bRagdollHierarchy = false;
    uint32_t m_iModelID = 0;

    void AddResources(Nimbral::ResourcePackage& package) const;
};

class PhysicsManager : public IVisCallbackHandler_cl
{
public:
    static PhysicsManager sm_instance;
    // Ragdolls cost a physics simulation each: beyond this many only forced ones are made.
    static constexpr int MAX_RAGDOLLS = 20;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // Reads "definitions/physics.xml". False, with the warning "Unable to open file '%s' (%s);
    // Aborting Load", when the file cannot be opened; the registry then stays empty.
    bool LoadDefinitions();
    // Empties the definition list (at shutdown); the ragdoll count goes back to 0.
    void DestroyDefinitions();

    uint32_t GetDefinitionCount() const { return static_cast<uint32_t>(m_Definitions.size()); }
    // The definition whose full name equals the name exactly; 0 when none or for null.
    uint32_t GetDefinitionID(const char* szName) const;
    const PhysicsDefinition* GetDefinition(uint32_t iID) const;
    const std::vector<PhysicsDefinition>& GetDefinitions() const { return m_Definitions; }

    // Turns the entity into a ragdoll; the physics pose driver now driving it, or null (nothing
    // changed) without a physics object, with MAX_RAGDOLLS in play and no force, or when the
    // entity has no mesh or no skeleton.
    Nimbral::PhysicsPoseDriverComponent*
    ApplyPhysicsDefinition(GameEntity* pEntity, const PhysicsDefinition* pDefinition, bool bForce);

    int GetRagdollCount() const { return m_iRagdollCount; }
    // For the entity: a ragdoll left play.
    void OnRagdollRemoved()
    {
        if (m_iRagdollCount > 0)
            --m_iRagdollCount;
    }

    void GetAllResources(Nimbral::ResourcePackage& package) const;

    // Save record: int32 version (1), int32 ragdoll count. A version below 1 reads no count.
    void OnSerialize(VArchive& ar);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    void ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix);
    void ReadObject(tinyxml2::XMLElement* pElement, const std::string& sPrefix);

    std::vector<PhysicsDefinition> m_Definitions;
    int32_t m_iRagdollCount = 0;
};
} // namespace TorvaneBase
