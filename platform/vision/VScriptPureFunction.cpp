#include "vision/VScriptPureFunction.h"

#include <lua.hpp>

#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace
{
// The dump's header for this interpreter: signature, version 5.1, official format, little
// endian, 4-byte int, 8-byte size_t, 4-byte instruction, 8-byte floating-point number.
constexpr unsigned char DUMP_HEADER[] = {0x1b, 'L', 'u', 'a', 0x51, 0, 1, 4, 8, 4, 8, 0};

// Enough for the source name, code and constants of any function worth following: the dump
// stops there, so a long function costs no more to turn down than a short one.
constexpr size_t MAX_DUMP_BYTES = 8192;
constexpr int32_t MAX_CODE = 1024;

int Writer(lua_State*, const void* pData, size_t iSize, void* pUser)
{
    auto& bytes = *static_cast<std::string*>(pUser);
    if (bytes.size() + iSize > MAX_DUMP_BYTES)
        return 1;
    bytes.append(static_cast<const char*>(pData), iSize);
    return 0;
}

class Reader
{
public:
    explicit Reader(const std::string& bytes) : m_Bytes(bytes) {}
    bool Skip(size_t iCount)
    {
        if (m_Bytes.size() - m_iAt < iCount)
            return false;
        m_iAt += iCount;
        return true;
    }
    template <class T> bool Read(T& value)
    {
        if (m_Bytes.size() - m_iAt < sizeof(T))
            return false;
        std::memcpy(&value, m_Bytes.data() + m_iAt, sizeof(T));
        m_iAt += sizeof(T);
        return true;
    }
    // A string as the dump writes it: its length with the closing zero, then its bytes and the
    // zero; length 0 for none.
    bool ReadString(std::string* pText)
    {
        uint64_t iLength = 0;
        if (!Read(iLength) || m_Bytes.size() - m_iAt < iLength)
            return false;
        if (pText && iLength > 0)
            pText->assign(m_Bytes.data() + m_iAt, iLength - 1);
        m_iAt += iLength;
        return true;
    }
    size_t At() const { return m_iAt; }

private:
    const std::string& m_Bytes;
    size_t m_iAt = 0;
};

// The interpreter's instructions followed here, by their numbers in 5.1.
enum Op_e : uint32_t
{
    OP_MOVE = 0,
    OP_LOADK = 1,
    OP_LOADBOOL = 2,
    OP_LOADNIL = 3,
    OP_GETUPVAL = 4,
    OP_NOT = 19,
    OP_JMP = 22,
    OP_EQ = 23,
    OP_LT = 24,
    OP_LE = 25,
    OP_TEST = 26,
    OP_TESTSET = 27,
    OP_RETURN = 30,
};
constexpr uint32_t OpOf(uint32_t i)
{
    return i & 0x3f;
}
constexpr uint32_t AOf(uint32_t i)
{
    return (i >> 6) & 0xff;
}
constexpr uint32_t COf(uint32_t i)
{
    return (i >> 14) & 0x1ff;
}
constexpr uint32_t BOf(uint32_t i)
{
    return (i >> 23) & 0x1ff;
}
constexpr uint32_t BxOf(uint32_t i)
{
    return i >> 14;
}
constexpr int SBxOf(uint32_t i)
{
    return static_cast<int>(BxOf(i)) - 131071;
}
// An operand with this bit names a constant, not a register.
constexpr uint32_t CONSTANT_BIT = 0x100;
constexpr int REGISTERS = 256;
// An operation number the interpreter does not have: put in place of an instruction not to follow.
constexpr uint32_t NOT_FOLLOWED = 0x3f;

bool IsFollowed(uint32_t iOp)
{
    switch (iOp)
    {
    case OP_MOVE:
    case OP_LOADK:
    case OP_LOADBOOL:
    case OP_LOADNIL:
    case OP_GETUPVAL:
    case OP_NOT:
    case OP_JMP:
    case OP_EQ:
    case OP_LT:
    case OP_LE:
    case OP_TEST:
    case OP_TESTSET:
    case OP_RETURN:
        return true;
    default:
        return false;
    }
}

// Whether some path from the first instruction reaches a return through followed instructions
// only (whatever the values): a function without one is never worth following.
bool ReachesReturn(const std::vector<uint32_t>& code)
{
    const int iSize = static_cast<int>(code.size());
    std::vector<bool> seen(code.size(), false);
    std::vector<int> pending{0};
    seen[0] = true;
    const auto visit = [&](int pc)
    {
        if (pc >= 0 && pc < iSize && !seen[static_cast<size_t>(pc)])
        {
            seen[static_cast<size_t>(pc)] = true;
            pending.push_back(pc);
        }
    };
    while (!pending.empty())
    {
        const int pc = pending.back();
        pending.pop_back();
        const uint32_t i = code[static_cast<size_t>(pc)];
        switch (OpOf(i))
        {
        case OP_RETURN:
            return true;
        case OP_JMP:
            visit(pc + 1 + SBxOf(i));
            break;
        case OP_LOADBOOL:
            visit(COf(i) != 0 ? pc + 2 : pc + 1);
            break;
        case OP_EQ:
        case OP_LT:
        case OP_LE:
        case OP_TEST:
        case OP_TESTSET:
            visit(pc + 1);
            visit(pc + 2);
            break;
        default:
            if (IsFollowed(OpOf(i)))
                visit(pc + 1);
            break;
        }
    }
    return false;
}

bool IsFalse(const VScriptPureFunction::Value_s& value)
{
    return value.m_eKind == VScriptPureFunction::NIL ||
           (value.m_eKind == VScriptPureFunction::BOOLEAN && !value.m_bFlag);
}

// The interpreter's equality, where it can be told without a metamethod: 1 equal, 0 not, -1
// unknown (two objects, which may have one).
int Equal(const VScriptPureFunction::Value_s& a, const VScriptPureFunction::Value_s& b)
{
    using V = VScriptPureFunction;
    if (a.m_eKind == V::OPAQUE && b.m_eKind == V::OPAQUE)
        return -1;
    if (a.m_eKind != b.m_eKind)
        return 0;
    switch (a.m_eKind)
    {
    case V::BOOLEAN:
        return a.m_bFlag == b.m_bFlag ? 1 : 0;
    case V::NUMBER:
        return a.m_fNumber == b.m_fNumber ? 1 : 0;
    case V::STRING:
        return a.m_iLength == b.m_iLength && std::memcmp(a.m_pText, b.m_pText, a.m_iLength) == 0 ? 1 : 0;
    default:
        return 1; // nil
    }
}

// Whether two answers give the same values: numbers by their bits (0 and -0 divide apart),
// everything else as the interpreter compares it.
bool SameResults(const VScriptPureFunction::Results_s& a, const VScriptPureFunction::Results_s& b)
{
    if (a.m_iCount != b.m_iCount)
        return false;
    for (int i = 0; i < a.m_iCount; ++i)
    {
        const VScriptPureFunction::Value_s& x = a.m_Values[i];
        const VScriptPureFunction::Value_s& y = b.m_Values[i];
        const bool bSame =
            x.m_eKind == VScriptPureFunction::NUMBER && y.m_eKind == VScriptPureFunction::NUMBER
                ? std::memcmp(&x.m_fNumber, &y.m_fNumber, sizeof(double)) == 0
                : Equal(x, y) == 1;
        if (!bSame)
            return false;
    }
    return true;
}

// Whether every run of the code, whatever its arguments and upvalues, returns the same values,
// known from the code alone, through followed instructions only, never looping (every jump goes
// forward) and never comparing two values of which neither is known (which may ask a
// metamethod): then the answer is kept and a call needs no following at all.
bool FindConstantAnswer(const std::vector<uint32_t>& code,
                        const std::vector<VScriptPureFunction::Value_s>& constants, int iRegisters,
                        VScriptPureFunction::Results_s& answer)
{
    // No longer than a following may run: a constant answer stands for a run the budget allows.
    const int iSize = static_cast<int>(code.size());
    if (iSize > VScriptPureFunction::MAX_STEPS)
        return false;
    // What each register holds at each instruction: UNKNOWN, or the constant of that number
    // (the function's constants by place, then nil, false and true).
    constexpr int16_t UNKNOWN = -1;
    const auto iConstants = static_cast<int16_t>(constants.size());
    const int16_t NIL = iConstants, FALSE = static_cast<int16_t>(iConstants + 1),
                  TRUE = static_cast<int16_t>(iConstants + 2);
    using Registers = std::array<int16_t, REGISTERS>;
    std::vector<Registers> states(code.size());
    std::vector<bool> reached(code.size(), false);
    states[0].fill(UNKNOWN);
    reached[0] = true;
    const auto reach = [&](int iTarget, const Registers& state, int iFrom)
    {
        if (iTarget <= iFrom || iTarget >= iSize)
            return false;
        Registers& target = states[static_cast<size_t>(iTarget)];
        if (!reached[static_cast<size_t>(iTarget)])
            target = state;
        else
            for (int r = 0; r < iRegisters; ++r)
                if (target[static_cast<size_t>(r)] != state[static_cast<size_t>(r)])
                    target[static_cast<size_t>(r)] = UNKNOWN;
        reached[static_cast<size_t>(iTarget)] = true;
        return true;
    };
    const auto known = [&](uint32_t iOperand, const Registers& state)
    { return (iOperand & CONSTANT_BIT) != 0 || state[iOperand] != UNKNOWN; };
    const auto valueOf = [&](int16_t iValue)
    {
        if (iValue < iConstants)
            return constants[static_cast<size_t>(iValue)];
        VScriptPureFunction::Value_s value = VScriptPureFunction::Value_s();
        if (iValue != NIL)
        {
            value.m_eKind = VScriptPureFunction::BOOLEAN;
            value.m_bFlag = iValue == TRUE;
        }
        return value;
    };
    bool bAnswered = false;
    for (int pc = 0; pc < iSize; ++pc)
    {
        if (!reached[static_cast<size_t>(pc)])
            continue;
        Registers state = states[static_cast<size_t>(pc)];
        const uint32_t i = code[static_cast<size_t>(pc)];
        const uint32_t a = AOf(i);
        switch (OpOf(i))
        {
        case OP_MOVE:
            state[a] = state[BOf(i)];
            break;
        case OP_LOADK:
            state[a] = static_cast<int16_t>(BxOf(i));
            break;
        case OP_LOADBOOL:
            state[a] = BOf(i) != 0 ? TRUE : FALSE;
            if (COf(i) != 0)
            {
                if (!reach(pc + 2, state, pc))
                    return false;
                continue;
            }
            break;
        case OP_LOADNIL:
            for (uint32_t r = a; r <= BOf(i); ++r)
                state[r] = NIL;
            break;
        case OP_GETUPVAL:
        case OP_NOT:
            state[a] = UNKNOWN;
            break;
        case OP_JMP:
            if (!reach(pc + 1 + SBxOf(i), state, pc))
                return false;
            continue;
        case OP_EQ:
            if (!known(BOf(i), state) && !known(COf(i), state))
                return false;
            if (!reach(pc + 1, state, pc) || !reach(pc + 2, state, pc))
                return false;
            continue;
        case OP_TEST:
            if (!reach(pc + 1, state, pc) || !reach(pc + 2, state, pc))
                return false;
            continue;
        case OP_RETURN:
        {
            const uint32_t b = BOf(i);
            VScriptPureFunction::Results_s returned;
            returned.m_iCount = static_cast<int>(b - 1);
            for (uint32_t r = 0; r + 1 < b; ++r)
            {
                if (state[a + r] == UNKNOWN)
                    return false;
                returned.m_Values[r] = valueOf(state[a + r]);
            }
            if (bAnswered && !SameResults(returned, answer))
                return false;
            answer = returned;
            bAnswered = true;
            continue;
        }
        default:
            // LT and LE may raise an error, TESTSET and the rest are not worth it here.
            return false;
        }
        if (!reach(pc + 1, state, pc))
            return false;
    }
    return bAnswered;
}

struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

} // namespace

