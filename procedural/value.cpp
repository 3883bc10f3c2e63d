/*
 * Implements the ordered Record and the Value variant, with one canonical JSON text form for both.
 * Records keep keys and values in two parallel vectors that are searched linearly, so field order
 * is insertion order. sameForm compares two values as their serialised texts would compare without
 * building those texts, and Record and Value equality rest on it. appendNumber writes doubles in
 * the shortest ECMAScript form. serializeInto walks a value recursively into one output string.
 */
#include "procedural/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mobris {

namespace {
// Typed reads of a missing or wrong-typed field return these by reference, so callers get an empty
// object without any allocation.
const Value kNull;
const std::string kEmptyText;
const Array kEmptyArray;
const Record kEmptyRecord;

// Declared ahead because Value::serialize, defined above it, calls it.
void serializeInto(const Value& v, std::string& out);
}  // namespace

// ---- Record ---------------------------------------------------------------

Record::Record(std::initializer_list<std::pair<std::string, Value>> items) {
  reserve(items.size());
  // Uses set, so a key repeated in the list keeps its first place and its last value: {a:1, b:2,
  // a:3} becomes a:3, b:2.
  for (const auto& [k, v] : items) set(k, v);
}

namespace {
// Keys of a record mostly differ in length or first letter: those are told
// apart without comparing the rest of the bytes.
bool sameKey(const std::string& k, std::string_view key) {
  // The empty() test guards k[0]: when both sizes are 0, both keys are empty and already equal.
  return k.size() == key.size() &&
         (key.empty() || (k[0] == key[0] && std::memcmp(k.data(), key.data(), key.size()) == 0));
}
}  // namespace

// The returned pointer aims into values_. Any later set, append or erase can move or shift that
// storage.
const Value* Record::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (sameKey(keys_[i], key)) return &values_[i];
  return nullptr;
}

Value* Record::find(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (sameKey(keys_[i], key)) return &values_[i];
  return nullptr;
}

bool Record::has(std::string_view key) const { return find(key) != nullptr; }

const Value& Record::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : kNull;
}

// Looking the key up first keeps keys unique and an existing key in its place.
void Record::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
}

// A duplicate added here would be shadowed, because find returns the first match.
void Record::append(std::string key, Value value) {
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
}

void Record::reserve(std::size_t n) {
  keys_.reserve(n);
  values_.reserve(n);
}

bool Record::erase(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void Record::merge(const Record& other) {
  // Keys new to this record are appended in other's order.
  for (std::size_t i = 0; i < other.size(); ++i) set(other.keys_[i], other.values_[i]);
}

double Record::num(std::string_view key, double fallback) const {
  const Value* v = find(key);
  // A field of the wrong type gives the fallback just as a missing one does, so "height":"abc"
  // reads as 0 through num.
  return v && v->isNumber() ? v->asNumber() : fallback;
}

std::string Record::str(std::string_view key, std::string_view fallback) const {
  const Value* v = find(key);
  return v && v->isText() ? v->asText() : std::string(fallback);
}

bool Record::flag(std::string_view key, bool fallback) const {
  const Value* v = find(key);
  return v && v->isBool() ? v->asBool() : fallback;
}

const Value& Record::valueAt(std::size_t i) const { return values_[i]; }
Value& Record::valueAt(std::size_t i) { return values_[i]; }

namespace {

// Keys are compared by position, so the same fields in another order do not match, as their
// serialised texts would not.
bool sameForm(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.keyAt(i) != b.keyAt(i) || !sameForm(a.valueAt(i), b.valueAt(i))) return false;
  return true;
}

// Null and the numbers written as null (NaN, infinities).
bool writesNull(const Value& v) {
  // Exact integers carry digits and always write those, never null.
  return v.isNull() || (v.isNumber() && !v.digits() && !std::isfinite(v.asNumber()));
}

}  // namespace

bool sameForm(const Value& a, const Value& b) {
  // If either side writes null, they match only when both do, so null matches NaN here.
  if (writesNull(a) || writesNull(b)) return writesNull(a) && writesNull(b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Bool: return a.asBool() == b.asBool();
    case Value::Type::Text: return a.asText() == b.asText();
    case Value::Type::Number:
      // The shortest round-trip text of a finite double is its own; 0 and −0 both write "0".
      if (!a.digits() && !b.digits()) return a.asNumber() == b.asNumber();
      // When one side keeps digits, the texts decide. exactInteger("9007199254740993") and the
      // double 9007199254740992 therefore differ, though asNumber gives the same double for both.
      return a.numberText() == b.numberText();
    case Value::Type::Array: {
      const Array &x = a.asArray(), &y = b.asArray();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameForm(x[i], y[i])) return false;
      return true;
    }
    case Value::Type::Record: return sameForm(a.asRecord(), b.asRecord());
    case Value::Type::Null: return true;
  }
  return false;
}

