import { describe, expect, it } from "vitest";
import { assistantReplyText, mapVoiceUsage, quotaLine } from "./chat";

describe("assistantReplyText", () => {
  it.each([
    ["a text, unchanged", "  Hello there  ", "  Hello there  "],
    ["none", undefined, "Tolvar did not send a reply."],
    ["null", null, "Tolvar did not send a reply."],
    ["a number", 42, "Tolvar did not send a reply."],
    ["a boolean", true, "Tolvar did not send a reply."],
    ["only message", { message: "From message" }, "From message"],
    ["an empty reply with a text", { reply: "", text: "From text" }, "From text"],
    ["numbers only, as JSON text", { reply: 1, message: 2 }, '{"reply":1,"message":2}'],
    ["an object without reply fields", { mood: "ok" }, '{"mood":"ok"}'],
    ["a list, as JSON text", ["a", "b"], '["a","b"]'],
    [
      "the field order: reply before message before response before text before content before answer",
      { answer: "f", content: "e", text: "d", response: "c", message: "b", reply: "a" },
      "a",
    ],
    ["the field order past the empty ones", { reply: "", message: "", response: "", text: "", content: "", answer: "f" }, "f"],
    ["response before content", { content: "e", response: "c" }, "c"],
  ])("%s", (_, value, text) => {
    expect(assistantReplyText(value)).toBe(text);
  });
});

describe("the quota line", () => {
  it.each([
    [0, "0 min voice left today"],
    [1, "1 min voice left today"],
    [30, "1 min voice left today"],
    [60, "1 min voice left today"],
    [61, "2 min voice left today"],
    [89, "2 min voice left today"],
    [-5, "0 min voice left today"],
  ])("%d seconds left: %j", (remaining, line) => {
    expect(quotaLine(mapVoiceUsage({ remaining_seconds: remaining }))).toBe(line);
  });
});

describe("mapVoiceUsage", () => {
  it.each([
    ["numbers", { used_seconds: 30, limit_seconds: 600, remaining_seconds: 570 }, [30, 600, 570]],
    ["texts of numbers", { used_seconds: "30", limit_seconds: "600", remaining_seconds: "570" }, [30, 600, 570]],
    ["absent fields", {}, [0, 0, 0]],
    ["no object", null, [0, 0, 0]],
    ["not numbers", { used_seconds: "lots", limit_seconds: null, remaining_seconds: "" }, [0, 0, 0]],
  ])("%s", (_, wire, [used, limit, remaining]) => {
    expect(mapVoiceUsage(wire)).toEqual({ usedSeconds: used, limitSeconds: limit, remainingSeconds: remaining });
  });
});
