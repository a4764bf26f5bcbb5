/*
 * Both formatting entry points pass their arguments to one helper, which measures the text and
 * then writes it into a string of that size.
 */
#include "vision/VString.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // Measuring consumes a va_list, so it runs on a copy and leaves args for the writing pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return {};
    std::string out(static_cast<size_t>(needed), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}
} // namespace

void VString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    assign(FormatV(format, args));
    va_end(args);
}

VString VString::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VString out(FormatV(format, args));
    va_end(args);
    return out;
}
