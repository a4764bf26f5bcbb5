// GameFramework: the elements it reads from the user-settings file (the minimap, pack-file
// generation and the autosave interval).

#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "nimbral/Tokenizer.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
// If the file can't be read or parsed, this returns without touching the fields, so they keep
// whatever they held after the base class's call.
void GameFramework::LoadUserSettings()
{
    Nimbral::Framework::LoadUserSettings();
    std::string text;
    if (!Nimbral::FileManager::Instance().ReadFile(USER_SETTINGS_FILE, text))
        return;
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return;
    ApplyUserSettings(document, USER_SETTINGS_FILE);
}

// Restores the defaults of the fields ApplyUserSettings reads. They matter because an element or
// attribute absent from the file leaves its field as it is.
void GameFramework::ResetUserSettings()
{
    m_bMinimapEnabled = true;
    m_bGeneratePackFile = false;
    m_iCompressionLevel = 0;
    m_IgnoredExtensions.clear();
    m_iAutosaveInterval = 0;
}

void GameFramework::ApplyUserSettings(const tinyxml2::XMLDocument& document, const char* szFile)
{
    const tinyxml2::XMLNode* first = document.FirstChild();
    const tinyxml2::XMLElement* root = first ? first->ToElement() : nullptr;
    if (!root)
    {
        // The settings are the children of the document's first node: a declaration before
        // the root hides them all. Say so instead of running on defaults without a word.
        if (first && first->ToDeclaration())
            Vision::Error.Warning("GameFramework::LoadUserSettings : '%s' begins with an XML declaration; "
                                  "its settings are not read",
                                  szFile ? szFile : "");
        return;
    }
    if (const tinyxml2::XMLElement* minimap = root->FirstChildElement("minimap"))
    {
        // Starting from 0 means an element whose attribute is missing or not a number turns the
        // minimap off, while a file without the element leaves the flag alone.
        int enabled = 0;
        minimap->QueryIntAttribute("enabled", &enabled);
        m_bMinimapEnabled = enabled == 1;
    }
    if (const tinyxml2::XMLElement* packfile = root->FirstChildElement("packfile"))
    {
        int generate = 0;
        // The file can switch generation on but not off: any value other than 1 keeps the current
        // flag.
        if (packfile->QueryIntAttribute("generate", &generate) == tinyxml2::XML_SUCCESS && generate == 1)
            m_bGeneratePackFile = true;
        // A failed query does not write to its target, so a missing level keeps the current one.
        packfile->QueryIntAttribute("compression_level", &m_iCompressionLevel);
        if (const char* szExtensions = packfile->Attribute("ignore_ext"))
        {
            // The new list replaces the old one. Commas that come back as tokens are skipped, so
            // "a,b" stores a and b.
            const Nimbral::Tokenizer tokens(szExtensions, {","});
            m_IgnoredExtensions.clear();
            for (const std::string& token : tokens.GetTokens())
                if (token != ",")
                    m_IgnoredExtensions.push_back(token);
        }
    }
    if (const tinyxml2::XMLElement* autosave = root->FirstChildElement("autosave"))
    {
        int64_t seconds = 0;
        autosave->QueryInt64Attribute("interval", &seconds);
        // Clamping first keeps a negative number away from the unsigned cast: -5 becomes 0, and
        // 90, if within the maximum, gives 90 * 40 = 3600.
        seconds = std::clamp<int64_t>(seconds, 0, MAX_AUTOSAVE_SECONDS);
        m_iAutosaveInterval = static_cast<uint32_t>(std::trunc(static_cast<double>(seconds) * 40.0));
    }
}
} // namespace TorvaneBase
