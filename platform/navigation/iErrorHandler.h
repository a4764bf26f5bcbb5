#pragma once
// What the navigation library calls when it refuses something (bad shape, malformed mesh
// file, wrong arguments): the caller implements it and decides how the report is shown.
//
// Types are "Warning" (the call still did something sensible), "NonFatal" (the call was
// refused and returned null, false or -1) and "Fatal" (an internal invariant broke).
// Attributes are key/value string pairs ended by a null key; the list may be null.

namespace Navigation
{
class iErrorHandler
{
public:
    virtual ~iErrorHandler() = default;
    // The return value is reserved; return 0.
    virtual int HandleError(const char* szType, const char* szDescription, const char* const* pAttributes) = 0;
};
} // namespace Navigation
