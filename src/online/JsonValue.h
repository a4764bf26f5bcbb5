#pragma once
// A small JSON document model for the profile service's requests and replies: a tree of values
// on 16-bit code units, a reader and a compact writer.
//
// The grammar is JSON's, with the differences the service and the game's scripts rely on:
//   - the literals true, false and null are matched without regard to ASCII letter case, and
//     nothing after a literal is examined (the caller fails on what follows);
//   - a raw tab is allowed inside a string; every other raw character below 32 is refused;
//   - \u escapes give one code unit each (surrogate pairs are not combined);
//   - of two members with one key the last wins, and members are kept and written in key order
//     (keys compare code unit by code unit, unsigned, a prefix first);
//   - numbers are accumulated digit by digit as doubles; the writer gives "%g" (six significant
//     digits), NaN and infinities as null, and escapes the solidus.
// Text enters and leaves as UTF-8: the reader decodes it to code units (a byte sequence that is
// not UTF-8 is refused) and the writer's text is encoded back, so nothing is ever cut to 8 bits.
// Nesting is bounded (MAX_DEPTH): a deeper document is refused instead of exhausting the stack.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TorvaneBase
{
class JsonValue;

enum JsonType_e
{
    JSON_NULL = 0,
    JSON_STRING = 1,
    JSON_BOOL = 2,
    JSON_NUMBER = 3,
    JSON_ARRAY = 4,
    JSON_OBJECT = 5,
};

using JsonString = std::u16string;
// A value owns its elements and members: destroying it destroys its whole subtree.
using JsonArray = std::vector<std::unique_ptr<JsonValue>>;
// std::u16string orders code unit by code unit as unsigned numbers, a prefix first.
using JsonObject = std::map<JsonString, std::unique_ptr<JsonValue>>;

class JsonValue
{
public:
    // Arrays and objects nested deeper than this are refused by the reader. Service replies are
    // a few levels deep; 512 levels keep the recursion far inside any thread's stack.
    static constexpr int MAX_DEPTH = 512;

    JsonValue() = default;
    explicit JsonValue(JsonString sText) : m_eType(JSON_STRING), m_sString(std::move(sText)) {}
    explicit JsonValue(bool bValue) : m_eType(JSON_BOOL), m_bBool(bValue) {}
    explicit JsonValue(double fValue) : m_eType(JSON_NUMBER), m_fNumber(fValue) {}
    explicit JsonValue(JsonArray array) : m_eType(JSON_ARRAY), m_Array(std::move(array)) {}
    explicit JsonValue(JsonObject object) : m_eType(JSON_OBJECT), m_Object(std::move(object)) {}
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    JsonType_e GetType() const { return m_eType; }
    const JsonString& GetString() const { return m_sString; }
    bool GetBool() const { return m_bBool; }
    double GetNumber() const { return m_fNumber; }
    const JsonArray& GetArray() const { return m_Array; }
    const JsonObject& GetObject() const { return m_Object; }
    JsonArray& GetArray() { return m_Array; }
    JsonObject& GetObject() { return m_Object; }

    // The member of an object under the key, or null (also when this is not an object).
    const JsonValue* Find(const JsonString& sKey) const;
    // The member under the key when it is present and of the kind asked for, else null.
    const JsonValue* Find(const JsonString& sKey, JsonType_e eType) const;

    // Reads one value at the cursor and moves the cursor past it; null on failure (the cursor is
    // then undefined). The text ends at a NUL code unit.
    static std::unique_ptr<JsonValue> Parse(const char16_t*& pCursor, int iDepth = 0);

    // The value as compact JSON text.
    JsonString Stringify() const;

private:
    void StringifyTo(JsonString& sOut) const;

    JsonType_e m_eType = JSON_NULL;
    JsonString m_sString;
    bool m_bBool = false;
    double m_fNumber = 0.0;
    JsonArray m_Array;
    JsonObject m_Object;
};

// The tree of one complete JSON text (UTF-8, up to its NUL), or null when the text is not
// valid UTF-8 or not exactly one value with optional whitespace around it.
std::unique_ptr<JsonValue> ParseJson(const char* szText);
std::unique_ptr<JsonValue> ParseJson(const std::string& sText);
// The value's text, or an empty text for no value.
JsonString StringifyJson(const JsonValue* pValue);
// The same encoded as UTF-8, as it is sent.
std::string StringifyJsonUTF8(const JsonValue* pValue);

// UTF-8 <-> code units. Decoding refuses malformed, overlong and surrogate sequences (false);
// encoding writes an unpaired surrogate as U+FFFD.
bool DecodeUTF8(const std::string& sText, JsonString& sOut);
std::string EncodeUTF8(const JsonString& sText);
// Shorthands for ASCII keys and texts the program itself writes.
JsonString ToJsonString(const std::string& sUTF8);
} // namespace TorvaneBase
