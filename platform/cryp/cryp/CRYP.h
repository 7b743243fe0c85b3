#pragma once
// The decryption library of stored secrets (the catalogue password).
//
// A stored secret is "aesgcm:" followed by the Base64 text of a 12-byte
// nonce, the AES-256-GCM ciphertext and its 16-byte tag. The key is 32
// bytes, kept in a key file as 64 hexadecimal digits (surrounding white
// space allowed). A key file is used only when it is a regular file of the
// calling user that neither group nor others may read or write; there is
// no built-in key.
//
// Failures answer null (or false) and set the thread's last error:
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (no key file),
// ERROR_ACCESS_DENIED (key file not owner-only or not the caller's),
// ERROR_BAD_FORMAT (key file or stored text malformed),
// ERROR_INVALID_DATA (the text was not made with this key).

// The clear text of a stored secret, newly allocated; free it with
// CRYP_Free (which wipes it first).
char* CRYP_SimpleDecrypt(const char* keyFile, const char* storedText);

// The stored form of a clear text under the key file's key, newly allocated.
char* CRYP_SimpleEncrypt(const char* keyFile, const char* clearText);

// Writes a new random key to the file (mode 0600); fails when the file exists.
bool CRYP_CreateKeyFile(const char* keyFile);

void CRYP_Free(char* text);
