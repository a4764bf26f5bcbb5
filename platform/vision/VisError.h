#pragma once
// The engine log: three levels (system message, warning, fatal error), printf-style.
// Lines go to stderr unless muted, and to every attached sink, so tests can read them back.

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

enum class VLogLevel_e
{
    SystemMessage,
    Warning,
    FatalError
};

class VisError_cl
{
public:
    using Sink = std::function<void(VLogLevel_e, const std::string&)>;

    void SystemMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The engine's fatal error. The stand-in logs it and lets the caller carry on, so a
    // host (the runner, a test) decides what a fatal error ends.
    void FatalError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Write(VLogLevel_e level, const std::string& line);

    // Sinks are identified by the handle AddSink returns; removing an unknown one is harmless.
    int AddSink(Sink sink);
    void RemoveSink(int handle);

    // Someone reads the log (the echo or a sink): a line written now goes somewhere. A caller
    // writing a line per item of a long list asks first, and skips even the call when not.
    bool IsRead() const { return m_bEcho || !m_Sinks.empty(); }

    void SetEchoToStderr(bool echo) { m_bEcho = echo; }
    bool GetEchoToStderr() const { return m_bEcho; }
    int GetFatalErrorCount() const { return m_iFatalCount; }
    void ResetFatalErrorCount() { m_iFatalCount = 0; }

private:
    void WriteV(VLogLevel_e level, const char* format, va_list args);

    struct SinkEntry
    {
        int m_iHandle;
        Sink m_Sink;
    };
    std::vector<SinkEntry> m_Sinks;
    int m_iNextHandle = 1;
    int m_iFatalCount = 0;
    bool m_bEcho = true;
};

namespace Vision
{
extern VisError_cl Error;
}

// Collects every log line written while it lives; the tests' window on the log.
class VisLogCapture
{
public:
    struct Line
    {
        VLogLevel_e m_eLevel;
        std::string m_sText;
    };

    explicit VisLogCapture(bool bEchoToStderr = false);
    ~VisLogCapture();
    VisLogCapture(const VisLogCapture&) = delete;
    VisLogCapture& operator=(const VisLogCapture&) = delete;

    const std::vector<Line>& GetLines() const { return m_Lines; }
    std::vector<std::string> GetTexts(VLogLevel_e level) const;
    std::vector<std::string> GetAllTexts() const;
    bool Contains(const std::string& text) const;
    size_t Count(VLogLevel_e level) const;
    void Clear() { m_Lines.clear(); }

private:
    std::vector<Line> m_Lines;
    int m_iHandle;
    bool m_bPreviousEcho;
};
