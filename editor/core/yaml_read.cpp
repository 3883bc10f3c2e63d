/*
 * Parses YAML text into a Value tree from libfyaml's event stream, enforcing limits on bytes, node
 * count, alias expansion and nesting depth. parseYaml gives the text to Builder::run, which first
 * refuses null bytes and invalid UTF-8, reporting their line and column, and then consumes events.
 * open pushes a Frame for each sequence or mapping, onScalar and onAlias produce values, close
 * pops a frame, and place puts each finished value into the frame below as a list item, a pending
 * key or that key's value, or makes it the root. Anchored values are stored with their node
 * counts, so every alias adds a copy and is charged against the limits. Untagged plain scalars are
 * typed by resolvePlainScalar.
 */
#include "editor/core/yaml_read.h"

#include <libfyaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "procedural/utf8_text.h"

namespace mobris {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exact, case-sensitive match against each listed spelling.
bool oneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto item : list)
    if (s == item) return true;
  return false;
}

// [-+]?[0-9]+
bool isDecimalInt(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  // An empty string or a lone sign is not an integer.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!isDigit(s[i])) return false;
  return true;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view s) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && isDigit(s[i])) ++i, ++intDigits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isDigit(s[i])) ++i, ++fracDigits;
    // "5." and ".5" are floats, but a lone "." is not.
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++expDigits;
    // An exponent needs at least one digit, so "1e" and "1e+" are rejected.
    if (expDigits == 0) return false;
  }
  // The whole text must be consumed, so "1.5x" stays text.
  return i == n;
}

double parseDouble(std::string_view s) {
  // The copy supplies the null terminator strtod needs, since a string_view may lack one.
  std::string copy(s);
  // strtod accepts a leading '+', and returns ±HUGE_VAL on overflow, which is
  // exactly the value a too large literal stands for.
  return std::strtod(copy.c_str(), nullptr);
}

// Digits are checked by the callers before this runs. Example: "ff" in base 16 gives 15·16 + 15 =
// 255.
double parseRadix(std::string_view digits, int base) {
  double v = 0;
  for (char c : digits) {
    int d = isDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
    v = v * base + d;
  }
  return v;
}

// Offset of the first null byte or byte outside well-formed UTF-8.
std::optional<std::size_t> firstNonText(std::string_view text) {
  // UTF-8 is checked only up to the first null byte, so an earlier bad byte is reported ahead of
  // the null.
  const auto nul = text.find('\0');
  const auto bad = firstNonUtf8(text.substr(0, nul));
  if (bad) return bad;
  if (nul != std::string_view::npos) return nul;
  return std::nullopt;
}

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

// Diagnostics are collected for diagMessage instead of being printed.
void quietOutput(fy_diag*, void*, const char*, size_t) {}

std::string tokenText(fy_token* t) {
  if (!t) return {};
  std::size_t len = 0;
  const char* s = fy_token_get_text(t, &len);
  return s ? std::string(s, len) : std::string();
}

// "str", "int", ... for the standard tags; empty for anything else.
std::string standardTag(fy_token* tag) {
  if (!tag) return {};
  std::string full = tokenText(tag);
  static constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (full.compare(0, kPrefix.size(), kPrefix) == 0) return full.substr(kPrefix.size());
  // The non-specific "!" tag is kept so onScalar can read such scalars as text.
  if (full == "!") return "!";
  return {};
}

// Counts a value plus all its descendants. Example: [1, [2, 3]] gives 1 + 1 + (1 + 1 + 1) = 5.
std::size_t countNodes(const Value& v) {
  std::size_t n = 1;
  if (v.isArray())
    for (const auto& item : v.asArray()) n += countNodes(item);
  else if (v.isRecord())
    for (std::size_t i = 0; i < v.asRecord().size(); ++i) n += countNodes(v.asRecord().valueAt(i));
  return n;
}

// Text form of a scalar used as a mapping key.
std::string keyText(const Value& v, const std::string& raw) {
  // Keys are stored as text. Numbers use their kept digits or formatNumber, so two spellings of
  // the same number collide as a repeated key; a null key keeps its raw source text.
  if (v.isText()) return v.asText();
  if (v.isNumber()) {
    if (const std::string* digits = v.digits()) return *digits;
    double d = v.asNumber();
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    return formatNumber(d);
  }
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isNull()) return raw;
  return raw;
}

