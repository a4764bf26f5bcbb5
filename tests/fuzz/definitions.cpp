// Definition XML: entity definition files and "definitions/conditions.xml", read by their
// managers in the started game, from a data folder holding the input. The first byte picks the
// reader (and for entity definitions, the file name the game reads). A file that cannot be
// read adds nothing; the same file read twice gives the same definitions.

#include "FuzzSupport.h"

#include "entities/ConditionManager.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "nimbral/FileManager.h"

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
const char* const ENTITY_FILES[] = {"definitions/generic.xml", "definitions/actors.xml",
                                    "definitions/buildings.xml", "definitions/walls.xml"};

std::vector<std::string> EntityDefinitionNames()
{
    std::vector<std::string> names;
    for (const VSmartPtr<GameEntityDefinition>& definition : GameEntityManager::sm_singleton.GetDefinitions())
        names.push_back(definition->GetName());
    return names;
}

std::vector<std::string> ConditionNames()
{
    std::vector<std::string> names;
    for (const auto& definition : ConditionManager::sm_singleton.GetDefinitions())
        names.push_back(definition->m_sName);
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledGame("definitions");
    const uint8_t iSelector = FuzzSupport::TakeSelector(pData, iSize);
    const bool bConditions = (iSelector & 0x80) != 0;
    const char* szName = bConditions ? "definitions/conditions.xml" : ENTITY_FILES[iSelector % 4];

    // The data folder of this run holds the input alone.
    const std::filesystem::path data = std::filesystem::path(FuzzSupport::ScratchFolder()) / "data";
    std::filesystem::create_directories(data / "definitions");
    {
        std::ofstream out(data / szName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pData), std::streamsize(iSize));
    }
    Nimbral::FileManager::Instance().SetDataDirectory(data.string());

    if (bConditions)
    {
        ConditionManager::sm_singleton.DeInit();
        if (!ConditionManager::sm_singleton.LoadDefinitions())
            FUZZ_CHECK("definitions", ConditionManager::sm_singleton.GetDefinitions().empty());
        const std::vector<std::string> first = ConditionNames();
        ConditionManager::sm_singleton.DeInit();
        ConditionManager::sm_singleton.LoadDefinitions();
        FUZZ_CHECK("definitions", ConditionNames() == first);
        ConditionManager::sm_singleton.DeInit();
    }
    else
    {
        GameEntityManager::sm_singleton.DeInit();
        GameEntityManager::sm_singleton.LoadDefinitions(szName);
        const std::vector<std::string> first = EntityDefinitionNames();
        GameEntityManager::sm_singleton.DeInit();
        GameEntityManager::sm_singleton.LoadDefinitions(szName);
        FUZZ_CHECK("definitions", EntityDefinitionNames() == first);
        GameEntityManager::sm_singleton.DeInit();
    }
    std::filesystem::remove(data / szName);
    return 0;
}
