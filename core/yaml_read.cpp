#include "core/yaml_read.h"

#include <libfyaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// [-+]?[0-9]+
bool isDecimalInt(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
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
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == n;
}

// The same spelling in lower case, capitalised or upper case ("null", "Null", "NULL").
bool isWord(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  if (s == lower) return true;
  const auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  if (s[0] != upper(lower[0])) return false;
  bool allUpper = true, restLower = true;
  for (std::size_t i = 1; i < s.size(); ++i) {
    allUpper = allUpper && s[i] == upper(lower[i]);
    restLower = restLower && s[i] == lower[i];
  }
  return allUpper || restLower;
}

// ".inf"/".Inf"/".INF" and ".nan"/".NaN"/".NAN" (the leading dot included).
bool isDotWord(std::string_view s, std::string_view lower, std::string_view mixed) {
  if (s.size() != lower.size() || s[0] != '.') return false;
  std::string_view body = s.substr(1);
  std::string_view l = lower.substr(1), m = mixed.substr(1);
  if (body == l || body == m) return true;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] != static_cast<char>(l[i] - 'a' + 'A')) return false;
  return true;
}

enum class Plain { Text, Null, True, False, Int, Float, Octal, Hex, Inf, NaN };

// What a plain scalar stands for in the core schema. Only the first character
// decides which forms are worth testing; the tests keep the schema's order.
Plain classifyPlain(std::string_view s) {
  if (s.empty()) return Plain::Null;
  switch (s[0]) {
    case '~': return s.size() == 1 ? Plain::Null : Plain::Text;
    case 'n':
    case 'N': return isWord(s, "null") ? Plain::Null : Plain::Text;
    case 't':
    case 'T': return isWord(s, "true") ? Plain::True : Plain::Text;
    case 'f':
    case 'F': return isWord(s, "false") ? Plain::False : Plain::Text;
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': break;
    default: return Plain::Text;
  }
  if (isDecimalInt(s)) return Plain::Int;
  if (isCoreFloat(s)) return Plain::Float;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') {
    bool ok = true;
    for (char c : s.substr(2)) ok = ok && c >= '0' && c <= '7';
    if (ok) return Plain::Octal;
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    bool ok = true;
    for (char c : s.substr(2)) ok = ok && isHex(c);
    if (ok) return Plain::Hex;
  }
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  if (!body.empty() && isDotWord(body, ".inf", ".Inf")) return Plain::Inf;
  if (isDotWord(s, ".nan", ".NaN")) return Plain::NaN;
  return Plain::Text;
}

double parseDouble(std::string_view s) {
  // strtod accepts a leading '+', and returns ±HUGE_VAL on overflow, which is
  // exactly the value a too large literal stands for. from_chars gives the
  // same correctly rounded value without a copy; whatever it declines (a
  // value out of range) goes to strtod.
  std::string_view body = s;
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc() && end == body.data() + body.size()) return v;
  char small[64];
  std::string large;
  const char* text = small;
  if (s.size() < sizeof small) {
    s.copy(small, s.size());
    small[s.size()] = '\0';
  } else {
    large.assign(s);
    text = large.c_str();
  }
  return std::strtod(text, nullptr);
}

// An integer numeral of the core schema: a double when that holds it exactly,
// else the digits themselves.
Value integerValue(std::string_view s) {
  std::size_t i = 0;
  const bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') ++i;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  if (s.size() - i <= 15) {
    // Fifteen digits or fewer: the double is exact and writes back as these digits.
    std::uint64_t n = 0;
    for (; i < s.size(); ++i) n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    const double d = static_cast<double>(n);
    return Value(negative ? -d : d);
  }
  // Integers a double cannot hold keep their digits (seeds, foreign keys).
  const double d = parseDouble(s);
  std::string digits(s);
  if (digits[0] == '+') digits.erase(0, 1);
  const std::size_t sign = digits[0] == '-' ? 1 : 0;
  const std::size_t first = digits.find_first_not_of('0', sign);
  digits.erase(sign, (first == std::string::npos ? digits.size() - 1 : first) - sign);
  if (digits == "-0") digits = "0";
  if (formatNumber(d) == digits) return Value(d);
  return Value::exactInteger(std::move(digits));
}

