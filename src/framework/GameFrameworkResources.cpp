// GameFramework: the resource index (the ignore list, the essentials and missing indexes, the
// missing-resource logger) and the pack files written from it.
//
// The index files the game reads ship with its data; everything the game writes goes to the
// user's "Assets" folder through the file manager, never beside the executable or anywhere a
// name from a list file could point: pack lists name data files, and a name the file manager
// refuses (one leaving the game's folders) is skipped with a warning.

#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/StreamManager.h"
#include "nimbral/StringUtils.h"
#include "nimbral/TextReader.h"
#include "vision/VPathHelper.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <string>

namespace TorvaneBase
{
namespace
{
const std::string ESSENTIALS_INDEX = "essentials.resdex";
const std::string MISSING_INDEX = "missing.resdex";

std::string AssetName(const char* szFile)
{
    return std::string(GameFramework::ASSETS_FOLDER) + "/" + szFile;
}

// The user's "Assets" folder, registered on first use.
void EnsureAssetsFolder()
{
    Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    if (files.GetUserFolder(GameFramework::ASSETS_FOLDER, false).empty())
        files.AddUserFolder(GameFramework::ASSETS_FOLDER);
}

// A file name as the data names it: a real path under our folders becomes its data name; a
// data name stays as written. "" (with a warning) for a name that leads elsewhere.
std::string MakeRelativeName(const std::string& sName)
{
    const Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    if (!sName.empty() && sName[0] == '/')
    {
        const std::string sRelative = files.ResolveRelativePath(sName.c_str());
        if (sRelative.empty())
            Vision::Error.Warning("GameFramework : '%s' lies outside the game's folders; Skipping",
                                  sName.c_str());
        return sRelative;
    }
    return files.ResolveAbsolutePath(sName.c_str()).empty() ? std::string() : sName;
}

// The lines of a pack list, each a file name, added without a resource manager. Only the line
// end is taken off, whichever the file was written with, and an unterminated last line
// keeps every character.
void AddListedFiles(const char* szList, Nimbral::ResourcePackage& package)
{
    Nimbral::TextReader reader;
    if (!reader.Open(szList))
        return;
    std::string sLine;
    while (reader.ReadLine(sLine))
    {
        const std::string sName = Nimbral::TextReader::StripLineEnd(sLine);
        if (sName.empty())
            continue;
        const std::string sRelative = MakeRelativeName(sName);
        if (!sRelative.empty())
            package.AddResource("", sRelative.c_str());
    }
}
} // namespace

void GameFramework::LoadResourceIndexIgnoreList()
{
    m_ResourceIndexIgnoreList.clear();
    std::string sText;
    if (!Nimbral::FileManager::Instance().ReadFile(RESOURCE_IGNORE_FILE, sText))
        return;
    tinyxml2::XMLDocument document;
    if (document.Parse(sText.data(), sText.size()) != tinyxml2::XML_SUCCESS)
        return;
    const tinyxml2::XMLNode* first = document.FirstChild();
    const tinyxml2::XMLElement* root = first ? first->ToElement() : nullptr;
    if (!root)
    {
        // The list is the first node's children: a declaration before the root hides them.
        if (first && first->ToDeclaration())
            Vision::Error.Warning(
                "GameFramework : '%s' begins with an XML declaration; its entries are not read",
                RESOURCE_IGNORE_FILE);
        return;
    }
    for (const tinyxml2::XMLElement* file = root->FirstChildElement("file"); file;
         file = file->NextSiblingElement("file"))
        m_ResourceIndexIgnoreList.push_back(file->GetText() ? file->GetText() : "");
}

void GameFramework::InitResourceIndex()
{
    LoadResourceIndexIgnoreList();
    m_EssentialsPackage.ReadBinary(ESSENTIALS_INDEX.c_str());
    m_MissingPackage.ReadXML(MISSING_INDEX.c_str());
    m_MissingPackage.SetName("Missing Resources");
    if (m_MissingPackage.GetResourceCount() > 0)
    {
        EnsureAssetsFolder();
        m_EssentialsPackage.AddResources(m_MissingPackage);
        m_EssentialsPackage.WriteBinary(AssetName("essentials.resdex").c_str());
        m_EssentialsPackage.WriteXML(AssetName("essentials.xml").c_str());
        m_MissingPackage.RemoveAllResources();
        m_MissingPackage.WriteXML(AssetName("missing.resdex").c_str());
    }
    Nimbral::FileManager::Instance().SetResourceTracking(true);
    Nimbral::FrameworkCallbacks::OnMissingResource.RegisterCallback(this);
    if (m_bGeneratePackFile)
        GeneratePackFile();
    m_EssentialsPackage.Load(true);
}

void GameFramework::OnMissingResource(const char* szName)
{
    const std::string sName = szName ? szName : "";
    if (sName.empty())
        return;
    const std::string sExtension = VPathHelper::GetExtension(sName.c_str());
    for (const std::string& sEntry : m_ResourceIndexIgnoreList)
    {
        if (sEntry == sName)
            return;
        if (sEntry.find('*') != std::string::npos &&
            Nimbral::StringUtils::EqualsNoCase(VPathHelper::GetExtension(sEntry.c_str()).c_str(),
                                               sExtension.c_str()))
            return;
    }
    EnsureAssetsFolder();
    m_MissingPackage.AddResource("", sName.c_str());
    m_MissingPackage.WriteXML(AssetName("missing.resdex").c_str());
}

void GameFramework::GetLoadedResources(Nimbral::ResourcePackage& package) const
{
    GameEntityManager::sm_singleton.GetLoadedResources(package);
    ModelManager::Instance().GetLoadedResources(package);
    const Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    for (const Nimbral::StreamResource* pResource :
         Nimbral::StreamManager::Instance().GetResourcesByManager())
    {
        const char* szManager = pResource->GetResourceManagerName().AsChar();
        if (Nimbral::StringUtils::EqualsNoCase(szManager, "MemoryStreams") || !pResource->IsLoaded())
            continue;
        std::string sName = pResource->GetPath().AsChar();
        if (sName.empty())
            continue;
        if ((sName[0] == '\\' || sName[0] == '/') && sName.compare(0, 2, "\\\\") != 0)
            sName.erase(0, 1);
        const std::string sRelative = MakeRelativeName(sName);
        if (!sRelative.empty() && files.Exists(sRelative.c_str()))
            package.AddResource(szManager, sRelative.c_str());
    }
}

void GameFramework::GeneratePackFile()
{
    EnsureAssetsFolder();
    const Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    const std::string sPatchList = AssetName("patch.txt");
    if (files.Exists(sPatchList.c_str()))
    {
        Nimbral::ResourcePackage patch;
        patch.SetName("Patch");
        AddListedFiles(sPatchList.c_str(), patch);
        patch.Flatten();
        patch.WritePack(AssetName("patch.pak").c_str(), m_iCompressionLevel, {});
    }
    if (files.Exists(AssetName("essentials.pak").c_str()))
        return;

    m_EssentialsPackage.SetName("Essentials");
    GetLoadedResources(m_EssentialsPackage);
    for (const VSmartPtr<GameEntityDefinition>& spDefinition :
         GameEntityManager::sm_singleton.GetDefinitions())
        if (spDefinition)
            spDefinition->GetLoadedResources(m_EssentialsPackage);
    ModelManager::Instance().GetAllResources(m_EssentialsPackage);
    PhysicsManager::sm_instance.GetAllResources(m_EssentialsPackage);
    m_EssentialsPackage.Flatten();
    m_EssentialsPackage.WriteBinary(AssetName("essentials.resdex").c_str());
    m_EssentialsPackage.WriteXML(AssetName("essentials.xml").c_str());

    const std::string sPakList = AssetName("pak.txt");
    if (files.Exists(sPakList.c_str()))
    {
        AddListedFiles(sPakList.c_str(), m_EssentialsPackage);
        m_EssentialsPackage.Flatten();
    }
    m_EssentialsPackage.WritePack(AssetName("essentials.pak").c_str(), m_iCompressionLevel,
                                  m_IgnoredExtensions);
}
} // namespace TorvaneBase
