// A browser of the web view's tests that speaks just enough of the DevTools pipe (commands on
// descriptor 3, replies and events on 4, each a JSON text ended by a NUL byte) to show how a
// screencast treats frames at its limit: it sends no frame while LIMIT wait for their
// acknowledgement, drops what the page paints meanwhile and never sends it later, and a started
// screencast sends the page as it is. Every command is answered, in the order it came.
//
// The page is one colour. A navigation paints it three times at once: red, then green, then blue;
// the first two are sent, and blue, painted while both wait, is dropped. Only a screencast
// started again shows it.
//
// With TORVANE_FRAME_LIMIT_MODE=new-renderer the screencast loses a navigation's document
// instead, as one that has not yet found a new renderer does: the navigation commits and loads,
// its document (blue) paints once, and no frame is sent until a screencast is started again; the
// first one started after the navigation has not found the renderer either.
//
// So that a test can count what the session asks of it, each screencast start and each question
// answered is told as a console message of the page, "Page.startScreencast" or
// "Runtime.evaluate", before anything it leads to.
#include "online/JsonValue.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
constexpr int LIMIT = 2;
constexpr int WIDTH = 64, HEIGHT = 48;

std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string sText;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const uint32_t iGroup = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        sText += DIGITS[(iGroup >> 18) & 63];
        sText += DIGITS[(iGroup >> 12) & 63];
        sText += i + 1 < bytes.size() ? DIGITS[(iGroup >> 6) & 63] : '=';
        sText += i + 2 < bytes.size() ? DIGITS[iGroup & 63] : '=';
    }
    return sText;
}

// The page in one colour as a PNG picture, base64.
std::string Picture(uint32_t iColour)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < WIDTH * HEIGHT; ++i)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(iColour >> 16), static_cast<uint8_t>(iColour >> 8),
                                     static_cast<uint8_t>(iColour), 255});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t iSize = 0;
    png_image_write_to_memory(&image, nullptr, &iSize, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> bytes(iSize);
    png_image_write_to_memory(&image, bytes.data(), &iSize, 0, pixels.data(), 0, nullptr);
    bytes.resize(iSize);
    return Base64(bytes);
}

class Browser
{
public:
    int Run()
    {
        std::string sIn;
        char buffer[65536];
        while (true)
        {
            const ssize_t iRead = read(3, buffer, sizeof(buffer));
            if (iRead == 0)
                return 0;
            if (iRead < 0)
            {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            sIn.append(buffer, static_cast<size_t>(iRead));
            for (size_t iEnd; (iEnd = sIn.find('\0')) != std::string::npos;)
            {
                Handle(sIn.substr(0, iEnd));
                sIn.erase(0, iEnd + 1);
            }
        }
    }

private:
    void Send(const std::string& sMessage)
    {
        const std::string sOut = sMessage + '\0';
        for (size_t iDone = 0; iDone < sOut.size();)
        {
            const ssize_t iWritten = write(4, sOut.data() + iDone, sOut.size() - iDone);
            if (iWritten > 0)
                iDone += static_cast<size_t>(iWritten);
            else if (errno != EINTR)
                _exit(1);
        }
    }

    // A console message of the page: how the test learns what the session sent.
    void Tell(const std::string& sWhat)
    {
        Send("{\"method\":\"Runtime.consoleAPICalled\",\"sessionId\":\"S\",\"params\":{\"type\":\"log\","
             "\"args\":[{\"type\":\"string\",\"value\":\"" +
             sWhat + "\"}]}}");
    }

    // The page painted: sent unless LIMIT frames wait.
    void Paint(uint32_t iColour)
    {
        m_iColour = iColour;
        if (!m_bCasting || m_iInFlight >= LIMIT)
            return;
        ++m_iInFlight;
        Send("{\"method\":\"Page.screencastFrame\",\"sessionId\":\"S\",\"params\":{\"data\":\"" +
             Picture(iColour) + "\",\"metadata\":{\"scrollOffsetX\":0,\"scrollOffsetY\":0},\"sessionId\":" +
             std::to_string(m_iCast) + "}}");
    }

    void Handle(const std::string& sMessage)
    {
        const std::unique_ptr<JsonValue> pMessage = ParseJson(sMessage);
        if (!pMessage || pMessage->GetType() != JSON_OBJECT)
            return;
        const JsonValue* pId = pMessage->Find(u"id", JSON_NUMBER);
        const JsonValue* pMethod = pMessage->Find(u"method", JSON_STRING);
        if (!pId || !pMethod)
            return;
        const std::string sMethod = EncodeUTF8(pMethod->GetString());
        const JsonValue* pParams = pMessage->Find(u"params", JSON_OBJECT);
        const JsonValue* pSession = pParams ? pParams->Find(u"sessionId", JSON_NUMBER) : nullptr;
        std::string sResult = "{}";
        if (sMethod == "Target.getTargets")
            sResult = "{\"targetInfos\":[{\"type\":\"page\",\"targetId\":\"T\"}]}";
        else if (sMethod == "Target.attachToTarget")
            sResult = "{\"sessionId\":\"S\"}";
        else if (sMethod == "Page.navigate")
            sResult = "{\"frameId\":\"T\",\"loaderId\":\"L\"}";
        else if (sMethod == "Page.screencastFrameAck" && pSession &&
                 static_cast<int>(pSession->GetNumber()) == m_iCast)
            --m_iInFlight;
        if (sMethod == "Page.startScreencast" || sMethod == "Runtime.evaluate")
            Tell(sMethod);
        Send("{\"id\":" + std::to_string(static_cast<long long>(pId->GetNumber())) +
             ",\"result\":" + sResult + "}");
        if (sMethod == "Page.startScreencast" && m_bNewRenderer && m_iLostStarts > 0)
            --m_iLostStarts;
        else if (sMethod == "Page.startScreencast")
        {
            m_bCasting = true;
            m_iInFlight = 0;
            ++m_iCast;
            Paint(m_iColour);
        }
        else if (sMethod == "Page.stopScreencast")
            m_bCasting = false;
        else if (sMethod == "Page.navigate" && m_bNewRenderer)
        {
            Send("{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S\",\"params\":{\"frame\":{\"id\":\"T\","
                 "\"url\":\"http://127.0.0.1:1/\"}}}");
            m_iColour = 0x0000ff;
            m_bCasting = false;
            m_iLostStarts = 1;
            Send("{\"method\":\"Page.loadEventFired\",\"sessionId\":\"S\",\"params\":{}}");
        }
        else if (sMethod == "Page.navigate")
            for (const uint32_t iColour : {0xff0000u, 0x00ff00u, 0x0000ffu})
                Paint(iColour);
    }

    bool m_bCasting = false;
    int m_iCast = 0;
    int m_iInFlight = 0;
    int m_iLostStarts = 0; // screencasts started that do not find the new renderer yet
    uint32_t m_iColour = 0xffffff;
    const bool m_bNewRenderer = [] {
        const char* szMode = std::getenv("TORVANE_FRAME_LIMIT_MODE");
        return szMode && std::string(szMode) == "new-renderer";
    }();
};
} // namespace

int main()
{
    return Browser().Run();
}
