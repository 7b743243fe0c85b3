/*
 * Runs the registry tool and a configuration probe as separate programs on one test store, the way
 * an operator and the product would meet. The tool sets or exports values, the probe reads them in
 * the default or in a named configuration, and the exported text shows what the probe's reading
 * left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "testsupport/RegistryTestStore.h"

namespace {

constexpr const wchar_t* kTestLfil = L"Software\\Vesk\\Velmo\\Settings\\Test\\LFIL";

class CNFGOperator : public ::testing::Test {
protected:
    testsupport::ChildResult Run(const std::string& program, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), program);
        // The store's environment leads the child to the same store that the static
        // RegistryTestStore calls look at.
        return testsupport::RunChild(arguments, m_store.Environment());
    }

    // The lines of one key's section in an export, without its key line.
    static std::string Section(const std::string& exported, const std::string& key)
    {
        std::string head = "[" + key + "]\n";
        size_t start = exported.find(head);
        if (start == std::string::npos) {
            return "<no section>";
        }
        start += head.size();
        // A section ends at a blank line. Without one, find gives npos and substr takes everything
        // to the end.
        return exported.substr(start, exported.find("\n\n", start) - start);
    }

    // The bytes of a hex list that may go on over lines ending with a backslash.
    static std::string HexBytes(std::string list)
    {
        // Commas, backslashes, blanks and line breaks are passed over and every two hex digits
        // make a byte: "41,00" becomes 'A' and a NUL.
        std::string bytes;
        std::string digits;
        for (char c : list) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits.push_back(c);
            }
            if (digits.size() == 2) {
                bytes.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
                digits.clear();
            }
        }
        return bytes;
    }

    RegistryTestStore m_store;
};

TEST_F(CNFGOperator, AValueSetByTheOperatorIsReadInItsConfigurationOnly)
{
    auto set = Run(VELMO_REG, {"set", "HKLM\\Software\\Vesk\\Velmo\\Settings\\Default\\LFIL", "MaxAccessRetries",
                               "dword", "3"});
    ASSERT_EQ(set.exitCode, 0) << set.error;
    EXPECT_EQ(Run(CNFG_PROBE, {"retries"}).output, "3\n");
    // The 3 was set for Default only, so the Test configuration falls back to 5, and this run
    // writes the comment examined below.
    EXPECT_EQ(Run(CNFG_PROBE, {"retries", "-VESKconfig", "Test"}).output, "5\n");

    auto exported = Run(VELMO_REG, {"export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.error;
    std::string section = Section(exported.output, "HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo\\Settings\\Test\\LFIL");
    EXPECT_EQ(section.find("\"MaxAccessRetries\"="), std::string::npos) << section;
    const std::string comment = "\"MaxAccessRetriesComment\"=hex(7):";
    ASSERT_EQ(section.rfind(comment, 0), 0u) << section;
    std::string bytes = HexBytes(section.substr(comment.size()));
    const char16_t tail[] = u"; Value Type: REG_DWORD\0";
    // sizeof counts the written NUL and the literal's own, which are the end of the last string
    // and the end of the list.
    std::string expectedTail(reinterpret_cast<const char*>(tail), sizeof(tail));
    ASSERT_GE(bytes.size(), expectedTail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - expectedTail.size()), expectedTail);

    // A second run finds the comment as it is and writes nothing.
    ULONGLONG written = RegistryTestStore::LastWrite(kTestLfil);
    EXPECT_EQ(Run(CNFG_PROBE, {"retries", "-VESKconfig", "Test"}).output, "5\n");
    EXPECT_EQ(RegistryTestStore::LastWrite(kTestLfil), written);
    EXPECT_EQ(Run(VELMO_REG, {"export"}).output, exported.output);
}

TEST_F(CNFGOperator, ATextWhereANumberBelongsIsReported)
{
    ASSERT_EQ(Run(VELMO_REG, {"set", "HKLM\\Software\\Vesk\\Velmo\\Settings\\Default\\LFIL", "MaxAccessRetries",
                              "sz", "3"})
                  .exitCode,
              0);
    auto result = Run(CNFG_PROBE, {"number", "LFIL", "MaxAccessRetries", "5"});
    // The code printed in the text is TYPE_E_TYPEMISMATCH as a signed number.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output,
              "exception -2147316576: Type mismatch.\r\n"
              "HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo\\Settings\\Default\\LFIL:MaxAccessRetries\n");
    // Not rethrown, the static keeps its default.
    EXPECT_EQ(Run(CNFG_PROBE, {"retries"}).output, "5\n");
}

}  // namespace
