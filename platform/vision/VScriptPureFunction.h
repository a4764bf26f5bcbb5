#pragma once
// Calls into the scripts answered without running the interpreter. The game calls a few small
// functions for every unit on every tick or for every entity a scan finds ("function OnEvent(self,
// event) return 1 end", a chore that returns 0 unless its phase is 999, a scan callback that
// prints only for the first entity that enters), and the interpreter's call costs far more than
// what such a function does. Here its compiled code is followed for the values of the call at
// hand: as long as the run only compares and moves its arguments, constants and upvalues, never
// loops past MAX_STEPS instructions, and ends in a return of such values, nothing outside could
// tell it from a real run, and the caller takes those values as the call's results. Whatever else
// the run would do (read a global or a table, call, make a value, compare two objects, which may
// ask a metamethod, or two values a comparison refuses, which raises an error) leaves the call to
// the interpreter, untouched: following the code changes nothing.
//
// The code is read from the function's dump (the interpreter's own binary form of it, the same
// for every function of its one version): anything in it this reader does not know, a dump of
// another format included, leaves the function to the interpreter.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

class VScriptPureFunction
{
public:
    // The most instructions followed in one call: a longer run is left to the interpreter. A call
    // is answered only while the instruction budget would let a run of that length end.
    static constexpr int MAX_STEPS = 64;
    // The most results an answered call gives.
    static constexpr int MAX_RESULTS = 8;

    // A value as the code sees it. Objects, vectors, tables and functions are OPAQUE: their
    // identity is not known, only that they are neither nil nor false.
    enum Kind_e : uint8_t
    {
        NIL,
        BOOLEAN,
        NUMBER,
        STRING,
        OPAQUE
    };
    // Plain data, so that a call's registers cost nothing until they are set; Value_s() is nil.
    struct Value_s
    {
        Kind_e m_eKind;
        bool m_bFlag;
        double m_fNumber;
        const char* m_pText; // not owned; lives at least as long as the call
        size_t m_iLength;
    };
    struct Results_s
    {
        Value_s m_Values[MAX_RESULTS];
        int m_iCount;
    };

    // The function at that stack position when some run of it could be answered (a script
    // function whose code this reader knows, of fixed arguments, with a return that can be
    // reached through instructions followed here); null otherwise. Functions of the same code
    // share one; kept for the life of the process, MAX_FUNCTIONS at most (past them, functions
    // are left to the interpreter).
    static const VScriptPureFunction* Find(lua_State* pState, int iIndex);
    static constexpr size_t MAX_FUNCTIONS = 4096;

    // Follows a call of the function at stack position iFunction (whose upvalues it reads) with
    // these values passed in order (the self first, when the call passes one): true with the
    // results when the call is answered, false when it must run.
    bool Evaluate(lua_State* pState, int iFunction, const Value_s* pArgs, int iArgCount,
                  Results_s& results) const;
    // The one answer of a function that answers the same whatever it is passed, or null: such a
    // call needs no values and no following.
    const Results_s* GetConstantAnswer() const { return m_bConstant ? &m_Answer : nullptr; }

private:
    // Reads a dump into this function, its operands checked (those out of range are not
    // followed) and its string constants' texts not yet pointed at; iEnd: where the constants
    // end. False for a dump this reader cannot follow.
    bool Read(const std::string& bytes, size_t& iEnd);

    std::vector<uint32_t> m_Code;
    std::vector<Value_s> m_Constants;
    std::vector<std::string> m_Texts; // the string constants' text, which m_Constants point into
    int m_iParams = 0;
    int m_iRegisters = 0;
    int m_iUpvalues = 0;
    // Set when every run of the code gives one answer whatever its arguments and upvalues.
    bool m_bConstant = false;
    Results_s m_Answer = Results_s();
};
