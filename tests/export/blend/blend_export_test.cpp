/*
 * Tests BlendExporter, which is built from three callbacks: one gathers the input for a scope, one
 * sends a request along with a Finished callback, and one logs a line. Harness records each
 * request sent and keeps the last Finished callback, so the test decides when and how the answer
 * arrives. gather can be replaced per test to produce no input or to throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "export/blend_export.h"

namespace mobris {
namespace {

struct Harness {
  std::vector<std::string> log;
  std::vector<BlendRequest> sent;
  BlendExporter::Finished pending;
  std::function<std::optional<BlendExportInput>(BlendScope)> gather = [](BlendScope scope) {
    BlendExportInput in;
    // blendExportName picks the name by scope. Selection takes the given name, which becomes
    // "sofa-do-canto.blend", while Scene gives "cena.blend".
    in.studio.name = blendExportName(scope, {"Sofá do Canto"});
    in.studio.objects = 1;
    in.glb = {'G', 'L', 'B'};
    return std::optional<BlendExportInput>(in);
  };
  BlendExporter exporter{[this](BlendScope s) { return gather(s); },
                         [this](const BlendRequest& r, BlendExporter::Finished f) {
                           sent.push_back(r);
                           pending = std::move(f);
                         },
                         [this](const std::string& line) { log.push_back(line); }};
};

TEST(BlendExporter, BusyFromStartToAnswerAndNoOverlap) {
  Harness h;
  std::vector<std::optional<BlendScope>> changes;
  h.exporter.subscribe([&](const BlendBusyChange& c) { changes.push_back(c.after); });

  h.exporter.exportToBlender(BlendScope::Selection);
  EXPECT_EQ(h.exporter.busy(), BlendScope::Selection);
  // A call made while busy sends nothing, so only one request is in flight.
  h.exporter.exportToBlender(BlendScope::Scene);
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0].fileName, "sofa-do-canto.blend");
  const Bytes& body = h.sent[0].body;
  // The body starts with the little-endian header length n, then the header JSON, then the GLB
  // from offset 4 + n.
  std::uint32_t n = body[0] | body[1] << 8 | body[2] << 16 | body[3] << 24;
  EXPECT_EQ(std::string(body.begin() + 4, body.begin() + 4 + 28), R"({"name":"Sofá do Canto","ca)");
  EXPECT_EQ(std::string(body.begin() + 4 + n, body.end()), "GLB");

  // An empty answer clears busy without logging anything. A second call to the same Finished is
  // ignored, so subscribers see only Selection and then nullopt.
  h.pending(std::nullopt);  // saved or cancelled
  EXPECT_FALSE(h.exporter.busy());
  h.pending(std::string("segunda resposta"));  // ignored
  EXPECT_TRUE(h.log.empty());
  EXPECT_EQ(changes, (std::vector<std::optional<BlendScope>>{BlendScope::Selection, std::nullopt}));

  h.exporter.exportToBlender(BlendScope::Scene);
  EXPECT_EQ(h.sent.back().fileName, "cena.blend");
  // A text answer is an error and is logged with the "[exportar .blend] " prefix.
  h.pending(std::string("o Blender terminou com erro (exit code: 1)\nTraceback"));
  EXPECT_FALSE(h.exporter.busy());
  EXPECT_EQ(h.log, std::vector<std::string>{
                       "[exportar .blend] o Blender terminou com erro (exit code: 1)\nTraceback"});
}

// When gather returns nothing, nothing is sent or logged. When it throws, the exception message is
// logged and busy is left clear.
TEST(BlendExporter, NothingToExportOrBrokenGlb) {
  Harness h;
  h.gather = [](BlendScope) { return std::optional<BlendExportInput>(); };
  h.exporter.exportToBlender(BlendScope::Selection);
  EXPECT_TRUE(h.sent.empty());
  EXPECT_TRUE(h.log.empty());

  h.gather = [](BlendScope) -> std::optional<BlendExportInput> { throw std::runtime_error("imagem ilegível"); };
  h.exporter.exportToBlender(BlendScope::Scene);
  EXPECT_TRUE(h.sent.empty());
  EXPECT_FALSE(h.exporter.busy());
  EXPECT_EQ(h.log, std::vector<std::string>{"[exportar .blend] imagem ilegível"});
}

}  // namespace
}  // namespace mobris
