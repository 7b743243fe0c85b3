#pragma once
// UUID creation and text conversion of the RPC run time. New UUIDs are
// random (version 4) from the kernel's random source, as UuidCreate makes
// them; the text form is the 36-character lower-case form.
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

typedef long RPC_STATUS;
typedef unsigned char* RPC_CSTR;
typedef wchar_t* RPC_WSTR;

// The RPC codes are rows of the system's table (win32/Win32Messages.def);
// these two are other names of system codes.
#define RPC_S_OK ERROR_SUCCESS
#define RPC_S_OUT_OF_MEMORY ERROR_OUTOFMEMORY

RPC_STATUS UuidCreate(UUID* uuid);
RPC_STATUS UuidCreateNil(UUID* uuid);
// The string is allocated by the run time and freed with RpcStringFree.
RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* string);
RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* string);
// A null string gives the nil UUID.
RPC_STATUS UuidFromStringA(RPC_CSTR string, UUID* uuid);
RPC_STATUS UuidFromStringW(RPC_WSTR string, UUID* uuid);
RPC_STATUS RpcStringFreeA(RPC_CSTR* string);
RPC_STATUS RpcStringFreeW(RPC_WSTR* string);