const VScriptPureFunction* VScriptPureFunction::Find(lua_State* L, int iIndex)
{
    if (lua_type(L, iIndex) != LUA_TFUNCTION || lua_iscfunction(L, iIndex))
        return nullptr;
    // Into one buffer and one function kept for every reading: each instance of a script meets
    // its own functions, mostly of a code read before.
    static std::string s_Bytes;
    static VScriptPureFunction s_Read;
    std::string& bytes = s_Bytes;
    bytes.clear();
    lua_pushvalue(L, iIndex);
    lua_dump(L, &Writer, &bytes);
    lua_pop(L, 1);
    size_t iEnd = 0;
    if (!s_Read.Read(bytes, iEnd))
        return nullptr;

    // One per code, found by the dump up to the end of the constants (the code and all it
    // depends on); null for a code never followed.
    static std::unordered_map<std::string, std::unique_ptr<VScriptPureFunction>, TextHash, std::equal_to<>>
        s_Functions;
    const std::string_view key(bytes.data(), iEnd);
    if (const auto it = s_Functions.find(key); it != s_Functions.end())
        return it->second.get();
    if (s_Functions.size() >= MAX_FUNCTIONS)
        return nullptr;
    std::unique_ptr<VScriptPureFunction>& function = s_Functions[std::string(key)];
    if (ReachesReturn(s_Read.m_Code))
    {
        function = std::make_unique<VScriptPureFunction>(s_Read);
        // Its string constants point into its own texts from now on.
        for (size_t i = 0; i < function->m_Constants.size(); ++i)
            if (function->m_Constants[i].m_eKind == STRING)
                function->m_Constants[i].m_pText = function->m_Texts[i].data();
        function->m_bConstant = FindConstantAnswer(function->m_Code, function->m_Constants,
                                                   function->m_iRegisters, function->m_Answer);
    }
    return function.get();
}

