/*
 * Builds a list of physics definitions from XML and uses them to turn entities into ragdolls.
 * Loading walks the element tree and appends each accepted object with an id equal to its position
 * plus one. Model names are resolved while reading, so the model registry has to be loaded first.
 * Making a ragdoll takes the animation driver away through PoseManager and attaches a physics
 * driver in its place. The ragdoll count is raised here, lowered through OnRagdollRemoved and
 * carried in the save.
 */
#include "assets/PhysicsManager.h"

#include "assets/DefinitionFile.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "nimbral/StringUtils.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

namespace TorvaneBase
{
PhysicsManager PhysicsManager::sm_instance;

namespace
{
// The time step the previous pose lies behind the current one.
constexpr float PREVIOUS_POSE_STEP = 1.0f / 60.0f;

// Takes off a single leading separator: "/physics/a.tphys" becomes "physics/a.tphys". A path
// beginning with two backslashes, as network paths do, is returned whole, so that test has to come
// first.
std::string StripLeadingSeparator(const std::string& s)
{
    if (s.rfind("\\\\", 0) == 0)
        return s;
    if (!s.empty() && (s[0] == '/' || s[0] == '\\'))
        return s.substr(1);
    return s;
}
} // namespace

// The -1 asks for the model's meshes at every level of detail; model id 0 gives null and adds
// none.
void PhysicsDefinition::AddResources(Nimbral::ResourcePackage& package) const
{
    if (const ModelDefinition* pModel = ModelManager::Instance().GetDefinition(m_iModelID))
        pModel->AddResources(package, -1);
    if (m_spPhysicsObject)
        package.AddResource("Physics", StripLeadingSeparator(m_spPhysicsObject->GetFilename()).c_str());
}

// The list is not emptied first, so loading twice without DestroyDefinitions in between refuses
// each name already present.
bool PhysicsManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/physics.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        DefinitionFile::AddRequiredFileError(DefinitionFile::DescribeFailure(doc, sPath, sError));
        return false;
    }
    tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(doc);
    if (!pRoot)
    {
        // Kept as it always was (nothing defined), but never silently.
        Vision::Error.Warning("PhysicsManager::LoadDefinitions : '%s' does not begin with its root element; "
                              "no physics object read",
                              sPath.c_str());
        return true;
    }
    ReadGroup(pRoot, "");
    return true;
}

// The root counts as a group: root "units", group "heavy" and object "soldier" give
// "units.heavy.SOLDIER". An element without a name passes its parent's prefix on unchanged.
void PhysicsManager::ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix)
{
    std::string sPrefix = sParentPrefix;
    if (const char* szName = pElement->Attribute("name"))
        sPrefix = sParentPrefix.empty() ? std::string(szName) : sParentPrefix + "." + szName;
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("physics_object"); p;
         p = p->NextSiblingElement("physics_object"))
        ReadObject(p, sPrefix);
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("group"); p;
         p = p->NextSiblingElement("group"))
        ReadGroup(p, sPrefix);
}

void PhysicsManager::ReadObject(tinyxml2::XMLElement* pElement, const std::string& sPrefix)
{
    const char* szName = pElement->Attribute("name");
    if (!szName)
    {
        Vision::Error.Warning(
            "PhysicsManager::LoadDefinitions : physics object without a name in group '%s'; Skipping",
            sPrefix.c_str());
        return;
    }
    PhysicsDefinition def;
    def.m_sName = Nimbral::StringUtils::ToUpper(szName);
    def.m_sFullName = sPrefix.empty() ? def.m_sName : sPrefix + "." + def.m_sName;
    // Names are compared exactly, so "a.BOB" and "A.BOB" can both be defined. A refused object
    // returns before an id is worked out and so leaves no gap in the numbering.
    if (GetDefinitionID(def.m_sFullName.c_str()) != 0)
    {
        Vision::Error.Warning(
            "PhysicsManager::LoadDefinitions : Definition '%s' already loaded; aborting load!",
            def.m_sFullName.c_str());
        return;
    }
    def.m_iID = static_cast<uint32_t>(m_Definitions.size()) + 1;
    // The "hkx" child counts wherever it stands: a comment-like element before it (a note, an
    // editor's marker) must not leave the object without its physics file.
    if (tinyxml2::XMLElement* pHkx = pElement->FirstChildElement("hkx"))
    {
        if (const char* szPath = pHkx->Attribute("path"))
        {
            Nimbral::PhysicsModule* pModule = Nimbral::PhysicsModule::GetApplicationModule();
            if (pModule)
            {
                // A failed load still leaves the definition in the list with an empty object; its
                // name and id stay valid, but ApplyPhysicsDefinition returns null for it.
                def.m_spPhysicsObject = pModule->Load(szPath, true);
                if (!def.m_spPhysicsObject)
                    Vision::Error.Warning("PhysicsManager::LoadDefinitions : Unable to load '%s'!",
                                          szPath);
            }
        }
        if (const char* szRagdoll = pHkx->Attribute("ragdoll_hierarchy"))
            def.m_bRagdollHierarchy = Nimbral::StringUtils::EqualsNoCase(szRagdoll, "true");
        if (const char* szModel = pHkx->Attribute("model"))
        {
            def.m_iModelID = ModelManager::Instance().GetDefinitionID(szModel);
            if (def.m_iModelID == 0)
                Vision::Error.Warning("PhysicsManager::LoadDefinitions : Unable to find model '%s'!",
                                      szModel);
        }
    }
    // Definitions are stored by value, so growing the list can move them: a pointer from
    // GetDefinition holds just until the next object is added.
    m_Definitions.push_back(std::move(def));
}

