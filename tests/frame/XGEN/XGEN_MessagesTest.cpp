/*
 * Pins down how messages become bytes and text, and how text becomes a message again. Task message
 * data is serialized, handed as hex to a Python decoder in a child process, and the JSON it prints
 * is compared with the message's own getters, so the byte form is not judged by the code that
 * wrote it. The text form is written by AsString and read back by XGEN_Message::Parse, which
 * chooses the class from the leading number. Refusals arrive as COMN_Exception codes, and the
 * limits are tested on both sides of the boundary.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "XGEN/XGEN_DynamicParamUpdateMessage.h"
#include "XGEN/XGEN_Message.h"
#include "XGEN/XGEN_Messages.h"
#include "XGEN/XGEN_ProductName.h"
#include "XGEN/XGEN_QMWMessageToOpCon.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/TestSupport.h"

namespace {

using nlohmann::json;

// Written after every field of the text form, the last one included, so a message without
// parameters is its class number and one separator.
const char kSeparator = 0x06;

// The byte form contains zero bytes, so the result has to be handled with its length and not as a
// C string.
std::string Serialized(const XGEN_TaskMessageData& message)
{
    RWCString bytes;
    message.Serialize(bytes);
    return bytes.std();
}

// The first argument selects what the script does: a hex string is decoded as a message, while
// "uuid" and "a85" ask for an encoding. A failing script is recorded as a test failure but does
// not stop the caller, which goes on with whatever was printed.
std::string Python(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"/usr/bin/python3", XGEN_DECODER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    testsupport::ChildResult result = testsupport::RunChild(command);
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::string output = result.output;
    // The line end that the script prints is dropped, so that the output can be compared directly
    // with an expected string.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

json Decoded(const XGEN_TaskMessageData& message)
{
    // Hex is needed because a program argument ends at its first zero byte, and the byte form has
    // many.
    return json::parse(Python({testsupport::Hex(Serialized(message))}));
}

// Gives 0 when the action does not throw; exceptions other than COMN_Exception pass through to the
// test.
int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const COMN_Exception& e) {
        return e.GetCode();
    }
    return 0;
}

std::string Text(const XGEN_Collectable& message)
{
    RWCString text;
    message.AsString(text);
    return text.std();
}

TEST(XGENMessages, TheTableHoldsTheCodes)
{
    testsupport::ExpectMessageTable(XGEN_Messages(), "XGEN_MSG_", 1080000, 1080999);
    // The number and the name are spelled out, so a renumbered or renamed code fails here.
    EXPECT_EQ(XGEN_MSG_TASK_MESSAGE_TOO_LONG, 1080499);
    EXPECT_STREQ(XGEN_Messages().Name(1080500), "XGEN_MSG_MESSAGE_NOT_COMPLETE");
    EXPECT_STREQ(XGEN_GetProductName(), "Velmo");
    EXPECT_STREQ(XGEN_GetProductNameW(), L"Velmo");
}

TEST(XGENTaskMessageData, TheByteFormIsWhatAnOutsideDecoderReads)
{
    XGEN_TaskMessageData example;
    example.SetCode(1054517);
    example.AddParameter(L"A");
    example.AddParameter(L"");
    // The code stands as eight hex digits, 1054517 = 0x00101735. Each parameter follows a two-byte
    // separator as two-byte units, low byte first, and two zero bytes end the message. The empty
    // second parameter leaves its separator alone. The length 22 is given because of the zeros,
    // and the literal is split so that digits and the letter A do not run into an escape.
    EXPECT_EQ(Serialized(example), std::string("\x01\x00"
                                               "00101735"
                                               "30"
                                               "00"
                                               "\x06\x00"
                                               "A\x00"
                                               "\x06\x00"
                                               "\x00\x00",
                                               22));
    // Without parameters the end mark follows the fixed part directly: 2 + 8 + 2 + 2 + 2 = 16
    // bytes.
    EXPECT_EQ(Serialized(XGEN_TaskMessageData()), std::string("\x01\x00"
                                                              "00000000"
                                                              "30"
                                                              "00"
                                                              "\x00\x00",
                                                              16));

    struct Case {
        const char* name;
        XGEN_TaskMessageData message;
    };
    std::vector<Case> cases;
    {
        XGEN_TaskMessageData odd;
        // Three bytes of text would put the two-byte units after it at an odd offset, so a space
        // is added in the byte form.
        odd.SetText(RWCString("abc"));
        odd.SetCode(-1);
        odd.SetSeverity(2);
        odd.SetFlag(1);
        odd.AddParameter(L"caf\u00e9 \U0001F600");
        odd.AddParameter(static_cast<int32_t>(-42), 10);
        // The value needs 40 bits, so cutting it to 32 would show as eight f's instead of ten.
        odd.AddParameter(static_cast<uint64_t>(0xFFFFFFFFFFull), 16);
        cases.push_back({"odd text, negative code, non-ASCII and numbers", odd});
    }
    {
        XGEN_TaskMessageData even;
        even.SetText(RWCString("ab"));
        // With kind 0 the id set on the next line stays out of the bytes, and the decoder reports
        // null for it.
        even.SetObjectKind(0);
        even.SetId(COMN_Guid(COMN_Guid::kCreate));
        cases.push_back({"even text, an id that kind 0 never writes", even});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json decoded = Decoded(c.message);
        std::string text = c.message.GetText().std();
        // The getter returns the text without padding, so the expected value adds the space for an
        // odd length.
        EXPECT_EQ(decoded["text"], text.size() % 2 == 1 ? text + " " : text);
        // The eight hex digits carry no sign: -1 is decoded as 4294967295, hence the cast.
        EXPECT_EQ(decoded["code"], static_cast<uint32_t>(c.message.GetCode()));
        EXPECT_EQ(decoded["severity"], c.message.GetSeverity());
        EXPECT_EQ(decoded["flag"], c.message.GetFlag());
        EXPECT_TRUE(decoded["id"].is_null());
        ASSERT_EQ(decoded["parameters"].size(), c.message.NumberOfParameters());
    }
    json first = Decoded(cases[0].message);
    EXPECT_EQ(first["parameters"], json({"caf\u00e9 \U0001F600", "-42", "ffffffffff"}));
    EXPECT_EQ(Serialized(cases[0].message).substr(0, 4), "abc ");
    // Two bytes of text need no padding, so the fixed part starts right after them.
    EXPECT_EQ(Serialized(cases[1].message).substr(0, 4), std::string("ab\x01\x00", 4));

    // An object's id: the GUID's bytes as stored (its first three fields
    // little-endian), as a UUID's little-endian bytes give them.
    XGEN_TaskMessageData withId;
    COMN_Guid id(COMN_Guid::kCreate);
    withId.SetObjectKind(2);
    withId.SetId(id);
    json decoded = Decoded(withId);
    EXPECT_EQ(decoded["kind"], 2);
    // The script turns the usual UUID text into bytes on its own, so a wrong byte order in the
    // first three fields would show.
    EXPECT_EQ(decoded["id"], Python({"uuid", id.ToUuidString()}));
}

TEST(XGENTaskMessageData, LimitsOfTheByteForm)
{
    XGEN_TaskMessageData full;
    // The largest message that fits: 16 fixed bytes, 2 for the separator and 2491 * 2 = 4982 for
    // the parameter make 5000. One more character makes 5002 and is refused.
    full.AddParameter(std::wstring(2491, L'x'));
    EXPECT_EQ(Serialized(full).size(), 5000u);
    XGEN_TaskMessageData over;
    over.AddParameter(std::wstring(2492, L'x'));
    EXPECT_EQ(CodeOf([&] { Serialized(over); }), XGEN_MSG_TASK_MESSAGE_TOO_LONG);
    XGEN_TaskMessageData longText;
    // The limit covers the narrow text too, not just the parameters.
    longText.SetText(RWCString(std::string(6000, 't')));
    EXPECT_EQ(CodeOf([&] { Serialized(longText); }), XGEN_MSG_TASK_MESSAGE_TOO_LONG);

    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log"));
    XGEN_TaskMessageData eleven;
    eleven.SetCode(1054517);
    // The values run from 0 to 10, so the refused eleventh one is 10, the number that ends the
    // logged line.
    for (int i = 0; i < 11; ++i) {
        eleven.AddParameter(static_cast<int32_t>(i), 10);
    }
    EXPECT_EQ(eleven.NumberOfParameters(), 10u);
    EXPECT_NE(testsupport::ReadFile(dir.file("log"))
                  .find("Exceeded max number of supported parameters; msg code = 1054517; ignoring additional "
                        "parameter: 10"),
              std::string::npos);
    // More than ten put in directly: the first ten are sent, with a warning.
    eleven.GetParams().push_back(L"eleventh");
    // The list returned by GetParams bypasses the check in AddParameter, so the message now holds
    // eleven parameters while its byte form carries ten.
    EXPECT_EQ(Decoded(eleven)["parameters"].size(), 10u);

    // Assigning a message to itself must keep its parameters; an assignment that cleared its
    // target first would leave none.
    XGEN_TaskMessageData& self = eleven;
    eleven = self;
    EXPECT_EQ(eleven.NumberOfParameters(), 11u);
    XGEN_TaskMessageData copy(eleven);
    EXPECT_EQ(Serialized(copy), Serialized(eleven));

    // The recorder has to exist before the faulty call, as it collects the failure reported there.
    testsupport::DiagFailureRecorder reports;
    RWWString parameter(L"kept");
    // Indexes start at 0, so 11 is the first one past eleven parameters. The call reports the
    // failure and sets the output to null instead of leaving the old value.
    copy.GetParameter(parameter, 11);
    EXPECT_TRUE(parameter.isNull());
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].expression.rfind(L"index < NumberOfParameters(), ", 0), 0u);
}

TEST(XGENTextForm, ParametersAreFieldsAndOthersAscii85)
{
    XGEN_QMWMessageToOpCon message;
    message.SetParameters({L"Pool 1", L"\u00e9"});
    // Plain ASCII is written as it is, other text as Ascii85 behind a prefix.
    std::string expected =
        std::string("3000") + kSeparator + "Pool 1" + kSeparator + "Ascii85:" + Python({"a85", "\u00e9"}) + kSeparator;
    EXPECT_EQ(Text(message), expected);
    // The last colon belongs to the encoding: the character's two bytes give the three Ascii85
    // characters k, l and colon.
    EXPECT_EQ(Text(message), std::string("3000") + kSeparator + "Pool 1" + kSeparator + "Ascii85:kl:" + kSeparator);
    EXPECT_EQ(Text(XGEN_QMWMessageToOpCon()), std::string("3000") + kSeparator);
    message.SetParameters({L""});
    // An empty parameter is an empty field, so there are two separators here against one for a
    // message with no parameters.
    EXPECT_EQ(Text(message), std::string("3000") + kSeparator + kSeparator);
    XGEN_Message generic;
    generic.SetParameters({L"\u20ac 100 \U0001F600"});
    std::string text = Text(generic);
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // check.
    EXPECT_EQ(text.rfind("3004\x06"
                         "Ascii85:",
                         0),
              0u);
    auto parsed = XGEN_Message::Parse(RWCString(text));
    EXPECT_EQ(parsed->isA(), 3004);
    EXPECT_EQ(static_cast<XGEN_Message&>(*parsed).GetParameters(), generic.GetParameters());
}

TEST(XGENTextForm, DynamicParametersRoundTrip)
{
    XGEN_DynamicParamUpdateMessage message(L"DefaultQueue", L"MediaPools");
    message.ReplaceParameter(L"Pools");
    message.AddValue(L"Pools", L"Pool 1", L"\u00e9");
    message.AddValue(L"Pools", L"Pool 2", L"2");
    message.AddParameter(L"Drives");
    // A name may be added again; the values that follow go to this newest entry, not to the first
    // Pools, which would otherwise be written with four pairs.
    message.AddParameter(L"Pools");
    message.AddValue(L"Pools", L"Pool 1", L"\u00e9");
    message.AddValue(L"Pools", L"Pool 2", L"2");
    std::string text = Text(message);
    // The repeat of the first entry with the same pairs is not written.
    EXPECT_EQ(text, std::string("3001\x06"
                                "DefaultQueue\x06"
                                "MediaPools\x06"
                                "Pools\x06"
                                "2\x06"
                                "Pool 1\x06"
                                "Ascii85:kl:\x06"
                                "Pool 2\x06"
                                "2\x06"
                                "Drives\x06"
                                "0\x06"));
    auto parsed = XGEN_Message::Parse(RWCString(text));
    ASSERT_EQ(parsed->isA(), 3001);
    // The texts are compared because the dropped repeat is not in the text and cannot come back as
    // an entry.
    EXPECT_EQ(Text(*parsed), text);

    XGEN_DynamicParamUpdateMessage twice(L"DefaultQueue", L"MediaPools");
    twice.ReplaceParameter(L"P");
    twice.AddParameter(L"P");
    // A repeat without any pairs is dropped as well.
    EXPECT_EQ(Text(twice), std::string("3001\x06"
                                       "DefaultQueue\x06"
                                       "MediaPools\x06"
                                       "P\x06"
                                       "0\x06"));
    // Clearing removes the entries but keeps both headers.
    twice.ClearParameters();
    EXPECT_EQ(Text(twice), std::string("3001\x06"
                                       "DefaultQueue\x06"
                                       "MediaPools\x06"));

    XGEN_DynamicParamUpdateMessage fields;
    // The fields are read as in the text form: two headers, a name and a count. The count promises
    // two pairs, but after a and b just c is left, so the entry ends up with one pair and c is
    // dropped.
    fields.SetParameters({L"Q", L"G", L"P1", L"2", L"a", L"b", L"c"});
    EXPECT_EQ(fields.GetFirstHeader(), RWWString(L"Q"));
    EXPECT_EQ(fields.GetSecondHeader(), RWWString(L"G"));
    ASSERT_EQ(fields.GetEntries().size(), 1u);
    EXPECT_EQ(fields.GetEntries()[0].name, RWWString(L"P1"));
    ASSERT_EQ(fields.GetEntries()[0].pairs.size(), 1u);
    EXPECT_EQ(fields.GetEntries()[0].pairs[0].second, RWWString(L"b"));
}

TEST(XGENTextForm, ParseRefusesWhatNamesNoClass)
{
    struct Case {
        std::string text;
        int32_t code;  // 0: parsed
        const wchar_t* why;
        uint16_t classId;
        size_t parameters;
    };
    const std::string s(1, kSeparator);
    // Digits at the start are enough for a class id, and empty fields do not count as parameters.
    // The id is checked before it is narrowed to 16 bits: 68536 - 65536 = 3000 would otherwise
    // pass as a known class. Twenty digits are too many for 64 bits, yet they count as an unknown
    // id and not as a missing number. A single character cannot form an Ascii85 group.
    const Case cases[] = {
        {"3001abc" + s + "x" + s, 0, nullptr, 3001, 0},
        {"3000" + s + s + "a" + s + s, 0, nullptr, 3000, 1},
        {"3000" + s + "Ascii85:" + s, 0, nullptr, 3000, 1},
        {"3000" + s + "", 0, nullptr, 3000, 0},
        {"abc" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Class ID is not an integer.", 0, 0},
        {"", XGEN_MSG_INVALID_MESSAGE_TEXT, L"Class ID is not an integer.", 0, 0},
        {s + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Class ID is not an integer.", 0, 0},
        {"65536" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Unrecognized class ID.", 0, 0},
        {"70536" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Unrecognized class ID.", 0, 0},
        {"68536" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Unrecognized class ID.", 0, 0},
        {"99999999999999999999" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Unrecognized class ID.", 0, 0},
        {"2999" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Unrecognized class ID.", 0, 0},
        {"3000" + s + "Ascii85:v" + s, XGEN_MSG_INVALID_MESSAGE_TEXT, L"Invalid Ascii85 encoding.", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            auto object = XGEN_Message::Parse(RWCString(c.text));
            // Getting here means that the text was parsed, so a row that expects a code fails and
            // ends the test.
            ASSERT_EQ(c.code, 0);
            EXPECT_EQ(object->isA(), c.classId);
            // The cast fits class 3000 alone, so the parameter count of the 3001 row is not looked
            // at.
            if (c.classId == 3000) {
                EXPECT_EQ(static_cast<XGEN_QMWMessageToOpCon&>(*object).GetParameters().size(), c.parameters);
            }
        } catch (const COMN_Exception& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_STREQ(e.GetText(), c.why);
        }
    }
    // "Ascii85:" alone is an empty parameter.
    auto empty = XGEN_Message::Parse(RWCString("3000" + s + "Ascii85:" + s));
    // Unlike a bare empty field, the prefix with nothing behind it does yield a parameter, so the
    // list has one empty string and is not itself empty.
    EXPECT_EQ(static_cast<XGEN_QMWMessageToOpCon&>(*empty).GetParameters(), XGEN_ParameterList{RWWString()});
}

}  // namespace