bool VScriptPureFunction::Read(const std::string& bytes, size_t& iEnd)
{
    if (bytes.size() < sizeof(DUMP_HEADER) ||
        std::memcmp(bytes.data(), DUMP_HEADER, sizeof(DUMP_HEADER)) != 0)
        return false;
    Reader reader(bytes);
    reader.Skip(sizeof(DUMP_HEADER));
    uint8_t iUpvalues = 0, iParams = 0, iVararg = 0, iStack = 0;
    int32_t iCodeSize = 0;
    if (!reader.ReadString(nullptr) || !reader.Skip(2 * sizeof(int32_t)) || !reader.Read(iUpvalues) ||
        !reader.Read(iParams) || !reader.Read(iVararg) || !reader.Read(iStack) || !reader.Read(iCodeSize))
        return false;
    // A function of variable arguments may make a table of them at every call.
    if (iVararg != 0 || iCodeSize <= 0 || iCodeSize > MAX_CODE)
        return false;
    m_Code.resize(static_cast<size_t>(iCodeSize));
    for (uint32_t& instruction : m_Code)
        if (!reader.Read(instruction))
            return false;
    int32_t iConstants = 0;
    if (!reader.Read(iConstants) || iConstants < 0 || iConstants > 3 * MAX_CODE)
        return false;
    m_Constants.resize(static_cast<size_t>(iConstants));
    m_Texts.resize(static_cast<size_t>(iConstants));
    for (size_t i = 0; i < m_Constants.size(); ++i)
    {
        Value_s& value = m_Constants[i];
        value = Value_s(); // the kept function's read before
        uint8_t iType = 0;
        if (!reader.Read(iType))
            return false;
        if (iType == LUA_TBOOLEAN)
        {
            uint8_t iFlag = 0;
            if (!reader.Read(iFlag))
                return false;
            value.m_eKind = BOOLEAN;
            value.m_bFlag = iFlag != 0;
        }
        else if (iType == LUA_TNUMBER)
        {
            value.m_eKind = NUMBER;
            if (!reader.Read(value.m_fNumber))
                return false;
        }
        else if (iType == LUA_TSTRING)
        {
            value.m_eKind = STRING;
            if (!reader.ReadString(&m_Texts[i]))
                return false;
            value.m_iLength = m_Texts[i].size();
        }
        else if (iType != LUA_TNIL)
            return false;
    }
    iEnd = reader.At();
    m_iParams = iParams;
    m_iRegisters = iStack;
    m_iUpvalues = iUpvalues;
    // An instruction whose operands lie outside the function's registers, constants or
    // upvalues is not followed (the compiler makes none; the evaluation need not check).
    const auto isRegister = [&](uint32_t r) { return r < iStack; };
    const auto isOperand = [&](uint32_t x)
    { return (x & CONSTANT_BIT) ? (x & ~CONSTANT_BIT) < static_cast<uint32_t>(iConstants) : isRegister(x); };
    for (uint32_t& instruction : m_Code)
    {
        const uint32_t a = AOf(instruction), b = BOf(instruction), c = COf(instruction);
        bool bValid = true;
        switch (OpOf(instruction))
        {
        case OP_MOVE:
        case OP_NOT:
        case OP_TESTSET:
            bValid = isRegister(a) && isRegister(b);
            break;
        case OP_LOADK:
            bValid = isRegister(a) && BxOf(instruction) < static_cast<uint32_t>(iConstants);
            break;
        case OP_LOADBOOL:
        case OP_TEST:
            bValid = isRegister(a);
            break;
        case OP_LOADNIL:
            bValid = a <= b && isRegister(b);
            break;
        case OP_GETUPVAL:
            bValid = isRegister(a) && b < iUpvalues;
            break;
        case OP_EQ:
        case OP_LT:
        case OP_LE:
            bValid = isOperand(b) && isOperand(c);
            break;
        case OP_RETURN:
            bValid = b >= 1 && b - 1 <= static_cast<uint32_t>(MAX_RESULTS) && a + b - 1 <= iStack;
            break;
        default:
            break;
        }
        if (!bValid)
            instruction = NOT_FOLLOWED;
    }
    return true;
}

