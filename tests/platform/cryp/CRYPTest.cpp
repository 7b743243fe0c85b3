/*
 * Checks the encryption of short texts with a key kept in a file. One test follows a text there
 * and back and looks at the key file's permissions; the other changes one condition at a time and
 * expects a null result with a particular last error. Returned texts are held in Secret, which
 * gives them back to the library.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cryp/CRYP.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"

namespace {

// Owns one text returned by the library. Two objects holding the same pointer would free it twice.
struct Secret {
    char* text;
    explicit Secret(char* t) : text(t) {}
    ~Secret() { CRYP_Free(text); }
};

TEST(CRYP, EncryptsAndDecryptsWithTheKeyFileOnly)
{
    testsupport::TempDir dir;
    std::string key = dir.file("key");
    ASSERT_TRUE(CRYP_CreateKeyFile(key.c_str()));
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(CRYP_CreateKeyFile(key.c_str())) << "an existing key is never replaced";

    Secret stored(CRYP_SimpleEncrypt(key.c_str(), "pa'ss\\wörd"));
    ASSERT_NE(stored.text, nullptr);
    EXPECT_EQ(std::string(stored.text).find("pa'ss"), std::string::npos);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(std::string(stored.text).rfind("aesgcm:", 0), 0u);
    Secret clear(CRYP_SimpleDecrypt(key.c_str(), stored.text));
    ASSERT_NE(clear.text, nullptr);
    EXPECT_STREQ(clear.text, "pa'ss\\wörd");

    Secret again(CRYP_SimpleEncrypt(key.c_str(), "pa'ss\\wörd"));
    EXPECT_STRNE(again.text, stored.text) << "every encryption takes a new nonce";
}

TEST(CRYP, RefusesWhatItCannotTrust)
{
    testsupport::TempDir dir;
    std::string key = dir.file("key");
    std::string other = dir.file("other");
    ASSERT_TRUE(CRYP_CreateKeyFile(key.c_str()));
    ASSERT_TRUE(CRYP_CreateKeyFile(other.c_str()));
    Secret stored(CRYP_SimpleEncrypt(key.c_str(), "secret"));
    std::string tampered = stored.text;
    // The prefix takes indexes 0 to 6, so index 10 lies in the encrypted part. Choosing between A
    // and B guarantees a real change.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string keyFile;
        std::string text;
        DWORD error;
    } cases[] = {
        {"another key", other, stored.text, ERROR_INVALID_DATA},
        {"a changed text", key, tampered, ERROR_INVALID_DATA},
        {"no prefix", key, "c2VjcmV0", ERROR_BAD_FORMAT},
        {"no key file", dir.file("missing"), stored.text, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(CRYP_SimpleDecrypt(c.keyFile.c_str(), c.text.c_str()), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The key's content is still right here; group or other access by itself must cause the
    // refusal. This comes last because it spoils the key file for the cases above.
    for (mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(chmod(key.c_str(), mode), 0);
        SetLastError(0);
        EXPECT_EQ(CRYP_SimpleDecrypt(key.c_str(), stored.text), nullptr) << std::oct << mode;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << std::oct << mode;
    }
}

}  // namespace
