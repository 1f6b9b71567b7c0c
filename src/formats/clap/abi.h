// CLAP calling convention and the integer types every CLAP declaration is written in.
#pragma once

#include <cstddef>
#include <cstdint>

// CLAP functions use the platform's C convention: __cdecl on Windows (which x64 ignores), nothing
// elsewhere. Prefixed so these declarations and CLAP's own macros can meet in one translation unit.
#if defined(_WIN32) || defined(__CYGWIN__)
#define VARNOLITH_CLAP_ABI __cdecl
#else
#define VARNOLITH_CLAP_ABI
#endif
