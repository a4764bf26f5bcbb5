#pragma once
// The engine's report: entries with a severity (1 warning, 2 error) that a report dialog shows
// together. Headless, the dialog is the log: showing it writes every entry not shown yet as a
// warning line. The entries stay readable until cleared, so tests can look at them.

#include <mutex>
#include <string>
#include <vector>

class VisReport_cl
{
public:
    struct Entry_s
    {
        int m_iSeverity = 0;
        std::string m_sText;
    };

    void AddEntry(int iSeverity, const std::string& sText);
    void ShowReportDialog();

    std::vector<Entry_s> GetEntries() const;
    int GetDialogCount() const;
    void Clear();

private:
    // The navigation library may report from its preparation thread.
    mutable std::mutex m_Mutex;
    std::vector<Entry_s> m_Entries;
    size_t m_iShown = 0;
    int m_iDialogs = 0;
};

namespace Vision
{
extern VisReport_cl Report;
}
