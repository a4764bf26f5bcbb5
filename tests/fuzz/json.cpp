// The JSON reader on the profile service's replies (any bytes a service may send). Promised: a
// text is read or refused without a crash; the two ways in (a text with its length, a
// NUL-terminated text) agree on a text without NUL; a tree read writes out as a text that reads
// again, and from then on writing and reading change nothing (numbers so small that they have
// only a few bits left may move in their last digits).

#include "FuzzSupport.h"

#include "online/JsonValue.h"

#include <cmath>

using namespace TorvaneBase;

namespace
{
constexpr const char* TARGET = "json";

bool Tiny(double f)
{
    return std::fabs(f) < 1e-290;
}

bool Same(const JsonValue& a, const JsonValue& b)
{
    if (a.GetType() != b.GetType())
        return false;
    switch (a.GetType())
    {
    case JSON_NULL:
        return true;
    case JSON_STRING:
        return a.GetString() == b.GetString();
    case JSON_BOOL:
        return a.GetBool() == b.GetBool();
    case JSON_NUMBER:
        return a.GetNumber() == b.GetNumber() || (Tiny(a.GetNumber()) && Tiny(b.GetNumber()));
    case JSON_ARRAY:
    {
        if (a.GetArray().size() != b.GetArray().size())
            return false;
        for (size_t i = 0; i < a.GetArray().size(); ++i)
            if (!Same(*a.GetArray()[i], *b.GetArray()[i]))
                return false;
        return true;
    }
    case JSON_OBJECT:
    {
        if (a.GetObject().size() != b.GetObject().size())
            return false;
        for (auto itA = a.GetObject().begin(), itB = b.GetObject().begin(); itA != a.GetObject().end();
             ++itA, ++itB)
            if (itA->first != itB->first || !Same(*itA->second, *itB->second))
                return false;
        return true;
    }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    const std::string sText(reinterpret_cast<const char*>(pData), iSize);
    const std::unique_ptr<JsonValue> pValue = ParseJson(sText);
    if (sText.find('\0') == std::string::npos)
    {
        const std::unique_ptr<JsonValue> pFromC = ParseJson(sText.c_str());
        FUZZ_CHECK(TARGET, (pValue == nullptr) == (pFromC == nullptr));
        FUZZ_CHECK(TARGET, !pValue || Same(*pValue, *pFromC));
    }
    if (!pValue)
        return 0;
    const std::unique_ptr<JsonValue> pOnce = ParseJson(StringifyJsonUTF8(pValue.get()));
    FUZZ_CHECK(TARGET, pOnce != nullptr);
    const std::unique_ptr<JsonValue> pTwice = ParseJson(StringifyJsonUTF8(pOnce.get()));
    FUZZ_CHECK(TARGET, pTwice != nullptr && Same(*pOnce, *pTwice));
    return 0;
}
