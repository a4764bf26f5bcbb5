#pragma once
// Opens the game's XML data files (definitions, settings) by their data names: the name is
// resolved through the framework's file manager (which refuses names leading outside the game's
// folders), then the document is read. The loaders share it so that every one of them reports
// an unreadable file with the same two facts: the resolved path and the reader's own reason.
//
// The definition files the game cannot play without (entities, models, animations, physics,
// conditions) also report a file that is missing or damaged to a list the framework clears when
// it starts: the host reads it after start-up and decides that such a game does not start,
// rather than one without buildings being played to its end.

#include <string>
#include <tinyxml2.h>
#include <vector>

namespace TorvaneBase
{
// Why a data file gave nothing, in words its author can act on.
struct DefinitionFileError_s
{
    std::string m_sPath; // the resolved path, or the name as given when it does not resolve
    int m_iLine = 0;     // the line the reader stopped at, from 1; 0 when no line applies
    std::string m_sCause;

    // "'PATH' line N: CAUSE", or "'PATH': CAUSE" without a line.
    std::string Describe() const;
};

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

    // What a failed Load means: a missing or unreadable file, or the line and kind of the first
    // fault of a document that does not parse (sError is the cause when the reader never ran).
    static DefinitionFileError_s DescribeFailure(const tinyxml2::XMLDocument& doc, const std::string& sPath,
                                                 const std::string& sError);

    // The list of required definition files that failed since it was last cleared, one
    // Describe() line each, in the order they were read.
    static void AddRequiredFileError(const DefinitionFileError_s& error);
    static const std::vector<std::string>& GetRequiredFileErrors();
    static void ClearRequiredFileErrors();
};
} // namespace TorvaneBase
