// Every program reads its command line through one reader: options and
// operands in order, "--" ends the options, an option is spelt whole.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Report.h"

namespace Telvarin::Test {
namespace {

// A reading names an option by its index here, so the order is part of the expected texts: 0 is
// json, 1 is -j, 2 is content, 3 is output. The last member lets -j take its value in the same
// argument, as in -j4; -o lacks it, so -ox is unknown.
constexpr TOptionSpec Options[] = {
    {"json"},
    {nullptr, 'j', TOptionValue::Next, true},
    {"content", 0, TOptionValue::AfterSign},
    {"output", 'o', TOptionValue::Next},
};

// The reading as one text: "option:N=value", "operand:text" ("after --"
// marked), "unknown:text", "missing:text", "end".
std::vector<std::string> Read(const std::vector<std::string>& arguments)
{
    std::vector<std::string> read;
    for (const TArgument& a : ReadArguments(arguments, Options)) {
        // Each kind has its own prefix, so an argument read as the wrong kind gives a different
        // text even when its words are the same.
        switch (a.Kind) {
        case TArgument::TKind::Option:
            // The sign is added when there is a value, even an empty one: "--content" reads as
            // option:2 and "--content=" as option:2=.
            read.push_back("option:" + std::to_string(a.Option) + (a.HasValue ? "=" + a.Text : ""));
            break;
        case TArgument::TKind::Operand:
            read.push_back(std::string(a.AfterOptionsEnd ? "operand after --:" : "operand:") + a.Text);
            break;
        case TArgument::TKind::Unknown:
            read.push_back("unknown:" + a.Text);
            break;
        case TArgument::TKind::MissingValue:
            read.push_back("missing:" + a.Text);
            break;
        case TArgument::TKind::OptionsEnd:
            read.push_back("end");
            break;
        }
    }
    return read;
}

TEST(Arguments, OptionsAndOperandsInTheirOrderEachSpeltWhole)
{
    using V = std::vector<std::string>;
    struct Case {
        V Arguments;
        V Read;
    };
    // An option that takes the next argument takes it whatever it looks like, so -j --json gives
    // option:1=--json. A lone "-" and an empty argument are operands. --content takes a value
    // after the sign only, so in "--content quick" the second word is an operand. An option whose
    // value should come next but which stands last is reported as missing, under the spelling that
    // was used.
    const Case cases[] = {
        {{"a", "--json", "b"}, {"operand:a", "option:0", "operand:b"}},
        {{"-", "", "--json"}, {"operand:-", "operand:", "option:0"}},
        {{"-j", "4", "-j4", "-j", "--json"}, {"option:1=4", "option:1=4", "option:1=--json"}},
        {{"-o", "-", "--output", "x"}, {"option:3=-", "option:3=x"}},
        {{"--content", "quick", "--content=quick", "--content="},
         {"option:2", "operand:quick", "option:2=quick", "option:2="}},
        {{"--", "--json", "-"}, {"end", "operand after --:--json", "operand after --:-"}},
        {{"a", "--"}, {"operand:a", "end"}},
        // No abbreviations, no grouped letters, no value after '=' or in the
        // same argument unless the option takes it so.
        {{"--jso", "a"}, {"unknown:--jso"}},
        {{"--output=x"}, {"unknown:--output=x"}},
        {{"--json=1"}, {"unknown:--json=1"}},
        {{"-jx"}, {"unknown:-jx"}},
        {{"-ox"}, {"unknown:-ox"}},
        {{"-oj", "x"}, {"unknown:-oj"}},
        {{"--bogus", "--json"}, {"unknown:--bogus"}},
        {{"-x"}, {"unknown:-x"}},
        {{"--json", "-o"}, {"option:0", "missing:-o"}},
        {{"--output"}, {"missing:--output"}},
        {{"--outp"}, {"unknown:--outp"}},
    };
    for (const Case& c : cases) {
        // The arguments are named in the failure message, as one loop runs all the cases.
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        EXPECT_EQ(Read(c.Arguments), c.Read);
    }
}

TEST(Arguments, ReportUsageErrorsKeepTheirTexts)
{
    struct Case {
        std::vector<std::string> Arguments;
        std::string Error;
    };
    // These go through the whole report parser, so two layers answer. A missing value or an
    // unknown option is found while reading; a value that was read but doesn't fit is refused
    // later and quoted, as with "--stream --json". For "--content=" the quoted value is empty, so
    // the expected text ends in a space.
    const Case cases[] = {
        {{"--bogus", "a"}, "unknown option --bogus"},
        {{"--jso", "a"}, "unknown option --jso"},
        {{"-hj", "a"}, "unknown option -hj"},
        {{"-json", "a"}, "unknown option -json"},
        {{"--stream=5", "a"}, "unknown option --stream=5"},
        {{"a", "--stream"}, "--stream needs a number"},
        {{"--stream", "--json", "a"}, "--stream needs a number from 0 to 0x1FFF, not --json"},
        {{"--each", "-j"}, "-j needs a number"},
        {{"--each", "-j4x", "a"}, "-j needs a number from 1 to 256, not 4x"},
        {{"--content=", "a"}, "--content takes quick or full, not "},
        {{"--content=slow", "a"}, "--content takes quick or full, not slow"},
        {{"a", "--title"}, "--title needs a number from 1 to 99"},
        {{"--angle", "10", "a"}, "--angle needs a number from 1 to 9"},
        {{"--files-from"}, "--files-from needs a list file"},
        {{"--shard"}, "--shard needs K/N"},
        {{"--fail-on"}, "--fail-on needs a list of rules"},
        {{"--profile"}, "--profile needs dvd, broadcast or any"},
        {{"-", "a"}, "- (standard input) is read alone, without other files"},
        {{"--"}, "no files listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        // Fresh for each case, so an error text left by one case can't satisfy the next.
        TReportOptions options;
        std::string error;
        EXPECT_FALSE(ParseReportArguments(c.Arguments, options, error));
        EXPECT_EQ(error, c.Error);
    }

    // The three successful calls below share these options. Each expected file list holds the
    // files of its own call alone, so a call must not add to what the one before left.
    TReportOptions options;
    std::string error;
    ASSERT_TRUE(ParseReportArguments({"a", "--content=quick", "--", "-b", "--json"}, options, error)) << error;
    // After "--" the words -b and --json are files, which is why Json stays false below.
    EXPECT_EQ(options.Files, (std::vector<std::string>{"a", "-b", "--json"}));
    EXPECT_EQ(options.Content, TContentMode::Quick);
    EXPECT_FALSE(options.Json);
    ASSERT_TRUE(ParseReportArguments({"--each", "a", "-j2", "b", "--stream", "010"}, options, error)) << error;
    EXPECT_EQ(options.Files, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(options.Jobs, 2u);
    // A leading zero does not mean octal: 010 is ten, not eight.
    EXPECT_EQ(options.Stream, 10u);
    // Standard input is accepted when it stands alone; with another file beside it, the case above
    // refuses it.
    ASSERT_TRUE(ParseReportArguments({"-"}, options, error)) << error;
    EXPECT_EQ(options.Files, (std::vector<std::string>{"-"}));
}

} // namespace
} // namespace Telvarin::Test
