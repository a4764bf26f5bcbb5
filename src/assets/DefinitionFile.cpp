#include "assets/DefinitionFile.h"

#include "nimbral/FileManager.h"

namespace TorvaneBase
{
bool DefinitionFile::Load(const char* szName, tinyxml2::XMLDocument& doc, std::string& sPath, std::string& sError)
{
    sError.clear();
    sPath = Nimbral::FileManager::Instance().ResolveAbsolutePath(szName);
    if (sPath.empty())
    {
        sPath = szName ? szName : "";
        sError = "the file name does not resolve to a file of the game";
        return false;
    }
    if (doc.LoadFile(sPath.c_str()) != tinyxml2::XML_SUCCESS)
    {
        const char* szReason = doc.ErrorStr();
        sError = szReason ? szReason : "unknown error";
        return false;
    }
    return true;
}

tinyxml2::XMLElement* DefinitionFile::GetRootElement(tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLNode* pFirst = doc.FirstChild();
    return pFirst ? pFirst->ToElement() : nullptr;
}
} // namespace TorvaneBase
