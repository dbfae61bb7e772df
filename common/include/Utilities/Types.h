#pragma once

// Base types and attributes shared by every unit of the program.

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef uintptr_t uptr;
typedef intptr_t sptr;

// Routines that generated code calls with their arguments in ECX/EDX.
#define TAVRO_FASTCALL __attribute__((fastcall))
// Plug-in exports and the callbacks handed to plug-ins: the callee pops its arguments.
#define TAVRO_CALLBACK __attribute__((stdcall))

#define __aligned16 __attribute__((aligned(16)))

#define TAVRO_WIDEN_(text) L##text
// Turns a narrow string literal (including __FILE__) into a wide one.
#define TAVRO_WIDEN(text) TAVRO_WIDEN_(text)
