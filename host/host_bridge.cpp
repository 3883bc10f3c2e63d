/*
 * Turns each editor request into a HostCall for HostCommands, with names and filters
 * percent-encoded into headers, and turns the replies back into HostOutcome. Every send passes
 * through invokeHost.
 */
#include "host/host_bridge.h"

namespace mobris {

namespace {

// A string result becomes the saved path. A reply with no error and a non-string result, such as a
// cancelled dialog or a path that is not text, leaves both path and error empty.
HostOutcome outcomeOf(const HostReply& reply) {
  HostOutcome o;
  o.error = reply.error;
  if (reply.ok() && reply.result.is_string()) o.path = reply.result.get<std::string>();
  return o;
}

}  // namespace

void HostBridge::invokeHost(const std::string& command, std::variant<nlohmann::json, Bytes> argument,
                            HostHeaders headers, HostReplyFn done) {
  host_.invoke(HostCall{command, std::move(argument), std::move(headers)}, std::move(done));
}

void HostBridge::saveFile(const std::string& name, const Bytes& data,
                          const std::optional<SaveFilter>& filter, HostOutcomeFn done) {
  // Without a filter the header is still sent, holding the JSON text null; parseSaveFilter on the
  // command side reads that as no filter.
  nlohmann::json f = nullptr;
  if (filter) f = nlohmann::json::array({filter->label, filter->extensions});
  HostHeaders headers{{"x-name", percentEncodeHeader(name)},
                      {"x-filter", percentEncodeHeader(f.dump())}};
  invokeHost("save_file", data, std::move(headers),
             [done](const HostReply& r) { if (done) done(outcomeOf(r)); });
}

void HostBridge::saveFile(const std::string& name, const std::string& text,
                          const std::optional<SaveFilter>& filter, HostOutcomeFn done) {
  saveFile(name, Bytes(text.begin(), text.end()), filter, std::move(done));
}

void HostBridge::openUrl(const std::string& url, std::function<void(std::optional<std::string>)> done) {
  invokeHost("open_url", nlohmann::json{{"url", url}}, {}, [done](const HostReply& r) {
    if (done) done(r.error);
  });
}

void HostBridge::exportBlend(const Bytes& body, const std::string& name, HostOutcomeFn done) {
  invokeHost("export_blend", body, {{"x-name", percentEncodeHeader(name)}},
             [done](const HostReply& r) { if (done) done(outcomeOf(r)); });
}

}  // namespace mobris
