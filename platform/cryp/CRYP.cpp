/*
 * Turns short texts into stored secrets and back with AES-256-GCM, under a key read afresh from a
 * file for each call. Decryption and encryption both start with ReadKey, pass a raw buffer laid
 * out as nonce, ciphertext and tag through RunCipher, and hand out a malloc copy made by
 * Duplicate, which the caller gives to CRYP_Free. Key and decrypted bytes sit in SecretBytes, so
 * they are wiped on whichever path a call returns.
 */
#include "cryp/CRYP.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "win32/Win32Error.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char kPrefix[] = "aesgcm:";

// Wipes its bytes when it goes.
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    // Give the vector its final size before secret bytes go in, as the users here do: a later
    // growth would free the old storage unwiped.
    std::vector<unsigned char> m_bytes;
};

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the key through one descriptor, so that the checks and the read
// concern the same file.
bool ReadKey(const char* keyFile, SecretBytes& key)
{
    if (keyFile == nullptr || *keyFile == '\0') {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    int fd = open(keyFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat info {};
    // The owner must be the effective user, and a single permission bit for group or others, even
    // execute, is enough to refuse; modes 0600 and 0400 pass.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    char text[256];
    ssize_t size = read(fd, text, sizeof(text));
    close(fd);
    std::string digits;
    // A failed read gives -1, so the loop does not run and the empty digits end as
    // ERROR_BAD_FORMAT. White space is dropped anywhere, and only the first 256 bytes of the file
    // count.
    for (ssize_t i = 0; i < size; ++i) {
        if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') {
            digits.push_back(text[i]);
        }
    }
    OPENSSL_cleanse(text, sizeof(text));
    bool good = digits.size() == 2 * kKeySize;
    key.bytes().assign(kKeySize, 0);
    // Two digits make a byte: "3f" gives 3 * 16 + 15 = 63. A bad digit clears good, which ends the
    // loop, and the caller gets false instead of a partly filled key.
    for (size_t i = 0; good && i < kKeySize; ++i) {
        int high = HexDigit(digits[2 * i]);
        int low = HexDigit(digits[2 * i + 1]);
        good = high >= 0 && low >= 0;
        key.bytes()[i] = static_cast<unsigned char>(high * 16 + low);
    }
    OPENSSL_cleanse(digits.data(), digits.size());
    return good || Fail(ERROR_BAD_FORMAT);
}

char* Duplicate(const unsigned char* bytes, size_t size)
{
    char* out = static_cast<char*>(malloc(size + 1));
    if (out == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(out, bytes, size);
    out[size] = '\0';
    return out;
}

// AES-256-GCM in either direction; the tag is read from or written to tag.
bool RunCipher(bool encrypt, const SecretBytes& key, const unsigned char* nonce, const unsigned char* in,
               size_t size, unsigned char* out, unsigned char* tag)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    bool good = context != nullptr &&
                EVP_CipherInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
                EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                EVP_CipherInit_ex(context, nullptr, nullptr, const_cast<SecretBytes&>(key).bytes().data(), nonce,
                                  -1) == 1 &&
                EVP_CipherUpdate(context, out, &length, in, static_cast<int>(size)) == 1;
    // The expected tag has to be set before EVP_CipherFinal_ex, which compares it when decrypting.
    // Until that call succeeds the bytes in out are unverified and must not be handed on.
    if (good && !encrypt) {
        good = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1;
    }
    good = good && EVP_CipherFinal_ex(context, out + length, &length) == 1;
    if (good && encrypt) {
        good = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    }
    EVP_CIPHER_CTX_free(context);
    return good;
}

}  // namespace

