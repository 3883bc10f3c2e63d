/*
 * Writes a Value tree as block-style YAML text. Non-empty maps, and lists holding collections,
 * become indented blocks through emitMap, emitSeq and emitMapValue. Scalars, lists of scalars and
 * empty maps go inline on the line of their key or dash. A text is double-quoted with escapes
 * whenever yamlNeedsQuotes finds that, written plain, the reader's core-schema rules
 * (plainReadsAsText) or a YAML 1.1 reader would take it for something else. appendYamlKey,
 * appendYamlValue and appendYamlText let a caller write one map entry at a time under the same
 * rules.
 */
#include "core/yaml_write.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/yaml_read.h"

namespace mobris {

namespace {

bool isScalar(const Value& v) { return !v.isArray() && !v.isRecord(); }

bool allScalars(const Array& a) {
  for (const auto& item : a)
    if (!isScalar(item)) return false;
  return true;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or returns -1 (and advances one byte) for a malformed sequence.
long decodeUtf8(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int extra = 0;
  long cp = 0;
  if (b < 0x80) {
    ++i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    cp = b & 0x07;
  } else {
    ++i;
    return -1;
  }
  // Every continuation byte must lie inside the string: a two-byte lead as the last byte has i + 1
  // == size, so it counts as malformed.
  if (i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), surrogates and values above U+10FFFF.
  static const long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// C0 and C1 controls, DEL, the line and paragraph separators, the byte-order mark and
// U+FFFE/U+FFFF; yamlNeedsQuotes quotes any text holding one, and appendQuoted escapes each of
// them.
bool specialCodePoint(long cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

void appendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Writes `width` upper-case hex digits, most significant first: 0x1B with width 2 gives "1B".
void appendHex(std::string& out, const char* prefix, unsigned long v, int width) {
  static const char* kDigits = "0123456789ABCDEF";
  out += prefix;
  for (int k = width - 1; k >= 0; --k) out += kDigits[(v >> (4 * k)) & 0xF];
}

void appendQuoted(std::string& out, std::string_view s);

void appendScalar(std::string& out, const Value& v, bool inFlow) {
  switch (v.type()) {
    case Value::Type::Null: out += "null"; return;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; return;
    case Value::Type::Number: {
      // An integer too large for a double is written as its kept digits, so it reads back
      // unchanged.
      if (const std::string* digits = v.digits()) {
        out += *digits;
        return;
      }
      const double d = v.asNumber();
      // The spellings classifyPlain resolves back to NaN and to plus or minus infinity.
      if (std::isnan(d))
        out += ".nan";
      else if (std::isinf(d))
        out += d > 0 ? ".inf" : "-.inf";
      else
        appendNumber(out, d);
      return;
    }
    case Value::Type::Text: {
      const std::string& s = v.asText();
      // In a flow list, commas and brackets also force quotes.
      if (yamlNeedsQuotes(s, inFlow))
        appendQuoted(out, s);
      else
        out += s;
      return;
    }
    default: return;
  }
}

void appendKey(std::string& out, std::string_view k) {
  if (yamlNeedsQuotes(k))
    appendQuoted(out, k);
  else
    out += k;
}

void appendFlowList(std::string& out, const Array& a) {
  if (a.empty()) {
    out += "[]";
    return;
  }
  // An empty list is "[]"; otherwise items go between "[ " and " ]", separated by ", ".
  out += "[ ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) out += ", ";
    appendScalar(out, a[i], true);
  }
  out += " ]";
}

// Whether the value fits on the line of its "key:" or "-".
bool fitsInline(const Value& v) {
  // An empty list passes allScalars and goes inline as "[]"; an empty record goes inline as "{}".
  // A non-empty record never fits, even when every value is a scalar.
  return isScalar(v) || (v.isArray() && allScalars(v.asArray())) || (v.isRecord() && v.asRecord().empty());
}

void appendInline(std::string& out, const Value& v) {
  if (isScalar(v))
    appendScalar(out, v, false);
  else if (v.isArray())
    appendFlowList(out, v.asArray());
  else
    out += "{}";
}

void emitMap(const Record& r, int indent, std::string& out, bool onDashLine);
void emitSeq(const Array& a, int indent, std::string& out, bool onDashLine);
void emitMapValue(const Value& v, int indent, std::string& out);

// A nested block under a list item starts on the dash's line ("- key: value",
// "- - item"): its first line goes without indentation.
void emitMap(const Record& r, int indent, std::string& out, bool onDashLine) {
  const auto pad = static_cast<std::size_t>(indent);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Value& v = r.valueAt(i);
    // Under a dash the first key shares the dash's line, the rest get the padding: "- a: 1" then "
    // b: 2" at indent 2.
    if (i > 0 || !onDashLine) out.append(pad, ' ');
    appendKey(out, r.keyAt(i));
    out += ':';
    emitMapValue(v, indent, out);
  }
}

void emitSeq(const Array& a, int indent, std::string& out, bool onDashLine) {
  const auto pad = static_cast<std::size_t>(indent);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Value& v = a[i];
    if (i > 0 || !onDashLine) out.append(pad, ' ');
    out += "- ";
    if (fitsInline(v)) {
      appendInline(out, v);
      out += '\n';
    } else if (v.isRecord()) {
      // indent + 2 lines the nested keys or dashes up with the text after "- ".
      emitMap(v.asRecord(), indent + 2, out, true);
    } else {
      emitSeq(v.asArray(), indent + 2, out, true);
    }
  }
}

// The part of a block map entry after its key: " value\n", or a line break
// and the nested block.
void emitMapValue(const Value& v, int indent, std::string& out) {
  if (fitsInline(v)) {
    out += ' ';
    appendInline(out, v);
    out += '\n';
  } else if (v.isRecord()) {
    out += '\n';
    emitMap(v.asRecord(), indent + 2, out, false);
  } else {
    out += '\n';
    emitSeq(v.asArray(), indent + 2, out, false);
  }
}

}  // namespace

bool yamlNeedsQuotes(std::string_view s, bool inFlow) {
  // An empty plain scalar reads back as null.
  if (s.empty()) return true;
  // Texts such as "true", "12", "null" or ".inf" would resolve to another type.
  if (!plainReadsAsText(s)) return true;
  // Words other YAML readers (1.1) take for booleans.
  static constexpr std::string_view kWords[] = {"y",   "Y",   "yes", "Yes", "YES", "n",  "N",
                                                "no",  "No",  "NO",  "on",  "On",  "ON", "off",
                                                "Off", "OFF"};
  // None of these words is longer than three characters, so longer texts skip the list.
  if (s.size() <= 3)
    for (auto w : kWords)
      if (s == w) return true;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  // A leading indicator would begin a sequence entry, flow collection, anchor, alias, tag, block
  // scalar, quote, directive or comment.
  if (kIndicators.find(s.front()) != std::string_view::npos) return true;
  // Plain scalars lose leading and trailing spaces.
  if (s.front() == ' ' || s.back() == ' ') return true;
  if (s.substr(0, 3) == "...") return true;
  // A trailing colon or an inner ": " would read as a mapping key, and " #" as the start of a
  // comment.
  if (s.back() == ':') return true;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  if (inFlow && s.find_first_of(",[]{}") != std::string_view::npos) return true;
  // Printable ASCII is skipped byte by byte; anything else is decoded, and a malformed sequence or
  // a special code point forces quotes (a tab is below 0x20, so it does too).
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    long cp = decodeUtf8(s, i);
    if (cp < 0 || specialCodePoint(cp)) return true;
  }
  return false;
}

