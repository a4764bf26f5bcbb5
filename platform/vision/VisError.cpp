/*
 * Formats log messages and passes them to stderr and to the attached sinks. The three printf-style
 * methods hand their arguments to WriteV, which formats them and calls Write; Write counts fatal
 * errors, echoes the line and calls the sinks. VisLogCapture attaches itself to the global log as
 * such a sink for as long as it lives and replaces the echo setting meanwhile.
 */
#include "vision/VisError.h"

#include <algorithm>
#include <cstdio>

namespace Vision
{
VisError_cl Error;
}

namespace
{
// The prefix goes to stderr only; sinks get the bare line and its level.
const char* LevelPrefix(VLogLevel_e level)
{
    switch (level)
    {
    case VLogLevel_e::SystemMessage:
        return "";
    case VLogLevel_e::Warning:
        return "Warning: ";
    case VLogLevel_e::FatalError:
        return "FATAL: ";
    }
    return "";
}
} // namespace

void VisError_cl::SystemMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(VLogLevel_e::SystemMessage, format, args);
    va_end(args);
}

void VisError_cl::Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(VLogLevel_e::Warning, format, args);
    va_end(args);
}

void VisError_cl::FatalError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(VLogLevel_e::FatalError, format, args);
    va_end(args);
}

void VisError_cl::WriteV(VLogLevel_e level, const char* format, va_list args)
{
    // A line nobody reads (no echo, no sink) is not formatted at all, so a message in a hot loop
    // costs a test, not a format.
    if (!IsRead())
    {
        // Write does this count for lines that are read, so a fatal error counts once either way.
        if (level == VLogLevel_e::FatalError)
            ++m_iFatalCount;
        return;
    }
    char stackBuffer[1024];
    // The first pass uses up its list, and a long line needs args again for the second.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
    va_end(copy);
    // Formatting failed, so the raw format text is logged rather than nothing.
    if (needed < 0)
    {
        Write(level, format);
        return;
    }
    // The length excludes the closing zero: 1023 characters fit the buffer, 1024 take the second
    // pass.
    if (static_cast<size_t>(needed) < sizeof(stackBuffer))
    {
        Write(level, std::string(stackBuffer, static_cast<size_t>(needed)));
        return;
    }
    std::string line(static_cast<size_t>(needed), '\0');
    // The extra one is room for the closing zero, which lands on the string's own terminator;
    // without it the last character would be cut.
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    Write(level, line);
}

void VisError_cl::Write(VLogLevel_e level, const std::string& line)
{
    if (level == VLogLevel_e::FatalError)
        ++m_iFatalCount;
    if (m_bEcho)
        std::fprintf(stderr, "%s%s\n", LevelPrefix(level), line.c_str());
    // A sink may add or remove sinks; iterate over a snapshot of the handles.
    const std::vector<SinkEntry> sinks = m_Sinks;
    // A sink removed by an earlier one still gets this line; one added meanwhile starts with the
    // next.
    for (const SinkEntry& entry : sinks)
        entry.m_Sink(level, line);
}

int VisError_cl::AddSink(Sink sink)
{
    // Handles only count up, so an old handle can't remove a later sink.
    const int handle = m_iNextHandle++;
    m_Sinks.push_back({handle, std::move(sink)});
    return handle;
}

void VisError_cl::RemoveSink(int handle)
{
    m_Sinks.erase(std::remove_if(m_Sinks.begin(), m_Sinks.end(),
                                 [handle](const SinkEntry& e) { return e.m_iHandle == handle; }),
                  m_Sinks.end());
}

VisLogCapture::VisLogCapture(bool bEchoToStderr) : m_bPreviousEcho(Vision::Error.GetEchoToStderr())
{
    Vision::Error.SetEchoToStderr(bEchoToStderr);
    m_iHandle = Vision::Error.AddSink(
        [this](VLogLevel_e level, const std::string& text) {
            m_Lines.push_back({level, text});
        });
}

VisLogCapture::~VisLogCapture()
{
    // The sink points at this object and must not outlive it. Nested captures have to end in
    // reverse order for the echo to return to its first setting.
    Vision::Error.RemoveSink(m_iHandle);
    Vision::Error.SetEchoToStderr(m_bPreviousEcho);
}

std::vector<std::string> VisLogCapture::GetTexts(VLogLevel_e level) const
{
    std::vector<std::string> texts;
    for (const Line& line : m_Lines)
        if (line.m_eLevel == level)
            texts.push_back(line.m_sText);
    return texts;
}

std::vector<std::string> VisLogCapture::GetAllTexts() const
{
    std::vector<std::string> texts;
    for (const Line& line : m_Lines)
        texts.push_back(line.m_sText);
    return texts;
}

bool VisLogCapture::Contains(const std::string& text) const
{
    return std::any_of(m_Lines.begin(), m_Lines.end(),
                       [&](const Line& line) { return line.m_sText == text; });
}

size_t VisLogCapture::Count(VLogLevel_e level) const
{
    return static_cast<size_t>(std::count_if(m_Lines.begin(), m_Lines.end(),
                                             [&](const Line& line) { return line.m_eLevel == level; }));
}
