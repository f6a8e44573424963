#pragma once
// The bridge's message format between the page's invoke function and the
// native side.
//
// A call is one JSON object: {"cmd": <string>, "key": <string>, "args": <any>}.
// "args" defaults to {} when missing; members other than these three are
// ignored. The answer is {"ok": <value>} for a result or {"err": <value>} for
// a failure; a refusal's value is its text as a JSON string.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fw/bridge_limits.hpp"
#include "fw/result.hpp"

namespace fw {

// Messages that nest arrays and objects deeper than this are refused before
// they are parsed.
inline constexpr int kMaxBridgeNesting = 128;

struct InvokeMessage {
  std::string cmd;
  // Absent when the call carries no key or one that is not text: such a call
  // is one with another key.
  std::optional<std::string> key;
  nlohmann::json args;
};

// Text that answers a call whose message could not be read.
inline constexpr const char* kUnreadableCallText = "the bridge message could not be read";

// Decodes one call. A JSON object without a text "key" decodes with no key
// (and "cmd" as given, or empty when it is not text): the call is dropped
// like one with a wrong key. Anything else but a well-formed UTF-8 JSON
// object with string "cmd" and "key" members, nested no deeper than kMaxBridgeNesting and no
// longer than kMaxBridgeMessageBytes, is an error with a display text that
// never quotes the message; nothing is thrown. A "\u" escape of a UTF-16
// surrogate without its other half (which JSON.stringify writes for such a
// string) decodes as U+FFFD.
Result<InvokeMessage> decodeInvokeMessage(std::string_view bytes);

// Encode an answer. Strings that are not valid UTF-8 have the bad bytes
// replaced by U+FFFD; nothing is thrown.
std::string encodeOkReply(const nlohmann::json& value);
std::string encodeErrReply(const nlohmann::json& value);

}  // namespace fw
