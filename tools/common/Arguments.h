// Every program's command line read the same way, by getopt_long: options
// and operands in the order given, "--" ends the options, and an option is
// spelt in full as one argument (no abbreviations, no grouped letters).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace Telvarin {

enum class TOptionValue {
    None,     // --name, -n
    Next,     // --name VALUE, -n VALUE
    AfterSign // --name or --name=VALUE
};

struct TOptionSpec {
    const char* Long = nullptr; // without "--"; nullptr for a letter alone
    char Short = 0;             // 0 for a long option alone
    TOptionValue Value = TOptionValue::None;
    // A letter's value may also follow it in the same argument when it
    // begins with a digit (-j4).
    bool DigitsAttached = false;
};

struct TArgument {
    enum class TKind {
        Option,       // Option and, where it takes one, Text its value
        Operand,      // Text; AfterOptionsEnd when it followed "--"
        Unknown,      // Text: the argument as given
        MissingValue, // Option, Text: the option as given
        OptionsEnd    // "--"; the operands after it follow
    };
    TKind Kind = TKind::Operand;
    std::size_t Option = 0; // the index in the table
    std::string Text;
    std::string Spelling; // the option as given (-o or --output)
    bool HasValue = false;
    bool AfterOptionsEnd = false;
};

// The arguments (without the program's name) in order. Reading stops after
// the first Unknown or MissingValue.
std::vector<TArgument> ReadArguments(const std::vector<std::string>& arguments, std::span<const TOptionSpec> options);

} // namespace Telvarin
