// @vitest-environment node
import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { contentSecurityPolicy, contentSecurityPolicyPlugin, inlineScriptHashes } from "../../build-tools/contentSecurityPolicy";
import { TILE_SUBDOMAINS } from "../../src/features/focus/tiles";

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
        "the test service, no identity provider, the public tiles",
        { apiBaseUrl: "http://127.0.0.1:8787/api", authDomain: "", tileUrl: "" },
        {
          "script-src": ["'self'"],
          "connect-src": ["'self'", "http://127.0.0.1:8787/api/"],
          "frame-src": ["'none'"],
          "img-src": ["'self'", "https://server.arcgisonline.com", "http://127.0.0.1:8787/api/tiles/", "data:", "blob:"],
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
          "img-src": ["'self'", "https://tiles.example.com:8443", "https://api.example.com/v2/api/tiles/", "data:", "blob:"],
        },
      ],
      [
        "the API on the page's own origin",
        { apiBaseUrl: "" },
        { "connect-src": ["'self'"], "img-src": ["'self'", "https://server.arcgisonline.com", "data:", "blob:"] },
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

  it("for a shared service over HTTPS, names that service and no address on this machine", () => {
    const policy = contentSecurityPolicy({ apiBaseUrl: "https://tolvar.example.org/api" });
    // Every call, sign-in included, and the map's offline tiles go to the
    // service's API base; the online imagery stays where it is.
    expect(directives(policy)).toEqual({
      "default-src": ["'self'"],
      "script-src": ["'self'"],
      "style-src": ["'self'", "https://fonts.googleapis.com"],
      "style-src-attr": ["'unsafe-inline'"],
      "font-src": ["'self'", "https://fonts.gstatic.com"],
      "img-src": ["'self'", "https://server.arcgisonline.com", "https://tolvar.example.org/api/tiles/", "data:", "blob:"],
      "media-src": ["'self'", "blob:"],
      "connect-src": ["'self'", "https://tolvar.example.org/api/"],
      "frame-src": ["'none'"],
      "worker-src": ["'none'"],
      "object-src": ["'none'"],
      "base-uri": ["'self'"],
      "form-action": ["'self'"],
    });
    expect(policy).not.toMatch(/127\.0\.0\.1|localhost|\[::1\]|http:/);
  });

  it.each([
    ["a second source", "https://tolvar.example.org/api https://other.example"],
    ["a directive of its own", "https://tolvar.example.org/api; script-src *"],
  ])("refuses an API base that would add %s to the policy", (_name, apiBaseUrl) => {
    expect(() => contentSecurityPolicy({ apiBaseUrl })).toThrow(/TOLVAR_API_BASE_URL/);
  });

  it("lets only the page's own inline scripts run, by their hash", () => {
    const inline = "\n  console.log('guard');\n";
    const html = `<head><script>${inline}</script><script type="module" src="/assets/x.js"></script></head>`;
    const hash = `'sha256-${createHash("sha256").update(inline).digest("base64")}'`;
    expect(inlineScriptHashes(html)).toEqual([hash]);
    expect(directives(contentSecurityPolicy({}, [hash]))["script-src"]).toEqual(["'self'", hash]);
  });
});

describe("the tile address in the policy", () => {
  it.each<[string, string, string[]]>([
    ["a subdomain placeholder: every subdomain the map asks", "https://{s}.tiles.example/{z}/{x}/{y}.png", ["https://a.tiles.example", "https://b.tiles.example", "https://c.tiles.example"]],
    ["a placeholder inside a host name, with a port", "https://tiles-{s}.example.org:8443/{z}/{y}/{x}", ["https://tiles-a.example.org:8443", "https://tiles-b.example.org:8443", "https://tiles-c.example.org:8443"]],
    ["placeholders in the path alone", "http://127.0.0.1:9000/tiles/{z}/{x}/{y}.png?style={r}", ["http://127.0.0.1:9000"]],
  ])("%s", (_name, tileUrl, sources) => {
    expect(directives(contentSecurityPolicy({ tileUrl }))["img-src"]).toEqual(["'self'", ...sources, "data:", "blob:"]);
  });

  it.each([
    ["protocol-relative", "//tiles.example/{z}/{x}/{y}.png"],
    ["another placeholder in the host", "https://{z}.tiles.example/{x}/{y}.png"],
    ["a placeholder in the port", "https://tiles.example:{port}/{z}/{x}/{y}.png"],
    ["no scheme", "tiles.example/{z}/{x}/{y}.png"],
    ["a scheme other than http(s)", "ftp://tiles.example/{z}/{x}/{y}.png"],
    ["unreadable", "https://{s}.tiles example/{z}"],
  ])("refuses a template the policy cannot express: %s", (_name, tileUrl) => {
    expect(() => contentSecurityPolicy({ tileUrl })).toThrow(/TOLVAR_TILE_URL/);
  });

  it("the map asks the subdomains the policy allows", () => {
    expect(TILE_SUBDOMAINS).toEqual(["a", "b", "c"]);
  });
});

describe("the policy plugin", () => {
  it("writes the policy into the built page only: the dev server's page takes its injected styles", async () => {
    const plugin = contentSecurityPolicyPlugin({});
    expect(plugin.apply).toBe("build");

    const server = await createServer({
      configFile: fileURLToPath(new URL("../../vite.config.ts", import.meta.url)),
      server: { middlewareMode: true, hmr: false, ws: false },
      logLevel: "silent",
    });
    try {
      const html = await server.transformIndexHtml("/", '<!doctype html><html><head><meta charset="UTF-8" /></head><body></body></html>');
      expect(html).not.toContain("Content-Security-Policy");
    } finally {
      await server.close();
    }
  });
});
