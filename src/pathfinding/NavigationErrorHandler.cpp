/*
 * Turns each error callback into one text entry, shows it at once and returns 0 to the library
 * whatever the severity.
 */
#include "pathfinding/NavigationErrorHandler.h"

#include "vision/VisReport.h"

#include <cstring>

namespace TorvaneBase
{
std::string NavigationErrorHandler::FormatEntry(const char* szType, const char* szDescription,
                                                const char* const* pAttributes)
{
    std::string sText = "Navigation library error, type: ";
    sText += szType ? szType : "";
    sText += "\nError string: ";
    sText += szDescription ? szDescription : "";
    sText += "\nError attributes:";
    // The attributes are a flat list of name and value pairs ended by a null name: "cell", "7",
    // null gives the line " cell = 7".
    if (!pAttributes || !pAttributes[0])
        sText += "\n(no error attributes)";
    else
        for (const char* const* p = pAttributes; p[0]; p += 2)
        {
            sText += "\n ";
            sText += p[0];
            sText += " = ";
            sText += p[1] ? p[1] : "";
        }
    return sText;
}

int NavigationErrorHandler::HandleError(const char* szType, const char* szDescription,
                                        const char* const* pAttributes)
{
    // The match is exact and case-sensitive, and a null type counts as severity 2.
    const int iSeverity = (szType && std::strcmp(szType, "Warning") == 0) ? 1 : 2;
    Vision::Report.AddEntry(iSeverity, FormatEntry(szType, szDescription, pAttributes));
    Vision::Report.ShowReportDialog();
    return 0;
}
} // namespace TorvaneBase
