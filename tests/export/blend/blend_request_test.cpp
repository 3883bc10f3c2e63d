/*
 * Tests the helpers that build a .blend export request: the file stem from a display name, the
 * export name by scope, the JSON studio description, and the length-prefixed byte frame, plus the
 * UTF-8 check and its lossy repair. Each test calls the functions directly on hand-made inputs and
 * compares against literal expected values. The description tests show the rules a maintainer must
 * keep: key order, studio size and floor height taken from the box, fixed light colours, and
 * defaults for an empty or broken input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "export/blend_request.h"
#include "procedural/utf8_text.h"

namespace mobris {
namespace {

// Each row pairs a display name with the stem exportFileStem must return: lower case, accents
// dropped, other characters turned into dashes, and "mobris" whenever nothing usable is left.
TEST(ExportFileStem, Table) {
  struct Case {
    const char* name;
    const char* stem;
  } cases[] = {
      {"Cena", "cena"},
      {"Seleção", "selecao"},
      {"Sofá  Azul!", "sofa-azul"},
      {"Sofá do Canto", "sofa-do-canto"},
      {"", "mobris"},
      {"!!! ???", "mobris"},
      {"--a--", "-a-"},               // only one dash goes at each end
      {"a - b", "a---b"},             // the dash itself is kept between two runs
      {"e\xCC\x81xito", "exito"},     // a loose combining mark vanishes
      {"Ærø", "r"},                   // letters without a decomposition are not letters here
      {"Đà Nẵng", "a-nang"},
      {"ÇÃO_Ü", "cao_u"},
      {"a\xFF" "b", "a-b"},           // a broken byte is just another character
      {"Vaso 1 · Corpo", "vaso-1-corpo"},
  };
  for (const Case& c : cases) EXPECT_EQ(exportFileStem(c.name), c.stem) << c.name;
}

// One selected object keeps its own name, several become "Seleção", and the scene scope gives
// "Cena"; makeBlendRequest then takes the stem of the input's name and appends ".blend".
TEST(BlendExportName, ByScope) {
  EXPECT_EQ(blendExportName(BlendScope::Selection, {"Sofá do Canto"}), "Sofá do Canto");
  EXPECT_EQ(blendExportName(BlendScope::Selection, {"A", "B"}), "Seleção");
  EXPECT_EQ(blendExportName(BlendScope::Scene, {"A"}), "Cena");
  auto named = [](const std::string& name) {
    StudioInput input;
    input.name = name;
    return input;
  };
  EXPECT_EQ(makeBlendRequest(named("Sofá do Canto"), {}).fileName, "sofa-do-canto.blend");
  EXPECT_EQ(makeBlendRequest(named("Seleção"), {}).fileName, "selecao.blend");
}

TEST(StudioDescription, KeysInOrderAndStudioSizedFromTheBox) {
  StudioInput in;
  in.name = "Cena";
  in.camera.position = {2, 1.5, 3};
  in.camera.target = {0, 0.4, 0};
  in.camera.fov = 40;
  in.camera.aspect = 1.6;
  in.box = StudioBox{0, 0, 1, 1.0, -0.1, 0.3};  // s = max(1.0 + 0.1, 0.6) = 1.1
  in.envIntensity = 0.8;
  in.objects = 2;
  // The ordered_json parser keeps keys in the order they were written, which the key-order check
  // needs; plain nlohmann::json would sort them.
  auto j = nlohmann::ordered_json::parse(studioDescriptionJson(in));

  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "camera", "lights", "ambient", "env",
                                            "backdrop", "floor", "objects"}));
  EXPECT_EQ(j["camera"].dump(),
            R"({"position":[2,1.5,3],"target":[0,0.4,0],"fov":40,"aspect":1.6})");
  EXPECT_EQ(j["ambient"], 0.25);
  EXPECT_EQ(j["env"].dump(), R"({"hdri":"studio_small_08_1k.hdr","intensity":0.8})");
  EXPECT_EQ(j["backdrop"].dump(), R"(["#4b4d57","#34363e","#202127"])");
  EXPECT_DOUBLE_EQ(j["floor"]["y"].get<double>(), -0.1);
  EXPECT_DOUBLE_EQ(j["floor"]["size"].get<double>(), 1.1);
  EXPECT_EQ(j["objects"], 2);

  // s is the studio size from the box above and m the floor y. Only the key light adds m to its
  // height, so its y is -0.1 + 2.6 × 1.1 = 2.76.
  const double s = 1.1, m = -0.1;
  struct Light {
    const char* name;
    double x, y, z, intensity;
    const char* color;
    bool shadow;
  } lights[] = {
      {"Principal", 1.4 * s, m + 2.6 * s, 2.2 * s, 1.7, "#fff4ea", true},
      {"Preenchimento", -2 * s, 1.1 * s, 1.2 * s, 0.45, "#cfdcff", false},
      {"Contraluz", -0.8 * s, 1.8 * s, -2.4 * s, 0.8, "#ffe2c4", false},
  };
  ASSERT_EQ(j["lights"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& l = j["lights"][i];
    EXPECT_EQ(l["name"], lights[i].name);
    EXPECT_NEAR(l["position"][0].get<double>(), lights[i].x, 1e-12);
    EXPECT_NEAR(l["position"][1].get<double>(), lights[i].y, 1e-12);
    EXPECT_NEAR(l["position"][2].get<double>(), lights[i].z, 1e-12);
    EXPECT_EQ(l["intensity"], lights[i].intensity);
    EXPECT_EQ(l["color"], lights[i].color);
    // Only the key light may carry a "shadow" key; the others must leave it out rather than write
    // false.
    EXPECT_EQ(l.contains("shadow"), lights[i].shadow) << lights[i].name;
    if (lights[i].shadow) {
      EXPECT_EQ(l["shadow"], true);
    }
  }
}

// A default input with no box and no objects falls back to a floor of size 0.3 at y 0 and an
// environment intensity of 0.6. A NaN field of view is written as JSON null, so the text still
// parses.
TEST(StudioDescription, EmptySceneAndBrokenNumbers) {
  StudioInput in;
  in.name = "Cena";
  in.camera.fov = std::numeric_limits<double>::quiet_NaN();
  auto j = nlohmann::json::parse(studioDescriptionJson(in));
  EXPECT_EQ(j["floor"].dump(), R"({"size":0.3,"y":0})");
  EXPECT_TRUE(j["camera"]["fov"].is_null());
  EXPECT_EQ(j["env"]["intensity"], 0.6);
}

// 300 is 0x012C, so the four-byte little-endian length reads 2C 01 00 00. The header follows, and
// the GLB bytes come last, unchanged.
TEST(BlendRequestFrame, LittleEndianLengthThenHeaderThenGlb) {
  std::string header(300, 'h');
  Bytes glb = {'g', 'l', 'T', 'F'};
  Bytes body = frameBlendRequest(header, glb);
  ASSERT_EQ(body.size(), 4 + 300 + 4u);
  EXPECT_EQ(body[0], 0x2C);
  EXPECT_EQ(body[1], 0x01);
  EXPECT_EQ(body[2], 0);
  EXPECT_EQ(body[3], 0);
  EXPECT_EQ(body[4], 'h');
  EXPECT_EQ(std::string(body.end() - 4, body.end()), "glTF");
}

// Valid input must come back unchanged from utf8Lossy. Each invalid row shows how many replacement
// marks (EF BF BD) stand in for its bytes.
TEST(Utf8Text, ValidityAndReplacement) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"ação", true, "ação"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC3", false, "\xEF\xBF\xBD"},                          // cut short
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82" "x", false, "\xEF\xBF\xBD" "x"},              // one mark for the broken prefix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUtf8Text(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8Lossy(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace mobris
