// The scripts' pattern functions (string.find, match, gmatch, gsub) answer as the interpreter's
// own do, result for result and error for error, while their work counts toward the budget and
// their recursion stops at its limit.

#include "vision/VScriptPattern.h"
#include "vision/VScriptResourceManager.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// Shows every value a call returns (or its error), so two states' answers compare as text.
const char* const SHOW = R"lua(
function show(...)
    local t = {}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        t[i] = type(v) .. ":" .. tostring(v)
    end
    return table.concat(t, " ")
end
function each(s, p)
    local t = {}
    for a, b, c in string.gmatch(s, p) do t[#t + 1] = show(a, b, c) end
    return table.concat(t, ", ")
end
)lua";

// The answer of "return show(<expression>)" in the state, or its error.
std::string Answer(lua_State* L, const std::string& expression)
{
    const std::string code = "return show(" + expression + ")";
    std::string answer;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=case") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        answer = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        answer = lua_tostring(L, -1);
    lua_settop(L, 0);
    return answer;
}

class ScriptPatternTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VScriptResourceManager::Instance().Reset();
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ(0, luaL_dostring(L, SHOW));
        // The interpreter's own functions, in a state of their own.
        m_pReference = luaL_newstate();
        luaL_openlibs(m_pReference);
        ASSERT_EQ(0, luaL_dostring(m_pReference, SHOW));
    }
    void TearDown() override
    {
        lua_close(m_pReference);
        VScriptResourceManager::Instance().SetInstructionBudget(
            VScriptResourceManager::DEFAULT_INSTRUCTION_BUDGET);
        VScriptResourceManager::Instance().Reset();
    }
    void ExpectSameAnswer(const std::string& expression)
    {
        EXPECT_EQ(Answer(m_pReference, expression), Answer(L, expression)) << expression;
    }
    // Runs a chunk as the game runs a script: one guarded call. "" or its error.
    std::string RunGuarded(const std::string& code)
    {
        std::string error;
        VScriptResourceManager::ScopedGuardedCall guard;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=hostile") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }

    lua_State* L = nullptr;
    lua_State* m_pReference = nullptr;
};

TEST_F(ScriptPatternTest, EveryPartOfThePatternLanguageAnswersAsTheInterpretersOwn)
{
    const char* const CASES[] = {
        // find: plain, specials, positions, anchors
        "string.find('hello world', 'o w')",
        "string.find('a.b', '.', 1, true)",
        "string.find('a.b', '%.')",
        "string.find('abc', '', 10)",
        "string.find('abc', 'c', -1)",
        "string.find('abc', 'a', -10)",
        "string.find('abc', 'b', 0)",
        "string.find('aaa', '^a', 2)",
        "string.find('abc', 'c$')",
        "string.find('a$c', '$c')",
        "string.find('abc', 'x')",
        "string.find('a\\0b', '\\0b', 1, true)",
        "string.find('a\\0b', 'a\\0x')",
        "string.find(12345, 34)",
        "string.find('x', 'x', '1')",
        // classes, sets, quantifiers
        "string.match('  key = value  ', '^%s*(%w+)%s*=%s*(%w+)%s*$')",
        "string.match('x1Y2', '%u%d')",
        "string.match('A-z', '[%a-]+')",
        "string.match('ab]c', '[]a-b]+')",
        "string.match('^^x', '[^%^]')",
        "string.match('a-c', '[a%-c]+')",
        "string.match('hex ff0', '%x+$')",
        "string.match('a\\0b', '%z')",
        "string.match('tab\\tx', '%c')",
        "string.match('p.q!', '%p+')",
        "string.match('AbC', '%L+')",
        "string.match('<<a>>', '<(.-)>')",
        "string.match('<<a>>', '<(.*)>')",
        "string.match('aaa', 'a-b')",
        "string.match('color colour', 'colou?r')",
        "string.match('x', '()x()')",
        // captures, back-references, balance, frontier
        "string.match('abcabc', '(a(b)c)%1')",
        "string.match('say \"hi\" ok', '([\"\\'])(.-)%1')",
        "string.match('f(a(b)c)d', '%b()')",
        "string.match('THE (quick) fox', '%f[%a]%a+')",
        "string.match('THE (quick) fox', '%f[%l]%a+')",
        "string.match('x', '%f[%z]')",
        "string.match('aa', '()a%1')",
        // gmatch
        "each('one two  three', '%a+')",
        "each('k=v, a=b', '(%w+)=(%w+)')",
        "each('abc', '')",
        "each('^a^a', '^a')",
        "each('a1b2', '()%d')",
        // gsub: strings, %0 to %9, tables, functions, counts, anchors
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello', '', '-')",
        "string.gsub('abc', '%w', '%0%0')",
        "string.gsub('abc', '(%w)', '[%1]')",
        "string.gsub('a b', '(%w)', '%%')",
        "string.gsub('a b', '%w', 'x%')",
        "string.gsub('abc', 'b', 'x', 0)",
        "string.gsub('aaa', 'a', 'b', 2)",
        "string.gsub('aaa', '^a', 'b')",
        "string.gsub('$x', '%$(%w)', {x = 'y'})",
        "string.gsub('a b', '%w', {a = false})",
        "string.gsub('a b', '%w', function(c) return c:upper() end)",
        "string.gsub('a b', '%w', function() end)",
        "string.gsub('ab', '(a)(b)', '%2%1')",
        "string.gsub(123, 2, 9)",
        // errors
        "string.find('a', '%')",
        "string.find('a', '[a')",
        "string.find('a', '[]')",
        "string.find('a', '(a')",
        "string.find('a', 'a)')",
        "string.find('a', '%1')",
        "string.find('aa', '(a)%2')",
        "string.find('a', '%b')",
        "string.find('a', '%bx')",
        "string.find('a', '%fx')",
        "string.gsub('a', '(a', 'x')",
        "string.gsub('a', 'a', '%2')",
        "string.gsub('a', 'a', true)",
        "string.gsub('a', 'a', {a = {}})",
        "string.find('a', string.rep('()', 33))",
        "string.match('a')",
        "string.find(nil, 'a')",
        "string.gmatch('a')",
        "string.gsub('a', 'a', 'b', 'x')",
    };
    for (const char* szCase : CASES)
        ExpectSameAnswer(szCase);
}

