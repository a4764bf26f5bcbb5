// Object graphs in the engine archive, as the game's loaders read them: one object of an
// expected class (the first byte picks it) with everything it references (a path is then
// walked on), in the started game with the bundled map's world loaded. Players and estates are read only
// inside a saved game, where the managers hold them: the saved-game target covers them. A refused archive
// yields no object and keeps none alive; an accepted object writes an archive that reads back and writes
// again to the same bytes.

#include "FuzzSupport.h"

#include "actors/Actor.h"
#include "actors/Chore.h"
#include "commands/ActionList.h"
#include "entities/Condition.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntityManager.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "nimbral/GameManager.h"
#include "nimbral/PropertyListComponent.h"
#include "pathfinding/Path.h"
#include "vision/VArchive.h"
#include "walls/WallLineData.h"
#include "walls/WallPointData.h"

using namespace TorvaneBase;

namespace
{
const VType* ExpectedType(uint8_t iSelector)
{
    const VType* const types[] = {
        Nimbral::PropertyListComponent::GetClassTypeId(),
        Scan::GetClassTypeId(),
        ScanGroup::GetClassTypeId(),
        ScannerComponent::GetClassTypeId(),
        ActionList::GetClassTypeId(),
        nullptr, // the entity manager's group record
        WallPointData::GetClassTypeId(),
        WallLineData::GetClassTypeId(),
        Condition::GetClassTypeId(),
        Chore::GetClassTypeId(),
        Path::GetClassTypeId(),
    };
    return types[iSelector % (sizeof(types) / sizeof(types[0]))];
}

// The object written alone; a counted object is kept alive by the caller's reference.
std::vector<uint8_t> Written(const VTypedObject* pObject)
{
    VArchive out;
    out.WriteObject(pObject);
    return out.GetBuffer();
}

struct Read_s
{
    VTypedObject* m_pObject = nullptr;
    VSmartPtr<VRefCounter> m_spHold; // counted objects
    bool m_bOwned = false;           // other objects belong to the reader
    ~Read_s()
    {
        if (m_bOwned)
            delete m_pObject;
    }
};

bool Read(const uint8_t* pData, size_t iSize, const VType* pType, Read_s& result)
{
    VArchive in(pData, iSize);
    result.m_pObject = in.ReadObject(pType);
    if (result.m_pObject)
    {
        result.m_spHold = dynamic_cast<VRefCounter*>(result.m_pObject);
        result.m_bOwned = !result.m_spHold;
    }
    const bool bOk = in.Close();
    if (!bOk)
        FUZZ_CHECK("archive", !result.m_pObject || result.m_bOwned || result.m_spHold->GetRefCount() == 1);
    return bOk && result.m_pObject;
}

void LoadWorld()
{
    static const bool bLoaded = []
    {
        if (!Nimbral::GameManager::Instance().LoadWorld("castle"))
            return false;
        FuzzSupport::EndGameAtExit();
        return true;
    }();
    FUZZ_CHECK("archive", bLoaded);
}

// Groups are read as the saved game reads them: the entity manager's record of every named
// group, stored in the manager, which lets go of them all (and of their links) when cleared.
std::vector<uint8_t> SavedGroups()
{
    VArchive out;
    GameEntityManager::sm_singleton.OnSerialize(out);
    return out.GetBuffer();
}

void FuzzGroups(const uint8_t* pData, size_t iSize)
{
    GameEntityManager& manager = GameEntityManager::sm_singleton;
    manager.Clear();
    VArchive in(pData, iSize);
    manager.OnSerialize(in);
    const bool bOk = in.Close();
    const std::vector<uint8_t> written = SavedGroups();
    manager.Clear();
    if (!bOk)
        return;
    VArchive again(written.data(), written.size());
    manager.OnSerialize(again);
    FUZZ_CHECK("archive", again.Close());
    FuzzSupport::ExpectSameBytes("archive", "groups read and written twice", written, SavedGroups());
    manager.Clear();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledGame("archive");
    LoadWorld();
    const VType* pType = ExpectedType(FuzzSupport::TakeSelector(pData, iSize));
    if (!pType)
    {
        FuzzGroups(pData, iSize);
        return 0;
    }
    Read_s first;
    if (!Read(pData, iSize, pType, first))
        return 0;
    const std::vector<uint8_t> written = Written(first.m_pObject);
    Read_s second;
    FUZZ_CHECK("archive", Read(written.data(), written.size(), pType, second));
    FuzzSupport::ExpectSameBytes("archive", "object read and written twice", written,
                                 Written(second.m_pObject));
    // A path read back is walked on as a unit walks it: a node chosen, the path shortened.
    if (pType == Path::GetClassTypeId())
    {
        auto* pPath = static_cast<Path*>(second.m_pObject);
        pPath->SetCurrentNode(1);
        pPath->ShortenByDistance(pPath->GetLength() * 0.5f);
    }
    return 0;
}
