import { describe, expect, it, afterEach } from "vitest";
import { HttpError, type RouteContext, type ServiceEnv } from "../http";
import { closeTestStates, testState } from "../testing/postgres";
import { echoAssistant } from "../testing/assistant";
import { chatRoutes } from "./chat";

afterEach(closeTestStates);

async function call(method: string, path: string, body: unknown, personaId = 3) {
  const db = await testState();
  const user = await db.addUser({ email: "ann@example.com", firstName: "Ann", personaId });
  const route = chatRoutes.find((r) => r.method === method && r.path === path)!;
  const ctx = {
    db,
    user,
    body,
    params: {},
    query: new URLSearchParams(),
    accessToken: (await db.issueTokens(user.id)).accessToken,
    env: { assistant: echoAssistant } as ServiceEnv,
  } as RouteContext;
  if (route.prepare) ctx.prepared = await route.prepare(ctx);
  return route.handle(ctx);
}

describe("the test service's echo assistant", () => {
  it.each([
    [3, "  Plan my day ", "Coach here, Ann. You said: “Plan my day”"],
    [9, "Hi", "Tolvar here, Ann. You said: “Hi”"],
  ])("persona %d answers %j with its name and the message", async (persona, message, reply) => {
    expect(await call("POST", "/chat", { message }, persona)).toEqual({ reply });
  });

  it.each([[{ message: "   " }], [{}], [{ message: 5 }]])("refuses %j with 400", async (body) => {
    const refusal = await call("POST", "/chat", body).catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(HttpError);
    expect((refusal as HttpError).status).toBe(400);
  });

  it("the voice allowance starts at 600 s unused", async () => {
    expect(await call("GET", "/usage/voice", undefined)).toEqual({ used_seconds: 0, limit_seconds: 600, remaining_seconds: 600 });
  });
});
