/*
 * Turns the text of a pack file into a checked PackFile. A bracket scan bounds the nesting first,
 * then nlohmann's ordered parser reads the JSON and toValue converts it into the editor's Value
 * tree with object keys in file order. parsePackFile then checks size, format version, manifest
 * id, code and SDK version in that order, throwing PackFileError with the first failing check's
 * message.
 */
#include "packs/pack_file.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace mobris {

namespace {

using ojson = nlohmann::ordered_json;

constexpr const char* kNotJson = "não é um arquivo .mobpack (JSON inválido)";

// Deepest bracket nesting outside strings; stops counting past `limit`.
int nestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char ch : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        inString = false;
      continue;
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return deepest;
}

// The conversion never goes deeper than the checked nesting.
Value toValue(const ojson& j) {
  switch (j.type()) {
    case ojson::value_t::boolean:
      return Value(j.get<bool>());
    case ojson::value_t::number_integer:
      return Value(static_cast<long long>(j.get<std::int64_t>()));
    case ojson::value_t::number_unsigned:
      return Value(static_cast<double>(j.get<std::uint64_t>()));
    case ojson::value_t::number_float:
      return Value(j.get<double>());
    case ojson::value_t::string:
      return Value(j.get<std::string>());
    case ojson::value_t::array: {
      Array out;
      out.reserve(j.size());
      for (const auto& item : j) out.push_back(toValue(item));
      return Value(std::move(out));
    }
    case ojson::value_t::object: {
      Record out;
      for (const auto& [k, v] : j.items()) out.set(k, toValue(v));
      return Value(std::move(out));
    }
    default:
      return Value();
  }
}

// The number a value stands for when compared with a number: numbers as they
// are, numeric texts by their numeral (blank text is 0), booleans 0 or 1;
// NaN for everything else, which then compares false.
double numericValue(const Value& v) {
  if (v.isNumber()) return v.asNumber();
  if (v.isBool()) return v.asBool() ? 1 : 0;
  if (v.isText()) {
    const std::string& s = v.asText();
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0;
    const auto last = s.find_last_not_of(" \t\r\n");
    const std::string t = s.substr(first, last - first + 1);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // strtod also reads hexadecimal, "nan", "inf" and "infinity", and each of these contains an x
    // or an n, so refusing those letters keeps plain decimal numerals only. The whole trimmed text
    // must be consumed: " 2 " gives 2, but "2a" gives NaN.
    if (end == t.c_str() + t.size() && t.find_first_of("xXnN") == std::string::npos) return d;
  }
  return std::nan("");
}

}  // namespace

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx) and cuts only at a lead byte,
// so no character is split. With limit 2, "ação" is cut before the ã, giving "aç…"; a text of at
// most `limit` characters comes back whole.
std::string cutText(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == limit) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

std::string describeValue(const Value& value, std::size_t limit) {
  if (value.isNumber()) return cutText(value.numberText(), limit);
  if (value.isText()) return cutText(value.asText(), limit);
  return cutText(value.serialize(), limit);
}

bool isPackId(std::string_view id) {
  if (id.empty() || id.size() > kMaxPackIdLength) return false;
  for (char ch : id)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

Value readPackJson(std::string_view text) {
  // The depth check runs before the parser can recurse into deep input. Both failures share one
  // message.
  if (nestingDepth(text, kMaxPackJsonDepth) > kMaxPackJsonDepth) throw PackFileError(kNotJson);
  ojson j;
  try {
    j = ojson::parse(text.begin(), text.end());
  } catch (const ojson::exception&) {
    throw PackFileError(kNotJson);
  }
  return toValue(j);
}

PackFile parsePackFile(std::string_view text) {
  if (text.size() > kMaxPackFileBytes)
    throw PackFileError("arquivo de pacote grande demais (mais de 16 MB)");
  // 1. JSON.
  const Value doc = readPackJson(text);
  // 2. Format version.
  const Value& version = doc.isRecord() ? doc.asRecord().get("mobpack") : Value();
  // Only a number equal to 1 passes, so the text "1" and 1.5 are refused, and a missing key is
  // reported as "sem versão". The asRecord below is reached only when doc is a record, because
  // otherwise version is null.
  if (!(version.isNumber() && version.asNumber() == 1))
    throw PackFileError("formato de pacote desconhecido (" +
                        (version.isNull() ? std::string("sem versão") : describeValue(version)) + ")");
  const Record& root = doc.asRecord();
  // 3. Manifest id.
  const Value& manifest = root.get("manifest");
  if (!manifest.isRecord()) throw PackFileError("manifesto sem id válido");
  const Value& id = manifest.asRecord().get("id");
  if (!id.isText() || !isPackId(id.asText())) throw PackFileError("manifesto sem id válido");
  // 4. Code.
  const Value& code = root.get("code");
  if (!code.isText() || code.asText().empty()) throw PackFileError("pacote sem código");
  // 5. SDK version.
  PackFile file;
  const Value& sdk = manifest.asRecord().get("sdk");
  // An absent sdk keeps the default 1. A present value goes through numericValue: "1", " 1 " and
  // true mean 1, while false and blank text mean 0. Non-numeric or infinite values are refused,
  // and so is anything above kSdkVersion, such as 2 or "1.5".
  if (!sdk.isNull()) {
    const double wanted = numericValue(sdk);
    if (!std::isfinite(wanted)) throw PackFileError("versão de SDK inválida no manifesto: " + describeValue(sdk));
    if (wanted > kSdkVersion)
      throw PackFileError("o pacote pede uma versão mais nova do Mobris (SDK " + describeValue(sdk) +
                          "; este app tem 1)");
    file.sdk = wanted;
  }
  file.manifest = manifest.asRecord();
  file.id = id.asText();
  file.code = code.asText();
  return file;
}

}  // namespace mobris
