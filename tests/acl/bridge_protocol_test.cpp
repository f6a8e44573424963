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
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{", "not valid JSON"},
      {"{\"cmd\":\"x\",\"key\":\"k\"} trailing", "not valid JSON"},
      {"{\"cmd\":\"x\",\"key\":\"k\",}", "not valid JSON"},
      {"/*c*/{\"cmd\":\"x\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xff\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xc3\",\"key\":\"k\"}", "not valid JSON"},
      {"{\"cmd\":\"\xed\xa0\x80\",\"key\":\"k\"}", "not valid JSON"},  // UTF-16 surrogate
      {"[]", "not a JSON object"},
      {"\"cmd\"", "not a JSON object"},
      {"null", "not a JSON object"},
      {R"({"key":"k"})", "no \"cmd\""},
      {R"({"cmd":"x"})", "no \"key\""},
      {R"({"cmd":1,"key":"k"})", "\"cmd\" is not a string"},
      {R"({"cmd":null,"key":"k"})", "\"cmd\" is not a string"},
      {R"({"cmd":"x","key":["k"]})", "\"key\" is not a string"},
      {"{\"cmd\":\"x\",\"key\":\"k\",\"args\":" + std::string(100000, '[') +
           std::string(100000, ']') + "}",
       "nests deeper than 128"},
  };
  for (const auto& c : cases) {
    auto m = fw::decodeInvokeMessage(c.input);
    ASSERT_FALSE(m) << c.input.substr(0, 60);
    EXPECT_NE(m.error().text().find(c.errorPart), std::string::npos)
        << c.input.substr(0, 60) << " -> " << m.error().text();
  }
}

TEST(BridgeProtocol, NestingLimitCountsOnlyStructure) {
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
