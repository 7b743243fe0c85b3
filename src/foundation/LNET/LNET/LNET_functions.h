#pragma once
// This computer's name and the IPv4 addresses of host names. None of these
// throws.
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

// The NetBIOS-style name of this computer (at most 15 characters), or
// empty when it cannot be read.
RWWString LNET_GetComputerName();

// The dotted text of an IPv4 address (network order) into a buffer of at
// least 16 bytes: 0, or -1 on failure.
int LNET_AddressToText(ULONG address, char* text);

// The first IPv4 address (network order) of the host name: 0, or -1 when
// it does not resolve (address is then left as it was).
int LNET_GetHostAddress(const wchar_t* hostName, ULONG& address);

// Both of the above: the dotted address of the host name, 0 or -1.
int LNET_GetHostAddressText(const wchar_t* hostName, char* text);