// Patterns and subjects made at random from the language's pieces, malformed ones among them:
// every answer and every error as the interpreter's.
TEST_F(ScriptPatternTest, PatternsMadeAtRandomAnswerAsTheInterpretersOwn)
{
    const char* const PIECES[] = {"a",  "b",  ".",  "%a",  "%d", "[ab]", "[^a]", "[a-c]", "%b()", "%f[a]",
                                  "(",  ")",  "()", "%1",  "%",  "[",    "*",    "+",     "-",    "?",
                                  "a*", "b+", ".-", "%d?", "$",  "^",    "%.",   "[%d]",  "%2",   "(a)"};
    const char SUBJECT_CHARS[] = "ab1().a";
    std::mt19937 random(20240611);
    for (int i = 0; i < 3000; ++i)
    {
        std::string pattern;
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
            pattern += PIECES[std::uniform_int_distribution<size_t>(0, std::size(PIECES) - 1)(random)];
        std::string subject;
        for (int n = std::uniform_int_distribution<int>(0, 9)(random); n > 0; --n)
            subject +=
                SUBJECT_CHARS[std::uniform_int_distribution<size_t>(0, sizeof(SUBJECT_CHARS) - 2)(random)];
        const std::string args = "'" + subject + "', '" + pattern + "'";
        ExpectSameAnswer("string.find(" + args + ")");
        ExpectSameAnswer("string.match(" + args + ", 2)");
        ExpectSameAnswer("each(" + args + ")");
        ExpectSameAnswer("string.gsub(" + args + ", '<%0%1>')");
        if (HasFailure())
            return;
    }
}

// The texts that held a host and its joiner for minutes and crashed them: refused, each with its
// script error, and the state goes on.
TEST_F(ScriptPatternTest, BacktrackingAndDeepPatternsAreStoppedWithAScriptError)
{
    EXPECT_EQ("hostile:1: the script ran past its budget of 10000000 instructions",
              RunGuarded("string.find(string.rep('a', 200), string.rep('.-', 6) .. 'b')"));
    EXPECT_EQ("hostile:1: pattern too complex",
              RunGuarded("string.find(string.rep('a', 2000000), string.rep('a?', 2000000))"));
    // A caught error does not let the script go on spending.
    EXPECT_EQ(
        "hostile:2: the script ran past its budget of 10000000 instructions",
        RunGuarded("local ok = pcall(string.gsub, string.rep('a', 200), string.rep('.-', 6) .. 'b', '')\n"
                   "ok = 1"));
    // The depth limit holds without a budget too; the budget then lets a long search end.
    VScriptResourceManager::Instance().SetInstructionBudget(0);
    EXPECT_EQ("hostile:1: pattern too complex",
              RunGuarded("string.match(string.rep('a', 300), string.rep('a?', 300))"));
    EXPECT_EQ("", RunGuarded("assert(string.find(string.rep('a', 30), string.rep('.-', 3) .. 'b') == nil)"));
    EXPECT_EQ("", RunGuarded("assert(string.find('x', 'x'))"));
}

