/*
 * Loads one language's table of keys and texts from XML and resolves keys against it. LoadLanguage
 * checks the code, reads and parses the file and fills a local map; the members are replaced only
 * at the end, so a failed load leaves the previous language in use. Texts are stored as UTF-8 and
 * widened on each ResolveString call.
 */
#include "nimbral/LocaleManager.h"

#include "nimbral/FileManager.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <cstdint>
#include <utility>

namespace Nimbral
{
namespace
{
// UTF-8 to wide characters; a malformed sequence becomes U+FFFD, one per bad byte.
std::wstring Widen(const std::string& sText)
{
    std::wstring out;
    // Enough for any input, since each output character uses up at least one byte.
    out.reserve(sText.size());
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const size_t n = sText.size();
    size_t i = 0;
    while (i < n)
    {
        const unsigned char c = p[i];
        int iMore = 0;
        uint32_t iCode = 0;
        uint32_t iMin = 0;
        if (c < 0x80)
        {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        // The lead byte gives the number of following bytes and the top bits of the code; iMin is
        // the smallest code that needs this length. The bytes C3 A9 give 3, then 3 * 64 + 0x29 =
        // 0xE9.
        if ((c & 0xE0) == 0xC0)
        {
            iMore = 1;
            iCode = c & 0x1F;
            iMin = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            iMore = 2;
            iCode = c & 0x0F;
            iMin = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            iMore = 3;
            iCode = c & 0x07;
            iMin = 0x10000;
        }
        else
        {
            // A continuation byte without a lead, or a byte from F8 up, cannot start a sequence.
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        // The last byte of the sequence must lie inside the text, or the loop below would read
        // past its end.
        bool bValid = i + static_cast<size_t>(iMore) < n;
        for (int k = 1; bValid && k <= iMore; ++k)
        {
            const unsigned char cc = p[i + static_cast<size_t>(k)];
            if ((cc & 0xC0) != 0x80)
                bValid = false;
            else
                iCode = (iCode << 6) | (cc & 0x3F);
        }
        // Codes below iMin are overlong forms, such as C0 80 for 0; surrogates and codes above
        // 0x10FFFF are not characters either.
        if (!bValid || iCode < iMin || iCode > 0x10FFFF || (iCode >= 0xD800 && iCode <= 0xDFFF))
        {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Only the lead byte is skipped, so the bytes after it are examined afresh: E2
            // followed by the letter A gives U+FFFD and then A.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(iCode));
        i += static_cast<size_t>(iMore) + 1;
    }
    return out;
}

// The code becomes part of a file name. Without dots and slashes it can only name a file directly
// in the locale folder.
bool IsLanguageCode(const std::string& sCode)
{
    if (sCode.empty() || sCode.size() > 32)
        return false;
    for (const char c : sCode)
    {
        const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '_';
        if (!bOk)
            return false;
    }
    return true;
}
} // namespace

LocaleManager& LocaleManager::Instance()
{
    static LocaleManager s_instance;
    return s_instance;
}

bool LocaleManager::LoadLanguage(const char* szLanguageCode)
{
    // Null becomes the empty string, which IsLanguageCode refuses.
    const std::string sCode = szLanguageCode ? szLanguageCode : "";
    if (!IsLanguageCode(sCode))
    {
        Vision::Error.Warning("LocaleManager::LoadLanguage : '%s' is not a language code", sCode.c_str());
        return false;
    }
    const std::string sName = "locale/" + sCode + ".xml";
    std::string sContent;
    if (!FileManager::Instance().ReadFile(sName.c_str(), sContent))
    {
        Vision::Error.Warning("LocaleManager::LoadLanguage : Unable to open the string table '%s'",
                              sName.c_str());
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(sContent.data(), sContent.size()) != tinyxml2::XML_SUCCESS)
    {
        Vision::Error.Warning("LocaleManager::LoadLanguage : Unable to read the string table '%s' (%s)",
                              sName.c_str(), doc.ErrorStr());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (!pRoot || std::string(pRoot->Name()) != "strings")
    {
        Vision::Error.Warning(
            "LocaleManager::LoadLanguage : The string table '%s' has no 'strings' root element",
            sName.c_str());
        return false;
    }
    // Filled aside from m_Strings, which keeps serving the old language until the whole table is
    // read.
    std::map<std::string, std::string> strings;
    for (const tinyxml2::XMLElement* pEntry = pRoot->FirstChildElement("string"); pEntry;
         pEntry = pEntry->NextSiblingElement("string"))
    {
        const char* szKey = pEntry->Attribute("key");
        if (!szKey || !*szKey)
        {
            Vision::Error.Warning(
                "LocaleManager::LoadLanguage : A string without a key in '%s' (line %d) is skipped",
                sName.c_str(), pEntry->GetLineNum());
            // A bad entry costs only itself; the load goes on and can still succeed.
            continue;
        }
        // GetText gives null for an empty element. It is stored as an empty text, so the key then
        // resolves to nothing rather than to itself.
        const char* szText = pEntry->GetText();
        // emplace leaves an existing entry alone and reports false.
        if (!strings.emplace(szKey, szText ? szText : "").second)
            Vision::Error.Warning(
                "LocaleManager::LoadLanguage : The key '%s' appears twice in '%s'; the first is kept", szKey,
                sName.c_str());
    }
    // Nothing can return false from here on, so table and language code change together.
    m_Strings = std::move(strings);
    m_sLanguageCode = Widen(sCode);
    return true;
}

bool LocaleManager::HasString(const char* szKey) const
{
    return szKey && m_Strings.count(szKey) != 0;
}

std::wstring LocaleManager::ResolveString(const char* szKey) const
{
    return Widen(ResolveStringUTF8(szKey));
}

std::string LocaleManager::ResolveStringUTF8(const char* szKey) const
{
    if (!szKey)
        return std::string();
    const auto it = m_Strings.find(szKey);
    // An unknown key comes back as its own text; HasString tells that case from a real entry.
    return it != m_Strings.end() ? it->second : std::string(szKey);
}

void LocaleManager::Reset()
{
    m_Strings.clear();
    // This sets the code without loading a table: keys resolve to themselves until the next
    // successful LoadLanguage.
    m_sLanguageCode = L"en";
}
} // namespace Nimbral
