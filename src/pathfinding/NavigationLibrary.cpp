/*
 * Obtains the navigation root in two steps, a replaceable loader and then the entry point it
 * returns, and reports which of the two was not found.
 */
#include "pathfinding/NavigationLibrary.h"

#include "navigation/Root.h"
#include "vision/VisReport.h"

namespace TorvaneBase
{
namespace NavigationLibrary
{
namespace
{
std::unique_ptr<Navigation::Root> CreateRoot(Navigation::iErrorHandler* pHandler)
{
    return std::make_unique<Navigation::Root>(pHandler);
}

// Shared by all callers and never null, since SetLoader swaps null for the default; Load can
// therefore call it unchecked.
Loader s_pfnLoader = &DefaultLoader;
} // namespace

Loaded_s DefaultLoader(const char* szFileName)
{
    (void)szFileName;
    return Loaded_s{true, &CreateRoot};
}

void SetLoader(Loader pfnLoader)
{
    s_pfnLoader = pfnLoader ? pfnLoader : &DefaultLoader;
}

std::unique_ptr<Navigation::Root> Load(Navigation::iErrorHandler* pHandler)
{
    const Loaded_s loaded = s_pfnLoader(FILE_NAME);
    // A default Loaded_s has both members unset, so this test comes first to keep an absent
    // library from being reported as an absent entry point.
    if (!loaded.m_bLibraryFound)
    {
        Vision::Report.AddEntry(2, "Failed to load the navigation library.");
        Vision::Report.AddEntry(2, std::string("File name for dll being loaded: ") + FILE_NAME);
        Vision::Report.ShowReportDialog();
        return nullptr;
    }
    if (!loaded.m_pfnEntry)
    {
        Vision::Report.AddEntry(2, "Failed to obtain proc address for obtaining dll root interface.");
        Vision::Report.ShowReportDialog();
        return nullptr;
    }
    return loaded.m_pfnEntry(pHandler);
}
} // namespace NavigationLibrary
} // namespace TorvaneBase
