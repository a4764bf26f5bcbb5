#pragma once
// libcurl, opened on the first transfer rather than with the program. The library brings some
// thirty of its own (TLS, compression, Kerberos, LDAP, name services): mapping and relocating
// them and libcurl's global set-up cost every run about 14 million instructions, paid at start-up
// by a game that never talks to the profile service. Opened once, it stays mapped until the
// process ends (a handle or callback of it may still be on a stack when the game shuts down).
//
// The game calls libcurl only through the pointers below, filled from the opened library.

#include <curl/curl.h>

#include <cstddef>

namespace TorvaneBase
{
struct CurlApi_s
{
    CURLcode (*global_init)(long);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_mime* (*mime_init)(CURL*);
    void (*mime_free)(curl_mime*);
    curl_mimepart* (*mime_addpart)(curl_mime*);
    CURLcode (*mime_name)(curl_mimepart*, const char*);
    CURLcode (*mime_filedata)(curl_mimepart*, const char*);
    CURLcode (*mime_data)(curl_mimepart*, const char*, size_t);
    CURLcode (*mime_type)(curl_mimepart*, const char*);
};

// The library, opened and globally set up on the first call (again after ReleaseCurl); null
// when it cannot be opened, lacks a function or fails its set-up. Any thread.
const CurlApi_s* AcquireCurl();
// Undoes the global set-up, when it was done. Only while no transfer runs.
void ReleaseCurl();
// Whether a transfer of this process opened the library: it stays mapped from then on (a game
// set up again after ReleaseCurl transfers as before).
bool IsCurlOpened();
} // namespace TorvaneBase
