import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { api, control, journeyEnv, resetService } from "./harness";
import { fileBrowser } from "./fileBrowser";

// A page of another site that the user happens to visit tries the service on
// loopback: a simple request (which a browser sends without asking), a
// request that must ask first, and a read. Nothing changes and nothing is
// read. A site whose name was made to point at 127.0.0.1 gets nothing either.

const browser = fileBrowser(["--host-resolver-rules=MAP rebound.example 127.0.0.1"]);
let otherSite: Server;
let otherOrigin: string;

beforeAll(async () => {
  otherSite = createServer((_req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<!doctype html><title>Cheap flights</title><h1>Cheap flights</h1>");
  });
  await new Promise<void>((resolve) => otherSite.listen(0, "127.0.0.1", resolve));
  otherOrigin = `http://127.0.0.1:${(otherSite.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => otherSite.close(() => resolve())));
beforeEach(() => resetService());

describe("another site's page", () => {
  it("can neither reset a password nor read a reply", async () => {
    await control("/seed", { users: [{ email: "ann@example.com", password: "her-own-password", phoneNumber: "+94770000000" }] });
    // A code is out (a test service's codes are all 123456), so a request that got through would take the account.
    await api("/auth/forgot-password", { method: "POST", body: { email: "ann@example.com" } });
    await control("/requests", undefined, "DELETE");

    const { page } = await browser.open();
    await page.goto(otherOrigin);
    const outcomes = await page.evaluate(async (apiUrl) => {
      const body = JSON.stringify({ email: "ann@example.com", otp_code: "123456", password: "taken-over-1" });
      const attempt = async (what: string, init: RequestInit, path = "/auth/reset-password") => {
        try {
          const reply = await fetch(`${apiUrl}${path}`, init);
          return `${what}: read ${reply.status} ${await reply.text()}`;
        } catch (error) {
          return `${what}: ${(error as Error).name}`;
        }
      };
      return [
        // Sent without asking; its answer cannot be read, but it must not act either.
        await attempt("simple", { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body }),
        await attempt("simple-cors", { method: "POST", headers: { "Content-Type": "text/plain" }, body }),
        await attempt("preflighted", { method: "POST", headers: { "Content-Type": "application/json" }, body, credentials: "include" }),
        await attempt("read", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email: "ann@example.com" }) }, "/auth/forgot-password"),
        await attempt("read-get", { credentials: "include" }, "/entities/types"),
      ];
    }, journeyEnv().apiUrl);

    // The no-cors one resolves opaquely (status 0, nothing to read); every other one fails.
    expect(outcomes).toEqual([
      "simple: read 0 ",
      "simple-cors: TypeError",
      "preflighted: TypeError",
      "read: TypeError",
      "read-get: TypeError",
    ]);
    // None reached a route, and the password is as it was.
    expect(await control("/requests", undefined, "GET")).toEqual([]);
    await expect(api("/auth/login", { method: "POST", body: { email: "ann@example.com", password: "taken-over-1" } })).rejects.toThrow(/401/);
    expect(await api("/auth/login", { method: "POST", body: { email: "ann@example.com", password: "her-own-password" } })).toMatchObject({
      user: { email: "ann@example.com" },
    });
  });

  it("a site whose name points at 127.0.0.1 is answered only with a refusal", async () => {
    const { page } = await browser.open();
    const port = new URL(journeyEnv().apiUrl).port;
    const reply = await page.goto(`http://rebound.example:${port}/api/entities/types`);
    expect(reply?.status()).toBe(403);
    expect(await reply?.json()).toEqual({ status: false, error: "This service answers only on its loopback address." });
  });
});
