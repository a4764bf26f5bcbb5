#include "vision/VScriptPattern.h"

#include "vision/VScriptResourceManager.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstring>

// Every function below runs under Lua's error handling, which unwinds with longjmp: plain values
// only, no object with a destructor.

namespace VScriptPattern
{
namespace
{
constexpr char ESCAPE = '%';
// A pattern without any of these is a plain text: find compares it as it stands.
constexpr const char* SPECIALS = "^$*+?.([%-";
// A capture's length while it is still open, and the length of a position capture "()".
constexpr ptrdiff_t CAPTURE_OPEN = -1;
constexpr ptrdiff_t CAPTURE_POSITION = -2;
// Steps are handed to the budget in batches: the budget's bookkeeping costs more than a step.
constexpr int STEP_BATCH = 1024;

struct Capture_s
{
    const char* m_pStart;
    ptrdiff_t m_iLength; // or CAPTURE_OPEN, CAPTURE_POSITION
};

// One matching of one pattern against one subject.
struct Matcher_s
{
    lua_State* L;
    const char* m_pSubject;
    const char* m_pSubjectEnd;
    const char* m_pPatternEnd; // the pattern's first zero byte
    int m_iCaptures;           // captures begun, open or closed
    int m_iDepth;
    int m_iSteps; // not yet handed to the budget
    Capture_s m_Captures[LUA_MAXCAPTURES];
};

// Hands the counted steps to the budget (a script error once it is spent).
void Charge(Matcher_s& m)
{
    const int iSteps = m.m_iSteps;
    m.m_iSteps = 0;
    VScriptResourceManager::Instance().SpendInstructions(m.L, iSteps);
}

void Steps(Matcher_s& m, ptrdiff_t iCount)
{
    if (iCount >= STEP_BATCH - m.m_iSteps)
    {
        VScriptResourceManager::Instance().SpendInstructions(m.L, m.m_iSteps + iCount);
        m.m_iSteps = 0;
        return;
    }
    m.m_iSteps += static_cast<int>(iCount);
}

void StartMatcher(Matcher_s& m, lua_State* L, const char* pSubject, size_t iSubject, const char* pPattern)
{
    m.L = L;
    m.m_pSubject = pSubject;
    m.m_pSubjectEnd = pSubject + iSubject;
    m.m_pPatternEnd = pPattern + std::strlen(pPattern);
    m.m_iCaptures = 0;
    m.m_iDepth = 0;
    m.m_iSteps = 0;
    // Finding the pattern's end (and, for find, whether it has specials) reads it whole at every
    // call: a long pattern searched in a loop costs its length each time.
    Steps(m, m.m_pPatternEnd - pPattern);
}

int Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Whether the character is of the class named by the letter after '%'.
bool IsInClass(int c, int iClass)
{
    bool bIn;
    switch (std::tolower(iClass))
    {
    case 'a':
        bIn = std::isalpha(c);
        break;
    case 'c':
        bIn = std::iscntrl(c);
        break;
    case 'd':
        bIn = std::isdigit(c);
        break;
    case 'l':
        bIn = std::islower(c);
        break;
    case 'p':
        bIn = std::ispunct(c);
        break;
    case 's':
        bIn = std::isspace(c);
        break;
    case 'u':
        bIn = std::isupper(c);
        break;
    case 'w':
        bIn = std::isalnum(c);
        break;
    case 'x':
        bIn = std::isxdigit(c);
        break;
    case 'z':
        bIn = c == 0;
        break;
    default: // an escaped character stands for itself
        return iClass == c;
    }
    return std::isupper(iClass) ? !bIn : bIn;
}

// Whether the character is in the set from pSet ('[') to pClose (its ']'). A set is as long as
// a script makes it and may be tested against every character of the subject: each character of
// the set walked is a step.
bool IsInSet(Matcher_s& m, int c, const char* pSet, const char* pClose)
{
    const char* p = pSet + 1;
    bool bNegated = false;
    if (*p == '^')
    {
        bNegated = true;
        ++p;
    }
    bool bFound = false;
    for (; p < pClose && !bFound; ++p)
    {
        if (*p == ESCAPE)
        {
            ++p;
            bFound = IsInClass(c, Byte(*p));
        }
        else if (p[1] == '-' && p + 2 < pClose)
        {
            bFound = Byte(p[0]) <= c && c <= Byte(p[2]);
            p += 2;
        }
        else
            bFound = Byte(*p) == c;
    }
    Steps(m, p - pSet);
    return bFound != bNegated;
}

// Where the single item at p ends (its quantifier, if any, comes next).
const char* ItemEnd(Matcher_s& m, const char* p)
{
    const char c = *p++;
    if (c == ESCAPE)
    {
        if (p == m.m_pPatternEnd)
            luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[')
    {
        const char* pSet = p;
        if (p < m.m_pPatternEnd && *p == '^')
            ++p;
        // The first character belongs to the set, even a ']'.
        do
        {
            if (p == m.m_pPatternEnd)
            {
                Steps(m, p - pSet);
                Charge(m);
                luaL_error(m.L, "malformed pattern (missing ']')");
            }
            if (*p++ == ESCAPE && p < m.m_pPatternEnd)
                ++p;
        } while (p == m.m_pPatternEnd || *p != ']');
        // Finding the end walks the whole set, each time the item is reached.
        Steps(m, p + 1 - pSet);
        return p + 1;
    }
    return p;
}

// Whether the character matches the single item from p to ep.
bool MatchesItem(Matcher_s& m, int c, const char* p, const char* ep)
{
    switch (*p)
    {
    case '.':
        return true;
    case ESCAPE:
        return IsInClass(c, Byte(p[1]));
    case '[':
        return IsInSet(m, c, p, ep - 1);
    default:
        return Byte(*p) == c;
    }
}

const char* Match(Matcher_s& m, const char* s, const char* p);

// The item from p to ep as often as it matches, then the rest of the pattern, giving back one
// character at a time until the rest matches.
const char* Longest(Matcher_s& m, const char* s, const char* p, const char* ep)
{
    ptrdiff_t iCount = 0;
    while (s + iCount < m.m_pSubjectEnd && MatchesItem(m, Byte(s[iCount]), p, ep))
        ++iCount;
    Steps(m, iCount);
    for (; iCount >= 0; --iCount)
        if (const char* pEnd = Match(m, s + iCount, ep + 1))
            return pEnd;
    return nullptr;
}

// The rest of the pattern, taking one more match of the item from p to ep each time it fails.
const char* Shortest(Matcher_s& m, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* pEnd = Match(m, s, ep + 1))
            return pEnd;
        if (s == m.m_pSubjectEnd || !MatchesItem(m, Byte(*s), p, ep))
            return nullptr;
        ++s;
    }
}

const char* BeginCapture(Matcher_s& m, const char* s, const char* p, ptrdiff_t iKind)
{
    if (m.m_iCaptures >= LUA_MAXCAPTURES)
        luaL_error(m.L, "too many captures");
    m.m_Captures[m.m_iCaptures] = {s, iKind};
    ++m.m_iCaptures;
    const char* pEnd = Match(m, s, p);
    if (!pEnd)
        --m.m_iCaptures;
    return pEnd;
}

const char* EndCapture(Matcher_s& m, const char* s, const char* p)
{
    int i = m.m_iCaptures - 1;
    while (i >= 0 && m.m_Captures[i].m_iLength != CAPTURE_OPEN)
        --i;
    if (i < 0)
        luaL_error(m.L, "invalid pattern capture");
    m.m_Captures[i].m_iLength = s - m.m_Captures[i].m_pStart;
    const char* pEnd = Match(m, s, p);
    if (!pEnd)
        m.m_Captures[i].m_iLength = CAPTURE_OPEN;
    return pEnd;
}

// %bxy with p at x: a run from x to its matching y.
const char* Balanced(Matcher_s& m, const char* s, const char* p)
{
    if (p + 1 >= m.m_pPatternEnd)
        luaL_error(m.L, "unbalanced pattern");
    if (s == m.m_pSubjectEnd || *s != p[0])
        return nullptr;
    const char* pStart = s;
    int iOpen = 1;
    while (++s < m.m_pSubjectEnd)
    {
        if (*s == p[1])
        {
            if (--iOpen == 0)
            {
                Steps(m, s - pStart);
                return s + 1;
            }
        }
        else if (*s == p[0])
            ++iOpen;
    }
    Steps(m, s - pStart);
    return nullptr;
}

// The index of the capture a back-reference or a replacement's "%d" names.
int CaptureIndex(Matcher_s& m, int iDigit)
{
    const int i = iDigit - '1';
    if (i < 0 || i >= m.m_iCaptures || m.m_Captures[i].m_iLength == CAPTURE_OPEN)
        luaL_error(m.L, "invalid capture index");
    return i;
}

// %1 to %9: the text of that capture again (a position capture holds none and never matches).
const char* Repeated(Matcher_s& m, const char* s, int iDigit)
{
    const Capture_s& capture = m.m_Captures[CaptureIndex(m, iDigit)];
    if (capture.m_iLength < 0 || m.m_pSubjectEnd - s < capture.m_iLength)
        return nullptr;
    Steps(m, capture.m_iLength);
    return std::memcmp(capture.m_pStart, s, static_cast<size_t>(capture.m_iLength)) == 0
               ? s + capture.m_iLength
               : nullptr;
}

// Where the pattern from p matches the subject from s, or null. Items that need no choice are
// taken in a loop; each choice (a quantified item, a capture) is a level of recursion.
const char* MatchHere(Matcher_s& m, const char* s, const char* p)
{
    for (;;)
    {
        Steps(m, 1);
        if (p == m.m_pPatternEnd)
            return s;
        switch (*p)
        {
        case '(':
            if (p + 1 < m.m_pPatternEnd && p[1] == ')')
                return BeginCapture(m, s, p + 2, CAPTURE_POSITION);
            return BeginCapture(m, s, p + 1, CAPTURE_OPEN);
        case ')':
            return EndCapture(m, s, p + 1);
        case '$':
            if (p + 1 == m.m_pPatternEnd)
                return s == m.m_pSubjectEnd ? s : nullptr;
            break;
        case ESCAPE:
            if (p + 1 == m.m_pPatternEnd)
                break;
            if (p[1] == 'b')
            {
                s = Balanced(m, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (p[1] == 'f')
            {
                p += 2;
                if (p == m.m_pPatternEnd || *p != '[')
                    luaL_error(m.L, "missing '[' after '%%f' in pattern");
                const char* ep = ItemEnd(m, p);
                const int iBefore = s == m.m_pSubject ? 0 : Byte(s[-1]);
                const int iAt = s == m.m_pSubjectEnd ? 0 : Byte(*s);
                if (IsInSet(m, iBefore, p, ep - 1) || !IsInSet(m, iAt, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(Byte(p[1])))
            {
                s = Repeated(m, s, Byte(p[1]));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        const char* ep = ItemEnd(m, p);
        const bool bMatches = s < m.m_pSubjectEnd && MatchesItem(m, Byte(*s), p, ep);
        const char cQuantifier = ep < m.m_pPatternEnd ? *ep : '\0';
        switch (cQuantifier)
        {
        case '?':
            if (bMatches)
                if (const char* pEnd = Match(m, s + 1, ep + 1))
                    return pEnd;
            p = ep + 1;
            continue;
        case '*':
            return Longest(m, s, p, ep);
        case '+':
            return bMatches ? Longest(m, s + 1, p, ep) : nullptr;
        case '-':
            return Shortest(m, s, p, ep);
        default:
            if (!bMatches)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

const char* Match(Matcher_s& m, const char* s, const char* p)
{
    if (m.m_iDepth >= MAX_DEPTH)
        luaL_error(m.L, "pattern too complex");
    ++m.m_iDepth;
    const char* pEnd = MatchHere(m, s, p);
    --m.m_iDepth;
    return pEnd;
}

// Pushes capture i of a match from s to e (capture 0 of a pattern without captures is the
// whole match).
void PushCapture(Matcher_s& m, int i, const char* s, const char* e)
{
    if (i >= m.m_iCaptures)
    {
        if (i != 0)
            luaL_error(m.L, "invalid capture index");
        lua_pushlstring(m.L, s, static_cast<size_t>(e - s));
        return;
    }
    const Capture_s& capture = m.m_Captures[i];
    if (capture.m_iLength == CAPTURE_OPEN)
        luaL_error(m.L, "unfinished capture");
    if (capture.m_iLength == CAPTURE_POSITION)
        lua_pushinteger(m.L, capture.m_pStart - m.m_pSubject + 1);
    else
        lua_pushlstring(m.L, capture.m_pStart, static_cast<size_t>(capture.m_iLength));
}

// Pushes every capture (or the whole match when there are none and s is given); their count.
int PushCaptures(Matcher_s& m, const char* s, const char* e)
{
    const int iCount = m.m_iCaptures == 0 && s ? 1 : m.m_iCaptures;
    luaL_checkstack(m.L, iCount, "too many captures");
    for (int i = 0; i < iCount; ++i)
        PushCapture(m, i, s, e);
    return iCount;
}

// A position from a script (negative from the end) as a count of characters before it.
ptrdiff_t StartOffset(lua_Integer iPosition, size_t iLength)
{
    if (iPosition < 0)
        iPosition += static_cast<lua_Integer>(iLength) + 1;
    const ptrdiff_t iOffset = iPosition > 0 ? iPosition - 1 : 0;
    return iOffset > static_cast<ptrdiff_t>(iLength) ? static_cast<ptrdiff_t>(iLength) : iOffset;
}

// The first place of the needle in the subject, compared as it stands; one step a character
// compared.
const char* FindPlain(Matcher_s& m, const char* pSubject, size_t iSubject, const char* pNeedle,
                      size_t iNeedle)
{
    if (iNeedle == 0)
        return pSubject;
    if (iNeedle > iSubject)
        return nullptr;
    for (size_t iAt = 0; iAt <= iSubject - iNeedle; ++iAt)
    {
        size_t iSame = 0;
        while (iSame < iNeedle && pSubject[iAt + iSame] == pNeedle[iSame])
            ++iSame;
        Steps(m, static_cast<ptrdiff_t>(iSame) + 1);
        if (iSame == iNeedle)
            return pSubject + iAt;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool bFind)
{
    size_t iSubject = 0, iPattern = 0;
    const char* pSubject = luaL_checklstring(L, 1, &iSubject);
    const char* pPattern = luaL_checklstring(L, 2, &iPattern);
    const ptrdiff_t iStart = StartOffset(luaL_optinteger(L, 3, 1), iSubject);
    Matcher_s m;
    StartMatcher(m, L, pSubject, iSubject, pPattern);
    if (bFind && (lua_toboolean(L, 4) || !std::strpbrk(pPattern, SPECIALS)))
    {
        const char* pFound =
            FindPlain(m, pSubject + iStart, iSubject - static_cast<size_t>(iStart), pPattern, iPattern);
        Charge(m);
        if (pFound)
        {
            lua_pushinteger(L, pFound - pSubject + 1);
            lua_pushinteger(L, pFound - pSubject + static_cast<ptrdiff_t>(iPattern));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    const bool bAnchored = *pPattern == '^';
    const char* p = bAnchored ? pPattern + 1 : pPattern;
    const char* s = pSubject + iStart;
    do
    {
        m.m_iCaptures = 0;
        if (const char* pEnd = Match(m, s, p))
        {
            Charge(m);
            if (!bFind)
                return PushCaptures(m, s, pEnd);
            lua_pushinteger(L, s - pSubject + 1);
            lua_pushinteger(L, pEnd - pSubject);
            return PushCaptures(m, nullptr, nullptr) + 2;
        }
    } while (s++ < m.m_pSubjectEnd && !bAnchored);
    Charge(m);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFirst(lua_State* L)
{
    return FindOrMatch(L, false);
}

// The iterator gmatch returns; upvalues: the subject, the pattern, where the next search starts.
int NextMatch(lua_State* L)
{
    size_t iSubject = 0;
    const char* pSubject = lua_tolstring(L, lua_upvalueindex(1), &iSubject);
    const char* pPattern = lua_tostring(L, lua_upvalueindex(2));
    Matcher_s m;
    StartMatcher(m, L, pSubject, iSubject, pPattern);
    for (const char* s = pSubject + lua_tointeger(L, lua_upvalueindex(3)); s <= m.m_pSubjectEnd; ++s)
    {
        m.m_iCaptures = 0;
        if (const char* pEnd = Match(m, s, pPattern))
        {
            Charge(m);
            // An empty match moves on one character, so the iteration ends.
            lua_pushinteger(L, (pEnd - pSubject) + (pEnd == s ? 1 : 0));
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(m, s, pEnd);
        }
    }
    Charge(m);
    return 0;
}

int MatchAll(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &NextMatch, 3);
    return 1;
}

// Adds to the buffer the replacement of the match from s to e (argument 3 of gsub).
void AddReplacement(Matcher_s& m, luaL_Buffer& buffer, const char* s, const char* e)
{
    lua_State* L = m.L;
    const int iKind = lua_type(L, 3);
    if (iKind == LUA_TNUMBER || iKind == LUA_TSTRING)
    {
        size_t iLength = 0;
        const char* pText = lua_tolstring(L, 3, &iLength);
        Steps(m, static_cast<ptrdiff_t>(iLength));
        for (size_t i = 0; i < iLength; ++i)
        {
            if (pText[i] != ESCAPE)
            {
                luaL_addchar(&buffer, pText[i]);
                continue;
            }
            ++i; // a '%' at the very end stands before the string's closing zero byte
            const char c = pText[i];
            if (!std::isdigit(Byte(c)))
                luaL_addchar(&buffer, c);
            else if (c == '0')
                luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
            else
            {
                PushCapture(m, c - '1', s, e);
                luaL_addvalue(&buffer);
            }
        }
        return;
    }
    if (iKind == LUA_TFUNCTION)
    {
        lua_pushvalue(L, 3);
        const int iCount = PushCaptures(m, s, e);
        lua_call(L, iCount, 1);
    }
    else
    {
        PushCapture(m, 0, s, e);
        lua_gettable(L, 3);
    }
    if (!lua_toboolean(L, -1))
    {
        // false or nil: the match stays as it was
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(&buffer);
}

int Substitute(lua_State* L)
{
    size_t iSubject = 0;
    const char* pSubject = luaL_checklstring(L, 1, &iSubject);
    const char* pPattern = luaL_checkstring(L, 2);
    const int iKind = lua_type(L, 3);
    const int iMost = luaL_optint(L, 4, static_cast<int>(iSubject + 1));
    luaL_argcheck(
        L, iKind == LUA_TNUMBER || iKind == LUA_TSTRING || iKind == LUA_TFUNCTION || iKind == LUA_TTABLE, 3,
        "string/function/table expected");
    Matcher_s m;
    StartMatcher(m, L, pSubject, iSubject, pPattern);
    const bool bAnchored = *pPattern == '^';
    const char* p = bAnchored ? pPattern + 1 : pPattern;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    const char* s = pSubject;
    int iCount = 0;
    while (iCount < iMost)
    {
        m.m_iCaptures = 0;
        const char* pEnd = Match(m, s, p);
        if (pEnd)
        {
            ++iCount;
            AddReplacement(m, buffer, s, pEnd);
        }
        if (pEnd && pEnd > s)
            s = pEnd;
        else if (s < m.m_pSubjectEnd)
            luaL_addchar(&buffer, *s++);
        else
            break;
        if (bAnchored)
            break;
    }
    Charge(m);
    luaL_addlstring(&buffer, s, static_cast<size_t>(m.m_pSubjectEnd - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, iCount);
    return 2;
}
} // namespace

void Register(lua_State* L)
{
    const luaL_Reg functions[] = {{"find", &Find},
                                  {"match", &MatchFirst},
                                  {"gmatch", &MatchAll},
                                  {"gsub", &Substitute},
                                  {nullptr, nullptr}};
    lua_getglobal(L, "string");
    if (lua_istable(L, -1))
        luaL_register(L, nullptr, functions);
    lua_pop(L, 1);
}
} // namespace VScriptPattern
