/*
 * Tests the readers that turn a command's arguments text into download parameters, the dispatcher
 * that sends each call to its command, and the responder that answers the page. The readers take a
 * command name, a key and either a call or a text with bytes beside it, and return either a record
 * or an error. The error's message is compared whole against the parameterised cases below. The
 * Dispatch fixture gives each call a fake app's main window and an answer recorder, so a test can
 * see which answers came and which window operations ran. The responder tests check that copies of
 * one responder answer only once, even across threads.
 */
#include "main/dispatch.hpp"
#include "main/params.hpp"

#include "fakes/answer_recorder.hpp"
#include "fakes/fake_shell.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace moxvale {
namespace {

    // Builds a call with a null window and a default responder; the reader tests only look at the
    // value the reader returns, so nothing needs to be answered.
    shell::CommandCall call_of(std::string name, std::string arguments_json)
    {
        return shell::CommandCall { std::move(name), std::move(arguments_json), nullptr, {} };
    }

    // An argument text and the rejection it must get, compared whole.
    struct RejectionCase {
        // JSON text given as the call's arguments.
        std::string_view arguments;
        // Full expected message, the command-and-key prefix included.
        std::string_view rejection;
    };

    // gtest looks this overload up by argument-dependent lookup, so a failing case is printed as
    // its arguments text instead of as raw bytes.
    void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.arguments; }

    class DownloadFileParamsRejection : public ::testing::TestWithParam<RejectionCase> { };

    TEST_P(DownloadFileParamsRejection, GivesTheWholeText)
    {
        auto params = read_download_file_params(
            "download_file", "params", call_of("download_file", std::string(GetParam().arguments)));
        // ASSERT stops the test here if a record came back, so error() below is only reached on a
        // failed read.
        ASSERT_FALSE(params);
        EXPECT_EQ(params.error().message, GetParam().rejection);
    }

// Adjacent string literals join at compile time, so DF "x" is one literal: the prefix every
// download_file rejection starts with, followed by the reader's own text.
#define DF "invalid args `params` for command `download_file`: "

    INSTANTIATE_TEST_SUITE_P(Arguments, DownloadFileParamsRejection,
        ::testing::Values(RejectionCase { "{}", DF "command download_file missing required key params" },
            RejectionCase { R"({"param":{}})", DF "command download_file missing required key params" },
            RejectionCase { R"({"Params":{}})", DF "command download_file missing required key params" },
            RejectionCase { "[]", DF "command download_file missing required key params" },
            RejectionCase { R"({"params":null})", DF "invalid type: null, expected struct DownloadFileParams" },
            RejectionCase {
                R"({"params":true})", DF "invalid type: boolean `true`, expected struct DownloadFileParams" },
            RejectionCase { R"({"params":-3})", DF "invalid type: integer `-3`, expected struct DownloadFileParams" },
            RejectionCase {
                R"({"params":1.5})", DF "invalid type: floating point `1.5`, expected struct DownloadFileParams" },
            RejectionCase {
                R"({"params":"a\"b"})", DF "invalid type: string \"a\\\"b\", expected struct DownloadFileParams" },
            RejectionCase { R"({"params":"a\u0085\u009fb"})",
                DF "invalid type: string \"a\\u{85}\\u{9f}b\", expected struct DownloadFileParams" }));

    // Faults inside the params object. When both fields are absent, url is reported. A repeated
    // field is reported when its second copy is met, before that copy's value is checked:
    // {"url":"u","url":5} gives duplicate. But {"url":5,"url":"u"} gives a type error, because the
    // first copy fails first.
    INSTANTIATE_TEST_SUITE_P(ObjectForm, DownloadFileParamsRejection,
        ::testing::Values(RejectionCase { R"({"params":{}})", DF "missing field `url`" },
            RejectionCase { R"({"params":{"url":"u"}})", DF "missing field `filename`" },
            RejectionCase { R"({"params":{"filename":"f"}})", DF "missing field `url`" },
            RejectionCase {
                R"({"params":{"url":5,"filename":"f"}})", DF "invalid type: integer `5`, expected a string" },
            RejectionCase { R"({"params":{"url":"u","filename":null}})", DF "invalid type: null, expected a string" },
            RejectionCase {
                R"({"params":{"url":"u","filename":["f"]}})", DF "invalid type: sequence, expected a string" },
            RejectionCase { R"({"params":{"url":{},"filename":"f"}})", DF "invalid type: map, expected a string" },
            RejectionCase { R"({"params":{"url":"u","url":"v","filename":"f"}})", DF "duplicate field `url`" },
            RejectionCase {
                R"({"params":{"filename":"f","url":"u","filename":"g"}})", DF "duplicate field `filename`" },
            RejectionCase { R"({"params":{"url":"u","url":5}})", DF "duplicate field `url`" },
            RejectionCase { R"({"params":{"url":5,"url":"u"}})", DF "invalid type: integer `5`, expected a string" }));

    // The positional form is [url, filename]. With fewer than two elements the length is reported.
    // With extra elements the first bad element still wins: ["u",5,"g"] fails on 5 before the
    // third element is counted.
    INSTANTIATE_TEST_SUITE_P(ArrayForm, DownloadFileParamsRejection,
        ::testing::Values(RejectionCase { R"({"params":[]})",
                              DF "invalid length 0, expected struct DownloadFileParams with 2 elements" },
            RejectionCase {
                R"({"params":["u"]})", DF "invalid length 1, expected struct DownloadFileParams with 2 elements" },
            RejectionCase { R"({"params":[5]})", DF "invalid type: integer `5`, expected a string" },
            RejectionCase { R"({"params":["u",false]})", DF "invalid type: boolean `false`, expected a string" },
            RejectionCase { R"({"params":["u","f","g"]})", DF "invalid length 3, expected fewer elements in array" },
            RejectionCase { R"({"params":["u",5,"g"]})", DF "invalid type: integer `5`, expected a string" }));

