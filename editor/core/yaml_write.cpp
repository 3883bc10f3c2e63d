/*
 * Serialises a Value tree into block-style YAML text. Records become "key: value" lines, indented
 * two spaces per level, and arrays become "- " items. Scalars, arrays of scalars and empty records
 * stay on their key's or dash's line, chosen by inlineForm, while other values open a nested block
 * through the mutually recursive emitMap and emitSeq. Each scalar goes through yamlScalar. Text is
 * double-quoted by yamlQuote whenever yamlNeedsQuotes finds it would read back as a non-text value
 * or would break the layout.
 */
#include "editor/core/yaml_write.h"

#include <cmath>
#include <cstdint>

#include "editor/core/yaml_read.h"

namespace mobris {

namespace {

// Null counts as a scalar too, so only arrays and records are containers.
bool isScalar(const Value& v) { return !v.isArray() && !v.isRecord(); }

// True for an empty array, which lets an empty list stay on one line as "[]".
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
  // The continuation bytes must all lie inside the string; a lone lead byte such as 0xC3 at the
  // end gives -1.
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
  // Rejects overlong forms by the smallest code point each length may carry: C0 80 decodes to 0,
  // below 0x80, so it is malformed. Values past 0x10FFFF and the surrogate range D800–DFFF are
  // rejected as well.
  static const long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    // Stepping one byte, not the whole sequence, lets the caller resume at the next byte.
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Control characters, C1 controls, the Unicode line and paragraph separators, the byte order mark
// and the two non-characters. Text holding any of these is quoted and escaped.
bool specialCodePoint(long cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// Inverse of decodeUtf8. The callers pass only decoded code points or 0xFFFD, so the input is
// always in range.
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

// Writes exactly width hex digits, most significant first. For example, prefix "\\x", value 0x1B
// and width 2 give \x1B.
void appendHex(std::string& out, const char* prefix, unsigned long v, int width) {
  static const char* kDigits = "0123456789ABCDEF";
  out += prefix;
  for (int k = width - 1; k >= 0; --k) out += kDigits[(v >> (4 * k)) & 0xF];
}

// Mapping keys follow the block-context quoting rule, so a key such as "yes" or "a: b" is quoted.
std::string key(const std::string& k) { return yamlNeedsQuotes(k) ? yamlQuote(k) : k; }

// Items are written in flow context, so text holding commas or brackets is quoted. For example,
// [1, "a,b"] becomes [ 1, "a,b" ].
std::string flowList(const Array& a) {
  if (a.empty()) return "[]";
  std::string out = "[ ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) out += ", ";
    out += yamlScalar(a[i], true);
  }
  out += " ]";
  return out;
}

void emitMap(const Record& r, int indent, std::string& out);
void emitSeq(const Array& a, int indent, std::string& out);

// Text after "key:" or "-" for a value that fits on the same line, or empty
// when the value opens a nested block.
bool inlineForm(const Value& v, std::string& text) {
  if (isScalar(v)) {
    text = yamlScalar(v);
    return true;
  }
  if (v.isArray() && allScalars(v.asArray())) {
    text = flowList(v.asArray());
    return true;
  }
  // An empty record is written as {} because a bare "key:" would read back as null.
  if (v.isRecord() && v.asRecord().empty()) {
    text = "{}";
    return true;
  }
  // Non-empty records and arrays holding a container get false and are written as nested blocks by
  // the caller.
  return false;
}

// Keys are written in the record's index order, one per line at the given indent.
void emitMap(const Record& r, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Value& v = r.valueAt(i);
    out += pad;
    out += key(r.keyAt(i));
    out += ':';
    std::string text;
    if (inlineForm(v, text)) {
      out += ' ';
      out += text;
      out += '\n';
    } else if (v.isRecord()) {
      out += '\n';
      emitMap(v.asRecord(), indent + 2, out);
    } else {
      out += '\n';
      emitSeq(v.asArray(), indent + 2, out);
    }
  }
}

// Each item is one "- " line, or a nested block whose first line shares the dash.
void emitSeq(const Array& a, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const auto& v : a) {
    std::string text;
    if (inlineForm(v, text)) {
      out += pad + "- " + text + "\n";
      continue;
    }
    // A nested block starts on the dash's line: "- key: value" / "- - item".
    std::string nested;
    // The nested block is rendered into its own buffer at indent + 2 so its first padding can be
    // cut off. For an item {a: 1, b: 2} at indent 0, the buffer "  a: 1\n  b: 2\n" becomes "- a:
    // 1\n  b: 2\n", and the later lines line up under the first key.
    if (v.isRecord())
      emitMap(v.asRecord(), indent + 2, nested);
    else
      emitSeq(v.asArray(), indent + 2, nested);
    out += pad + "- ";
    out.append(nested, static_cast<std::size_t>(indent) + 2, std::string::npos);
  }
}

}  // namespace