namespace {

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    long cp = decodeUtf8(s, i);
    if (cp < 0) cp = 0xFFFD;  // malformed bytes cannot be kept in a YAML text
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      // YAML's named escapes for NEL, line separator and paragraph separator.
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F))
      appendHex(out, "\\x", static_cast<unsigned long>(cp), 2);
    else if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF)
      appendHex(out, "\\u", static_cast<unsigned long>(cp), 4);
    else
      appendUtf8(out, cp);
  }
  out += '"';
}

}  // namespace

std::string yamlQuote(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

std::string yamlScalar(const Value& v, bool inFlow) {
  std::string out;
  appendScalar(out, v, inFlow);
  return out;
}

void appendYaml(std::string& out, const Value& root) {
  // A non-empty map, or a list holding a collection, becomes a block; a scalar, a list of scalars
  // or an empty map becomes one inline line such as "[ 1, 2 ]" or "{}".
  if (root.isRecord() && !root.asRecord().empty())
    emitMap(root.asRecord(), 0, out, false);
  else if (root.isArray() && !allScalars(root.asArray()))
    emitSeq(root.asArray(), 0, out, false);
  else if (fitsInline(root)) {
    appendInline(out, root);
    out += '\n';
  }
}

// afterDash leaves out the padding, as emitMap does for the first key on a dash line;
// appendYamlValue or appendYamlText must follow to finish the entry.
void appendYamlKey(std::string& out, std::string_view key, int indent, bool afterDash) {
  if (!afterDash) out.append(static_cast<std::size_t>(indent), ' ');
  appendKey(out, key);
  out += ':';
}

void appendYamlValue(std::string& out, const Value& value, int indent) { emitMapValue(value, indent, out); }

// Writes the " value\n" part of an entry whose value is one text, quoted by the same rule as block
// scalars.
void appendYamlText(std::string& out, std::string_view text) {
  out += ' ';
  if (yamlNeedsQuotes(text))
    appendQuoted(out, text);
  else
    out += text;
  out += '\n';
}

std::string emitYaml(const Value& root) {
  std::string out;
  appendYaml(out, root);
  return out;
}

}  // namespace mobris
