#include "fw/bridge_protocol.hpp"

#include <optional>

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int h = hexValue(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Rewrites each escaped surrogate that lacks its other half as "\uFFFD"
// (same length). Returns nothing when there is none, so the usual message is
// not copied.
std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
  std::optional<std::string> fixed;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    const long unit = escapedUnit(text, i);
    if (unit < 0) {
      ++i;  // some other escape: skip the escaped character
      continue;
    }
    bool lone = false;
    if (isHighSurrogate(unit)) {
      if (isLowSurrogate(escapedUnit(text, i + 6))) {
        i += 11;  // a whole pair
        continue;
      }
      lone = true;
    } else if (isLowSurrogate(unit)) {
      lone = true;
    }
    if (lone) {
      if (!fixed) fixed.emplace(text);
      fixed->replace(i, 6, "\\uFFFD");
    }
    i += 5;
  }
  return fixed;
}

std::string encodeReply(const char* member, const nlohmann::json& value) {
  nlohmann::json reply = nlohmann::json::object();
  reply[member] = value;
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<InvokeMessage> decodeInvokeMessage(std::string_view bytes) {
  if (bytes.size() > kMaxBridgeMessageBytes) {
    return unexpected(Error{"bridge message is longer than " + std::to_string(kMaxBridgeMessageBytes) +
                            " bytes"});
  }
  if (nestsTooDeep(bytes)) {
    return unexpected(Error{"bridge message nests deeper than " +
                            std::to_string(kMaxBridgeNesting) + " levels"});
  }
  const std::optional<std::string> fixed = replaceLoneSurrogates(bytes);
  if (fixed) bytes = *fixed;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's own text quotes what it read, which may be the key.
    return unexpected(Error{"bridge message is not valid JSON (at byte " + std::to_string(e.byte) + ")"});
  } catch (const nlohmann::json::exception&) {
    return unexpected(Error{"bridge message is not valid JSON"});
  }
  if (!doc.is_object()) return unexpected(Error{"bridge message is not a JSON object"});

  InvokeMessage message;
  auto cmd = doc.find("cmd");
  auto key = doc.find("key");
  if (key == doc.end() || !key->is_string()) {
    // Without a key the rest is never looked at: the call is dropped.
    if (cmd != doc.end() && cmd->is_string()) message.cmd = cmd->get_ref<const std::string&>();
    return message;
  }
  if (cmd == doc.end()) return unexpected(Error{"bridge message has no \"cmd\""});
  if (!cmd->is_string()) return unexpected(Error{"bridge message \"cmd\" is not a string"});

  message.cmd = cmd->get_ref<const std::string&>();
  message.key = key->get_ref<const std::string&>();
  auto args = doc.find("args");
  message.args = args == doc.end() ? nlohmann::json::object() : std::move(*args);
  return message;
}

std::string encodeOkReply(const nlohmann::json& value) { return encodeReply("ok", value); }
std::string encodeErrReply(const nlohmann::json& value) { return encodeReply("err", value); }

}  // namespace fw
