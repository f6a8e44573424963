// @vitest-environment node
// The access token check every signed-in request starts with: who it lets
// in, and why it turns a caller away.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "../testing";

let service: TestService;

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service.close());

async function control(path: string, body?: unknown): Promise<any> {
  const reply = await fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });
  const json = await reply.json();
  return json.data ?? json;
}

async function me(token: string | null): Promise<{ status: number; body: any }> {
  const headers: Record<string, string> = token === null ? {} : { Authorization: `Bearer ${token}` };
  const reply = await fetch(`${service.url}/friends/requests/incoming`, { headers });
  return { status: reply.status, body: await reply.json() };
}

describe("the access token check", () => {
  it("lets in the session's user and turns away a missing, unknown or expired token, saying why", async () => {
    const { users } = await control("/seed", { users: [{ email: "ann@example.com", username: "ann" }, { email: "bo@example.com", username: "bo" }] });
    const ann = (await control("/sign-in", { user: users[0].id })).accessToken as string;
    const bo = (await control("/sign-in", { user: users[1].id })).accessToken as string;
    expect((await me(ann)).status).toBe(200);
    expect((await me(bo)).status).toBe(200);

    const cases: [string, string | null, string][] = [
      ["no token", null, "Not authenticated."],
      ["an unknown token", "not-a-token", "Not authenticated."],
      ["a refresh token", "x".repeat(43), "Not authenticated."],
    ];
    for (const [what, token, error] of cases) {
      const reply = await me(token);
      expect([what, reply.status, reply.body.error]).toEqual([what, 401, error]);
    }

    await control("/expire-tokens");
    for (const token of [ann, bo]) {
      const reply = await me(token);
      expect([reply.status, reply.body.error]).toEqual([401, "Your session has expired."]);
    }
  });
});