#undef DF

    class BinaryDownloadParamsRejection : public ::testing::TestWithParam<RejectionCase> { };

    TEST_P(BinaryDownloadParamsRejection, GivesTheWholeText)
    {
        // Same shape as the download_file test, with the binary reader and its command name.
        auto params = read_binary_download_params(
            "download_file_by_binary", "params", call_of("download_file_by_binary", std::string(GetParam().arguments)));
        ASSERT_FALSE(params);
        EXPECT_EQ(params.error().message, GetParam().rejection);
    }

// Prefix for every download_file_by_binary rejection, joined to the reader's text the same way as
// DF.
#define DB "invalid args `params` for command `download_file_by_binary`: "

    // A string in place of the struct is refused by type; the reader does not read it as encoded
    // bytes.
    INSTANTIATE_TEST_SUITE_P(Arguments, BinaryDownloadParamsRejection,
        ::testing::Values(RejectionCase { "{}", DB "command download_file_by_binary missing required key params" },
            RejectionCase { R"({"params":null})", DB "invalid type: null, expected struct BinaryDownloadParams" },
            RejectionCase {
                R"({"params":"AAEC"})", DB "invalid type: string \"AAEC\", expected struct BinaryDownloadParams" }));

    // filename is reported missing before binary, and binary must be a JSON array: a string or an
    // object in its place is refused by type.
    INSTANTIATE_TEST_SUITE_P(ObjectForm, BinaryDownloadParamsRejection,
        ::testing::Values(RejectionCase { R"({"params":{}})", DB "missing field `filename`" },
            RejectionCase { R"({"params":{"binary":[]}})", DB "missing field `filename`" },
            RejectionCase { R"({"params":{"filename":"f"}})", DB "missing field `binary`" },
            RejectionCase { R"({"params":{"filename":"f","binary":"AAEC"}})",
                DB "invalid type: string \"AAEC\", expected a sequence" },
            RejectionCase { R"({"params":{"filename":"f","binary":{}}})", DB "invalid type: map, expected a sequence" },
            RejectionCase { R"({"params":{"filename":"f","binary":[],"binary":[]}})", DB "duplicate field `binary`" },
            RejectionCase {
                R"({"params":{"filename":"f","filename":"g","binary":[]}})", DB "duplicate field `filename`" }));

    // Each byte must be a JSON integer from 0 to 255. Integers outside that range, even the
    // largest unsigned 64-bit one, give "invalid value". Any number written with a fraction or an
    // exponent is floating point, even 2.0, 1e2 (shown as 100.0) and -0 (shown as -0.0). Only the
    // first bad element is named: [1,2,300,-1] reports 300.
    INSTANTIATE_TEST_SUITE_P(Bytes, BinaryDownloadParamsRejection,
        ::testing::Values(RejectionCase { R"({"params":{"filename":"f","binary":[0,256]}})",
                              DB "invalid value: integer `256`, expected u8" },
            RejectionCase {
                R"({"params":{"filename":"f","binary":[-1]}})", DB "invalid value: integer `-1`, expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[18446744073709551615]}})",
                DB "invalid value: integer `18446744073709551615`, expected u8" },
            RejectionCase {
                R"({"params":{"filename":"f","binary":[1.5]}})", DB "invalid type: floating point `1.5`, expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[1,2.0]}})",
                DB "invalid type: floating point `2.0`, expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[1e2]}})",
                DB "invalid type: floating point `100.0`, expected u8" },
            RejectionCase {
                R"({"params":{"filename":"f","binary":[-0]}})", DB "invalid type: floating point `-0.0`, expected u8" },
            RejectionCase {
                R"({"params":{"filename":"f","binary":["1"]}})", DB "invalid type: string \"1\", expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[null]}})", DB "invalid type: null, expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[[1]]}})", DB "invalid type: sequence, expected u8" },
            RejectionCase { R"({"params":{"filename":"f","binary":[1,2,300,-1]}})",
                DB "invalid value: integer `300`, expected u8" }));

    // The positional form is [filename, binary]. Each element keeps the checks of its field: [1,2]
    // fails on the filename, and ["f",[256]] fails on the byte.
    INSTANTIATE_TEST_SUITE_P(ArrayForm, BinaryDownloadParamsRejection,
        ::testing::Values(RejectionCase { R"({"params":[]})",
                              DB "invalid length 0, expected struct BinaryDownloadParams with 2 elements" },
            RejectionCase {
                R"({"params":["f"]})", DB "invalid length 1, expected struct BinaryDownloadParams with 2 elements" },
            RejectionCase { R"({"params":[1,2]})", DB "invalid type: integer `1`, expected a string" },
            RejectionCase { R"({"params":["f","AAEC"]})", DB "invalid type: string \"AAEC\", expected a sequence" },
            RejectionCase { R"({"params":["f",[256]]})", DB "invalid value: integer `256`, expected u8" },
            RejectionCase { R"({"params":["f",[],[]]})", DB "invalid length 3, expected fewer elements in array" }));

