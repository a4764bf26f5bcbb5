#pragma once
// The engine's shader library as far as the game makes techniques of it: a technique is made
// from a library name and a parameter text. Kept as state (name, text, flags) so tests read back
// what the game asked for; nothing is compiled or drawn.

#include "vision/VRefCounter.h"
#include "vision/VString.h"

class VCompiledTechnique : public VRefCounter
{
public:
    VString m_sName;
    VString m_sParameters;
    int m_iFlags = 0;
};

class VisShaders_cl
{
public:
    // A new technique; null for a missing or empty name. The shader library and the extra
    // arguments of the engine's call (a library handle and a permutation list) are not modelled.
    static VCompiledTechnique* CreateTechnique(const char* szName, const char* szParameters, void* pLibrary,
                                               int iFlags, void* pPermutations);
    // How many techniques were made (a test reads it to see a cache at work).
    static int GetCreatedCount() { return s_iCreated; }

private:
    static inline int s_iCreated = 0;
};
