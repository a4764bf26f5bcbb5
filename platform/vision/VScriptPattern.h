#pragma once
// The string library's pattern functions (string.find, string.match, string.gmatch and
// string.gsub) on the game's script state, in place of the interpreter's own: the same pattern
// language, the same results and the same error texts, but work a script cannot make endless.
//
// Why a matcher of our own. The interpreter's runs in C, where the instruction count never fires,
// and backtracks without bound: ".-.-.-.-.-.-b" against 200 letters takes some 10^11 steps
// (over a minute, the same on every peer). It also recurses once per optional or repeated item
// with no limit, so a pattern of two million "a?" items overflows the C stack. A cap on subject
// length times pattern items checked beforehand cannot be sound: backtracking grows as the
// length to the power of the items (the pattern above is 13 items on 200 letters), so a cap low
// enough to stop it would refuse ordinary patterns; and a time limit would stop peers at
// different points. So this matcher counts its steps:
//   - every step (an item tried at a position, a character compared) counts toward the
//     instruction budget of the guarded call in progress (VScriptResourceManager), and past the
//     budget the call fails with the budget's own script error, as a loop in the script would;
//   - the matcher recurses at most MAX_DEPTH levels (one per quantified item or capture being
//     tried); past that the call fails with the script error "pattern too complex".
//
// Pattern language (as the interpreter's): '.' any character; %a %c %d %l %p %s %u %w %x (the C
// library's classes of the character) and %z (the zero byte), capitals the complements; %
// before any other character that character; sets [...] with ranges, classes and ^; items
// followed by * (longest), + (one or more, longest), - (shortest), ? (optional); ^ anchors at
// the start (not in gmatch) and $ at the end; (...) captures, () a position; %1 to %9 repeat a
// capture; %bxy a balanced run from x to y; %f[set] a frontier. A pattern ends at its first zero
// byte, as in the interpreter; plain find compares the whole needle.

struct lua_State;

namespace VScriptPattern
{
// The deepest the matcher recurses (as the interpreter's later versions allow).
constexpr int MAX_DEPTH = 200;

// Replaces find, match, gmatch and gsub in the state's table "string" (which the strings'
// metatable indexes, so s:find(...) finds them too).
void Register(lua_State* L);
} // namespace VScriptPattern
