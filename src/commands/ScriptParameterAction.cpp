/*
 * Carries a named float to the script of an estate, a game entity or another engine object, and
 * calls the script's SetParameter when the command runs. SetTarget sorts the target into a kind,
 * which decides how it is held: estates and entities by ID, anything else by weak reference. Pack
 * and Serialize write the class name ahead of the ID, and the readers use KindOfClass on that name
 * to learn which ID follows. GetTarget resolves the target afresh on each call.
 */
#include "commands/ScriptParameterAction.h"

#include "commands/ActionFields.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "vision/VArchive.h"
#include "vision/VType.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScriptParameterAction, Action, &g_TorvaneModule)

ScriptParameterAction::ScriptParameterAction(VisTypedEngineObject_cl* pTarget, const char* szName,
                                             float fValue)
    : m_sName(szName ? szName : ""), m_fValue(fValue)
{
    SetTarget(pTarget);
}

void ScriptParameterAction::SetTarget(VisTypedEngineObject_cl* pTarget)
{
    // Cleared before the null test, so setting a null target also forgets the previous one.
    m_eTargetKind = TARGET_NONE;
    m_iTargetID = 0;
    m_wpOther = nullptr;
    m_sTargetClass.clear();
    if (!pTarget)
        return;
    m_sTargetClass = pTarget->GetTypeId()->m_lpszClassName;
    if (pTarget->IsOfType(Estate::GetClassTypeId()))
    {
        m_eTargetKind = TARGET_ESTATE;
        m_iTargetID = static_cast<Estate*>(pTarget)->GetID();
    }
    else if (pTarget->IsOfType(GameEntity::GetClassTypeId()))
    {
        m_eTargetKind = TARGET_ENTITY;
        m_iTargetID = static_cast<int64_t>(static_cast<GameEntity*>(pTarget)->GetUniqueID());
    }
    else
    {
        // Such an object has no ID to send, so the reference works only in this process; a packed
        // or archived copy comes back without a target.
        m_eTargetKind = TARGET_OTHER;
        m_wpOther = pTarget;
    }
}

VisTypedEngineObject_cl* ScriptParameterAction::GetTarget() const
{
    switch (m_eTargetKind)
    {
    case TARGET_ESTATE:
        // Restores IDs above the signed range: 4294967295 is packed as int32 -1, widened to int64
        // -1 on reading, and turned back into 4294967295 by this cast.
        return EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(m_iTargetID));
    case TARGET_ENTITY:
        return FindGameEntity(m_iTargetID);
    case TARGET_OTHER:
        return m_wpOther.Get();
    default:
        return nullptr;
    }
}

void ScriptParameterAction::Execute()
{
    VisTypedEngineObject_cl* pTarget = GetTarget();
    // A target that has gone since the command was issued is an ordinary case, so it is passed
    // over without a warning.
    if (!pTarget)
        return;
    VScriptInstance* pScript = Nimbral::ScriptTools::GetScriptInstance(pTarget, "GetScriptInstance", false);
    // Objects without a script, or whose script does not define SetParameter, ignore the command.
    if (pScript && pScript->HasFunction("SetParameter"))
        pScript->CallFunction("SetParameter", "*sf", m_sName, m_fValue);
}

bool ScriptParameterAction::Pack(PacketBuffer& buffer) const
{
    bool bOK = ActionFields::PackRecord(*this, TYPE_ID, buffer, m_sName, m_fValue, m_sTargetClass);
    // The ID's width depends on the kind: four bytes for an estate, eight for an entity, none
    // otherwise. Unpack must read the same width, or whatever follows in the buffer is misread.
    if (m_eTargetKind == TARGET_ESTATE)
        bOK = bOK && buffer.Write(static_cast<int32_t>(m_iTargetID));
    else if (m_eTargetKind == TARGET_ENTITY)
        bOK = bOK && buffer.Write(m_iTargetID);
    return bOK;
}

