#pragma once
// A SQLite catalogue has no logons of its own: it keeps, per login id, a
// salted PBKDF2-HMAC-SHA256 verifier of the password, which the logon
// checks, so that both backends refuse a wrong password alike.
#include <string>

// The verifier carries its iteration count
// (DBIF_DBManager::kVerifierIterations, fewer in tests).
std::string iDBIF_MakeVerifier(const std::string& password, int iterations);
bool iDBIF_CheckVerifier(const std::string& verifier, const std::string& password);
