/*
 * Builds the bytes of a tape descriptor block in memory and hands them to the label recognisers,
 * with no medium involved. TapeLabel makes a good label and Mtf runs the MTF recogniser over it;
 * the test then spoils copies of that same label and expects each to be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_LabelRecognizers.h"
#include "COMN/COMN_Guid.h"
#include "testsupport/RegistryTestStore.h"

namespace {

struct Recognised {
    bool claimed = false;
    std::wstring type;
    std::string id;
};

Recognised Mtf(const std::string& label)
{
    Recognised result;
    WCHAR type[64] = {};
    BYTE id[255] = {};
    DWORD length = 0;
    result.claimed = CMTF_RecognizeMtfLabel(reinterpret_cast<const BYTE*>(label.data()),
                                            static_cast<DWORD>(label.size()), type, id, &length);
    result.type = type;
    // The id is cut by the length the recogniser reports and not at a NUL, so a wrong length shows
    // up when the id is compared.
    result.id.assign(reinterpret_cast<const char*>(id), length);
    return result;
}

std::string TapeLabel(const std::wstring& mediumName)
{
    CMTF_TapeDescriptorBlock tape(COMN_Guid(std::wstring(L"0f8fad5b-d9cb-469f-a165-70867728950e")), mediumName, 7,
                                  false, 65536, 1024);
    std::string label;
    tape.AppendImage(label);
    return label;
}

TEST(LabelRecognizers, AnMtfTapeBlockGivesItsFormatAndTheUuidOfItsDescription)
{
    RegistryTestStore registry;
    // A "{" in the medium's name comes before the id's.
    for (const wchar_t* name : {L"Tape 1", L"Tape {1}"}) {
        Recognised label = Mtf(TapeLabel(name));
        EXPECT_TRUE(label.claimed);
        EXPECT_EQ(label.type, L"Vesk (MTF)");
        EXPECT_EQ(label.id, "0f8fad5b-d9cb-469f-a165-70867728950e");
    }
    // The refused cases all come from one good label: substr(4) drops the four-letter block type
    // so that SSET can take its place, and the last two keep just the first 120 or 70 bytes.
    std::string label = TapeLabel(L"Tape 1");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"another block", "SSET" + label.substr(4)},
        {"cut inside the description", label.substr(0, 120)},
        {"cut before its address", label.substr(0, 70)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Mtf(c.bytes).claimed) << c.what;
    }
    WCHAR type[64] = {};
    BYTE id[255] = {};
    DWORD length = 0;
    EXPECT_FALSE(CMTF_RecognizeVelmo10Label(reinterpret_cast<const BYTE*>(label.data()),
                                            static_cast<DWORD>(label.size()), type, id, &length));
}

}  // namespace
