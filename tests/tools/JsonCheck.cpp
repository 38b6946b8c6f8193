/*
 * Builds a tree of JsonValue from the events of nlohmann-json's SAX parser. ParseJson hands a
 * TBuilder to the parser, and each value event puts one value into the innermost open object or
 * array, or into Root when none is open. Opening events also push the placed value's address,
 * which the matching end event pops. Inside an object the key arrives first and waits until its
 * value takes it. Faults leave as exceptions, so a returned tree is whole.
 */
#include "JsonCheck.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Telvarin::Test {
namespace {

// Builds the values as nlohmann-json's parser reads them; a key given twice
// in one object is refused (the report never writes one).
class TBuilder {
public:
    using TJson = nlohmann::json;

    JsonValue Root;

    bool null() { return Put(JsonValue{}); }
    bool boolean(bool value)
    {
        JsonValue v;
        v.Type = JsonValue::Kind::Bool;
        v.Bool = value;
        return Put(std::move(v));
    }
    bool number_integer(TJson::number_integer_t value) { return Number(static_cast<double>(value)); }
    bool number_unsigned(TJson::number_unsigned_t value) { return Number(static_cast<double>(value)); }
    bool number_float(TJson::number_float_t value, const TJson::string_t&) { return Number(value); }
    bool string(TJson::string_t& value)
    {
        JsonValue v;
        v.Type = JsonValue::Kind::String;
        v.String = std::move(value);
        return Put(std::move(v));
    }
    bool binary(TJson::binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        JsonValue v;
        v.Type = JsonValue::Kind::Object;
        return Open(std::move(v));
    }
    bool key(TJson::string_t& key)
    {
        // The member before this one is already in Object, since its value was placed before the
        // parser read this key.
        if (Unclosed.back()->Object.contains(key))
            throw std::runtime_error("JSON: duplicate key " + key);
        Keys.push_back(std::move(key));
        return true;
    }
    bool end_object()
    {
        Unclosed.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        JsonValue v;
        v.Type = JsonValue::Kind::Array;
        return Open(std::move(v));
    }
    bool end_array()
    {
        Unclosed.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        throw std::runtime_error(std::string("JSON: ") + error.what());
    }

private:
    // These pointers into the tree stay valid because a parent gets no new element while a child
    // is open, so its vector cannot reallocate under the child, and map nodes do not move.
    std::vector<JsonValue*> Unclosed; // the objects and arrays not yet closed
    std::vector<std::string> Keys;    // the keys whose values are awaited

    bool Number(double value)
    {
        JsonValue v;
        v.Type = JsonValue::Kind::Number;
        v.Number = value;
        return Put(std::move(v));
    }
    // Places the value where the parser stands; returns where it went.
    JsonValue* Place(JsonValue value)
    {
        if (Unclosed.empty()) {
            Root = std::move(value);
            return &Root;
        }
        JsonValue& parent = *Unclosed.back();
        if (parent.Type == JsonValue::Kind::Array) {
            parent.Array.push_back(std::move(value));
            return &parent.Array.back();
        }
        // An opened object takes its key here before its own members arrive: in {"a": {"b": 1}},
        // "a" is gone from Keys when "b" is pushed.
        JsonValue* placed = &parent.Object.emplace(std::move(Keys.back()), std::move(value)).first->second;
        Keys.pop_back();
        return placed;
    }
    bool Put(JsonValue value)
    {
        Place(std::move(value));
        return true;
    }
    bool Open(JsonValue value)
    {
        Unclosed.push_back(Place(std::move(value)));
        return true;
    }
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    const auto found = Object.find(key);
    if (found == Object.end())
        throw std::out_of_range("JSON: no key " + key);
    return found->second;
}

JsonValue ParseJson(std::string_view text)
{
    TBuilder builder;
    // The result can be ignored because parse_error throws.
    nlohmann::json::sax_parse(text, &builder);
    return std::move(builder.Root);
}

} // namespace Telvarin::Test
