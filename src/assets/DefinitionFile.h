#pragma once
// Opens the game's XML data files (definitions, settings) by their data names: the name is
// resolved through the framework's file manager (which refuses names leading outside the game's
// folders), then the document is read. The loaders share it so that every one of them reports
// an unreadable file with the same two facts: the resolved path and the reader's own reason.

#include <string>
#include <tinyxml2.h>

namespace TorvaneBase
{
class DefinitionFile
{
public:
    // Loads the document of a data name. On failure returns false with sError holding the XML
    // reader's error text (or why the name was refused); sPath is the resolved path, or the
    // name as given when it does not resolve.
    static bool Load(const char* szName, tinyxml2::XMLDocument& doc, std::string& sPath, std::string& sError);

    // The first node of the document when it is an element, else null: the data files keep
    // nothing (no declaration, no comment) before their root.
    static tinyxml2::XMLElement* GetRootElement(tinyxml2::XMLDocument& doc);
};
} // namespace TorvaneBase
