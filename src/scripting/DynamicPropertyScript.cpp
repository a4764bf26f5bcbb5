// The dynamic-property entries shared by the Estate, Player and Occurrence tables: named values
// in the object's property list, read and written by scripts. Messages name the operation as
// tr<Class>::..., the class being the table's.

#include "nimbral/PropertyListComponent.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
// Reads, writes and tests named values in the PropertyListComponent of an engine object. Get turns
// the stored type into the matching Lua value, and Set goes the other way, led by the Lua type at
// position 3. No list is created here: an object without one reads as nil in Get and false in Has,
// and Set returns no value for it. The class name serves the messages alone, so the three tables
// share this code through GetFor and SetFor.
constexpr const char* OBJECT_MESSAGE = "Expected native object of type VisTypedEngineObject_cl*";

// The result is null for an object without a property list, so a caller has to test it before use.
Nimbral::PropertyListComponent* PropertyList(VisTypedEngineObject_cl* pObject)
{
    return pObject->GetComponentOfType<Nimbral::PropertyListComponent>();
}

int Get(lua_State* L, const char* szClass)
{
    VisTypedEngineObject_cl* pObject = Script::CheckObject(L, 1, nullptr, OBJECT_MESSAGE);
    const char* szName = Script::CheckString(L, 2);
    const Nimbral::PropertyListComponent* pList = PropertyList(pObject);
    const Nimbral::PropertyListComponent::Property_s* pProperty =
        pList ? pList->FindProperty(szName) : nullptr;
    // An object without a list and a list without the name end in the same nil. No message is
    // given, so scripts may probe for a property freely.
    if (!pProperty)
    {
        lua_pushnil(L);
        return 1;
    }
    switch (pProperty->m_eType)
    {
    case Nimbral::PropertyListComponent::PROPERTY_BOOL:
        lua_pushboolean(L, pProperty->m_bValue);
        break;
    case Nimbral::PropertyListComponent::PROPERTY_INT:
        Script::PushInt(L, pProperty->m_iValue);
        break;
    case Nimbral::PropertyListComponent::PROPERTY_NUMBER:
        Script::PushFloat(L, pProperty->m_fValue);
        break;
    case Nimbral::PropertyListComponent::PROPERTY_STRING:
        // Pushed with its length, so text with zero bytes inside comes back whole; a push by C
        // string would stop at the first one.
        lua_pushlstring(L, pProperty->m_sValue.data(), pProperty->m_sValue.size());
        break;
    case Nimbral::PropertyListComponent::PROPERTY_OBJECT:
        Script::PushObject(L, pProperty->m_pObject.Get());
        break;
    // A stored type outside the five above is reported and still pushes one nil, which keeps the
    // return count of 1 right for every branch.
    default:
        Vision::Error.SystemMessage("Lua: %s%s::GetDynamicProperty: invalid type for property: %s", "tr",
                                    szClass, szName);
        lua_pushnil(L);
        break;
    }
    return 1;
}

// The kind of value a script hands to SetDynamicProperty, read into plain values first.
struct NewValue_s
{
    // The fields are plain data without destructors, so an argument error can leave Set while they
    // are half filled and nothing leaks. m_pText points into Lua's own string and stays good while
    // that string is at position 3.
    Nimbral::PropertyListComponent::PropertyType_e m_eType;
    bool m_bValue;
    float m_fValue;
    const char* m_pText;
    size_t m_iLength;
    VisTypedEngineObject_cl* m_pObject;
};

