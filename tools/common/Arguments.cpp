/*
 * Runs getopt_long over a private copy of the command line and records what it returns as a list
 * of TArgument in the order given. The option table is first translated into getopt's letter
 * string and long-option array; each result is then compared with the argument as typed, because
 * getopt accepts spellings that are refused here. An unknown option or a missing value ends the
 * list at once. getopt keeps its position in process-wide globals, so two calls must not overlap.
 */
#include "Arguments.h"

#include <cctype>
#include <getopt.h>

namespace Telvarin {
namespace {

// getopt_long's value of a long option: past every letter.
constexpr int LongCodeBase = 256;
// Operands are returned in order, as the argument of option code 1, and a
// missing value as ':' rather than '?'.
constexpr const char* InOrder = "-:";

TArgument Unknown(const char* text)
{
    TArgument argument;
    argument.Kind = TArgument::TKind::Unknown;
    argument.Text = text;
    return argument;
}

} // namespace

std::vector<TArgument> ReadArguments(const std::vector<std::string>& arguments, std::span<const TOptionSpec> options)
{
    // getopt_long wants writable char pointers. They are taken once the copies are complete, since
    // a growing vector could move the strings and leave the pointers dangling.
    std::vector<std::string> copies;
    copies.reserve(arguments.size() + 1);
    copies.emplace_back("telvarin");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    // A letter that takes a value is followed by a colon: one letter o with a Next value gives
    // "-:o:".
    std::string letters = InOrder;
    std::vector<option> longs;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const TOptionSpec& known = options[i];
        if (known.Short != 0) {
            letters += known.Short;
            if (known.Value != TOptionValue::None)
                letters += ':';
        }
        // Letter-only options are skipped, so positions in longs can differ from those in options.
        // The returned code therefore carries the table index: option 3 returns 259.
        if (known.Long != nullptr)
            longs.push_back({known.Long,
                             known.Value == TOptionValue::None   ? no_argument
                             : known.Value == TOptionValue::Next ? required_argument
                                                                 : optional_argument,
                             nullptr, LongCodeBase + static_cast<int>(i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    std::vector<TArgument> read;
    optind = 0; // starts getopt afresh
    opterr = 0;
    for (;;) {
        const int at = optind == 0 ? 1 : optind; // the argument getopt reads now
        const int code = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
        if (code == -1) {
            // Before the last argument only at "--".
            if (at < argc) {
                TArgument end;
                end.Kind = TArgument::TKind::OptionsEnd;
                end.Text = "--";
                read.push_back(std::move(end));
            }
            break;
        }
        // Kept as typed, because getopt reports which option it matched but not how it was spelt.
        const std::string given = at < argc ? argv[static_cast<std::size_t>(at)] : std::string();
        if (code == 1) {
            TArgument operand;
            operand.Text = optarg;
            read.push_back(std::move(operand));
            continue;
        }
        if (code == '?') {
            read.push_back(Unknown(given.c_str()));
            return read;
        }
        // The option getopt found, and whether it was given whole.
        const int found = code == ':' ? optopt : code;
        std::size_t index = 0;
        bool whole = false;
        if (found >= LongCodeBase) {
            index = static_cast<std::size_t>(found - LongCodeBase);
            const std::string name = std::string("--") + options[index].Long;
            // getopt_long also takes a unique abbreviation, so --out would match --output; the
            // comparison refuses it. A value after "=" is accepted for AfterSign alone.
            whole = given == name || (options[index].Value == TOptionValue::AfterSign && given.starts_with(name + "="));
        }
        else {
            while (index < options.size() && options[index].Short != found)
                ++index;
            // Letters grouped in one argument leave getopt inside it.
            whole = index < options.size() && optind != at &&
                    (given.size() == 2 || (code != ':' && options[index].DigitsAttached && optarg != nullptr &&
                                           std::isdigit(static_cast<unsigned char>(optarg[0])) != 0));
        }
        if (!whole) {
            read.push_back(Unknown(given.c_str()));
            return read;
        }
        TArgument argument;
        argument.Kind = code == ':' ? TArgument::TKind::MissingValue : TArgument::TKind::Option;
        argument.Option = index;
        argument.Spelling = given;
        if (code == ':')
            argument.Text = given;
        else if (optarg != nullptr) {
            // HasValue separates --name= with an empty value from --name without one; Text is
            // empty in both.
            argument.Text = optarg;
            argument.HasValue = true;
        }
        read.push_back(std::move(argument));
        if (code == ':')
            return read;
    }
    // Without "--" optind has reached argc and nothing is added. After it, even arguments starting
    // with a dash are operands.
    for (int i = optind; i < argc; ++i) {
        TArgument operand;
        operand.Text = argv[static_cast<std::size_t>(i)];
        operand.AfterOptionsEnd = true;
        read.push_back(std::move(operand));
    }
    return read;
}

} // namespace Telvarin