// Quoting is needed for empty text and for any text a plain reading would not give back as the
// same text.
bool yamlNeedsQuotes(std::string_view s, bool inFlow) {
  if (s.empty()) return true;
  // resolvePlainScalar decides what the bare word would be read as. "true", "12" or "null" resolve
  // to non-text values and so get quotes.
  if (!resolvePlainScalar(s).isText()) return true;
  // Words other YAML readers (1.1) take for booleans.
  static constexpr std::string_view kWords[] = {"y",   "Y",   "yes", "Yes", "YES", "n",  "N",
                                                "no",  "No",  "NO",  "on",  "On",  "ON", "off",
                                                "Off", "OFF"};
  for (auto w : kWords)
    if (s == w) return true;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  // A leading YAML indicator character would start a different construct.
  if (kIndicators.find(s.front()) != std::string_view::npos) return true;
  if (s.front() == ' ' || s.back() == ' ') return true;
  // A leading "..." could be taken for the document end marker.
  if (s.substr(0, 3) == "...") return true;
  if (s.back() == ':') return true;
  // A trailing colon, or ": ", would read as a mapping key, and " #" would start a comment.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return true;
  // Inside [ ... ] these characters end the item or open nested flow collections.
  if (inFlow && s.find_first_of(",[]{}") != std::string_view::npos) return true;
  // Any malformed UTF-8 or special code point forces the quoted form, where it can be escaped.
  for (std::size_t i = 0; i < s.size();) {
    long cp = decodeUtf8(s, i);
    if (cp < 0 || specialCodePoint(cp)) return true;
  }
  return false;
}

std::string yamlQuote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    long cp = decodeUtf8(s, i);
    if (cp < 0) cp = 0xFFFD;  // malformed bytes cannot be kept in a YAML text
    // YAML's named escapes are used first; each case writes its escape and moves on to the next
    // code point.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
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
  return out;
}

// A container value gives an empty string; emitMap, emitSeq and flowList only pass scalars here.
std::string yamlScalar(const Value& v, bool inFlow) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.asBool() ? "true" : "false";
    case Value::Type::Number: {
      // A number that carries its own digit text is written verbatim, keeping its original
      // spelling.
      if (const std::string* digits = v.digits()) return *digits;
      double d = v.asNumber();
      // NaN and the infinities use YAML's .nan, .inf and -.inf spellings.
      if (std::isnan(d)) return ".nan";
      if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
      return formatNumber(d);
    }
    case Value::Type::Text: {
      const std::string& s = v.asText();
      return yamlNeedsQuotes(s, inFlow) ? yamlQuote(s) : s;
    }
    default: return {};
  }
}

std::string emitYaml(const Value& root) {
  std::string out;
  std::string text;
  // A non-empty record, or an array holding a container, becomes a block. Anything else, such as a
  // scalar, an all-scalar array or an empty record, is written as a single line through
  // inlineForm.
  if (root.isRecord() && !root.asRecord().empty())
    emitMap(root.asRecord(), 0, out);
  else if (root.isArray() && !allScalars(root.asArray()))
    emitSeq(root.asArray(), 0, out);
  else if (inlineForm(root, text))
    out = text + "\n";
  return out;
}

}  // namespace mobris