struct Frame {
  Value value;  // Array or Record being filled
  bool isMap = false;
  std::optional<std::string> key;  // maps: the key waiting for its value
  std::string anchor;
};

class Builder {
 public:
  explicit Builder(const YamlLimits& limits) : limits_(limits) {}

  Value run(std::string_view text) {
    // The size in the message is whole megabytes (bytes shifted right by 20).
    if (text.size() > limits_.maxBytes)
      throw YamlError("o texto é grande demais (" + std::to_string(text.size() >> 20) + " MB)");
    // YAML text is UTF-8 without null bytes, and the YAML library can loop
    // for ever on some inputs that break this: refuse them here, saying where.
    if (const auto bad = firstNonText(text)) {
      // Continuation bytes (10xxxxxx) do not advance the column, so columns count characters
      // rather than bytes.
      std::size_t line = 1, column = 1;
      for (std::size_t i = 0; i < *bad; ++i) {
        if (text[i] == '\n') {
          ++line;
          column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
          ++column;
        }
      }
      throw YamlError(std::string(text[*bad] == '\0' ? "o arquivo não é texto: tem um byte nulo"
                                                      : "o arquivo não está em UTF-8") +
                      " (linha " + std::to_string(line) + ", coluna " + std::to_string(column) + ")");
    }

    fy_diag_cfg dcfg;
    fy_diag_cfg_default(&dcfg);
    dcfg.fp = nullptr;
    dcfg.output_fn = quietOutput;
    dcfg.colorize = false;
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&dcfg));
    if (!diag) throw YamlError("não consegui iniciar o leitor de YAML");
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg cfg{};
    // YAML 1.2 by default, no JSON mode, with errors collected in diag rather than printed.
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG |
                                                FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
    cfg.diag = diag.get();
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser) throw YamlError("não consegui iniciar o leitor de YAML");
    if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0)
      throw YamlError("não consegui ler o texto");

    bool inDocument = false;
    bool done = false;
    while (!done) {
      fy_event* ev = fy_parser_parse(parser.get());
      // A null event ends the loop; when the parser flagged a stream error, the first collected
      // message is thrown instead.
      if (!ev) {
        if (fy_parser_get_stream_error(parser.get())) throw YamlError(diagMessage(diag.get()));
        break;
      }
      // The guard frees the event on every exit from this iteration, including the throws in the
      // handlers.
      struct EventGuard {
        fy_parser* p;
        fy_event* e;
        ~EventGuard() { fy_parser_event_free(p, e); }
      } guard{parser.get(), ev};

      switch (ev->type) {
        case FYET_DOCUMENT_START: inDocument = true; break;
        case FYET_DOCUMENT_END:
          // Only the first document counts.
          if (inDocument) done = true;
          break;
        case FYET_STREAM_END: done = true; break;
        case FYET_SCALAR: onScalar(ev); break;
        case FYET_ALIAS: onAlias(ev); break;
        case FYET_SEQUENCE_START:
          open(false, ev->sequence_start.anchor, ev->sequence_start.tag, ev);
          break;
        case FYET_MAPPING_START:
          open(true, ev->mapping_start.anchor, ev->mapping_start.tag, ev);
          break;
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END: close(); break;
        default: break;
      }
    }
    // Errors collected during parsing still throw, even when the loop ended normally.
    if (fy_diag_got_error(diag.get())) throw YamlError(diagMessage(diag.get()));
    // Input with no nodes at all yields a null Value.
    return root_ ? std::move(*root_) : Value();
  }

 private:
  static std::string where(fy_token* t) {
    if (!t) return {};
    const fy_mark* m = fy_token_start_mark(t);
    if (!m) return {};
    // Token marks count from 0, so both numbers are shifted by one.
    return " (linha " + std::to_string(m->line + 1) + ", coluna " + std::to_string(m->column + 1) + ")";
  }

  static std::string diagMessage(fy_diag* diag) {
    void* iter = nullptr;
    // Only the first collected error is reported.
    if (fy_diag_error* err = fy_diag_errors_iterate(diag, &iter)) {
      std::string msg = err->msg ? err->msg : "erro de sintaxe";
      // The collected errors count lines and columns from 1 already (token
      // marks, above, count from 0).
      if (err->line > 0)
        msg = "linha " + std::to_string(err->line) + ", coluna " +
              std::to_string(std::max(err->column, 1)) + ": " + msg;
      return msg;
    }
    return "erro de sintaxe no YAML";
  }

  void count(std::size_t n) {
    // The total is cumulative over scalars, collections and expanded aliases.
    nodes_ += n;
    if (nodes_ > limits_.maxNodes)
      throw YamlError("o documento tem elementos demais (mais de " +
                      std::to_string(limits_.maxNodes) + ")");
  }

  // Places a finished value where it belongs: as a key, a map value, a list item or the root.
  void place(Value v, const std::string& rawKey, fy_token* at) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& f = stack_.back();
    if (!f.isMap) {
      f.value.array().push_back(std::move(v));
      return;
    }
    // With no pending key, the value becomes the key. Collections cannot be keys, and a key
    // already present in the record is refused.
    if (!f.key) {
      if (v.isArray() || v.isRecord())
        throw YamlError("chave que não é um texto" + where(at));
      std::string k = keyText(v, rawKey);
      if (f.value.asRecord().has(k)) throw YamlError("chave repetida \"" + k + "\"" + where(at));
      f.key = std::move(k);
      return;
    }
    f.value.record().set(std::move(*f.key), std::move(v));
    f.key.reset();
  }

  // Redefining an anchor overwrites it, so later aliases see the newest value.
  void remember(fy_token* anchor, const Value& v) {
    if (!anchor) return;
    std::size_t n = countNodes(v);
    anchors_[tokenText(anchor)] = {v, n};
  }

  void onScalar(fy_event* ev) {
    count(1);
    fy_token* tok = ev->scalar.value;
    std::string text = tokenText(tok);
    std::string tag = standardTag(ev->scalar.tag);
    // An empty value ("k:") comes without a token.
    bool plain = !tok || fy_token_scalar_style(tok) == FYSS_PLAIN;
    Value v;
    // Explicit tags override the plain rules: "!!str 123" and "! 123" stay text, !!int and !!float
    // must resolve to a number, !!bool to a boolean, and !!null ignores the text.
    if (tag == "str" || tag == "!") {
      v = Value(text);
    } else if (tag == "int" || tag == "float") {
      Value r = resolvePlainScalar(text);
      if (!r.isNumber()) throw YamlError("número inválido \"" + text + "\"" + where(tok));
      v = r;
    } else if (tag == "bool") {
      Value r = resolvePlainScalar(text);
      if (!r.isBool()) throw YamlError("booleano inválido \"" + text + "\"" + where(tok));
      v = r;
    } else if (tag == "null") {
      v = Value();
    } else if (plain) {
      v = resolvePlainScalar(text);
    } else {
      v = Value(text);
    }
    remember(ev->scalar.anchor, v);
    place(std::move(v), text, tok);
  }

  void onAlias(fy_event* ev) {
    std::string name = tokenText(ev->alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end())
      throw YamlError("alias sem âncora \"" + name + "\"" + where(ev->alias.anchor));
    // An alias is charged its anchor's full node count against both limits. Example: an anchor of
    // 5 nodes used twice adds 10 to each.
    aliasNodes_ += it->second.second;
    if (aliasNodes_ > limits_.maxAliasNodes)
      throw YamlError("o documento expande aliases demais (mais de " +
                      std::to_string(limits_.maxAliasNodes) + " elementos)");
    count(it->second.second);
    // The raw text is used only when the alias ends up as a null key.
    std::string raw = it->second.first.isText() ? it->second.first.asText() : name;
    place(it->second.first, raw, ev->alias.anchor);
  }

  void open(bool isMap, fy_token* anchor, fy_token* tag, fy_event* ev) {
    count(1);
    if (stack_.size() >= limits_.maxDepth)
      throw YamlError("o documento tem níveis aninhados demais (mais de " +
                      std::to_string(limits_.maxDepth) + ")" + where(fy_event_get_token(ev)));
    // A collection opened where a map expects a key would be a non-text key.
    if (!stack_.empty() && stack_.back().isMap && !stack_.back().key)
      throw YamlError("chave que não é um texto" + where(fy_event_get_token(ev)));
    std::string t = standardTag(tag);
    if ((isMap && t == "seq") || (!isMap && t == "map"))
      throw YamlError("etiqueta incompatível" + where(fy_event_get_token(ev)));
    Frame f;
    f.isMap = isMap;
    f.value = isMap ? Value(Record()) : Value(Array());
    f.anchor = anchor ? tokenText(anchor) : std::string();
    stack_.push_back(std::move(f));
  }

  void close() {
    if (stack_.empty()) return;
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    // A collection's anchor is stored only when it closes, so an alias inside the collection it
    // names finds no anchor and throws.
    if (!f.anchor.empty()) anchors_[f.anchor] = {f.value, countNodes(f.value)};
    place(std::move(f.value), {}, nullptr);
  }

  YamlLimits limits_;
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  // Anchor name to a stored copy of its value and that value's node count.
  std::map<std::string, std::pair<Value, std::size_t>> anchors_;
  std::size_t nodes_ = 0;
  std::size_t aliasNodes_ = 0;
};

}  // namespace

