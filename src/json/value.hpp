#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace moxvale::json {

class Value;

// One object member. Objects keep their members in text order and keep repeated names, because
// the page-command readers must be able to report a repeated field.
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// An array. Arrays whose elements are all integers from 0 to 255 are held packed, one byte per
// element, so that a file sent by the page as a list of numbers costs its own size and not a heap
// value per byte. Readers that want bytes look at `bytes` first; everyone else reads `items()`,
// which unpacks a packed array and so needs it not const.
class Array {
public:
    Array() = default;
    explicit Array(std::vector<Value> items);
    static Array packed(std::vector<std::uint8_t> bytes);

    bool is_packed() const { return m_packed; }
    // The packed bytes; only meaningful when is_packed().
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t> take_bytes() { return std::move(m_bytes); }

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The elements as values; a packed array is unpacked here, once, and stays unpacked.
    std::vector<Value>& items();
    // The elements of an array that is not packed: a const array has no values to show for its
    // packed bytes, so its readers look at bytes() while is_packed().
    const std::vector<Value>& items() const;
    void push_back(Value value);

private:
    std::vector<Value> m_items;
    std::vector<std::uint8_t> m_bytes;
    bool m_packed { false };
};

struct Null { };

// A JSON value. Integers keep the form the reader found: unsigned 64-bit when they fit, else
// signed 64-bit for negatives, else double.
class Value {
public:
    enum class Kind { Null, Boolean, Unsigned, Signed, Double, String, Array, Object };

    Value() = default;
    Value(Null) { }
    Value(bool b)
        : m_data(b)
    {
    }
    Value(std::uint64_t u)
        : m_data(u)
    {
    }
    Value(std::int64_t i)
        : m_data(i)
    {
    }
    Value(double d)
        : m_data(d)
    {
    }
    Value(std::string s)
        : m_data(std::move(s))
    {
    }
    Value(Array a)
        : m_data(std::make_unique<Array>(std::move(a)))
    {
    }
    Value(Object o)
        : m_data(std::make_unique<Object>(std::move(o)))
    {
    }

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(m_data); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(m_data); }
    std::int64_t as_signed() const { return std::get<std::int64_t>(m_data); }
    double as_double() const { return std::get<double>(m_data); }
    const std::string& as_string() const { return std::get<std::string>(m_data); }
    std::string& as_string() { return std::get<std::string>(m_data); }
    const Array& as_array() const { return *std::get<std::unique_ptr<Array>>(m_data); }
    Array& as_array() { return *std::get<std::unique_ptr<Array>>(m_data); }
    const Object& as_object() const { return *std::get<std::unique_ptr<Object>>(m_data); }
    Object& as_object() { return *std::get<std::unique_ptr<Object>>(m_data); }

    // The first member of that name in an object, or nullptr (also when this is no object).
    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);

private:
    std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, std::unique_ptr<Array>,
        std::unique_ptr<Object>>
        m_data;
};

// Defined here, where Value is complete: a vector of an incomplete type has no size yet.
inline std::size_t Array::size() const { return m_packed ? m_bytes.size() : m_items.size(); }

// The "found" description used in reader messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Value& value);

}
