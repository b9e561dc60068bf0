#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumvane::platform::protocol {

// The runtime protocol's JSON values and the two visitors that turn a message type into JSON and
// back. A message type lists its fields once, for both directions:
//
//   struct TouchRequest {
//       std::string udid;
//       TouchPhase phase = TouchPhase::Start;
//       std::uint32_t target = 1;
//       static void fields(auto& self, auto& visit) {
//           visit("udid", self.udid);
//           visit("phase", self.phase);
//           visit.optional("target", self.target);  // absent: keeps the default
//       }
//   };
//
// Field types: std::string, bool, double, the integer types (range-checked), enums with a `Words`
// table, std::optional (absent or null is none; none is not written), std::vector, nested message
// types, and Json for a value passed through as it is. Reading is strict: a field of another type,
// an integer out of range or a word outside its table makes the whole message malformed; unknown
// keys are ignored. Nothing here throws. Thread rule: plain functions and values.
using Json = nlohmann::ordered_json;

// The words of an enum on the wire, specialised next to each enum:
//   template <> struct Words<TouchPhase> { static constexpr std::array kWords = {...pairs...}; };
template <typename T>
struct Words;

template <typename T>
concept WordEnum = std::is_enum_v<T> && requires {
    Words<T>::kWords;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <WordEnum T>
constexpr std::string_view wordOf(T value) {
    for (const auto& [word, member] : Words<T>::kWords) {
        if (member == value)
            return word;
    }
    return {};
}

template <WordEnum T>
constexpr std::optional<T> enumOf(std::string_view word) {
    for (const auto& [text, member] : Words<T>::kWords) {
        if (text == word)
            return member;
    }
    return std::nullopt;
}

class FieldWriter;
class FieldReader;

// Writes `value` as JSON.
template <typename T>
Json toJson(const T& value);

// Reads `json` into `value`; false when it does not have the field types' shape.
template <typename T>
bool fromJson(const Json& json, T& value);

class FieldWriter {
  public:
    explicit FieldWriter(Json& object) : object_(object) {}
    template <typename T>
    void operator()(std::string_view name, const T& value) {
        if constexpr (IsOptional<T>::value) {
            if (value)
                object_[std::string(name)] = toJson(*value);
        } else {
            object_[std::string(name)] = toJson(value);
        }
    }
    template <typename T>
    void optional(std::string_view name, const T& value) {
        (*this)(name, value);
    }

  private:
    Json& object_;
};

class FieldReader {
  public:
    explicit FieldReader(const Json& object) : object_(object) {}
    template <typename T>
    void operator()(std::string_view name, T& value) {
        read(name, value, IsOptional<T>::value);
    }
    template <typename T>
    void optional(std::string_view name, T& value) {
        read(name, value, true);
    }
    // The first field that did not read, or nothing.
    const std::optional<std::string>& failedField() const { return failed_; }

  private:
    template <typename T>
    void read(std::string_view name, T& value, bool mayBeAbsent) {
        if (failed_)
            return;
        const auto found = object_.find(name);
        if (found == object_.end() || found->is_null()) {
            if (!mayBeAbsent)
                failed_ = std::string(name);
            return;
        }
        if (!fromJson(*found, value))
            failed_ = std::string(name);
    }

    const Json& object_;
    std::optional<std::string> failed_;
};

template <typename T>
Json toJson(const T& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (WordEnum<T>) {
        return std::string(wordOf(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? toJson(*value) : Json();
    } else if constexpr (IsVector<T>::value) {
        Json list = Json::array();
        for (const auto& item : value)
            list.push_back(toJson(item));
        return list;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_arithmetic_v<T>) {
        return value;
    } else {
        Json object = Json::object();
        FieldWriter writer(object);
        T::fields(value, writer);
        return object;
    }
}

template <typename T>
bool fromJson(const Json& json, T& value) {
    if constexpr (std::is_same_v<T, Json>) {
        value = json;
        return true;
    } else if constexpr (WordEnum<T>) {
        if (!json.is_string())
            return false;
        const auto member = enumOf<T>(json.get_ref<const std::string&>());
        if (member)
            value = *member;
        return member.has_value();
    } else if constexpr (IsOptional<T>::value) {
        if (json.is_null()) {
            value.reset();
            return true;
        }
        typename T::value_type inner{};
        if (!fromJson(json, inner))
            return false;
        value = std::move(inner);
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array())
            return false;
        T list(json.size());
        for (size_t i = 0; i < json.size(); ++i) {
            if (!fromJson(json[i], list[i]))
                return false;
        }
        value = std::move(list);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string())
            return false;
        value = json.get_ref<const std::string&>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean())
            return false;
        value = json.get<bool>();
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number())
            return false;
        const double number = json.get<double>();
        if (!std::isfinite(number))
            return false;
        value = static_cast<T>(number);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (json.is_number_unsigned()) {
            const auto number = json.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return false;
            value = static_cast<T>(number);
            return true;
        }
        if (json.is_number_integer()) {
            const auto number = json.get<std::int64_t>();
            if (!std::in_range<T>(number))
                return false;
            value = static_cast<T>(number);
            return true;
        }
        return false;
    } else {
        if (!json.is_object())
            return false;
        FieldReader reader(json);
        T::fields(value, reader);
        return !reader.failedField();
    }
}

}  // namespace lumvane::platform::protocol
