import { describe, expect, it } from "vitest";
import { HttpError, type RouteContext } from "../http";
import { ServiceDb } from "../state";
import { chatRoutes } from "./chat";

function call(method: string, path: string, body: unknown, personaId = 3) {
  const db = new ServiceDb();
  const user = db.addUser({ email: "ann@example.com", firstName: "Ann", personaId });
  const route = chatRoutes.find((r) => r.method === method && r.path === path)!;
  return route.handle({ db, user, body, params: {}, query: new URLSearchParams(), accessToken: null } as RouteContext);
}

describe("the stand-in assistant", () => {
  it.each([
    [3, "  Plan my day ", "Coach here, Ann. You said: “Plan my day”"],
    [9, "Hi", "Tolvar here, Ann. You said: “Hi”"],
  ])("persona %d answers %j with its name and the message", (persona, message, reply) => {
    expect(call("POST", "/chat", { message }, persona)).toEqual({ reply });
  });

  it.each([[{ message: "   " }], [{}], [{ message: 5 }]])("refuses %j with 400", (body) => {
    expect(() => call("POST", "/chat", body)).toThrow(HttpError);
    try {
      call("POST", "/chat", body);
    } catch (error) {
      expect((error as HttpError).status).toBe(400);
    }
  });

  it("the voice allowance starts at 600 s unused", () => {
    expect(call("GET", "/usage/voice", undefined)).toEqual({ used_seconds: 0, limit_seconds: 600, remaining_seconds: 600 });
  });
});
