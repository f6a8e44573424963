import { describe, expect, it } from "vitest";
import { clipJoined } from "../../src/api";

describe("clipJoined", () => {
  it.each<[string, string[], number, string]>([
    ["short names, whole", ["Mom", "Ma"], 200, "Mom, Ma"],
    ["a huge name, cut", ["x".repeat(1_000_000), "Mom"], 10, "xxxxxxxxx…"],
    ["many names, cut after the limit", Array.from({ length: 100_000 }, () => "Amma"), 12, "Amma, Amma,…"],
    ["none", [], 10, ""],
  ])("%s", (_name, names, limit, shown) => {
    expect(clipJoined(names, limit)).toBe(shown);
  });
});
