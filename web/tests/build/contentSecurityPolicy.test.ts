import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { contentSecurityPolicy, inlineScriptHashes } from "../../build/contentSecurityPolicy";

function directives(policy: string): Record<string, string[]> {
  return Object.fromEntries(
    policy.split("; ").map((d) => {
      const [name, ...sources] = d.split(" ");
      return [name, sources];
    }),
  );
}

describe("the page's content-security policy", () => {
  it("allows what the build settings name and nothing else", () => {
    const cases: [string, Parameters<typeof contentSecurityPolicy>[0], Record<string, string[]>][] = [
      [
        "the fake service, no identity provider, the public tiles",
        { apiBaseUrl: "http://127.0.0.1:8787/api", authDomain: "", tileUrl: "" },
        {
          "script-src": ["'self'"],
          "connect-src": ["'self'", "http://127.0.0.1:8787/api/"],
          "frame-src": ["'none'"],
          "img-src": ["'self'", "https://server.arcgisonline.com", "data:", "blob:"],
        },
      ],
      [
        "a hosted service with a trailing slash, the identity provider, own tiles",
        { apiBaseUrl: "https://api.example.com/v2/api/ ", authDomain: "login.example.com", tileUrl: "https://tiles.example.com:8443/{z}/{x}/{y}.png" },
        {
          "script-src": ["'self'", "https://apis.google.com"],
          "connect-src": [
            "'self'",
            "https://api.example.com/v2/api/",
            "https://identitytoolkit.googleapis.com",
            "https://securetoken.googleapis.com",
          ],
          "frame-src": ["https://login.example.com"],
          "img-src": ["'self'", "https://tiles.example.com:8443", "data:", "blob:"],
        },
      ],
      [
        "the API on the page's own origin",
        { apiBaseUrl: "" },
        { "connect-src": ["'self'"] },
      ],
    ];
    for (const [name, settings, expected] of cases) {
      const got = directives(contentSecurityPolicy(settings));
      for (const [directive, sources] of Object.entries(expected)) expect(got[directive], `${name}: ${directive}`).toEqual(sources);
      expect(got["object-src"], name).toEqual(["'none'"]);
      expect(got["base-uri"], name).toEqual(["'self'"]);
      expect(got["form-action"], name).toEqual(["'self'"]);
      expect(got["script-src"], name).not.toContain("'unsafe-inline'");
      expect(got["style-src"], name).not.toContain("'unsafe-inline'");
    }
  });

  it("lets only the page's own inline scripts run, by their hash", () => {
    const inline = "\n  console.log('guard');\n";
    const html = `<head><script>${inline}</script><script type="module" src="/assets/x.js"></script></head>`;
    const hash = `'sha256-${createHash("sha256").update(inline).digest("base64")}'`;
    expect(inlineScriptHashes(html)).toEqual([hash]);
    expect(directives(contentSecurityPolicy({}, [hash]))["script-src"]).toEqual(["'self'", hash]);
  });
});