char* CRYP_SimpleDecrypt(const char* keyFile, const char* storedText)
{
    SecretBytes key;
    if (!ReadKey(keyFile, key)) {
        return nullptr;
    }
    const size_t prefixSize = sizeof(kPrefix) - 1;
    if (storedText == nullptr || strncmp(storedText, kPrefix, prefixSize) != 0) {
        Fail(ERROR_BAD_FORMAT);
        return nullptr;
    }
    const char* base64 = storedText + prefixSize;
    size_t textSize = strlen(base64);
    // EVP_DecodeBlock writes 3 bytes for 4 characters and counts padding as data, so the '=' signs
    // are taken off below. An empty clear text is 28 raw bytes, stored as 40 characters: 30
    // decoded, less 2 for "==", gives 28, the smallest length accepted.
    std::vector<unsigned char> raw(textSize / 4 * 3 + 3);
    int decoded = textSize % 4 == 0 ? EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(base64),
                                                      static_cast<int>(textSize))
                                    : -1;
    if (decoded >= 0 && textSize > 0 && base64[textSize - 1] == '=') decoded--;
    if (decoded >= 0 && textSize > 1 && base64[textSize - 2] == '=') decoded--;
    if (decoded < static_cast<int>(kNonceSize + kTagSize)) {
        Fail(ERROR_BAD_FORMAT);
        return nullptr;
    }
    size_t cipherSize = decoded - kNonceSize - kTagSize;
    SecretBytes clear;
    // The spare byte keeps the output pointer non-null for an empty ciphertext; with GCM a null
    // output makes EVP_CipherUpdate take the input as additional data.
    clear.bytes().resize(cipherSize + 1);
    if (!RunCipher(false, key, raw.data(), raw.data() + kNonceSize, cipherSize, clear.bytes().data(),
                   raw.data() + kNonceSize + cipherSize)) {
        Fail(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The result is a C string, so an inner NUL would cut it short for the caller.
    if (memchr(clear.bytes().data(), '\0', cipherSize) != nullptr) {
        Fail(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return Duplicate(clear.bytes().data(), cipherSize);
}

char* CRYP_SimpleEncrypt(const char* keyFile, const char* clearText)
{
    SecretBytes key;
    if (!ReadKey(keyFile, key) || clearText == nullptr) {
        return nullptr;
    }
    size_t size = strlen(clearText);
    std::vector<unsigned char> raw(kNonceSize + size + kTagSize);
    // Each call needs a new nonce: GCM loses its protection when one repeats under the same key.
    if (RAND_bytes(raw.data(), kNonceSize) != 1 ||
        !RunCipher(true, key, raw.data(), reinterpret_cast<const unsigned char*>(clearText), size,
                   raw.data() + kNonceSize, raw.data() + kNonceSize + size)) {
        Fail(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    // Base64 takes 4 characters per started group of 3 bytes, and EVP_EncodeBlock adds a NUL. A
    // clear text of 5 characters makes 33 raw bytes, 44 characters and a result of 7 + 44 = 51.
    std::vector<unsigned char> text(sizeof(kPrefix) + (raw.size() + 2) / 3 * 4 + 1);
    memcpy(text.data(), kPrefix, sizeof(kPrefix) - 1);
    int written = EVP_EncodeBlock(text.data() + sizeof(kPrefix) - 1, raw.data(), static_cast<int>(raw.size()));
    return Duplicate(text.data(), sizeof(kPrefix) - 1 + written);
}

bool CRYP_CreateKeyFile(const char* keyFile)
{
    SecretBytes key;
    key.bytes().resize(kKeySize);
    if (RAND_bytes(key.bytes().data(), kKeySize) != 1) {
        return Fail(ERROR_INVALID_FUNCTION);
    }
    // O_EXCL makes an existing file an error, so a key that stored secrets depend on is not
    // overwritten.
    int fd = open(keyFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    static const char kDigits[] = "0123456789abcdef";
    char text[2 * kKeySize + 1];
    for (size_t i = 0; i < kKeySize; ++i) {
        text[2 * i] = kDigits[key.bytes()[i] >> 4];
        text[2 * i + 1] = kDigits[key.bytes()[i] & 15];
    }
    text[2 * kKeySize] = '\n';
    // The umask can take bits from the mode given to open; fchmod sets exactly 0600.
    bool good = fchmod(fd, 0600) == 0 && write(fd, text, sizeof(text)) == static_cast<ssize_t>(sizeof(text));
    OPENSSL_cleanse(text, sizeof(text));
    if (!good) {
        // The error is taken before close and unlink, which may change errno. Removing the partial
        // file lets a new attempt pass O_EXCL.
        SetLastErrorFromErrno();
        close(fd);
        unlink(keyFile);
        return false;
    }
    return close(fd) == 0 || Fail(ERROR_WRITE_FAULT);
}

void CRYP_Free(char* text)
{
    if (text != nullptr) {
        OPENSSL_cleanse(text, strlen(text));
        free(text);
    }
}