// One level per quantified item tried: 199 optional items (200 levels with the first) are
// matched, 200 refused.
TEST_F(ScriptPatternTest, TheMatcherRecursesUpToItsLimitAndNoFurther)
{
    static_assert(VScriptPattern::MAX_DEPTH == 200);
    const std::string accepted = "return string.match(string.rep('a', 199), string.rep('a?', 199) .. '$')";
    ASSERT_EQ(0, luaL_dostring(L, accepted.c_str()));
    EXPECT_EQ(199u, lua_objlen(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ("hostile:1: pattern too complex",
              RunGuarded("string.match(string.rep('a', 200), string.rep('a?', 200) .. '$')"));
}

// Every step counts: a search the budget allows ends, the same search on a longer subject meets
// it, in gmatch and gsub as in find.
TEST_F(ScriptPatternTest, MatchingWorkCountsTowardTheBudget)
{
    VScriptResourceManager::Instance().SetInstructionBudget(100000);
    const struct
    {
        const char* m_szCall;
        bool m_bWithin;
    } CASES[] = {
        {"string.find(string.rep('a', 10000), 'b', 1, true)", true},
        {"string.find(string.rep('a', 200000), 'b', 1, true)", false},
        {"string.find(string.rep('a', 10000), '%d')", true},
        {"string.find(string.rep('a', 200000), '%d')", false},
        {"string.gsub(string.rep('a', 10000), 'a', 'b')", true},
        {"string.gsub(string.rep('a', 200000), 'a', 'b')", false},
        {"for w in string.gmatch(string.rep('a ', 5000), '%a') do end", true},
        {"for w in string.gmatch(string.rep('a ', 100000), '%a') do end", false},
        {"string.match(string.rep('(', 10000) .. string.rep(')', 10000), '%b()')", true},
        {"string.match(string.rep('(', 100000) .. string.rep(')', 100000), '%b()')", false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(c.m_bWithin ? "" : "hostile:1: the script ran past its budget of 100000 instructions",
                  RunGuarded(c.m_szCall))
            << c.m_szCall;

    // The last steps of a call count too, however few: 300 characters searched pass a budget
    // of 200 instructions in every function.
    VScriptResourceManager::Instance().SetInstructionBudget(200);
    EXPECT_EQ("", RunGuarded("string.find('ab', 'b')"));
    for (const char* szCall :
         {"string.find(string.rep('a', 300), 'b', 1, true)", "string.find(string.rep('a', 300), '%d')",
          "string.match(string.rep('a', 300), 'b')", "string.gsub(string.rep('a', 300), 'b', 'c')",
          "for w in string.gmatch(string.rep('a', 300), 'b') do end"})
        EXPECT_EQ("hostile:1: the script ran past its budget of 200 instructions", RunGuarded(szCall))
            << szCall;
}

// A set, and the pattern itself, are as long as a script makes them, and the matcher walks them
// again and again: finding a set's end each time the item is reached, testing a character
// against it each time one is tried, reading the pattern whole at every call. Each walk counts,
// so a long set or a long pattern meets the budget; the same work on a short subject ends, with
// the interpreter's own answer.
TEST_F(ScriptPatternTest, LongSetsAndPatternsCountWhatTheyWalk)
{
    const std::string budget = "hostile:1: the script ran past its budget of 10000000 instructions";
    const struct
    {
        const char* m_szCall;
        const char* m_szError;
    } CASES[] = {
        // A character tested against a set of 100,000 at every step of "*".
        {"string.find(string.rep('a', 2000), '[' .. string.rep('b', 100000) .. 'a]*c')", nullptr},
        {"string.find(string.rep('a', 2000), '[^' .. string.rep('b', 100000) .. ']+c')", nullptr},
        {"string.match(string.rep('a', 2000), '[' .. string.rep('b', 100000) .. 'a]-c')", nullptr},
        {"string.gsub(string.rep('a', 2000), '[' .. string.rep('b', 100000) .. 'a]?c', '')", nullptr},
        // A frontier's set of a million, walked twice at every place tried (and its end found).
        {"string.find(string.rep('c', 100), '%f[' .. string.rep('b', 1000000) .. 'a]')", nullptr},
        // The end of a set that never closes, sought at every call.
        {"local p = '[' .. string.rep('b', 100000)\n"
         "for i = 1, 1000 do pcall(string.find, 'a', p) end",
         "hostile:2: the script ran past its budget of 10000000 instructions"},
        // A pattern longer than its subject, searched in a loop.
        {"local p = string.rep('b', 100000)\n"
         "for i = 1, 1000 do string.find('a', p) end",
         "hostile:2: the script ran past its budget of 10000000 instructions"},
        {"local p = string.rep('b', 100000)\n"
         "for i = 1, 1000 do string.match('a', p) end",
         "hostile:2: the script ran past its budget of 10000000 instructions"},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(c.m_szError ? c.m_szError : budget, RunGuarded(c.m_szCall)) << c.m_szCall;

    // Within the budget the long sets answer as the interpreter's own.
    for (const char* szCall :
         {"string.find(string.rep('a', 20), '[' .. string.rep('b', 1000) .. 'a]*c')",
          "string.find(string.rep('a', 20) .. 'c', '[' .. string.rep('b', 1000) .. 'a]*c')",
          "string.match('xya]', '[' .. string.rep('%]', 500) .. 'a]+')",
          "string.find('ab cd', '%f[' .. string.rep('z', 1000) .. '%a]%a+', 3)",
          "string.gsub('a-b', '[' .. string.rep('q', 700) .. '%-]', '+')",
          "pcall(string.find, 'a', '[' .. string.rep('b', 1000))"})
        ExpectSameAnswer(szCall);
}
} // namespace
