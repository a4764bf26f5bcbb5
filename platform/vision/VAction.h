#pragma once
// The engine's console actions: a command typed on the developer console is an action class
// registered by type record under a command name (VScriptActionRecord, matched without regard to
// case); the console splits the typed line into words at spaces, makes the action by its type
// and calls Do with the words after the command (argument 1 is the first of them). Do returns 1
// when it handled the line and 0 when not (Vision::ActionManager.Execute runs a line).

#include "vision/VTypedObject.h"

#include <string>
#include <vector>

class VArgList
{
public:
    explicit VArgList(std::vector<std::string> words) : m_Words(std::move(words)) {}
    // The number of arguments after the command word.
    int GetArgCount() const { return static_cast<int>(m_Words.size()); }
    // Argument i, 1-based; "" beyond the last.
    const char* GetString(int i) const
    {
        return i >= 1 && i <= GetArgCount() ? m_Words[static_cast<size_t>(i - 1)].c_str() : "";
    }
    // Argument i read as a bool: "true", "on", "yes" or a non-zero number (any case).
    bool GetBool(int i) const;
    // Argument i compared with the text without regard to case.
    bool IsArgument(int i, const char* szText) const;

private:
    std::vector<std::string> m_Words;
};

class VAction : public VTypedObject
{
    V_DECLARE_DYNAMIC(VAction)

public:
    virtual int Do(const VArgList& args) = 0;
    // A line to the console (kept by the log as a system message).
    static void Print(const std::string& sLine);
};
