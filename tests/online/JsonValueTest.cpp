#include "online/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace TorvaneBase;

namespace
{
// What a reading must give: refused, or accepted and written back as the expected text.
struct ReadCase
{
    const char* m_szInput;
    const char* m_szWritten; // null: the reader refuses the input
};

class JsonReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(JsonReadTest, ReadsOrRefusesAsTheGrammarSays)
{
    const ReadCase& c = GetParam();
    const auto pValue = ParseJson(c.m_szInput);
    if (!c.m_szWritten)
    {
        EXPECT_EQ(pValue, nullptr) << "accepted: " << c.m_szInput;
        return;
    }
    ASSERT_NE(pValue, nullptr) << "refused: " << c.m_szInput;
    EXPECT_EQ(StringifyJsonUTF8(pValue.get()), c.m_szWritten) << c.m_szInput;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonReadTest,
    ::testing::Values(
        // Empty and whitespace-only texts, empty containers with and without inner whitespace.
        ReadCase{"", nullptr}, ReadCase{" \t\r\n", nullptr}, ReadCase{"{}", "{}"}, ReadCase{" { \t} ", "{}"},
        ReadCase{"[]", "[]"}, ReadCase{"\n[ \r]\n", "[]"},
        // Whitespace is exactly tab, line feed, carriage return and space.
        ReadCase{"\v1", nullptr}, ReadCase{"1\f", nullptr},
        // Literals in any letter case; prefixes and trailing letters fail.
        ReadCase{"TRUE", "true"}, ReadCase{"False", "false"}, ReadCase{"nULL", "null"},
        ReadCase{"nul", nullptr}, ReadCase{"tru", nullptr}, ReadCase{"trueX", nullptr},
        ReadCase{"[true,FALSE,Null]", "[true,false,null]"},
        // Numbers.
        ReadCase{"0", "0"}, ReadCase{"01", nullptr}, ReadCase{"-0", "-0"}, ReadCase{"1.", nullptr},
        ReadCase{".5", nullptr}, ReadCase{"1e", nullptr}, ReadCase{"1e+", nullptr}, ReadCase{"1E+2", "100"},
        ReadCase{"25e-1", "2.5"}, ReadCase{"+1", nullptr}, ReadCase{"-", nullptr}, ReadCase{"0.5", "0.5"},
        ReadCase{"123456", "123456"}, ReadCase{"1234567", "1.23457e+06"}, ReadCase{"0.0001", "0.0001"},
        ReadCase{"0.00001", "1e-05"}, ReadCase{"7e0", "7"}, ReadCase{"1e999999999", "null"},
        ReadCase{"1e-999999999", "0"}, ReadCase{"-12.5E1", "-125"},
        // Strings and escapes.
        ReadCase{"\"\\u0041\\/\"", "\"A\\/\""}, ReadCase{"\"\\x\"", nullptr}, ReadCase{"\"\\u004\"", nullptr},
        ReadCase{"\"\\u00\"", nullptr}, ReadCase{"\"\\u00G1\"", nullptr}, ReadCase{"\"\\u00g1\"", nullptr},
        ReadCase{"\"\\u00`1\"", nullptr}, ReadCase{"\"\\u00aF\"", "\"\xC2\xAF\""},
        ReadCase{"\"a\tb\"", "\"a\\tb\""}, ReadCase{"\"a\nb\"", nullptr}, ReadCase{"\"a\x1f\"", nullptr},
        ReadCase{"\"abc", nullptr}, ReadCase{"\"\\", nullptr},
        ReadCase{"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
        ReadCase{"\"\\u0001\\u001f\"", "\"\\u0001\\u001F\""}, ReadCase{"\"\x7f\"", "\"\x7f\""},
        // UTF-8 in and out, never cut to 8 bits; a byte sequence that is not UTF-8 is refused.
        ReadCase{"\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8F\xB0\"",
                 "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8F\xB0\""},
        ReadCase{"\"\\ud83c\\udff0\"", "\"\xF0\x9F\x8F\xB0\""},
        // Surrogate escapes at the edges of their ranges; an unpaired one is written as U+FFFD.
        ReadCase{"\"\\ud800\\udc00\"", "\"\xF0\x90\x80\x80\""},
        ReadCase{"\"\\udbff\\udfff\"", "\"\xF4\x8F\xBF\xBF\""}, ReadCase{"\"\\ud800x\"", "\"\xEF\xBF\xBDx\""},
        ReadCase{"\"\\udc00\"", "\"\xEF\xBF\xBD\""}, ReadCase{"\"\\ud7ff\"", "\"\xED\x9F\xBF\""},
        ReadCase{"\"\\ue000\"", "\"\xEE\x80\x80\""},
        // Decoding: the largest code point accepted, the first beyond it refused.
        ReadCase{"\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\""}, ReadCase{"\"\xF4\x90\x80\x80\"", nullptr},
        ReadCase{"\"\xC2\x80\"", "\"\xC2\x80\""}, ReadCase{"\"\xC1\xBF\"", nullptr},
        ReadCase{"\"\xC3\"", nullptr}, ReadCase{"\"\xFF\"", nullptr}, ReadCase{"\"\xC0\x80\"", nullptr},
        ReadCase{"\"\xED\xA0\x80\"", nullptr},
        // Objects: duplicate keys (the last wins), key order, prefixes first, malformed members.
        ReadCase{"{\"a\":1,\"a\":2}", "{\"a\":2}"}, ReadCase{"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
        ReadCase{"{\"scorecard\":1,\"score\":2}", "{\"score\":2,\"scorecard\":1}"},
        ReadCase{"{\"a\":1,}", nullptr}, ReadCase{"{,\"a\":1}", nullptr}, ReadCase{"{a:1}", nullptr},
        ReadCase{"{\"a\" 1}", nullptr}, ReadCase{"{\"a\":}", nullptr}, ReadCase{"{\"a\":1", nullptr},
        ReadCase{"{\"a\":1} x", nullptr}, ReadCase{"{\"a\":1}{}", nullptr},
        ReadCase{" { \"a\" : [ 1 , { \"b\" : null } ] } ", "{\"a\":[1,{\"b\":null}]}"},
        // Arrays: trailing and leading commas, missing separators, unterminated.
        ReadCase{"[1,]", nullptr}, ReadCase{"[,1]", nullptr}, ReadCase{"[1 2]", nullptr},
        ReadCase{"[1", nullptr}, ReadCase{"[1,", nullptr}, ReadCase{"[", nullptr}, ReadCase{"]", nullptr}));

TEST(JsonValueTest, NegativeZeroAndExponentByDivision)
{
    auto pZero = ParseJson("-0");
    ASSERT_TRUE(pZero);
    EXPECT_TRUE(std::signbit(pZero->GetNumber()));
    auto pValue = ParseJson("25e-1");
    ASSERT_TRUE(pValue);
    EXPECT_EQ(pValue->GetNumber(), 25.0 / 10.0);
}

TEST(JsonValueTest, EscapedNulStaysInsideTheString)
{
    auto pValue = ParseJson("\"a\\u0000b\"");
    ASSERT_TRUE(pValue);
    EXPECT_EQ(pValue->GetString(), JsonString(u"a\0b", 3));
}

TEST(JsonValueTest, NulByteInsideAReplyIsNoDocument)
{
    EXPECT_EQ(ParseJson(std::string("{}\0x", 4)), nullptr);
    EXPECT_NE(ParseJson(std::string("{}")), nullptr);
}

TEST(JsonValueTest, NestingIsBoundedAtItsLimit)
{
    // 512 levels are read, 513 refused, arrays and objects alike (written out, not taken from the
    // constant, so that a changed limit shows here).
    EXPECT_EQ(JsonValue::MAX_DEPTH, 512);
    const auto arrays = [](int iDepth) { return std::string(iDepth, '[') + std::string(iDepth, ']'); };
    const auto objects = [](int iDepth)
    {
        std::string sText;
        for (int i = 0; i < iDepth; ++i)
            sText += "{\"a\":";
        return sText + "1" + std::string(iDepth, '}');
    };
    EXPECT_NE(ParseJson(arrays(512)), nullptr);
    EXPECT_EQ(ParseJson(arrays(513)), nullptr);
    EXPECT_NE(ParseJson(objects(512)), nullptr);
    EXPECT_EQ(ParseJson(objects(513)), nullptr);
    // Far deeper than any stack would take by plain recursion.
    EXPECT_EQ(ParseJson(std::string(1000000, '[')), nullptr);
}

TEST(JsonValueTest, WriterFormsOfBuiltValues)
{
    JsonObject members;
    members[u"b"] = std::make_unique<JsonValue>(1.0);
    members[u"a"] = std::make_unique<JsonValue>(JsonString(u"x/y\x01"));
    members[u"n"] = std::make_unique<JsonValue>(std::nan(""));
    members[u"i"] = std::make_unique<JsonValue>(-INFINITY);
    JsonArray elements;
    elements.push_back(std::make_unique<JsonValue>(true));
    elements.push_back(std::make_unique<JsonValue>());
    members[u"c"] = std::make_unique<JsonValue>(std::move(elements));
    const JsonValue root(std::move(members));
    EXPECT_EQ(StringifyJsonUTF8(&root),
              "{\"a\":\"x\\/y\\u0001\",\"b\":1,\"c\":[true,null],\"i\":null,\"n\":null}");
    EXPECT_EQ(StringifyJson(nullptr), JsonString());
}

TEST(JsonValueTest, RoundTripsKeepTheTree)
{
    const char* documents[] = {
        "{\"crc\":\"123\",\"mapname\":\"Gr\xC3\xBCnwald\",\"score\":{\"total\":\"4711\"},\"ticket\":"
        "\"00ff\"}",
        "[[],{},[[[\"deep\"]]],-1.5,1e+10,\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\"]",
        "{\"\":\"\",\"\xE2\x82\xAC\":[false,true,null]}",
    };
    for (const char* szDocument : documents)
    {
        const auto pFirst = ParseJson(szDocument);
        ASSERT_TRUE(pFirst) << szDocument;
        const std::string sWritten = StringifyJsonUTF8(pFirst.get());
        const auto pSecond = ParseJson(sWritten);
        ASSERT_TRUE(pSecond) << sWritten;
        EXPECT_EQ(StringifyJsonUTF8(pSecond.get()), sWritten);
    }
}

TEST(JsonValueTest, MembersAreFoundByKeyAndKind)
{
    const auto pValue = ParseJson("{\"error\":0,\"errormessage\":\"x\",\"valid\":true}");
    ASSERT_TRUE(pValue);
    EXPECT_NE(pValue->Find(u"error", JSON_NUMBER), nullptr);
    EXPECT_EQ(pValue->Find(u"error", JSON_STRING), nullptr);
    EXPECT_EQ(pValue->Find(u"missing"), nullptr);
    EXPECT_EQ(pValue->Find(u"valid")->Find(u"x"), nullptr); // not an object
}
} // namespace
