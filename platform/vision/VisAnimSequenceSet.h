#pragma once
// The engine's animation sequences as far as the game reads them: named skeletal or vertex
// sequences with a length and event times, grouped in sets loaded from one file each.
//
// Animation-set file (our own text format, read by VisAnimSequenceSetManager_cl):
//   line 1:  "tanim 1"                     format name and version (only version 1 exists)
//   then one sequence per line:
//            "sequence <name> <skeletal|vertex> <length seconds> [<event time> ...]"
//   numbers are finite; a length is 0 to MAX_LENGTH seconds.
//   blank lines and lines starting with "#" are skipped. A malformed line fails the whole load
//   with a warning naming the file and the line, so a broken file never yields half a set.

#include "vision/VRefCounter.h"
#include "vision/VString.h"

#include <set>
#include <string>
#include <vector>

// The engine's animation type values: a mesh's sequences are asked for by type.
enum VisModelAnimType_e
{
    VIS_MODELANIM_VERTEX = 1,
    VIS_MODELANIM_SKELETAL = 2,
};

class VisAnimSequence_cl
{
public:
    // One day: the game counts lengths in simulation ticks (40 a second) in 32 bits.
    static constexpr float MAX_LENGTH = 86400.0f;

    VString m_sName;
    int m_iType = VIS_MODELANIM_SKELETAL;
    float m_fLength = 0.0f;          // seconds
    std::vector<float> m_EventTimes; // seconds from the start, as written

    const char* GetName() const { return m_sName.c_str(); }
    float GetLength() const { return m_fLength; }
    int GetType() const { return m_iType; }
};

class VisAnimSequenceSet_cl : public VRefCounter
{
public:
    const VString& GetFilename() const { return m_sFilename; }
    int GetSequenceCount() const { return static_cast<int>(m_Sequences.size()); }
    const VisAnimSequence_cl* GetSequence(int i) const { return &m_Sequences[static_cast<size_t>(i)]; }
    // The sequence of that name (exact case) and type; null when the set holds none.
    const VisAnimSequence_cl* GetSequence(const char* szName, int iType) const;

    VString m_sFilename;
    std::vector<VisAnimSequence_cl> m_Sequences;
};

class VisAnimSequenceSetManager_cl
{
public:
    static VisAnimSequenceSetManager_cl& GlobalManager();

    // Reads a set file by its data name. Null, with a warning, when it cannot be read or parsed.
    VSmartPtr<VisAnimSequenceSet_cl> LoadAnimSequenceSet(const char* szFile);
    int GetLoadCount() const { return m_iLoadCount; }

    // For tests: a file of that name fails to load (matched exactly) until cleared.
    void SetFailing(const char* szFile, bool bFail);
    void Reset();

private:
    std::set<std::string> m_Failing;
    int m_iLoadCount = 0;
};
