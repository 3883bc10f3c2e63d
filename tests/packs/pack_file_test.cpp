// The pack file's checks: each failure with its message, in the stated order.
#include "packs/pack_file.h"

#include <gtest/gtest.h>

#include <string>

namespace mobris {
namespace {

// Returns the PackFileError message, or an empty string when the text parses; any other exception
// escapes and fails the test.
std::string failureOf(const std::string& text) {
  try {
    parsePackFile(text);
  } catch (const PackFileError& e) {
    return e.what();
  }
  return "";
}

struct Case {
  const char* name;
  std::string text;
  // Compared as is, so a passing file must give exactly an empty message.
  std::string message;  // empty: the file passes
};

// Rules are checked in order: valid JSON, a version present, version equal to 1, a manifest id,
// non-empty code, then sdk no newer than 1; "version 3 and bad id" therefore reports the version.
TEST(PackFile, EachRuleFailsWithItsMessageAndTheEarlierRuleWins) {
  // The message quotes the requested SDK and the app's own, 1.
  const std::string newer = "o pacote pede uma versão mais nova do Mobris (SDK 2; este app tem 1)";
  // A text version "1" is rejected yet printed without quotes, while a 1.0 number passes as 1; an
  // object version is printed as compact JSON.
  const Case cases[] = {
      {"not json", "{mobpack: 1}", "não é um arquivo .mobpack (JSON inválido)"},
      {"empty text", "", "não é um arquivo .mobpack (JSON inválido)"},
      {"trailing garbage", R"({"mobpack":1} x)", "não é um arquivo .mobpack (JSON inválido)"},
      {"bad utf-8 in a string", "{\"mobpack\":1,\"code\":\"\xff\xfe\"}", "não é um arquivo .mobpack (JSON inválido)"},
      {"array", "[1,2]", "formato de pacote desconhecido (sem versão)"},
      {"null", "null", "formato de pacote desconhecido (sem versão)"},
      {"no version", R"({"manifest":{"id":"a"},"code":"x"})", "formato de pacote desconhecido (sem versão)"},
      {"null version", R"({"mobpack":null})", "formato de pacote desconhecido (sem versão)"},
      {"version 2", R"({"mobpack":2,"manifest":{"id":"a"},"code":"x"})", "formato de pacote desconhecido (2)"},
      {"version as text", R"({"mobpack":"1"})", "formato de pacote desconhecido (1)"},
      {"version 1.5", R"({"mobpack":1.5})", "formato de pacote desconhecido (1.5)"},
      {"version true", R"({"mobpack":true})", "formato de pacote desconhecido (true)"},
      {"version object", R"({"mobpack":{"a":[1,"b"]}})", R"(formato de pacote desconhecido ({"a":[1,"b"]}))"},
      {"no manifest", R"({"mobpack":1,"code":"x"})", "manifesto sem id válido"},
      {"manifest is a list", R"({"mobpack":1,"manifest":["id"],"code":"x"})", "manifesto sem id válido"},
      {"capitals", R"({"mobpack":1,"manifest":{"id":"My-Pack"},"code":"x"})", "manifesto sem id válido"},
      {"space", R"({"mobpack":1,"manifest":{"id":"my pack"},"code":"x"})", "manifesto sem id válido"},
      {"newline after id", R"({"mobpack":1,"manifest":{"id":"my-pack\n"},"code":"x"})", "manifesto sem id válido"},
      {"empty id", R"({"mobpack":1,"manifest":{"id":""},"code":"x"})", "manifesto sem id válido"},
      {"numeric id", R"({"mobpack":1,"manifest":{"id":12},"code":"x"})", "manifesto sem id válido"},
      {"id of 65", R"({"mobpack":1,"manifest":{"id":")" + std::string(65, 'a') + R"("},"code":"x"})",
       "manifesto sem id válido"},
      {"id of 64", R"({"mobpack":1,"manifest":{"id":")" + std::string(64, 'a') + R"("},"code":"x"})", ""},
      {"no code", R"({"mobpack":1,"manifest":{"id":"a"}})", "pacote sem código"},
      {"empty code", R"({"mobpack":1,"manifest":{"id":"a"},"code":""})", "pacote sem código"},
      {"code not text", R"({"mobpack":1,"manifest":{"id":"a"},"code":["x"]})", "pacote sem código"},
      {"sdk 2", R"({"mobpack":1,"manifest":{"id":"a","sdk":2},"code":"x"})", newer},
      {"sdk as text 2", R"({"mobpack":1,"manifest":{"id":"a","sdk":"2"},"code":"x"})", newer},
      {"sdk 1.5", R"({"mobpack":1,"manifest":{"id":"a","sdk":1.5},"code":"x"})",
       "o pacote pede uma versão mais nova do Mobris (SDK 1.5; este app tem 1)"},
      {"sdk 1", R"({"mobpack":1,"manifest":{"id":"a","sdk":1},"code":"x"})", ""},
      {"no sdk", R"({"mobpack":1,"manifest":{"id":"a"},"code":"x"})", ""},
      {"version 1.0", R"({"mobpack":1.0,"manifest":{"id":"a"},"code":"x"})", ""},
      // Two broken rules: the earlier one is named.
      {"bad id and no code", R"({"mobpack":1,"manifest":{"id":"A"}})", "manifesto sem id válido"},
      {"version 3 and bad id", R"({"mobpack":3,"manifest":{"id":"A"}})", "formato de pacote desconhecido (3)"},
      {"no code and sdk 9", R"({"mobpack":1,"manifest":{"id":"a","sdk":9}})", "pacote sem código"},
  };
  // The case name is printed beside a failure to show which row broke.
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.text), c.message) << c.name;
}

