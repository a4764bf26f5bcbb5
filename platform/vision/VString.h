#pragma once
// The engine's string: a std::string that also answers the engine's spellings, and that
// takes a null character pointer as the empty string.

#include <string>

class VString : public std::string
{
public:
    VString() = default;
    VString(const char* s) : std::string(s ? s : "") {}
    VString(const std::string& s) : std::string(s) {}
    VString(std::string&& s) : std::string(std::move(s)) {}

    const char* AsChar() const { return c_str(); }
    bool IsEmpty() const { return empty(); }
    int GetLength() const { return static_cast<int>(size()); }

    // printf-style formatting; replaces the contents.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static VString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