double parseRadix(std::string_view digits, int base) {
  double v = 0;
  for (char c : digits) {
    int d = isDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
    v = v * base + d;
  }
  return v;
}

// The value of a plain scalar whose class is known.
Value plainValue(Plain kind, std::string_view s) {
  switch (kind) {
    case Plain::Null: return Value();
    case Plain::True: return Value(true);
    case Plain::False: return Value(false);
    case Plain::Int: return integerValue(s);
    case Plain::Float: return Value(parseDouble(s));
    case Plain::Octal: return Value(parseRadix(s.substr(2), 8));
    case Plain::Hex: return Value(parseRadix(s.substr(2), 16));
    case Plain::Inf: return Value(s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    case Plain::NaN: return Value(std::nan(""));
    case Plain::Text: break;
  }
  return Value(std::string(s));
}

// Offset of the first null byte or byte outside well-formed UTF-8. Most of
// a document is ASCII: its runs are skipped eight bytes at a time, and only
// the stretches of bytes above 0x7F between them are decoded.
std::optional<std::size_t> firstNonText(std::string_view text) {
  constexpr std::uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if ((w & kHigh) || ((w - kLow) & ~w & kHigh)) break;  // a byte above 0x7F or a zero byte
    }
    while (i < n && static_cast<unsigned char>(text[i]) - 1u < 0x7Fu) ++i;
    if (i == n) break;
    if (text[i] == '\0') return i;
    std::size_t end = i;
    while (end < n && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
    if (const auto bad = firstNonUtf8(text.substr(i, end - i))) return i + *bad;
    i = end;
  }
  return std::nullopt;
}

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

void quietOutput(fy_diag*, void*, const char*, size_t) {}

