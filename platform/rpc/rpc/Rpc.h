#pragma once
// UUID creation and text conversion of the RPC run time. New UUIDs are
// random (version 4) from the kernel's random source, as UuidCreate makes
// them; the text form is the 36-character lower-case form.
#include "win32/Win32Types.h"

typedef long RPC_STATUS;
typedef unsigned char* RPC_CSTR;
typedef wchar_t* RPC_WSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_UUID_LOCAL_ONLY 1824L
#define RPC_S_UUID_NO_ADDRESS 1739L
#ifndef RPC_S_INVALID_STRING_UUID
#define RPC_S_INVALID_STRING_UUID 1705L
#endif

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