// Checked in order: null spellings, booleans, decimal integers, floats, 0o octal, 0x hex,
// infinities, NaN; anything else is text.
Value resolvePlainScalar(std::string_view s) {
  if (s.empty() || oneOf(s, {"~", "null", "Null", "NULL"})) return Value();
  if (oneOf(s, {"true", "True", "TRUE"})) return Value(true);
  if (oneOf(s, {"false", "False", "FALSE"})) return Value(false);
  if (isDecimalInt(s)) {
    // Integers a double cannot hold keep their digits (seeds, foreign keys).
    const double d = parseDouble(s);
    std::string digits(s);
    if (digits[0] == '+') digits.erase(0, 1);
    const std::size_t sign = digits[0] == '-' ? 1 : 0;
    const std::size_t first = digits.find_first_not_of('0', sign);
    // Leading zeros are dropped after the sign. Example: "-007" gives sign 1 and first 3, erasing
    // two characters to leave "-7"; "000" keeps its last zero as "0".
    digits.erase(sign, (first == std::string::npos ? digits.size() - 1 : first) - sign);
    if (digits == "-0") digits = "0";
    // When the double prints back as the same digits it is stored as a number; otherwise the exact
    // digits are kept, as for integers above 2^53.
    if (formatNumber(d) == digits) return Value(d);
    return Value::exactInteger(std::move(digits));
  }
  if (isCoreFloat(s)) return Value(parseDouble(s));
  // "0o17" gives 15. "0o" alone or "0o8" fall through and end as text.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') {
    auto d = s.substr(2);
    bool ok = true;
    for (char c : d) ok = ok && c >= '0' && c <= '7';
    if (ok) return Value(parseRadix(d, 8));
  }
  // Only a lowercase "x" prefix is read as hex.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    auto d = s.substr(2);
    bool ok = true;
    for (char c : d) ok = ok && isHex(c);
    if (ok) return Value(parseRadix(d, 16));
  }
  {
    std::string_view body = s;
    double sign = 1;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      if (body[0] == '-') sign = -1;
      body.remove_prefix(1);
    }
    // ".inf" may carry a sign: "-.inf" gives -HUGE_VAL.
    if (oneOf(body, {".inf", ".Inf", ".INF"})) return Value(sign * HUGE_VAL);
  }
  // NaN takes no sign, so "-.nan" stays text.
  if (oneOf(s, {".nan", ".NaN", ".NAN"})) return Value(std::nan(""));
  return Value(std::string(s));
}

Value parseYaml(std::string_view text, const YamlLimits& limits) {
  // A new Builder per call keeps anchors and counts from carrying over between documents.
  Builder b(limits);
  return b.run(text);
}

}  // namespace mobris
