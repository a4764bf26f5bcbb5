/*
 * Collects report entries under one mutex and logs each as a warning at most once, however often
 * the dialog is shown.
 */
#include "vision/VisReport.h"

#include "vision/VisError.h"

namespace Vision
{
VisReport_cl Report;
}

void VisReport_cl::AddEntry(int iSeverity, const std::string& sText)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.push_back({iSeverity, sText});
}

void VisReport_cl::ShowReportDialog()
{
    std::vector<Entry_s> toShow;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // With five entries and m_iShown at 3, this copies the last two, so logging can run after
        // the mutex is released.
        toShow.assign(m_Entries.begin() + static_cast<std::ptrdiff_t>(m_iShown), m_Entries.end());
        m_iShown = m_Entries.size();
        ++m_iDialogs;
    }
    for (const Entry_s& entry : toShow)
        Vision::Error.Warning("%s", entry.m_sText.c_str());
}

std::vector<VisReport_cl::Entry_s> VisReport_cl::GetEntries() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries;
}

int VisReport_cl::GetDialogCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_iDialogs;
}

void VisReport_cl::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Entries.clear();
    // Reset with the entries, or the next dialog would copy from past their end.
    m_iShown = 0;
    m_iDialogs = 0;
}
