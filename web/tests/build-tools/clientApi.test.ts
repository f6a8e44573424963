// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clientApiRecord } from "../../build-tools/clientApi";

function fields(record: string): Record<string, string> {
  return Object.fromEntries(
    record
      .split("\n")
      .filter((line) => line.includes("=") && !line.startsWith("#"))
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );
}

describe("the record of the service the client calls (dist/client-api)", () => {
  it("names the API as the client calls it, and the local service's port only when the page calls one", () => {
    const cases: [string | undefined, string, string][] = [
      ["http://127.0.0.1:8787/api", "http://127.0.0.1:8787/api", "8787"],
      [" http://127.0.0.1:8795/api/ ", "http://127.0.0.1:8795/api", "8795"],
      ["http://localhost:9000/api", "http://localhost:9000/api", "9000"],
      ["http://127.0.0.1/api", "http://127.0.0.1/api", "80"],
      // Not a service the launcher starts: another machine, https, the page's own origin.
      ["https://127.0.0.1:8787/api", "https://127.0.0.1:8787/api", ""],
      ["https://api.tolvar.example/api", "https://api.tolvar.example/api", ""],
      ["http://192.168.1.20:8787/api", "http://192.168.1.20:8787/api", ""],
      ["http://127.0.0.1.example:8787/api", "http://127.0.0.1.example:8787/api", ""],
      ["", "/api", ""],
      [undefined, "/api", ""],
    ];
    for (const [setting, api, port] of cases) {
      expect(fields(clientApiRecord(setting)), String(setting)).toEqual({ api, "local-port": port });
    }
  });

  it("refuses a setting that would add lines of its own", () => {
    expect(() => clientApiRecord("http://127.0.0.1:8787/api\nlocal-port=1")).toThrow("one line");
  });

  // Each would build a client whose every call fails, or a page policy that
  // admits more than the service: the build stops and says what to give.
  it.each([
    ["a second address after a space", "https://tolvar.example.org/api https://other.example"],
    ["a policy separator", "https://tolvar.example.org/api;script-src *"],
    ["a list separator", "https://tolvar.example.org/api,https://other.example"],
    ["no scheme", "tolvar.example.org/api"],
    ["protocol-relative", "//tolvar.example.org/api"],
    ["another scheme", "ftp://tolvar.example.org/api"],
    ["a user and password, which no request may carry", "https://ann:secret@tolvar.example.org/api"],
    ["a query, which every path would follow", "https://tolvar.example.org/api?v=2"],
    ["a fragment", "https://tolvar.example.org/api#top"],
    ["no host", "https:///api"],
  ])("refuses an API base with %s", (_name, setting) => {
    expect(() => clientApiRecord(setting)).toThrow(/^TOLVAR_API_BASE_URL ".*" .*such as https:\/\/tolvar\.example\.org\/api/);
  });
});