bool VScriptPureFunction::Evaluate(lua_State* L, int iFunction, const Value_s* pArgs, int iArgCount,
                                   Results_s& results) const
{
    if (m_bConstant)
    {
        results.m_iCount = m_Answer.m_iCount;
        for (int i = 0; i < m_Answer.m_iCount; ++i)
            results.m_Values[i] = m_Answer.m_Values[i];
        return true;
    }
    // As the interpreter starts a function of fixed arguments: its parameters from the values
    // passed (nil for those missing), every other register nil. Operands were checked when the
    // code was read.
    Value_s registers[REGISTERS];
    const int iPassed = iArgCount < m_iParams ? iArgCount : m_iParams;
    for (int r = 0; r < iPassed; ++r)
        registers[r] = pArgs[r];
    for (int r = iPassed; r < m_iRegisters; ++r)
        registers[r].m_eKind = NIL;
    const Value_s* pConstants = m_Constants.data();
    const uint32_t* pCode = m_Code.data();
    const int iCodeSize = static_cast<int>(m_Code.size());
    const auto operand = [&](uint32_t iOperand) -> const Value_s&
    { return (iOperand & CONSTANT_BIT) ? pConstants[iOperand & ~CONSTANT_BIT] : registers[iOperand]; };
    // A conditional instruction whose condition holds runs the jump after it; otherwise it
    // skips it.
    const auto branch = [&](int pc, bool bCondition)
    {
        if (!bCondition)
            return pc + 2;
        return pc + 1 < iCodeSize ? pc + 2 + SBxOf(pCode[pc + 1]) : -1;
    };
    int pc = 0;
    for (int iStep = 0; iStep < MAX_STEPS; ++iStep)
    {
        if (pc < 0 || pc >= iCodeSize)
            return false;
        const uint32_t i = pCode[pc];
        Value_s& a = registers[AOf(i)];
        switch (OpOf(i))
        {
        case OP_MOVE:
            a = registers[BOf(i)];
            ++pc;
            break;
        case OP_LOADK:
            a = pConstants[BxOf(i)];
            ++pc;
            break;
        case OP_LOADBOOL:
            a.m_eKind = BOOLEAN;
            a.m_bFlag = BOf(i) != 0;
            pc += COf(i) != 0 ? 2 : 1;
            break;
        case OP_LOADNIL:
            for (uint32_t r = AOf(i); r <= BOf(i); ++r)
                registers[r].m_eKind = NIL;
            ++pc;
            break;
        case OP_GETUPVAL:
            if (!lua_getupvalue(L, iFunction, static_cast<int>(BOf(i)) + 1))
                return false;
            switch (lua_type(L, -1))
            {
            case LUA_TNIL:
                a.m_eKind = NIL;
                break;
            case LUA_TBOOLEAN:
                a.m_eKind = BOOLEAN;
                a.m_bFlag = lua_toboolean(L, -1) != 0;
                break;
            case LUA_TNUMBER:
                a.m_eKind = NUMBER;
                a.m_fNumber = lua_tonumber(L, -1);
                break;
            case LUA_TSTRING:
                // The upvalue holds the string for the rest of the call.
                a.m_eKind = STRING;
                a.m_pText = lua_tolstring(L, -1, &a.m_iLength);
                break;
            default:
                a.m_eKind = OPAQUE;
                break;
            }
            lua_pop(L, 1);
            ++pc;
            break;
        case OP_NOT:
        {
            const bool bNot = IsFalse(registers[BOf(i)]);
            a.m_eKind = BOOLEAN;
            a.m_bFlag = bNot;
            ++pc;
            break;
        }
        case OP_JMP:
            pc += 1 + SBxOf(i);
            break;
        case OP_EQ:
        {
            const int iEqual = Equal(operand(BOf(i)), operand(COf(i)));
            if (iEqual < 0)
                return false;
            pc = branch(pc, iEqual == static_cast<int>(AOf(i)));
            break;
        }
        case OP_LT:
        case OP_LE:
        {
            // Numbers only: anything else may ask a metamethod, raise an error or depend on the
            // locale's collation.
            const Value_s& b = operand(BOf(i));
            const Value_s& c = operand(COf(i));
            if (b.m_eKind != NUMBER || c.m_eKind != NUMBER)
                return false;
            const bool bLess = OpOf(i) == OP_LT ? b.m_fNumber < c.m_fNumber : b.m_fNumber <= c.m_fNumber;
            pc = branch(pc, static_cast<uint32_t>(bLess) == AOf(i));
            break;
        }
        case OP_TEST:
            pc = branch(pc, static_cast<uint32_t>(IsFalse(a)) != COf(i));
            break;
        case OP_TESTSET:
        {
            const Value_s& b = registers[BOf(i)];
            const bool bCondition = static_cast<uint32_t>(IsFalse(b)) != COf(i);
            if (bCondition)
                a = b;
            pc = branch(pc, bCondition);
            break;
        }
        case OP_RETURN:
        {
            const int iCount = static_cast<int>(BOf(i)) - 1;
            for (int r = 0; r < iCount; ++r)
            {
                const Value_s& value = registers[AOf(i) + static_cast<uint32_t>(r)];
                // An object cannot be handed back without the value the interpreter holds.
                if (value.m_eKind == OPAQUE)
                    return false;
                results.m_Values[r] = value;
            }
            results.m_iCount = iCount;
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}