namespace
{
// What a class name read from outside names: an estate, a game entity (or subclass), other.
int KindOfClass(const std::string& sClass)
{
    const VType* pType = Vision::GetTypeManager().GetType(sClass.c_str());
    if (!pType)
        return 0;
    if (pType == Estate::GetClassTypeId())
        return 1;
    if (pType->IsDerivedFrom(GameEntity::GetClassTypeId()))
        return 2;
    return 0;
}
} // namespace

bool ScriptParameterAction::Unpack(PacketBuffer& buffer)
{
    std::string sName, sClass;
    float fValue = 0.0f;
    if (!Action::Unpack(buffer) || !ActionFields::UnpackFields(buffer, sName, fValue, sClass))
        return false;
    // Both names may have up to MAX_NAME_LENGTH characters. The test comes before the class name
    // is looked up.
    if (sName.size() > MAX_NAME_LENGTH || sClass.size() > MAX_NAME_LENGTH)
    {
        Vision::Error.Warning("ScriptParameterAction::Unpack : A name is longer than %d characters",
                              static_cast<int>(MAX_NAME_LENGTH));
        return false;
    }
    // The estate or entity is named, not resolved, here, as an archived command is: the copy
    // packs again exactly as it arrived (one resolved to none packed a class without its ID,
    // which no reader takes), and the target is looked up when the command runs; one gone by
    // then gives no target.
    TargetKind_e eKind = TARGET_NONE;
    int64_t iID = 0;
    const int iClassKind = KindOfClass(sClass);
    if (iClassKind == 1)
    {
        int32_t iEstateID = 0;
        if (!buffer.Read(iEstateID))
            return false;
        eKind = TARGET_ESTATE;
        iID = iEstateID;
    }
    else if (iClassKind == 2)
    {
        int64_t iGUID = 0;
        if (!buffer.Read(iGUID))
            return false;
        eKind = TARGET_ENTITY;
        iID = iGUID;
    }
    // Assigned only after the last read has succeeded, so a packet that ends inside the ID leaves
    // this class's fields unchanged.
    m_sName = sName;
    m_fValue = fValue;
    m_sTargetClass = sClass;
    m_eTargetKind = eKind;
    m_iTargetID = iID;
    // The command may have been used before with another object; its old reference must not
    // outlive the new target.
    m_wpOther = nullptr;
    return true;
}

void ScriptParameterAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        // An unknown version leaves the fields as they were and reads no further, since the layout
        // after the number is known for this version alone.
        if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
            return;
        std::string sName, sClass;
        float fValue = 0.0f;
        ar >> sName >> fValue >> sClass;
        int64_t iID = 0;
        const int iClassKind = KindOfClass(sClass);
        if (iClassKind == 1)
        {
            int32_t iEstateID = 0;
            ar >> iEstateID;
            iID = iEstateID;
        }
        else if (iClassKind == 2)
            ar >> iID;
        // One test covers all the reads above, the ID included, before any field is changed.
        if (ar.IsFailed())
            return;
        m_sName = sName;
        m_fValue = fValue;
        m_sTargetClass = sClass;
        m_eTargetKind = iClassKind == 1 ? TARGET_ESTATE : iClassKind == 2 ? TARGET_ENTITY : TARGET_NONE;
        m_iTargetID = iID;
    }
    else
    {
        // A weakly held object is archived without its class name, as no ID could follow to find
        // it again.
        ar << ARCHIVE_VERSION << m_sName << m_fValue
           << (m_eTargetKind == TARGET_OTHER || m_eTargetKind == TARGET_NONE ? std::string()
                                                                             : m_sTargetClass);
        if (m_eTargetKind == TARGET_ESTATE)
            ar << static_cast<int32_t>(m_iTargetID);
        else if (m_eTargetKind == TARGET_ENTITY)
            ar << m_iTargetID;
    }
}

VString ScriptParameterAction::GetDebugText() const
{
    return VString::Printf("Script parameter '%s' changed to %f", m_sName.c_str(),
                           static_cast<double>(m_fValue));
}
} // namespace TorvaneBase
