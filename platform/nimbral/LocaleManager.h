#pragma once
// The framework's string table: the game's texts by key in the current language.
//
// A language's table is the data file "locale/<code>.xml" (read through the FileManager):
//   <strings language="en">
//     <string key="TR3_ALREADY_RUNNING">The game is already running.</string>
//   </strings>
// UTF-8 text; a "string" element without a key is skipped with a warning, and of two entries
// with one key the first is kept (with a warning). A key the table lacks resolves to the key
// itself, so a missing text shows up on screen as its key instead of as nothing.

#include <map>
#include <string>

namespace Nimbral
{
class LocaleManager
{
public:
    static LocaleManager& Instance();

    // Reads the table of a language (letters, digits, "-" and "_"). On any failure the warning
    // names the file and the reader's error, and the current table and language stay.
    bool LoadLanguage(const char* szLanguageCode);

    // The current language code ("en" until a language is loaded).
    const std::wstring& GetLanguageCode() const { return m_sLanguageCode; }

    bool HasString(const char* szKey) const;
    // The text of a key, or the key itself when the table lacks it.
    std::wstring ResolveString(const char* szKey) const;
    std::string ResolveStringUTF8(const char* szKey) const;

    // Back to an empty table and "en".
    void Reset();

private:
    std::wstring m_sLanguageCode = L"en";
    std::map<std::string, std::string> m_Strings; // key -> UTF-8 text
};
} // namespace Nimbral
