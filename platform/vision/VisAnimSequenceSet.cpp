/*
 * Turns animation-set text files into sets of named sequences and looks sequences up in them. A
 * load reads the whole file through the file manager, then hands the text to the line reader,
 * which calls back with a line's words so that the new set can be filled. An unreadable or
 * malformed file ends in a warning and a null pointer, and a partly filled set goes with its smart
 * pointer.
 */
#include "vision/VisAnimSequenceSet.h"

#include "nimbral/FileManager.h"
#include "vision/VTextLines.h"
#include "vision/VisError.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

const VisAnimSequence_cl* VisAnimSequenceSet_cl::GetSequence(const char* szName, int iType) const
{
    if (!szName)
        return nullptr;
    // When a name is listed twice for one type, the first wins. The result points into
    // m_Sequences, so it holds only while the set lives and that vector is unchanged.
    for (const VisAnimSequence_cl& seq : m_Sequences)
        if (seq.m_iType == iType && seq.m_sName == szName)
            return &seq;
    return nullptr;
}

VisAnimSequenceSetManager_cl& VisAnimSequenceSetManager_cl::GlobalManager()
{
    static VisAnimSequenceSetManager_cl s_manager;
    return s_manager;
}

namespace
{
// A finite number written in full: an infinite or not-a-number time has no tick it falls on.
bool ParseFloat(const std::string& s, float& out)
{
    char* end = nullptr;
    // The parse must use up the whole word: "1.5s" stops at the s and is refused, and "1e99"
    // overflows to infinity, which the finite test refuses.
    out = std::strtof(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(out);
}
} // namespace

VSmartPtr<VisAnimSequenceSet_cl> VisAnimSequenceSetManager_cl::LoadAnimSequenceSet(const char* szFile)
{
    // Counts attempts, so loads that fail below are included.
    ++m_iLoadCount;
    const std::string sFile = szFile ? szFile : "";
    std::string sText;
    if (sFile.empty() || m_Failing.count(sFile) ||
        !Nimbral::FileManager::Instance().ReadFile(sFile.c_str(), sText))
    {
        Vision::Error.Warning("VisAnimSequenceSetManager_cl : unable to read '%s'", sFile.c_str());
        return nullptr;
    }
    VSmartPtr<VisAnimSequenceSet_cl> spSet = new VisAnimSequenceSet_cl();
    spSet->m_sFilename = sFile;
    const int iBad = VTextLines::Read(
        sText, "tanim",
        [&](const std::vector<std::string>& w)
        {
            if (w[0] != "sequence" || w.size() < 4 || (w[2] != "skeletal" && w[2] != "vertex"))
                return false;
            VisAnimSequence_cl seq;
            seq.m_sName = w[1];
            seq.m_iType = w[2] == "skeletal" ? VIS_MODELANIM_SKELETAL : VIS_MODELANIM_VERTEX;
            // The longest length let through, 86400 seconds, makes 3456000 ticks at 40 a second.
            bool bOk = ParseFloat(w[3], seq.m_fLength) && seq.m_fLength >= 0.0f &&
                       seq.m_fLength <= VisAnimSequence_cl::MAX_LENGTH;
            for (size_t i = 4; bOk && i < w.size(); ++i)
            {
                float t = 0.0f;
                bOk = ParseFloat(w[i], t);
                seq.m_EventTimes.push_back(t);
            }
            if (bOk)
                spSet->m_Sequences.push_back(seq);
            return bOk;
        });
    if (iBad == VTextLines::NO_HEADER)
    {
        Vision::Error.Warning("VisAnimSequenceSetManager_cl : '%s' has no header", sFile.c_str());
        return nullptr;
    }
    if (iBad != 0)
    {
        Vision::Error.Warning("VisAnimSequenceSetManager_cl : '%s' line %d is malformed", sFile.c_str(),
                              iBad);
        return nullptr;
    }
    return spSet;
}

void VisAnimSequenceSetManager_cl::SetFailing(const char* szFile, bool bFail)
{
    if (bFail)
        m_Failing.insert(szFile ? szFile : "");
    else
        m_Failing.erase(szFile ? szFile : "");
}

void VisAnimSequenceSetManager_cl::Reset()
{
    m_Failing.clear();
    m_iLoadCount = 0;
}
