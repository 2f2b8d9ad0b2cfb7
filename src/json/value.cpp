/*
 * Implements Array's two storages, Value's deep copy and member lookup, and the wording of a found
 * value. A packed Array keeps one byte per element; the non-const items() turns it into Values
 * once, and push_back keeps it packed only while small unsigned values arrive. Copying a Value
 * clones owned arrays and objects recursively, while moves only transfer ownership.
 */
#include "json/value.hpp"

#include "json/messages.hpp"

#include <cassert>

namespace moxvale::json {

Array::Array(std::vector<Value> items)
    : m_items(std::move(items))
{
}

Array Array::packed(std::vector<std::uint8_t> bytes)
{
    Array array;
    array.m_bytes = std::move(bytes);
    array.m_packed = true;
    return array;
}

const std::vector<Value>& Array::items() const
{
    // A const array cannot unpack, so its callers must check is_packed() and read bytes() instead.
    assert(!m_packed);
    return m_items;
}

std::vector<Value>& Array::items()
{
    // Bytes {7, 255} become Unsigned 7 and Unsigned 255; assigning an empty vector afterwards
    // frees the byte storage.
    if (m_packed) {
        m_items.clear();
        m_items.reserve(m_bytes.size());
        for (std::uint8_t byte : m_bytes)
            m_items.emplace_back(static_cast<std::uint64_t>(byte));
        m_bytes = {};
        m_packed = false;
    }
    return m_items;
}

void Array::push_back(Value value)
{
    if (m_packed) {
        // Only the Unsigned kind keeps packing: Signed 5 or Double 5.0 unpack the array, as does
        // Unsigned 300.
        if (value.kind() == Value::Kind::Unsigned && value.as_unsigned() <= 255) {
            m_bytes.push_back(static_cast<std::uint8_t>(value.as_unsigned()));
            return;
        }
        items();
    }
    m_items.push_back(std::move(value));
}

namespace {

    template <typename Data> Data copy_data(const Data& data)
    {
        // Owned arrays and objects get fresh copies of what they point to, which copy their nested
        // Values through this same constructor; other alternatives are copied as they are.
        return std::visit(
            [](const auto& alternative) -> Data {
                using T = std::decay_t<decltype(alternative)>;
                if constexpr (std::is_same_v<T, std::unique_ptr<Array>> || std::is_same_v<T, std::unique_ptr<Object>>)
                    return std::make_unique<typename T::element_type>(*alternative);
                else
                    return alternative;
            },
            data);
    }

}

Value::Value(const Value& other)
    : m_data(copy_data(other.m_data))
{
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
        m_data = copy_data(other.m_data);
    return *this;
}

namespace {

    // For both find()s: a const value gives a const member.
    template <typename V> V* first_member(V& value, std::string_view name)
    {
        if (!value.is_object())
            return nullptr;
        // Objects keep repeated names, so this linear scan returns the first in text order.
        for (auto& [member_name, member] : value.as_object()) {
            if (member_name == name)
                return &member;
        }
        return nullptr;
    }

}

const Value* Value::find(std::string_view name) const { return first_member(*this, name); }

Value* Value::find(std::string_view name) { return first_member(*this, name); }

std::string describe_found(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return std::string(found_null);
    case Value::Kind::Boolean:
        return found_boolean(value.as_bool());
    case Value::Kind::Unsigned:
        return found_unsigned(value.as_unsigned());
    case Value::Kind::Signed:
        return found_signed(value.as_signed());
    case Value::Kind::Double:
        return found_double(value.as_double());
    case Value::Kind::String:
        return found_string(value.as_string());
    case Value::Kind::Array:
        return std::string(found_sequence);
    case Value::Kind::Object:
        break;
    }
    return std::string(found_map);
}

}