int Set(lua_State* L, const char* szClass)
{
    VisTypedEngineObject_cl* pObject = Script::CheckObject(L, 1, nullptr, OBJECT_MESSAGE);
    const char* szName = Script::CheckString(L, 2);
    NewValue_s value{Nimbral::PropertyListComponent::PROPERTY_UNDEFINED, false, 0.0f, nullptr, 0, nullptr};
    // Lua tells an explicit nil from a missing argument, LUA_TNIL from LUA_TNONE. Both are treated
    // as nil here, so SetDynamicProperty(name) does the same as SetDynamicProperty(name, nil).
    const int iKind = lua_type(L, 3);
    switch (iKind)
    {
    case LUA_TNIL:
    case LUA_TNONE:
        break;
    case LUA_TBOOLEAN:
        value.m_eType = Nimbral::PropertyListComponent::PROPERTY_BOOL;
        if (!LUA_GetValue(L, 3, value.m_bValue))
            Script::ArgError(L, 4, "Expected TYPE_BOOLEAN");
        break;
    case LUA_TNUMBER:
        // A Lua number goes in as PROPERTY_NUMBER whether it is 3 or 3.5; PROPERTY_INT is not
        // produced here. The value is held as a float, so whole numbers are exact up to 16777216,
        // and 16777217 is rounded.
        value.m_eType = Nimbral::PropertyListComponent::PROPERTY_NUMBER;
        if (!LUA_GetValue(L, 3, value.m_fValue))
            Script::ArgError(L, 4, "Expected TYPE_REAL");
        break;
    case LUA_TSTRING:
        // The script's own length: the text may hold zero bytes, and nothing past it is read.
        value.m_eType = Nimbral::PropertyListComponent::PROPERTY_STRING;
        value.m_pText = lua_tolstring(L, 3, &value.m_iLength);
        if (!value.m_pText)
            Script::ArgError(L, 4, "Expected const TYPE_STRING*");
        break;
    case LUA_TUSERDATA:
        value.m_eType = Nimbral::PropertyListComponent::PROPERTY_OBJECT;
        if (!LUA_GetValue(L, 3, value.m_pObject))
            Script::ArgError(L, 4, "Expected TYPE_OBJECT");
        break;
    default:
        // Tables, functions and other kinds that have no property type land here. They are not an
        // argument error: the warning further down reports them and the script gets false.
        value.m_eType = Nimbral::PropertyListComponent::PROPERTY_UNDEFINED;
        break;
    }

    Nimbral::PropertyListComponent* pList = PropertyList(pObject);
    if (!pList)
        return 0;
    bool bStored = false;
    if (iKind == LUA_TNIL || iKind == LUA_TNONE)
    {
        // Nil empties a property that already holds an object and does nothing else. If the name
        // holds an object, an object property without one is stored in its place; if it holds the
        // number 5, the 5 stays, a warning is given and the script gets false.
        const Nimbral::PropertyListComponent::Property_s* pOld = pList->FindProperty(szName);
        if (pOld && pOld->m_eType == Nimbral::PropertyListComponent::PROPERTY_OBJECT)
        {
            Nimbral::PropertyListComponent::Property_s cleared;
            cleared.m_eType = Nimbral::PropertyListComponent::PROPERTY_OBJECT;
            bStored = pList->SetProperty(szName, cleared);
        }
        else
        {
            Vision::Error.Warning("Lua: %s%s::SetEntityProperty (%s): Only user data can be set to nil!",
                                  "tr", szClass, szName);
        }
    }
    else if (value.m_eType == Nimbral::PropertyListComponent::PROPERTY_UNDEFINED)
    {
        Vision::Error.Warning("Lua: %s%s::SetEntityProperty (%s): Unable to identify type for property!",
                              "tr", szClass, szName);
    }
    else
    {
        // This type owns a string, so it is made after the last argument check. The fields that do
        // not belong to the type keep the neutral values that NewValue_s started with.
        Nimbral::PropertyListComponent::Property_s property;
        property.m_eType = value.m_eType;
        property.m_bValue = value.m_bValue;
        property.m_fValue = value.m_fValue;
        // The pointer is set for strings alone, and an empty string has one too, so it is stored
        // as text of length 0. The text is copied here and no longer depends on Lua's memory.
        if (value.m_pText)
            property.m_sValue.assign(value.m_pText, value.m_iLength);
        property.m_pObject = value.m_pObject;
        bStored = pList->SetProperty(szName, property);
    }
    lua_pushboolean(L, bStored);
    return 1;
}

int Has(lua_State* L)
{
    VisTypedEngineObject_cl* pObject = Script::CheckObject(L, 1, nullptr, OBJECT_MESSAGE);
    const char* szName = Script::CheckString(L, 2);
    const Nimbral::PropertyListComponent* pList = PropertyList(pObject);
    lua_pushboolean(L, pList && pList->HasProperty(szName));
    return 1;
}

// A Lua function receives nothing but the state, so the class name has to be fixed at compile
// time. The template takes the address of a name variable because a string literal cannot be a
// template argument.
template <const char* const* CLASS> int GetFor(lua_State* L)
{
    return Get(L, *CLASS);
}
template <const char* const* CLASS> int SetFor(lua_State* L)
{
    return Set(L, *CLASS);
}

// Named variables and not bare literals, since their addresses are the template arguments in the
// tables below.
constexpr const char* ESTATE = "Estate";
constexpr const char* PLAYER = "Player";
constexpr const char* OCCURRENCE = "Occurrence";
} // namespace

const luaL_Reg Estate_DynamicPropertyEntries[] = {
    {"SetDynamicProperty", &SetFor<&ESTATE>},
    {"GetDynamicProperty", &GetFor<&ESTATE>},
    {"HasDynamicProperty", &Has},
    {nullptr, nullptr},
};

const luaL_Reg Player_DynamicPropertyEntries[] = {
    {"SetDynamicProperty", &SetFor<&PLAYER>},
    {"GetDynamicProperty", &GetFor<&PLAYER>},
    {"HasDynamicProperty", &Has},
    {nullptr, nullptr},
};

const luaL_Reg Occurrence_DynamicPropertyEntries[] = {
    {"SetDynamicProperty", &SetFor<&OCCURRENCE>},
    {"GetDynamicProperty", &GetFor<&OCCURRENCE>},
    {"HasDynamicProperty", &Has},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
