#pragma once
// A SQLite catalogue has no logons of its own: it keeps, per login id, a
// salted PBKDF2-HMAC-SHA256 verifier of the password, which the logon
// checks, so that both backends refuse a wrong password alike.
#include <string>

// The verifier carries its iteration count, so a check costs what the
// making cost; only tests make verifiers with fewer than the default.
constexpr int kDBIF_VerifierIterations = 100000;

std::string iDBIF_MakeVerifier(const std::string& password, int iterations = kDBIF_VerifierIterations);
bool iDBIF_CheckVerifier(const std::string& verifier, const std::string& password);
