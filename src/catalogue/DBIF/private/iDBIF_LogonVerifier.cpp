#include "private/iDBIF_LogonVerifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;

std::string Hex(const unsigned char* bytes, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

bool Derive(const std::string& password, const std::string& saltHex, int iterations, std::string& hashHex)
{
    unsigned char hash[kHashSize];
    bool good = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                  reinterpret_cast<const unsigned char*>(saltHex.data()),
                                  static_cast<int>(saltHex.size()), iterations, EVP_sha256(), kHashSize, hash) == 1;
    hashHex = Hex(hash, kHashSize);
    OPENSSL_cleanse(hash, sizeof(hash));
    return good;
}

}  // namespace

std::string iDBIF_MakeVerifier(const std::string& password, int iterations)
{
    unsigned char salt[kSaltSize];
    std::string hash;
    if (RAND_bytes(salt, kSaltSize) != 1) {
        return std::string();
    }
    std::string saltHex = Hex(salt, kSaltSize);
    if (iterations <= 0 || !Derive(password, saltHex, iterations, hash)) {
        return std::string();
    }
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + saltHex + "$" + hash;
}

bool iDBIF_CheckVerifier(const std::string& verifier, const std::string& password)
{
    static const std::string kScheme = "pbkdf2-sha256$";
    if (verifier.rfind(kScheme, 0) != 0) {
        return false;
    }
    size_t first = kScheme.size();
    size_t second = verifier.find('$', first);
    size_t third = second == std::string::npos ? std::string::npos : verifier.find('$', second + 1);
    if (third == std::string::npos) {
        return false;
    }
    int iterations = std::atoi(verifier.substr(first, second - first).c_str());
    std::string expected = verifier.substr(third + 1);
    std::string hash;
    if (iterations <= 0 || !Derive(password, verifier.substr(second + 1, third - second - 1), iterations, hash) ||
        hash.size() != expected.size()) {
        return false;
    }
    return CRYPTO_memcmp(hash.data(), expected.data(), hash.size()) == 0;
}
