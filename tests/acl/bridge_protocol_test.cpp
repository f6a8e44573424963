/*
 * Tests fw::decodeInvokeMessage, which turns one JSON call text from the page into a command name,
 * an optional key and arguments, and the reply encoders. The decoder must accept any key order,
 * ignore unknown fields and default missing arguments to an empty object. It must refuse
 * non-strict JSON, invalid UTF-8, non-object input and over-deep or over-long messages. Its error
 * texts must name the problem without quoting the message. Lone surrogate escapes inside strings
 * become replacement characters, and an error reply turns invalid bytes in a refusal text into
 * replacement characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "fw/bridge_protocol.hpp"

namespace {

using nlohmann::json;

TEST(BridgeProtocol, DecodesCalls) {
  struct Case {
    std::string input;
    std::string cmd, key;
    json args;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:notification|notify","key":"k","args":{"options":{"title":"Reminder"}}})",
       "plugin:notification|notify", "k", json{{"options", {{"title", "Reminder"}}}}},
      {R"({"cmd":"x","key":""})", "x", "", json::object()},
      {R"({"key":"k","cmd":"x","args":[1,null],"extra":true})", "x", "k", json{1, nullptr}},
      {R"({"cmd":"x","key":"k","args":null})", "x", "k", nullptr},
      {R"( {"cmd":"\u00e9|\u0000","key":"k"} )", std::string("\xc3\xa9|\0", 4), "k",
       json::object()},
  };
  for (const auto& c : cases) {
    auto m = fw::decodeInvokeMessage(c.input);
    ASSERT_TRUE(m) << c.input << ": " << m.error().text();
    EXPECT_EQ(m->cmd, c.cmd);
    EXPECT_EQ(m->key, c.key);
    EXPECT_EQ(m->args, c.args);
  }
}

TEST(BridgeProtocol, RefusesMalformedCallsWithAClearError) {
  struct Case {
    std::string input;
    std::string errorPart;
  };
  // Only a part of each error is matched. The refused forms are trailing text, a trailing comma, a
  // comment, a lone or truncated UTF-8 byte and an encoded surrogate. The last case nests 100000
  // brackets and must be refused with the depth message rather than parsed.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {"{\"cmd\":\"x\",\"key\":\"k\"} trailing", "not valid JSON"},
      {"{\"cmd\":\"x\",\"key\":\"k\",}", "not valid JSON"},
      {"/*c*/{\"cmd\":\"x\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xff\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xc3\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xed\xa0\x80\",\"key\":\"k\"}", "not valid JSON"},  // a raw UTF-16 surrogate
      {"[]", "not a JSON object"},
      {"\"cmd\"", "not a JSON object"},
      {"null", "not a JSON object"},
      {R"({"key":"k"})", "no \"cmd\""},
      {R"({"cmd":1,"key":"k"})", "\"cmd\" is not a string"},
      {R"({"cmd":null,"key":"k"})", "\"cmd\" is not a string"},
      {"{\"cmd\":\"x\",\"key\":\"k\",\"args\":" + std::string(100000, '[') +
           std::string(100000, ']') + "}",
       "nests deeper than 128"},
  };
  for (const auto& c : cases) {
    auto m = fw::decodeInvokeMessage(c.input);
    // Inputs are cut to 60 characters in failure output because the nesting case is 200000
    // characters long.
    ASSERT_FALSE(m) << c.input.substr(0, 60);
    EXPECT_NE(m.error().text().find(c.errorPart), std::string::npos)
        << c.input.substr(0, 60) << " -> " << m.error().text();
  }
}