// Keys outside manifest, such as "extra", are ignored; the manifest keeps its keys in file order,
// including ones it does not use.
TEST(PackFile, KeepsEveryManifestKeyInOrder) {
  const PackFile f = parsePackFile(
      R"({"mobpack":1,"extra":true,"manifest":{"name":"Tiny","id":"tiny","zz":[1,2],"version":"1.2.0"},"code":"return 1"})");
  EXPECT_EQ(f.id, "tiny");
  EXPECT_EQ(f.code, "return 1");
  // With no sdk key, sdk is 1.
  EXPECT_EQ(f.sdk, 1);
  ASSERT_EQ(f.manifest.keys(), (std::vector<std::string>{"name", "id", "zz", "version"}));
  EXPECT_EQ(f.manifest.get("zz").serialize(), "[1,2]");
}

TEST(PackFile, LongValuesInTheMessageAreCut) {
  const std::string message = failureOf(R"({"mobpack":")" + std::string(1000, 'x') + R"("})");
  // A value of 1000 characters is cut to its first 200 and followed by an ellipsis.
  EXPECT_EQ(message, "formato de pacote desconhecido (" + std::string(200, 'x') + "…)");
}

TEST(PackFile, HostileSizesFailWithAMessage) {
  // 100 000 nested arrays: refused without deep recursion.
  EXPECT_EQ(failureOf(std::string(100000, '[') + std::string(100000, ']')),
            "não é um arquivo .mobpack (JSON inválido)");
  // An unterminated run of nested objects is refused as invalid JSON as well, with a message
  // rather than a crash.
  EXPECT_EQ(failureOf(R"({"mobpack":1,"x":)" + std::string(100000, '{')),
            "não é um arquivo .mobpack (JSON inválido)");
  // Brackets inside strings do not count as nesting.
  EXPECT_EQ(failureOf(R"({"mobpack":1,"manifest":{"id":"a"},"code":")" + std::string(5000, '[') + R"("})"), "");
  // Above 16 MB the file is refused before it is parsed.
  std::string big = R"({"mobpack":1,"manifest":{"id":"a"},"code":")" + std::string(17u << 20, 'x') + R"("})";
  // 17u << 20 is 17 MiB of code, above the 16 MB limit, so the size message wins over any parse
  // result.
  EXPECT_EQ(failureOf(big), "arquivo de pacote grande demais (mais de 16 MB)");
}

}  // namespace
}  // namespace mobris
