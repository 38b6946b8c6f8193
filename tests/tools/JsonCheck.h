// The report's --json output read by nlohmann-json (strict RFC 8259, invalid
// UTF-8 inside strings refused) into plain values for inspection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Telvarin::Test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
    bool Bool = false;
    double Number = 0;
    std::string String; // the decoded text, UTF-8
    std::vector<JsonValue> Array;
    std::map<std::string, JsonValue> Object;

    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](std::size_t index) const { return Array.at(index); }
};

// Parses the whole text as one JSON value. Throws std::runtime_error with
// the byte offset on any fault.
JsonValue ParseJson(std::string_view text);

} // namespace Telvarin::Test