void PhysicsManager::DestroyDefinitions()
{
    m_Definitions.clear();
    m_iRagdollCount = 0;
}

uint32_t PhysicsManager::GetDefinitionID(const char* szName) const
{
    if (!szName)
        return 0;
    for (const PhysicsDefinition& def : m_Definitions)
        if (def.m_sFullName == szName)
            return def.m_iID;
    return 0;
}

// With three definitions, ids 1 to 3 give indices 0 to 2, while 0 and 4 give null.
const PhysicsDefinition* PhysicsManager::GetDefinition(uint32_t iID) const
{
    if (iID == 0 || iID > m_Definitions.size())
        return nullptr;
    return &m_Definitions[iID - 1];
}

Nimbral::PhysicsPoseDriverComponent*
PhysicsManager::ApplyPhysicsDefinition(GameEntity* pEntity, const PhysicsDefinition* pDefinition, bool bForce)
{
    Nimbral::PhysicsModule* pModule = Nimbral::PhysicsModule::GetApplicationModule();
    if (!pEntity || !pDefinition || !pDefinition->m_spPhysicsObject || !pModule)
        return nullptr;
    // With 19 ragdolls in play one more is made; at 20 a request without force is refused. Forced
    // ones are counted too, so the count can pass the limit.
    if (m_iRagdollCount >= MAX_RAGDOLLS && !bForce)
        return nullptr;

    // The entity's look is fixed first: the ragdoll's model when it has one.
    if (pDefinition->m_iModelID != 0)
    {
        const unsigned int iModelID = pDefinition->m_iModelID;
        pEntity->SetModel(iModelID);
    }
    else
    {
        pEntity->GetLODComponent()->SetCurrentLevel(0);
        pEntity->GetLODComponent()->SetAutoUpdate(false);
    }

    // Mesh and skeleton are tested before anything is handed over: a refused ragdoll keeps its
    // animation and does not use up one of the limited ragdolls.
    VDynamicMesh* pMesh = pEntity->GetMesh();
    if (!pMesh)
    {
        Vision::Error.Warning("Actor::SetToRagdoll: Actor has no model; Aborting.");
        return nullptr;
    }
    if (!pMesh->GetSkeleton())
    {
        Vision::Error.Warning("Actor::SetToRagdoll: Actor has no skeleton; Aborting.");
        return nullptr;
    }

    const int iBones = pMesh->GetSkeleton()->GetBoneCount();
    // Read before ReleaseEntity, which takes the animation driver away; asked afterwards, it would
    // be false for an entity that was animated.
    const bool bHasPreviousPose = pEntity->GetAnimationDriver() != nullptr;

    VSmartPtr<Nimbral::PhysicsPoseDriverComponent> spDriver =
        pModule->CreatePoseDriver(pDefinition->m_spPhysicsObject, pDefinition->m_bRagdollHierarchy);
    // Ends the entity's use of its animation driver and of a blend target it may be waiting for,
    // so PoseManager does not go on counting it as a user.
    PoseManager::Instance().ReleaseEntity(pEntity);
    pEntity->SetPoseDriver(spDriver);
    spDriver->Init();
    ++m_iRagdollCount;

    pEntity->OnBeforeRagdoll();
    spDriver->SetStartPose(iBones);
    if (bHasPreviousPose)
        spDriver->SetPreviousPose(iBones, PREVIOUS_POSE_STEP);
    return spDriver;
}

void PhysicsManager::GetAllResources(Nimbral::ResourcePackage& package) const
{
    for (const PhysicsDefinition& def : m_Definitions)
        def.AddResources(package);
}

void PhysicsManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_iRagdollCount;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion >= 1)
    {
        // Read into a local first, so a failed read leaves the present count as it was.
        int32_t iCount = 0;
        ar >> iCount;
        if (!ar.IsFailed())
            m_iRagdollCount = iCount;
    }
}
} // namespace TorvaneBase
