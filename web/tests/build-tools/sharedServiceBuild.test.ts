// @vitest-environment node
// The web client built as a desktop that uses a shared service is: every
// address its page calls is under that service's API base, and its page
// policy names that base and nothing on this machine.
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import { contentSecurityPolicy, inlineScriptHashes } from "../../build-tools/contentSecurityPolicy";

const SHARED_API = "https://tolvar.example.org/api";
// What the build reads from the environment: the settings, and the mode the
// test runner sets (the package's client is a production build).
const SETTINGS = ["TOLVAR_API_BASE_URL", "TOLVAR_FIREBASE_AUTH_DOMAIN", "TOLVAR_TILE_URL", "NODE_ENV"] as const;

let out = "";
let page = "";
let scripts = "";

beforeAll(async () => {
  out = await mkdtemp(join(tmpdir(), "tolvar-shared-build-"));
  const saved = Object.fromEntries(SETTINGS.map((name) => [name, process.env[name]]));
  for (const name of SETTINGS) delete process.env[name];
  process.env.TOLVAR_API_BASE_URL = `${SHARED_API}/`;
  process.env.NODE_ENV = "production";
  try {
    await build({
      configFile: fileURLToPath(new URL("../../vite.config.ts", import.meta.url)),
      mode: "production",
      build: { outDir: out, emptyOutDir: true },
      logLevel: "silent",
    });
  } finally {
    for (const name of SETTINGS) {
      if (saved[name] === undefined) delete process.env[name];
      else process.env[name] = saved[name];
    }
  }
  page = await readFile(join(out, "index.html"), "utf8");
  const assets = (await readdir(join(out, "assets"))).filter((name) => name.endsWith(".js"));
  scripts = (await Promise.all(assets.map((name) => readFile(join(out, "assets", name), "utf8")))).join("\n");
}, 180_000);

afterAll(async () => {
  if (out) await rm(out, { recursive: true, force: true });
});

describe("a client built for a shared service (TOLVAR_API_BASE_URL=https://…/api)", () => {
  it("records the service for the launcher, with no local port to start", async () => {
    const record = await readFile(join(out, "client-api"), "utf8");
    expect(record).toContain(`\napi=${SHARED_API}\n`);
    expect(record).toContain("\nlocal-port=\n");
  });

  it("puts the policy for that service into the page", () => {
    const meta = /<meta http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(page);
    expect(meta).not.toBeNull();
    const policy = meta![1].replace(/&quot;/g, '"');
    expect(policy).toBe(contentSecurityPolicy({ apiBaseUrl: SHARED_API }, inlineScriptHashes(page)));
    expect(policy).toContain(`connect-src 'self' ${SHARED_API}/;`);
    expect(policy).toContain(`${SHARED_API}/tiles/`);
  });

  it("calls the service there, and no address on this machine", () => {
    // The one API base every call is made under (sign-in, the map's tiles,
    // transcription alike): the client's apiBaseUrl().
    const around = (pattern: RegExp) => [...scripts.matchAll(pattern)].map((m) => scripts.slice(m.index - 40, m.index + 60));
    expect(around(new RegExp(SHARED_API.replace(/[.]/g, "\\.") + "\\b", "g"))).toHaveLength(1);
    // (A bare http://localhost is what the router and the identity SDK parse relative addresses against.)
    expect(around(/127\.0\.0\.1|localhost:\d|localhost\/|\[::1\]|:8787\b/g)).toEqual([]);
    for (const path of ["`/auth/login`", "`/transcribe`", "`/tiles`"]) expect(scripts.includes(path), path).toBe(true);
  });
});
