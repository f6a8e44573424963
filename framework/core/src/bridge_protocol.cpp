#include "fw/bridge_protocol.hpp"

namespace fw {
namespace {

// Depth of the deepest array or object in a JSON text, counted without
// parsing, so that the parser and the value's recursive operations (copy,
// dump, compare) never meet a deeper one. Brackets inside strings do not count.
bool nestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxBridgeNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string encodeReply(const char* member, const nlohmann::json& value) {
  nlohmann::json reply = nlohmann::json::object();
  reply[member] = value;
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<InvokeMessage> decodeInvokeMessage(std::string_view bytes) {
  if (nestsTooDeep(bytes)) {
    return unexpected(Error{"bridge message nests deeper than " +
                            std::to_string(kMaxBridgeNesting) + " levels"});
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return unexpected(Error{std::string("bridge message is not valid JSON: ") + e.what()});
  }
  if (!doc.is_object()) return unexpected(Error{"bridge message is not a JSON object"});

  auto cmd = doc.find("cmd");
  if (cmd == doc.end()) return unexpected(Error{"bridge message has no \"cmd\""});
  if (!cmd->is_string()) return unexpected(Error{"bridge message \"cmd\" is not a string"});
  auto key = doc.find("key");
  if (key == doc.end()) return unexpected(Error{"bridge message has no \"key\""});
  if (!key->is_string()) return unexpected(Error{"bridge message \"key\" is not a string"});

  InvokeMessage message;
  message.cmd = cmd->get_ref<const std::string&>();
  message.key = key->get_ref<const std::string&>();
  auto args = doc.find("args");
  message.args = args == doc.end() ? nlohmann::json::object() : std::move(*args);
  return message;
}

std::string encodeOkReply(const nlohmann::json& value) { return encodeReply("ok", value); }
std::string encodeErrReply(const nlohmann::json& value) { return encodeReply("err", value); }

}  // namespace fw
