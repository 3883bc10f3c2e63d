#pragma once
// The config value type: a flat ordered record of numbers, texts, booleans,
// colours (as "#rrggbb" text) and small arrays, plus nested records for the
// few structured values (pool maps, socket records). Values compare by their
// canonical serialised form, which is JSON with keys in insertion order and
// numbers in shortest round-trip form.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mobris {

class Value;
using Array = std::vector<Value>;

// Ordered map from text keys to values. Setting an existing key keeps its place.
class Record {
 public:
  Record() = default;
  Record(std::initializer_list<std::pair<std::string, Value>> items);

  bool has(std::string_view key) const;
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The value under key, or a null value when absent.
  const Value& get(std::string_view key) const;
  void set(std::string key, Value value);
  // Adds a key the caller knows is not in the record yet, without looking for it.
  void append(std::string key, Value value);
  // Room for n fields, for records built field by field.
  void reserve(std::size_t n);
  bool erase(std::string_view key);
  // Writes every field of other over this record (existing keys keep their place).
  void merge(const Record& other);

  double num(std::string_view key, double fallback = 0) const;
  std::string str(std::string_view key, std::string_view fallback = {}) const;
  bool flag(std::string_view key, bool fallback = false) const;

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  const std::vector<std::string>& keys() const { return keys_; }
  const std::string& keyAt(std::size_t i) const { return keys_[i]; }
  const Value& valueAt(std::size_t i) const;
  Value& valueAt(std::size_t i);

  bool operator==(const Record& other) const;

 private:
  std::vector<std::string> keys_;
  std::vector<Value> values_;
};

class Value {
 public:
  enum class Type { Null, Bool, Number, Text, Array, Record };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int n) : v_(Number{static_cast<double>(n), {}}) {}
  Value(long n) : v_(Number{static_cast<double>(n), {}}) {}
  Value(long long n) : v_(Number{static_cast<double>(n), {}}) {}
  Value(unsigned n) : v_(Number{static_cast<double>(n), {}}) {}
  Value(unsigned long n) : v_(Number{static_cast<double>(n), {}}) {}
  Value(double n) : v_(Number{n, {}}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Record r) : v_(std::move(r)) {}

  // An integer read from text with more digits than a double holds exactly
  // (beyond 2^53): a number that keeps its decimal digits ("-" and digits,
  // no leading zeros), which its canonical form and the scene file write back.
  // asNumber() gives the nearest double.
  static Value exactInteger(std::string digits);
  // The digits kept by exactInteger; null for every other value.
  const std::string* digits() const;
  // A number as text: the kept digits, else formatNumber. Empty for non-numbers.
  std::string numberText() const;

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const { return type() == Type::Number; }
  bool isText() const { return type() == Type::Text; }
  bool isArray() const { return type() == Type::Array; }
  bool isRecord() const { return type() == Type::Record; }

  // Typed reads; a value of another type gives the fallback.
  bool asBool(bool fallback = false) const;
  double asNumber(double fallback = 0) const;
  const std::string& asText() const;  // empty text when not a text
  const Array& asArray() const;       // empty array when not an array
  const Record& asRecord() const;     // empty record when not a record
  Array& array();                     // requires isArray()
  Record& record();                   // requires isRecord()

  // Canonical serialised form (compact JSON). NaN and infinities write as null.
  std::string serialize() const;

  // Values are equal when their canonical forms are equal.
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  struct Number {
    double value = 0;
    std::shared_ptr<const std::string> digits;  // exact integers only
  };
  std::variant<std::monostate, bool, Number, std::string, Array, Record> v_;
};

using Config = Record;

// Whether the canonical forms of a and b are the same, without writing them
// out. Unlike ==, a null and a NaN or infinite number (both written null) match.
bool sameForm(const Value& a, const Value& b);

// Shortest text that reads back as the same double, in the number-to-text
// form of ECMAScript (1, 0.5, 1e+21, 1.5e-7). NaN gives "NaN", infinities "Infinity"/"-Infinity".
std::string formatNumber(double v);
// The same text appended to out, without intermediate strings (the scene
// file writes thousands of numbers).
void appendNumber(std::string& out, double v);

// JSON string literal with the escapes of JSON.stringify.
std::string quoteJson(std::string_view text);

}  // namespace mobris
