#pragma once
// One value of a script call by signature string: an argument going in (number, flag, text,
// object, vector) or the address a result is written to. Made implicitly from the C++ values
// a caller passes, so a call reads like the signature: Call("Fn", "*si>i", "Name", 3, &iResult).
// The signature is checked against these kinds before anything reaches the script.
// Small: a call makes one for every value it passes (a scan callback five, thousands a tick), so
// the value and the result's address share their place, as do the result writers.

#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <string>
#include <type_traits>

class VScriptArg
{
public:
    enum Kind_e
    {
        KIND_INT,
        KIND_FLOAT,
        KIND_BOOL,
        KIND_STRING,
        KIND_OBJECT,
        KIND_VECTOR,
        KIND_OUT_INT,
        KIND_OUT_FLOAT,
        KIND_OUT_BOOL,
        KIND_OUT_STRING,
        KIND_OUT_OBJECT,
        KIND_OUT_VECTOR
    };

    // Values going in.
    template <class T>
    requires std::is_arithmetic_v<T> VScriptArg(T value)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            m_eKind = KIND_BOOL;
            m_bValue = value;
        }
        else if constexpr (std::is_integral_v<T>)
        {
            m_eKind = KIND_INT;
            m_iValue = static_cast<int64_t>(value);
        }
        else
        {
            m_eKind = KIND_FLOAT;
            m_dValue = static_cast<double>(value);
        }
    }
    VScriptArg(const char* szValue) : m_eKind(KIND_STRING), m_szValue(szValue ? szValue : "") {}
    VScriptArg(const std::string& sValue) : m_eKind(KIND_STRING), m_szValue(sValue.c_str()) {}
    VScriptArg(std::nullptr_t) : m_eKind(KIND_OBJECT), m_pObject(nullptr) {}
    template <class T>
    requires std::is_base_of_v<VisTypedEngineObject_cl, T> VScriptArg(T* pObject)
        : m_eKind(KIND_OBJECT), m_pObject(const_cast<VisTypedEngineObject_cl*>(
                                    static_cast<const VisTypedEngineObject_cl*>(pObject)))
    {
    }
    VScriptArg(const VisVector_cl& vValue) : m_eKind(KIND_VECTOR), m_vValue(vValue) {}

    // Addresses of results.
    template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_const_v<T> && !std::is_same_v<T, char>)
        VScriptArg(T* pResult)
        : m_pResult(pResult)
    {
        if constexpr (std::is_same_v<T, bool>)
            m_eKind = KIND_OUT_BOOL;
        else if constexpr (std::is_integral_v<T>)
        {
            m_eKind = KIND_OUT_INT;
            m_pfnSetInt = [](void* p, int64_t iValue) { *static_cast<T*>(p) = static_cast<T>(iValue); };
        }
        else
        {
            m_eKind = KIND_OUT_FLOAT;
            m_pfnSetFloat = [](void* p, float fValue) { *static_cast<T*>(p) = static_cast<T>(fValue); };
        }
    }
    VScriptArg(std::string* pResult) : m_eKind(KIND_OUT_STRING), m_pResult(pResult) {}
    // An object result of a derived type is written only when the object is of that type.
    template <class T>
    requires std::is_base_of_v<VisTypedEngineObject_cl, T> VScriptArg(T** ppResult)
        : m_eKind(KIND_OUT_OBJECT), m_pResult(ppResult)
    {
        m_pfnSetObject = [](void* p, VisTypedEngineObject_cl* pObject)
        { *static_cast<T**>(p) = dynamic_cast<T*>(pObject); };
    }
    VScriptArg(VisVector_cl* pResult) : m_eKind(KIND_OUT_VECTOR), m_pResult(pResult) {}

    Kind_e GetKind() const { return m_eKind; }
    bool IsResult() const { return m_eKind >= KIND_OUT_INT; }

    int64_t GetInt() const { return m_iValue; }
    double GetFloat() const { return m_eKind == KIND_INT ? static_cast<double>(m_iValue) : m_dValue; }
    bool GetBool() const { return m_bValue; }
    const char* GetString() const { return m_szValue; }
    VisTypedEngineObject_cl* GetObject() const { return m_pObject; }
    const VisVector_cl& GetVector() const { return m_vValue; }

    void SetInt(int64_t iValue) const { m_pfnSetInt(m_pResult, iValue); }
    void SetFloat(float fValue) const { m_pfnSetFloat(m_pResult, fValue); }
    void SetBool(bool bValue) const { *static_cast<bool*>(m_pResult) = bValue; }
    void SetString(const char* szValue, size_t iLength) const
    {
        static_cast<std::string*>(m_pResult)->assign(szValue, iLength);
    }
    void SetObject(VisTypedEngineObject_cl* pObject) const { m_pfnSetObject(m_pResult, pObject); }
    void SetVector(const VisVector_cl& vValue) const { *static_cast<VisVector_cl*>(m_pResult) = vValue; }

private:
    Kind_e m_eKind;
    // The member the kind names is the one set.
    union
    {
        int64_t m_iValue;
        double m_dValue;
        bool m_bValue;
        const char* m_szValue;
        VisTypedEngineObject_cl* m_pObject;
        VisVector_cl m_vValue;
        void* m_pResult;
    };
    union
    {
        void (*m_pfnSetInt)(void*, int64_t);
        void (*m_pfnSetFloat)(void*, float);
        void (*m_pfnSetObject)(void*, VisTypedEngineObject_cl*);
    };
};