// The token's text, valid while its event lives.
std::string_view tokenText(fy_token* t) {
  if (!t) return {};
  std::size_t len = 0;
  const char* s = fy_token_get_text(t, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

// The text of a scalar's value token. A plain scalar on one line is its own
// stretch of the input, taken from there; the reader would otherwise build a
// copy of most of them. Anything else (quoted, folded over lines) goes through
// the reader.
std::string_view scalarText(fy_token* t, bool plain, std::string_view input) {
  if (t && plain) {
    const fy_mark* a = fy_token_start_mark(t);
    const fy_mark* b = fy_token_end_mark(t);
    if (a && b && a->line == b->line && a->input_pos < b->input_pos && b->input_pos <= input.size()) {
      const std::string_view raw = input.substr(a->input_pos, b->input_pos - a->input_pos);
      const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      if (!blank(raw.front()) && !blank(raw.back())) return raw;
    }
  }
  return tokenText(t);
}

// "str", "int", ... for the standard tags; empty for anything else.
std::string_view standardTag(fy_token* tag) {
  if (!tag) return {};
  std::string_view full = tokenText(tag);
  static constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (full.substr(0, kPrefix.size()) == kPrefix) return full.substr(kPrefix.size());
  if (full == "!") return "!";
  return {};
}

std::size_t countNodes(const Value& v) {
  std::size_t n = 1;
  if (v.isArray())
    for (const auto& item : v.asArray()) n += countNodes(item);
  else if (v.isRecord())
    for (std::size_t i = 0; i < v.asRecord().size(); ++i) n += countNodes(v.asRecord().valueAt(i));
  return n;
}

// Text form of a scalar used as a mapping key.
std::string keyText(const Value& v, std::string_view raw) {
  if (v.isText()) return v.asText();
  if (v.isNumber()) {
    if (const std::string* digits = v.digits()) return *digits;
    double d = v.asNumber();
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    return formatNumber(d);
  }
  if (v.isBool()) return v.asBool() ? "true" : "false";
  return std::string(raw);
}

// Same text; texts of another length or first letter are told apart without
// comparing the rest of their bytes.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// A collection being read. Its items, and a map's keys, wait on the builder's
// shared stacks from these offsets on, so the collection is made once, at its
// full size, when it ends.
struct Frame {
  bool isMap = false;
  std::size_t items = 0;  // first item in Builder::items_
  std::size_t keys = 0;   // maps: first key in Builder::keys_
  std::string anchor;
};

class Builder {
 public:
  explicit Builder(const YamlLimits& limits) : limits_(limits) {}

  Value run(std::string_view text) {
    input_ = text;
    if (text.size() > limits_.maxBytes)
      throw YamlError("o texto é grande demais (" + std::to_string(text.size() >> 20) + " MB)");
    // YAML text is UTF-8 without null bytes, and the YAML library can loop
    // for ever on some inputs that break this: refuse them here, saying where.
    if (const auto bad = firstNonText(text)) {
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
      if (!ev) {
        if (fy_parser_get_stream_error(parser.get())) throw YamlError(diagMessage(diag.get()));
        break;
      }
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
    if (fy_diag_got_error(diag.get())) throw YamlError(diagMessage(diag.get()));
    return root_ ? std::move(*root_) : Value();
  }

 private:
  static std::string where(fy_token* t) {
    if (!t) return {};
    const fy_mark* m = fy_token_start_mark(t);
    if (!m) return {};
    return " (linha " + std::to_string(m->line + 1) + ", coluna " + std::to_string(m->column + 1) + ")";
  }

  static std::string diagMessage(fy_diag* diag) {
    void* iter = nullptr;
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
    nodes_ += n;
    if (nodes_ > limits_.maxNodes)
      throw YamlError("o documento tem elementos demais (mais de " +
                      std::to_string(limits_.maxNodes) + ")");
  }

  // Places a finished value where it belongs: as a key, a map value, a list item or the root.
  void place(Value v, std::string_view rawKey, fy_token* at) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    const Frame& f = stack_.back();
    if (f.isMap && !keyWaiting(f)) {
      if (v.isArray() || v.isRecord())
        throw YamlError("chave que não é um texto" + where(at));
      setKey(f, keyText(v, rawKey), at);
      return;
    }
    items_.push_back(std::move(v));
  }

  // A map whose last key has no value yet.
  bool keyWaiting(const Frame& f) const { return keys_.size() - f.keys > items_.size() - f.items; }

  void setKey(const Frame& f, std::string_view k, fy_token* at) {
    for (std::size_t i = f.keys; i < keys_.size(); ++i)
      if (sameText(keys_[i], k)) throw YamlError("chave repetida \"" + std::string(k) + "\"" + where(at));
    keys_.emplace_back(k);
  }

  void remember(fy_token* anchor, const Value& v) {
    if (!anchor) return;
    std::size_t n = countNodes(v);
    anchors_[std::string(tokenText(anchor))] = {v, n};
  }

  // A scalar that is not a text: by its tag, else by its plain class.
  static Value typedValue(std::string_view tag, Plain kind, std::string_view text, fy_token* tok) {
    if (tag == "int" || tag == "float") {
      Value r = resolvePlainScalar(text);
      if (!r.isNumber()) throw YamlError("número inválido \"" + std::string(text) + "\"" + where(tok));
      return r;
    }
    if (tag == "bool") {
      Value r = resolvePlainScalar(text);
      if (!r.isBool()) throw YamlError("booleano inválido \"" + std::string(text) + "\"" + where(tok));
      return r;
    }
    if (tag == "null") return Value();
    return plainValue(kind, text);
  }

  void onScalar(fy_event* ev) {
    count(1);
    fy_token* tok = ev->scalar.value;
    // An empty value ("k:") comes without a token.
    const bool plain = !tok || fy_token_scalar_style(tok) == FYSS_PLAIN;
    const std::string_view text = scalarText(tok, plain, input_);
    const std::string_view tag = standardTag(ev->scalar.tag);
    // Texts: the str tags, and otherwise (no tag that asks for a type) the
    // quoted scalars and the plain ones that resolve to nothing else.
    const bool typed = tag == "int" || tag == "float" || tag == "bool" || tag == "null";
    Plain kind = Plain::Text;
    if (!typed && plain && tag != "str" && tag != "!") kind = classifyPlain(text);
    const bool isText = !typed && kind == Plain::Text;
    if (isText && !ev->scalar.anchor && !stack_.empty() && stack_.back().isMap && !keyWaiting(stack_.back())) {
      // A text key: straight to its place, without a value in between.
      setKey(stack_.back(), text, tok);
      return;
    }
    if (!ev->scalar.anchor && !stack_.empty() && (!stack_.back().isMap || keyWaiting(stack_.back()))) {
      // A list item or a map value: made in its place.
      if (isText)
        items_.emplace_back(text);
      else
        items_.push_back(typedValue(tag, kind, text, tok));
      return;
    }
    Value v = isText ? Value(text) : typedValue(tag, kind, text, tok);
    remember(ev->scalar.anchor, v);
    place(std::move(v), text, tok);
  }

  void onAlias(fy_event* ev) {
    std::string name(tokenText(ev->alias.anchor));
    auto it = anchors_.find(name);
    if (it == anchors_.end())
      throw YamlError("alias sem âncora \"" + name + "\"" + where(ev->alias.anchor));
    aliasNodes_ += it->second.second;
    if (aliasNodes_ > limits_.maxAliasNodes)
      throw YamlError("o documento expande aliases demais (mais de " +
                      std::to_string(limits_.maxAliasNodes) + " elementos)");
    count(it->second.second);
    const std::string& raw = it->second.first.isText() ? it->second.first.asText() : name;
    place(it->second.first, raw, ev->alias.anchor);
  }

  void open(bool isMap, fy_token* anchor, fy_token* tag, fy_event* ev) {
    count(1);
    if (stack_.size() >= limits_.maxDepth)
      throw YamlError("o documento tem níveis aninhados demais (mais de " +
                      std::to_string(limits_.maxDepth) + ")" + where(fy_event_get_token(ev)));
    if (!stack_.empty() && stack_.back().isMap && !keyWaiting(stack_.back()))
      throw YamlError("chave que não é um texto" + where(fy_event_get_token(ev)));
    const std::string_view t = standardTag(tag);
    if ((isMap && t == "seq") || (!isMap && t == "map"))
      throw YamlError("etiqueta incompatível" + where(fy_event_get_token(ev)));
    Frame& f = stack_.emplace_back();
    f.isMap = isMap;
    f.items = items_.size();
    f.keys = keys_.size();
    if (anchor) f.anchor = tokenText(anchor);
  }

  void close() {
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(f.items);
    Value v;
    if (f.isMap) {
      Record r;
      r.reserve(items_.size() - f.items);
      // Keys were checked against each other as they came.
      for (std::size_t i = f.items, k = f.keys; i < items_.size(); ++i, ++k)
        r.append(std::move(keys_[k]), std::move(items_[i]));
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(f.keys), keys_.end());
      v = Value(std::move(r));
    } else {
      v = Value(Array(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
    }
    items_.erase(first, items_.end());
    const std::string anchor = std::move(f.anchor);
    stack_.pop_back();
    if (!anchor.empty()) anchors_[anchor] = {v, countNodes(v)};
    place(std::move(v), {}, nullptr);
  }

  YamlLimits limits_;
  std::string_view input_;
  std::vector<Frame> stack_;
  // Items and map keys of the open collections, innermost last.
  std::vector<Value> items_;
  std::vector<std::string> keys_;
  std::optional<Value> root_;
  std::map<std::string, std::pair<Value, std::size_t>> anchors_;
  std::size_t nodes_ = 0;
  std::size_t aliasNodes_ = 0;
};

}  // namespace

Value resolvePlainScalar(std::string_view s) { return plainValue(classifyPlain(s), s); }

bool plainReadsAsText(std::string_view text) { return classifyPlain(text) == Plain::Text; }

Value parseYaml(std::string_view text, const YamlLimits& limits) {
  Builder b(limits);
  return b.run(text);
}

}  // namespace mobris
