#include "FieldDump.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"

#include <cstdio>

namespace Runner
{
namespace
{
void Line(std::FILE* pFile, uint64_t iGUID, const char* szField, const std::string& sValue)
{
    std::fprintf(pFile, "%016llx %s %s\n", static_cast<unsigned long long>(iGUID), szField, sValue.c_str());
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
    std::FILE* pFile = std::fopen(sPath.c_str(), "w");
    if (!pFile)
    {
        std::fprintf(stderr, "torvane: the field dump '%s' cannot be written\n", sPath.c_str());
        return false;
    }
    using TorvaneBase::GameEntity;
    for (const auto& [iGUID, pBase] : Nimbral::EntityManager::Instance().GetEntities())
    {
        // A build preview is this machine's alone: another peer's dump has no such entity.
        if (!pBase || !pBase->IsOfType(GameEntity::GetClassTypeId()) ||
            Nimbral::GUIDManager::IsLocalGUID(iGUID))
            continue;
        const auto* pEntity = static_cast<const GameEntity*>(pBase);
        Line(pFile, iGUID, "definition",
             pEntity->GetDefinition() ? pEntity->GetDefinition()->GetName() : "-");
        Line(pFile, iGUID, "estate",
             pEntity->GetEstate() ? std::to_string(pEntity->GetEstate()->GetID()) : std::string("-"));
        Line(pFile, iGUID, "in-world", pEntity->IsInWorld() ? "1" : "0");
        if (const Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep())
        {
            Line(pFile, iGUID, "position", Vector(pLockstep->GetPosition()));
            Line(pFile, iGUID, "orientation", Vector(pLockstep->GetOrientation()));
        }
        else
        {
            // The pose every machine shares: a flock's member is shown where its flock flies it
            // each frame, which no two machines need agree on.
            VisVector_cl vPosition, vOrientation;
            pEntity->GetSavedPose(vPosition, vOrientation);
            Line(pFile, iGUID, "position", Vector(vPosition));
        }
        Line(pFile, iGUID, "health", Number(pEntity->GetHealth()));
        Line(pFile, iGUID, "max-health", Number(pEntity->GetMaxHealth()));
    }
    const bool bOk = std::fflush(pFile) == 0;
    std::fclose(pFile);
    if (!bOk)
        std::fprintf(stderr, "torvane: the field dump '%s' could not be written whole\n", sPath.c_str());
    return bOk;
}
} // namespace Runner
