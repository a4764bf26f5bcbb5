#include "FieldDump.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"

#include "os/ReplaceFile.h"

#include <cstdio>

namespace Runner
{
namespace
{
void Line(std::string& sDump, uint64_t iGUID, const char* szField, const std::string& sValue)
{
    char szGUID[17];
    std::snprintf(szGUID, sizeof(szGUID), "%016llx", static_cast<unsigned long long>(iGUID));
    sDump.append(szGUID).append(" ").append(szField).append(" ").append(sValue).append("\n");
}

std::string Number(float f)
{
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%.9g", static_cast<double>(f));
    return sz;
}

std::string Vector(const VisVector_cl& v)
{
    return Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
}
} // namespace

bool WriteFieldDump(const std::string& sPath)
{
    // Made whole in memory and written as saves are: a dump that cannot be written whole leaves
    // the earlier one as it was, or no file at all.
    std::string sDump;
    using TorvaneBase::GameEntity;
    for (const auto& [iGUID, pBase] : Nimbral::EntityManager::Instance().GetEntities())
    {
        // A build preview is this machine's alone: another peer's dump has no such entity.
        if (!pBase || !pBase->IsOfType(GameEntity::GetClassTypeId()) ||
            Nimbral::GUIDManager::IsLocalGUID(iGUID))
            continue;
        const auto* pEntity = static_cast<const GameEntity*>(pBase);
        Line(sDump, iGUID, "definition",
             pEntity->GetDefinition() ? pEntity->GetDefinition()->GetName() : "-");
        Line(sDump, iGUID, "estate",
             pEntity->GetEstate() ? std::to_string(pEntity->GetEstate()->GetID()) : std::string("-"));
        Line(sDump, iGUID, "in-world", pEntity->IsInWorld() ? "1" : "0");
        if (const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep())
        {
            Line(sDump, iGUID, "position", Vector(pLockstep->GetPosition()));
            Line(sDump, iGUID, "orientation", Vector(pLockstep->GetOrientation()));
        }
        else
        {
            // The pose every machine shares: a flock's member is shown where its flock flies it
            // each frame, which no two machines need agree on.
            VisVector_cl vPosition, vOrientation;
            pEntity->GetSavedPose(vPosition, vOrientation);
            Line(sDump, iGUID, "position", Vector(vPosition));
        }
        Line(sDump, iGUID, "health", Number(pEntity->GetHealth()));
        Line(sDump, iGUID, "max-health", Number(pEntity->GetMaxHealth()));
    }
    std::string sError;
    if (OS::ReplaceFile(sPath.c_str(), reinterpret_cast<const uint8_t*>(sDump.data()), sDump.size(), sError))
        return true;
    std::fprintf(stderr, "torvane: the field dump could not be written to '%s' (%s)\n", sPath.c_str(),
                 sError.c_str());
    return false;
}
} // namespace Runner