TEST(BridgeProtocol, ACallWithoutATextKeyDecodesWithNoKey) {
  // Such a call is dropped like one with a wrong key, whatever else it holds.
  struct Case {
    std::string input;
    std::string cmd;
  };
  // A missing or non-text key is checked before the command. {"cmd":1,"key":false} therefore
  // decodes with an empty cmd, whereas {"cmd":1,"key":"k"} is refused for its cmd. In the same
  // way, {} decodes while {"key":"k"} is refused for having no cmd.
  const Case cases[] = {
      {R"({"cmd":"x"})", "x"},
      {R"({"cmd":"x","key":null})", "x"},
      {R"({"cmd":"x","key":["k"]})", "x"},
      {R"({"cmd":"x","key":7})", "x"},
      {R"({"cmd":"x","key":{"k":"k"}})", "x"},
      {R"({"cmd":1,"key":false})", ""},
      {R"({"key":null})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    auto m = fw::decodeInvokeMessage(c.input);
    ASSERT_TRUE(m) << c.input << ": " << m.error().text();
    EXPECT_FALSE(m->key.has_value()) << c.input;
    EXPECT_EQ(m->cmd, c.cmd) << c.input;
  }
}

TEST(BridgeProtocol, ErrorsNeverQuoteTheMessage) {
  // A well-keyed message with junk after it, a long unterminated string, and
  // a message over the size cap: none of their text shows in the error.
  const std::string key = "S3cr3tK3yS3cr3tK3y!!";
  // These cover a valid message followed by junk, an unterminated string, bare unquoted text and a
  // message one quote-character beyond the size cap. Each must fail, must not quote the key and
  // must give an error shorter than 100 bytes.
  const std::string inputs[] = {
      R"({"cmd":"x","key":")" + key + R"("} trailing )" + key,
      R"({"cmd":"x","key":")" + key,
      R"({"cmd":")" + key + R"(","key":)" + key + "}",
      R"({"cmd":"x","key":"k","args":")" + std::string(fw::kMaxBridgeMessageBytes, 'a') + "\"}",
  };
  for (const auto& input : inputs) {
    auto m = fw::decodeInvokeMessage(input);
    ASSERT_FALSE(m) << input.substr(0, 60);
    EXPECT_EQ(m.error().text().find(key), std::string::npos) << m.error().text();
    EXPECT_LT(m.error().text().size(), 100u) << m.error().text();
  }
  // The wrapper `{"cmd":"x","key":"k","args":"` is 29 characters and the closing `"}` is 2, so 31
  // are subtracted from the cap. The message is then exactly at the cap and accepted. One added
  // space goes over it and gets the "longer than" error.
  const std::string atCap = R"({"cmd":"x","key":"k","args":")" +
                            std::string(fw::kMaxBridgeMessageBytes - 31, 'a') + "\"}";
  ASSERT_EQ(atCap.size(), fw::kMaxBridgeMessageBytes);
  EXPECT_TRUE(fw::decodeInvokeMessage(atCap));
  EXPECT_NE(fw::decodeInvokeMessage(atCap + " ").error().text().find("longer than"), std::string::npos);
}

TEST(BridgeProtocol, LoneSurrogateEscapesDecodeAsReplacementCharacters) {
  // What JSON.stringify writes for a string with a lone surrogate.
  struct Case {
    std::string title;     // as written inside the JSON string
    std::string expected;  // UTF-8
  };
  // A valid high-low pair decodes to one 4-byte character. A reversed pair is two lone halves and
  // gives two replacement characters. A high half followed by a valid pair replaces only the
  // first. A double backslash is an escaped backslash, so the text after it is kept literally.
  const Case cases[] = {
      {R"(\ud800 lone)", "\xef\xbf\xbd lone"},
      {R"(\uDC00)", "\xef\xbf\xbd"},
      {R"(a\udbff)", "a\xef\xbf\xbd"},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},  // a pair stays a pair
      {R"(\ude00\ud83d)", "\xef\xbf\xbd\xef\xbf\xbd"},  // wrong order: two lone halves
      {R"(\ud83d\ud83d\ude00)", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"(\\ud800)", "\\ud800"},  // an escaped backslash, not an escape
      {R"(\"\ud800\")", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    const std::string input =
        R"({"cmd":"plugin:notification|notify","key":"k","args":{"options":{"title":")" + c.title + R"("}}})";
    auto m = fw::decodeInvokeMessage(input);
    ASSERT_TRUE(m) << c.title << ": " << m.error().text();
    EXPECT_EQ(m->args["options"]["title"], c.expected) << c.title;
  }
  // Outside strings nothing is rewritten: that is still not JSON.
  EXPECT_FALSE(fw::decodeInvokeMessage(R"({"cmd":"x","key":"k","args":\ud800})"));
}

TEST(BridgeProtocol, NestingLimitCountsOnlyStructure) {
  // 127 brackets inside the enclosing object make 128 levels, which is accepted. The
  // 100000-bracket case above is refused as deeper than 128.
  const std::string atLimit = "{\"cmd\":\"x\",\"key\":\"k\",\"args\":" + std::string(127, '[') +
                              std::string(127, ']') + "}";
  EXPECT_TRUE(fw::decodeInvokeMessage(atLimit));
  // Brackets inside strings, even after an escaped quote, are text.
  const std::string inString = "{\"cmd\":\"x\\\"" + std::string(500, '[') + "\",\"key\":\"k\"}";
  auto m = fw::decodeInvokeMessage(inString);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->cmd, "x\"" + std::string(500, '['));
}

TEST(BridgeProtocol, EncodesReplies) {
  EXPECT_EQ(fw::encodeOkReply("granted"), R"({"ok":"granted"})");
  EXPECT_EQ(fw::encodeOkReply(nullptr), R"({"ok":null})");
  EXPECT_EQ(fw::encodeErrReply("Command x not allowed by ACL"),
            R"({"err":"Command x not allowed by ACL"})");
  // A refusal text may carry whatever bytes the page sent as the name.
  EXPECT_EQ(fw::encodeErrReply("Command \xff\" not found"),
            "{\"err\":\"Command \xef\xbf\xbd\\\" not found\"}");
}

}  // namespace
