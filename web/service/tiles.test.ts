// @vitest-environment node
// The map's offline tiles over HTTP: pictures from the tiles folder for
// anyone on loopback, kept out of the API's records, and a plain 404 for
// anything that is not a tile there.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "./testing";

for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

let dir: string;
let service: TestService;
let bare: TestService;
const picture = (z: number, x: number, y: number) => Buffer.from(`\xff\xd8 tile ${z}/${x}/${y}`, "latin1");

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-tiles-"));
  for (const [z, x, y] of [[0, 0, 0], [3, 7, 5]]) {
    mkdirSync(join(dir, String(z), String(x)), { recursive: true });
    writeFileSync(join(dir, String(z), String(x), `${y}.jpg`), picture(z, x, y));
  }
  service = await startTestService({ port: 0, tiles: dir });
  bare = await startTestService({ port: 0 });
});

afterAll(async () => {
  await Promise.all([service.close(), bare.close()]);
  rmSync(dir, { recursive: true, force: true });
});

describe("offline map tiles", () => {
  it("serves a tile's picture without a token, cacheable, and keeps it out of the request record", async () => {
    for (const [z, x, y] of [[0, 0, 0], [3, 7, 5]]) {
      const reply = await fetch(`${service.url}/tiles/${z}/${x}/${y}.jpg`, { headers: { Origin: "app://localhost" } });
      expect(reply.status).toBe(200);
      expect(reply.headers.get("content-type")).toBe("image/jpeg");
      expect(reply.headers.get("cache-control")).toBe("public, max-age=604800");
      expect(Buffer.from(await reply.arrayBuffer())).toEqual(picture(z, x, y));
    }
    const head = await fetch(`${service.url}/tiles/0/0/0.jpg`, { method: "HEAD" });
    expect([head.status, head.headers.get("content-length")]).toEqual([200, String(picture(0, 0, 0).length)]);
    const recorded = await (await fetch(`${service.controlUrl}/requests`)).json();
    expect(recorded).toEqual([]);
  });

  it.each([
    ["a tile the folder lacks", "/tiles/3/0/0.jpg"],
    ["a zoom beyond the cut ones", "/tiles/4/0/0.jpg"],
    ["a column beyond the zoom's grid", "/tiles/1/2/0.jpg"],
    ["another picture type", "/tiles/0/0/0.png"],
    ["a path that climbs out", "/tiles/0/0/..%2F..%2F0.jpg"],
    ["a negative row", "/tiles/0/0/-1.jpg"],
  ])("answers 404 for %s", async (_name, path) => {
    const reply = await fetch(`${service.url}${path}`);
    expect(reply.status).toBe(404);
    expect(await reply.json()).toEqual({ status: false, error: "No such map tile." });
  });

  it("answers 404 when no tiles were built", async () => {
    expect((await fetch(`${bare.url}/tiles/0/0/0.jpg`)).status).toBe(404);
  });
});