bool Record::operator==(const Record& other) const { return sameForm(*this, other); }

// ---- Value ----------------------------------------------------------------

bool Value::asBool(bool fallback) const {
  return isBool() ? std::get<bool>(v_) : fallback;
}
double Value::asNumber(double fallback) const {
  return isNumber() ? std::get<Number>(v_).value : fallback;
}
Value Value::exactInteger(std::string digits) {
  Value v;
  // strtod gives the nearest double for asNumber. The digits themselves are stored as given,
  // without checks here.
  const double approx = std::strtod(digits.c_str(), nullptr);
  v.v_ = Number{approx, std::make_shared<const std::string>(std::move(digits))};
  return v;
}
const std::string* Value::digits() const {
  return isNumber() ? std::get<Number>(v_).digits.get() : nullptr;
}
std::string Value::numberText() const {
  if (!isNumber()) return {};
  if (const std::string* d = digits()) return *d;
  return formatNumber(asNumber());
}
const std::string& Value::asText() const {
  return isText() ? std::get<std::string>(v_) : kEmptyText;
}
const Array& Value::asArray() const {
  return isArray() ? std::get<Array>(v_) : kEmptyArray;
}
const Record& Value::asRecord() const {
  return isRecord() ? std::get<Record>(v_) : kEmptyRecord;
}
// std::get throws std::bad_variant_access when the value holds another type.
Array& Value::array() { return std::get<Array>(v_); }
Record& Value::record() { return std::get<Record>(v_); }

std::string Value::serialize() const {
  std::string out;
  serializeInto(*this, out);
  return out;
}

bool Value::operator==(const Value& other) const {
  // Unlike sameForm, the types must agree first, so null never equals NaN here.
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return asBool() == other.asBool();
    case Type::Text: return asText() == other.asText();
    default: return sameForm(*this, other);
  }
}

// ---- text forms -----------------------------------------------------------

void appendNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "Infinity" : "-Infinity";
    return;
  }
  // This also catches −0, which writes "0".
  if (v == 0) {
    out += '0';
    return;
  }
  if (v < 0) {
    out += '-';
    v = -v;
  }
  char buf[64];
  if (v < 1e15 && v == std::floor(v)) {
    // Whole numbers below 2^53 are their own shortest digits.
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v));
    out.append(buf, res.ptr);
    return;
  }
  // to_chars with only a format and no precision gives the shortest digits that read back as the
  // same double.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // buf = d[.ddd]e[+-]XX
  char digits[32];
  int k = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  while (k > 1 && digits[k - 1] == '0') --k;
  ++p;  // 'e'
  const bool negExp = *p == '-';
  ++p;
  int exp10 = 0;
  for (; p < res.ptr; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (negExp) exp10 = -exp10;
  // For 123.45: digits 12345, exponent 2, n = 3, giving "123.45". For 1e-6: n = -5, giving
  // "0.000001". For 1.5e-7: n = -6, giving "1.5e-7". For 1e21: n = 22, giving "1e+21".
  const int n = exp10 + 1;  // value = 0.digits × 10^n
  if (k <= n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(k));
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits + n, static_cast<std::size_t>(k - n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, static_cast<std::size_t>(k));
  } else {
    const int e = n - 1;
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(k - 1));
    }
    out += e >= 0 ? "e+" : "e-";
    // buf can be reused because the mantissa digits were already copied out of it.
    const auto er = std::to_chars(buf, buf + sizeof buf, e >= 0 ? e : -e);
    out.append(buf, er.ptr);
  }
}

std::string formatNumber(double v) {
  std::string out;
  appendNumber(out, v);
  return out;
}

std::string quoteJson(std::string_view text) {
  std::string out = "\"";
  // Bytes are read as unsigned, so bytes from 0x80 up, including UTF-8, pass through unchanged and
  // the control test below sees only 0x00–0x1F.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {
void serializeInto(const Value& v, std::string& out) {
  switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; break;
    case Value::Type::Number: {
      double d = v.asNumber();
      // NaN and infinities write null here, not formatNumber's "NaN", so the output stays valid
      // JSON.
      if (const std::string* digits = v.digits())
        out += *digits;
      else
        out += std::isfinite(d) ? formatNumber(d) : "null";
      break;
    }
    case Value::Type::Text: out += quoteJson(v.asText()); break;
    case Value::Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out += ',';
        first = false;
        serializeInto(item, out);
      }
      out += ']';
      break;
    }
    case Value::Type::Record: {
      const Record& r = v.asRecord();
      out += '{';
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i) out += ',';
        out += quoteJson(r.keyAt(i));
        out += ':';
        serializeInto(r.valueAt(i), out);
      }
      out += '}';
      break;
    }
  }
}
}  // namespace

}  // namespace mobris