#undef DB

    // Four texts must give one record: the object form, the array form, unknown members at both
    // levels, and a repeated top-level params. For the repeated key, the first value is read and
    // the later null causes no error.
    TEST(DownloadFileParamsReading, ObjectAndArrayFormsGiveTheSameRecord)
    {
        for (std::string_view arguments :
            {
                R"({"params":{"url":"https://x.test/a.pdf","filename":"a.pdf"}})",
                R"({"params":["https://x.test/a.pdf","a.pdf"]})",
                R"({"app":5,"params":{"extra":[1,{"x":null}],"filename":"a.pdf","more":true,"url":"https://x.test/a.pdf"}})",
                R"({"params":{"url":"https://x.test/a.pdf","filename":"a.pdf"},"params":null})",
            }) {
            auto params = read_download_file_params(
                "download_file", "params", call_of("download_file", std::string(arguments)));
            // gtest evaluates the streamed message only when the assertion fails, so error() is
            // called only when the read really failed.
            ASSERT_TRUE(params) << arguments << ": " << params.error().message;
            EXPECT_EQ(params->url, "https://x.test/a.pdf") << arguments;
            EXPECT_EQ(params->filename, "a.pdf") << arguments;
        }
    }

    // The readers check types only: empty url and filename strings are accepted as they are.
    TEST(DownloadFileParamsReading, EmptyTextsAreValid)
    {
        auto params = read_download_file_params(
            "download_file", "params", call_of("download_file", R"({"params":{"url":"","filename":""}})"));
        ASSERT_TRUE(params) << params.error().message;
        EXPECT_EQ(params->url, "");
        EXPECT_EQ(params->filename, "");
    }

    TEST(BinaryDownloadParamsReading, BytesKeepTheirValuesAndOrder)
    {
        struct Case {
            std::string_view arguments;
            std::vector<std::uint8_t> bytes;
        };
        // Cases cover an empty array, the byte range limits, spaces inside the array, the
        // positional form, and an unknown member holding a float that would be refused as a byte.
        for (const auto& [arguments, bytes] : std::vector<Case> {
                 { R"({"params":{"filename":"f","binary":[]}})", {} },
                 { R"({"params":{"filename":"f","binary":[0,255,1,128]}})", { 0x00, 0xFF, 0x01, 0x80 } },
                 { R"({"params":{"binary":[ 7 , 0 ],"filename":"f"}})", { 7, 0 } },
                 { R"({"params":["f",[255,0]]})", { 0xFF, 0x00 } },
                 { R"({"params":{"filename":"f","binary":[10,20],"other":[1.5]}})", { 10, 20 } },
             }) {
            auto params = read_binary_download_params(
                "download_file_by_binary", "params", call_of("download_file_by_binary", std::string(arguments)));
            ASSERT_TRUE(params) << arguments << ": " << params.error().message;
            EXPECT_EQ(params->filename, "f") << arguments;
            EXPECT_EQ(params->binary, bytes) << arguments;
        }
    }

    // The message uses the name and key passed to the reader, not the call's own name.
    // "Download_File " keeps its case and trailing space, so the missing-key text has two spaces
    // before "missing".
    TEST(ArgumentReading, MessagesNameTheCommandAndKeyAsGiven)
    {
        auto call = call_of("download_file", "{}");
        auto missing = read_download_file_params("Download_File ", "args", call);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message,
            "invalid args `args` for command `Download_File `: command Download_File  missing required key args");
        // The same call, read under another command name and an empty key, gives a separate
        // message for an argument with no name.
        auto unnamed = read_binary_download_params("download_file_by_binary", "", call);
        ASSERT_FALSE(unnamed);
        EXPECT_EQ(unnamed.error().message,
            "invalid args `` for command `download_file_by_binary`: command download_file_by_binary has an argument "
            "with no "
            "name with a non-optional value");
    }

    // Members are initialised in declaration order, so app exists before window is added to it;
    // call() ties each call to that window and to the shared recorder.
    class Dispatch : public ::testing::Test {
    protected:
        shell::CommandCall call(std::string name, std::string arguments_json)
        {
            return shell::CommandCall { std::move(name), std::move(arguments_json), window, recorder.responder() };
        }

        std::shared_ptr<testing::FakeApp> app { testing::FakeApp::make() };
        std::shared_ptr<testing::FakeWindow> window { app->add_window("vexa") };
        testing::AnswerRecorder recorder;
    };

    // Names that differ from a known command only by case, surrounding spaces, a prefix or a
    // suffix, and the empty name, are all unknown. The answer is "command <name> not found",
    // JSON-quoted, and never a parse error, so the "not json at all" arguments are never read.
    TEST_F(Dispatch, OtherNamesAreAnsweredAtOnceWithoutReadingArguments)
    {
        for (std::string name : { "Download_File", "download_file ", " download_file", "download", "download_file_by",
                 "download_file_by_binary2", "DOWNLOAD_FILE_BY_BINARY", "", "plugin:x|y" }) {
            // A fresh recorder for each name, so each unknown call must give exactly one answer of
            // its own.
            testing::AnswerRecorder answers;
            dispatch_command(shell::CommandCall { name, "not json at all", window, answers.responder() });
            // Answered on this thread, before dispatch_command returned.
            ASSERT_EQ(answers.answers().size(), 1u) << name;
            std::string expected = "command " + name + " not found";
            EXPECT_EQ(answers.answers()[0], (testing::Answer { false, "\"" + expected + "\"" })) << name;
        }
        // No unknown call touched the window: no toast or other operation ran.
        EXPECT_TRUE(window->operations().empty());
    }

    // These answers come later from a task, so the test waits for both and compares them as a set,
    // because their order is not fixed. The empty operations list shows that no start or failure
    // toast was shown.
    TEST_F(Dispatch, ArgumentFailuresAreAnsweredByTheTaskWithoutANotice)
    {
        dispatch_command(call("download_file", R"({"params":null})"));
        dispatch_command(call("download_file_by_binary", R"({"params":{"filename":"f","binary":[256]}})"));
        ASSERT_TRUE(recorder.wait_for(2));
        auto answers = recorder.answers();
        std::set<std::string> texts;
        for (const auto& answer : answers) {
            EXPECT_FALSE(answer.success);
            texts.insert(answer.json);
        }
        EXPECT_EQ(texts,
            (std::set<std::string> {
                R"("invalid args `params` for command `download_file`: invalid type: null, expected struct DownloadFileParams")",
                R"("invalid args `params` for command `download_file_by_binary`: invalid value: integer `256`, expected u8")" }));
        EXPECT_TRUE(window->operations().empty());
    }

    // Bytes that came beside the arguments text are the field `binary`; the text's other rules and
    // texts stay as for a call that wrote the bytes as a JSON array.
    TEST(ArgumentReading, BytesBesideTheTextAreTheBinaryField)
    {
        // The bytes-beside overload: the text gives every other field, and the vector becomes
        // binary as it is.
        const std::vector<std::uint8_t> bytes { 0x00, 0xFF, 0x41 };
        auto read = [&](std::string_view arguments) {
            return read_binary_download_params("download_file_by_binary", "params", arguments, bytes);
        };
        // Unknown members, such as "other" with a float in it, are still ignored in this form.
        auto saved = read(R"({"params":{"filename":"f","other":[1.5]}})");
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(saved->filename, "f");
        EXPECT_EQ(saved->binary, bytes);

        const std::string prefix = "invalid args `params` for command `download_file_by_binary`: ";
        // Faults in the text keep their usual messages. A binary member in the text counts as a
        // duplicate of the bytes given beside it.
        for (auto [arguments, message] : std::initializer_list<std::pair<std::string_view, std::string_view>> {
                 { R"({"params":{}})", "missing field `filename`" },
                 { R"({"params":{"filename":5}})", "invalid type: integer `5`, expected a string" },
                 { R"({"params":{"filename":"f","binary":[1]}})", "duplicate field `binary`" },
                 { R"({"params":null})", "invalid type: null, expected struct BinaryDownloadParams" },
                 { R"({})", "command download_file_by_binary missing required key params" },
             }) {
            auto refused = read(arguments);
            ASSERT_FALSE(refused) << arguments;
            EXPECT_EQ(refused.error().message, prefix + std::string(message)) << arguments;
        }
    }

    // responder and copy answer as one. The first reject is recorded, and the later resolve
    // through the copy and reject_json are dropped. The rejection text is JSON-escaped (quote,
    // backslash, newline) and "</script>" is left unchanged.
    TEST(Responder, AnswersOnceAndEscapesRejectionTexts)
    {
        testing::AnswerRecorder recorder;
        auto responder = recorder.responder();
        auto copy = responder;
        responder.reject("a \"quoted\" \\ text\n</script>");
        copy.resolve_json("null");
        responder.reject_json("1");
        EXPECT_EQ(
            recorder.answers(), (std::vector<testing::Answer> { { false, R"("a \"quoted\" \\ text\n</script>")" } }));

        // A default-constructed responder has no recorder behind it; the test only requires that
        // answering it returns.
        shell::Responder unconnected;
        unconnected.resolve_json("null");
    }

    // Eight threads race, each with its own copy; only the count of answers is checked, not which
    // value won.
    TEST(Responder, OnlyOneOfManyThreadsAnswers)
    {
        testing::AnswerRecorder recorder;
        auto responder = recorder.responder();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([responder, i]() mutable { responder.resolve_json(std::to_string(i)); });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(recorder.answers().size(), 1u);
    }

}
}
