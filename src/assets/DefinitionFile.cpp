/*
 * Turns a data name into a parsed XML document, and a failed read into a message naming the file,
 * the line and the fault. Load resolves the name and reads the document; after a failure the
 * caller passes the same document, path and error text to DescribeFailure, which tells a refused
 * name from a damaged file by the error code left in the document. Failures of required files are
 * kept as finished text in one process-wide list until it is cleared.
 */
#include "assets/DefinitionFile.h"

#include "nimbral/FileManager.h"

namespace TorvaneBase
{
namespace
{
// The list lives inside the function, so it is constructed on the first call and is ready even if
// that call comes during another file's static initialisation.
std::vector<std::string>& RequiredFileErrors()
{
    static std::vector<std::string> s_errors;
    return s_errors;
}

// The reader's fault in words; its own detail (the element's name, the file) follows.
const char* FaultOf(tinyxml2::XMLError eError)
{
    switch (eError)
    {
    case tinyxml2::XML_ERROR_FILE_NOT_FOUND:
        return "the file does not exist";
    case tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED:
    case tinyxml2::XML_ERROR_FILE_READ_ERROR:
        return "the file could not be read";
    case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
        return "the file is empty";
    case tinyxml2::XML_ERROR_PARSING_ELEMENT:
        return "a malformed element";
    case tinyxml2::XML_ERROR_PARSING_ATTRIBUTE:
        return "a malformed attribute";
    case tinyxml2::XML_ERROR_PARSING_TEXT:
        return "malformed text";
    case tinyxml2::XML_ERROR_PARSING_CDATA:
        return "a malformed CDATA section";
    case tinyxml2::XML_ERROR_PARSING_COMMENT:
        return "a malformed comment";
    case tinyxml2::XML_ERROR_PARSING_DECLARATION:
        return "a malformed declaration";
    case tinyxml2::XML_ERROR_PARSING_UNKNOWN:
        return "malformed markup";
    case tinyxml2::XML_ERROR_MISMATCHED_ELEMENT:
        return "an end tag that does not close the element open there";
    case tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED:
        return "elements nested too deeply";
    default:
        return "the file is not well-formed XML";
    }
}
} // namespace

std::string DefinitionFileError_s::Describe() const
{
    std::string sLine = "'" + m_sPath + "'";
    if (m_iLine > 0)
        sLine += " line " + std::to_string(m_iLine);
    return sLine + ": " + m_sCause;
}

bool DefinitionFile::Load(const char* szName, tinyxml2::XMLDocument& doc, std::string& sPath, std::string& sError)
{
    sError.clear();
    sPath = Nimbral::FileManager::Instance().ResolveAbsolutePath(szName);
    if (sPath.empty())
    {
        sPath = szName ? szName : "";
        sError = "the file name does not resolve to a file of the game";
        // The document has not been touched here, so a fresh one still reports XML_SUCCESS;
        // DescribeFailure relies on that to see that the reader never ran.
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

// The element belongs to doc, so it is valid only while doc lives.
tinyxml2::XMLElement* DefinitionFile::GetRootElement(tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLNode* pFirst = doc.FirstChild();
    return pFirst ? pFirst->ToElement() : nullptr;
}

DefinitionFileError_s DefinitionFile::DescribeFailure(const tinyxml2::XMLDocument& doc, const std::string& sPath,
                                                      const std::string& sError)
{
    DefinitionFileError_s error;
    error.m_sPath = sPath;
    const tinyxml2::XMLError eError = doc.ErrorID();
    if (eError == tinyxml2::XML_SUCCESS)
    {
        error.m_sCause = sError;
        return error;
    }
    error.m_sCause = FaultOf(eError);
    const bool bFileFault = eError == tinyxml2::XML_ERROR_FILE_NOT_FOUND ||
                            eError == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED ||
                            eError == tinyxml2::XML_ERROR_FILE_READ_ERROR;
    if (bFileFault)
        return error;
    error.m_iLine = doc.ErrorLineNum();
    // The reader's text ends with its detail after the line number: "...Line number=3: XMLElement
    // name=farm".
    const std::string sText = doc.ErrorStr() ? doc.ErrorStr() : "";
    const size_t iLineAt = sText.find("Line number=");
    // Searching from iLineAt skips any earlier ": ". With "Line number=3: XMLElement name=farm"
    // the match is the colon after 3, and two characters further on starts "XMLElement name=farm",
    // giving "a malformed element (XMLElement name=farm)".
    const size_t iDetail = iLineAt == std::string::npos ? std::string::npos : sText.find(": ", iLineAt);
    if (iDetail != std::string::npos && iDetail + 2 < sText.size())
        error.m_sCause += " (" + sText.substr(iDetail + 2) + ")";
    return error;
}

void DefinitionFile::AddRequiredFileError(const DefinitionFileError_s& error)
{
    RequiredFileErrors().push_back(error.Describe());
}

// This is the live list, not a copy: a later clear empties what the caller holds.
const std::vector<std::string>& DefinitionFile::GetRequiredFileErrors()
{
    return RequiredFileErrors();
}

void DefinitionFile::ClearRequiredFileErrors()
{
    RequiredFileErrors().clear();
    // clear() alone keeps the capacity; this asks for the storage to be released too.
    RequiredFileErrors().shrink_to_fit();
}
} // namespace TorvaneBase
