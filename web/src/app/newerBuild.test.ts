import { describe, expect, it } from "vitest";
import { newerBuildWaiting } from "./newerBuild";

const shell = (src: string) =>
  `<!doctype html><html><head><script>/* guard */</script><script type="module" crossorigin src="${src}"></script></head><body><div id="root"></div></body></html>`;

describe("a newer build on the server", () => {
  it.each([
    ["the server's page names another module script", async () => new Response(shell("/assets/index-new.js")), true],
    ["the server's page names the same one", async () => new Response(shell("/assets/index-old.js")), false],
    ["the server's page names none", async () => new Response("<!doctype html><title>x</title>"), false],
    ["the server answers 404", async () => new Response("gone", { status: 404 }), false],
    ["the page is offline", () => Promise.reject(new TypeError("Failed to fetch")), false],
  ])("%s: %s", async (_, fetchShell, newer) => {
    expect(await newerBuildWaiting(fetchShell, "/assets/index-old.js")).toBe(newer);
  });

  it("a page that runs no built module script (development) never finds one", async () => {
    expect(await newerBuildWaiting(async () => new Response(shell("/assets/index-new.js")), null)).toBe(false);
  });
});
