// The store against the real local service over HTTP (with CORS), so the contract
// is checked from both sides.
import { request as httpRequest } from "node:http";
import { act } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiRequest, saveTokens, todayInZone } from "../../src/api";
import { startTestService, type TestService } from "../../service/testing";
import { renderStore } from "../support/store";

let service: TestService;

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await service.close();
});

beforeEach(async () => {
  vi.stubEnv("TOLVAR_API_BASE_URL", service.url);
  await control("POST", "reset");
});

async function control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(`${service.controlUrl}/${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`control ${path}: ${JSON.stringify(reply)}`);
  return reply as T;
}

async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 300 && !condition(); i++) await act(() => new Promise<void>((r) => setTimeout(r, 5)));
  expect(condition()).toBe(true);
}

async function run<T>(action: () => Promise<T>): Promise<T> {
  let result!: T;
  await act(async () => {
    result = await action();
  });
  return result;
}

const today = todayInZone("UTC");
const ann = { id: 7, email: "ann@example.com", password: "password1", firstName: "Ann", lastName: "Lee", username: "ann" };
const bo = { id: 8, email: "bo@example.com", firstName: "Bo", lastName: "Kim", username: "bo" };
const cy = { id: 9, email: "cy@example.com", firstName: "Cy", lastName: "Park", username: "cy" };

async function seedAnn() {
  await control("POST", "seed", {
    users: [ann, bo, cy],
    friends: [[7, 8]],
    friendRequests: [{ from: 9, to: 7 }],
    tasks: [
      { owner: 7, title: "Today's call", dueDate: today, dueTime: "09:00" },
      { owner: 7, title: "Daily stretch", dueDate: "2024-01-01", frequency: "daily" },
      { owner: 7, title: "Someday" },
      { owner: 8, title: "Bo's shared errand", dueDate: today, participants: [7] },
    ],
  });
  localStorage.setItem("tolvar.consent.7", "1");
}

async function signedInAnn() {
  await seedAnn();
  const store = renderStore();
  await until(() => store.app().ready);
  await run(() => store.app().login(ann.email, ann.password));
  await until(() => store.app().friendsLoaded && store.app().focusLoaded && store.app().undatedTasks !== null);
  await until(() => store.app().sharedTasks.length > 0 && (store.app().tasksByDate[today]?.length ?? 0) > 0);
  return store;
}

describe("store against the local service", () => {
  it("signs in, loads the user's day, friends and requests, and changes tasks", async () => {
    const { app } = await signedInAnn();
    expect(app().user).toMatchObject({ id: 7, firstName: "Ann", username: "ann", timezone: "UTC" });
    expect(app().tasksByDate[today].map((t) => t.title).sort()).toEqual(["Bo's shared errand", "Daily stretch", "Today's call"]);
    expect(app().undatedTasks?.map((t) => t.title)).toEqual(["Someday"]);
    expect(app().sharedTasks).toMatchObject([{ title: "Bo's shared errand", isOwner: false }]);
    expect(app().friends).toMatchObject([{ userId: 8, firstName: "Bo" }]);
    expect(app().incoming).toMatchObject([{ requester: { firstName: "Cy" } }]);
    expect(app().leaderboard.map((e) => e.displayName).sort()).toEqual(["Ann Lee", "Bo Kim"]);

    const stretch = app().tasksByDate[today].find((t) => t.title === "Daily stretch")!;
    await run(() => app().setTaskStatus(stretch, "Completed"));
    expect(app().tasksByDate[today].find((t) => t.title === "Daily stretch")?.status).toBe("Completed");

    const saved = await run(() => app().saveTask({ title: "Read", dueDate: today, dueTime: "21:00", taskTypeId: 1, tags: [{ name: "Education" }] }));
    expect(saved).toMatchObject({ title: "Read", dueDate: today, dueTime: "21:00", taskTypeId: 1, tags: [{ name: "Education", color: null }] });
    expect(app().tasksByDate[today].map((t) => t.title)).toContain("Read");

    await run(() => app().deleteTask(stretch, "single"));
    expect(app().tasksByDate[today].map((t) => t.title)).not.toContain("Daily stretch");
  });

  it("renews expired tokens once for the three friends requests that meet a 401 together", async () => {
    const { app } = await signedInAnn();
    await control("POST", "expire-tokens");
    await control("DELETE", "requests");
    await run(() => app().refreshFriends());
    const requests = await control<Array<{ method: string; path: string; status: number }>>("GET", "requests");
    expect(requests.filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
    expect(requests.filter((r) => r.status === 401).map((r) => r.path).sort()).toEqual(
      ["/friends", "/friends/requests/incoming", "/friends/requests/outgoing"],
    );
    expect(requests.filter((r) => r.status === 200 && r.path.startsWith("/friends"))).toHaveLength(3);

    await run(() => app().acceptRequest(app().incoming[0].id));
    expect(app().friends.map((f) => f.firstName).sort()).toEqual(["Bo", "Cy"]);
    expect(app().incoming).toEqual([]);
  });

  it("a Google sign-in without an account asks to register, then registers and signs in", async () => {
    const { app } = renderStore();
    await until(() => app().ready);
    const idToken = "fake-idtoken:g-1:dee@example.com:Dee:Ray";
    await expect(run(() => app().loginWithIdToken("google", idToken))).resolves.toBe("register");
    await run(() => app().registerWithIdToken({ provider: "google", idToken, timezone: "Asia/Colombo", firstName: "Dee", lastName: "Ray" }));
    expect(app().user).toMatchObject({ firstName: "Dee", lastName: "Ray", email: "dee@example.com", timezone: "Asia/Colombo", username: null });
    await run(() => app().claimUsername("dee"));
    expect(app().user?.username).toBe("dee");
    await run(() => app().logout());
    await expect(run(() => app().loginWithIdToken("google", idToken))).resolves.toBe("ok");
  });

  it("flies a focus session and counts it for today's streak", async () => {
    const { app } = await signedInAnn();
    await control("POST", "config", { now: `${today}T12:00:00Z` });
    await run(() => app().startFocus({ taskTitle: "Deep work", originCode: "CMB", destinationCode: "SIN", plannedDurationSeconds: 3600 }));
    expect(app().session).toMatchObject({ status: "active", taskTitle: "Deep work", originCode: "CMB" });
    await run(() => app().pauseFocus());
    expect(app().session?.status).toBe("paused");
    await run(() => app().resumeFocus());
    expect(app().session?.status).toBe("active");
    // Twenty minutes on, the page has counted 1000 s of them.
    await control("POST", "config", { now: `${today}T12:20:00Z` });
    localStorage.setItem("tolvar.focus.tick", JSON.stringify({ id: app().session!.id, elapsed: 1000, at: Date.now() }));
    await run(() => app().stopFocus());
    expect(app().session).toBeNull();
    expect(app().streak).toMatchObject({ todaySeconds: 1000, qualifiedToday: true, currentStreak: 1 });
    expect(app().leaderboard.find((e) => e.isCurrentUser)).toMatchObject({ totalSeconds: 1000, rank: 1 });
  });

  it("signing out and in as another user shows none of the first user's lists", async () => {
    const { app } = await signedInAnn();
    await run(() => app().logout());
    localStorage.setItem("tolvar.consent.8", "1");
    await control("POST", "seed", { users: [{ email: "eve@example.com", password: "password2", firstName: "Eve", lastName: "Ng", username: "eve" }] });
    await run(() => app().login("eve@example.com", "password2"));
    expect(app().friends).toEqual([]);
    expect(app().incoming).toEqual([]);
    expect(app().sharedTasks).toEqual([]);
    expect(app().tasksByDate).toEqual({});
  });
});

describe("local service", () => {
  async function signInAs(user: number) {
    const tokens = await control<{ accessToken: string; refreshToken: string }>("POST", "sign-in", { user });
    saveTokens(tokens.accessToken, tokens.refreshToken);
  }

  it("expands daily, weekly and monthly repetition into occurrences with ids of their own", async () => {
    await control("POST", "seed", {
      users: [ann],
      tasks: [
        { owner: 7, title: "weekly", dueDate: "2024-01-01", frequency: "weekly", daysOfWeek: "3,5" },
        { owner: 7, title: "monthly", dueDate: "2024-01-31", frequency: "monthly" },
        { owner: 7, title: "daily", dueDate: "2024-02-10", frequency: "daily" },
      ],
    });
    await signInAs(7);
    const on = async (date: string) =>
      ((await apiRequest(`/tasks/by-date?date=${date}`)) as Array<{ id: number; title: string }>).map((t) => t.title).sort();
    expect(await on("2024-02-07")).toEqual(["weekly"]); // a Wednesday
    expect(await on("2024-02-08")).toEqual([]);
    expect(await on("2024-02-29")).toEqual(["daily", "monthly"]); // the 31st falls on February's last day
    expect(await on("2024-02-09")).toEqual(["weekly"]);
    const [a] = (await apiRequest("/tasks/by-date?date=2024-02-09")) as Array<{ id: number }>;
    const [b] = (await apiRequest("/tasks/by-date?date=2024-02-09")) as Array<{ id: number }>;
    const [c] = (await apiRequest("/tasks/by-date?date=2024-02-16")) as Array<{ id: number }>;
    expect(a.id).toBe(b.id);
    expect(c.id).not.toBe(a.id);
    await apiRequest(`/tasks/${a.id}?mode=future&due_date=2024-02-09`, { method: "DELETE" });
    expect(await on("2024-02-07")).toEqual(["weekly"]);
    expect(await on("2024-02-09")).toEqual([]);
  });

  it("answers a rule's status, drops the connection, then goes back to normal", async () => {
    await control("POST", "seed", { users: [ann] });
    await signInAs(7);
    await control("POST", "rules", { method: "GET", path: "/friends", status: 503, times: 1 });
    await control("POST", "rules", { method: "GET", path: "/tasks/:id", fail: true, times: 1 });
    await expect(apiRequest("/friends")).rejects.toMatchObject({ status: 503, message: "Injected 503 answer." });
    await expect(apiRequest("/friends")).resolves.toEqual([]);
    const dropped = await apiRequest("/tasks/1").catch((e: unknown) => e);
    expect(dropped).toBeInstanceOf(ApiError);
    expect(dropped).toMatchObject({ status: 0 });
  });

  it("answers 401 without a token and for a refresh token that was already used", async () => {
    await control("POST", "seed", { users: [ann] });
    await expect(apiRequest("/friends")).rejects.toMatchObject({ status: 401 });
    const tokens = await control<{ refreshToken: string }>("POST", "sign-in", { user: 7 });
    const body = { refreshToken: tokens.refreshToken };
    await expect(apiRequest("/auth/refresh", { body, auth: false })).resolves.toHaveProperty("accessToken");
    await expect(apiRequest("/auth/refresh", { body, auth: false })).rejects.toMatchObject({ status: 401 });
  });

  it.each([
    ["app://localhost", "app://localhost"],
    ["http://127.0.0.1:5173", "http://127.0.0.1:5173"],
    ["https://evil.example", undefined],
  ])("a preflight from %s is answered with allow-origin %s", async (origin, allowed) => {
    const headers = await new Promise<Record<string, string | string[] | undefined>>((resolve, reject) => {
      const req = httpRequest(
        `${service.url}/tasks`,
        { method: "OPTIONS", headers: { Origin: origin, "Access-Control-Request-Method": "PUT", "Access-Control-Request-Headers": "authorization,content-type" } },
        (res) => {
          res.resume();
          resolve(res.headers);
        },
      );
      req.on("error", reject);
      req.end();
    });
    expect(headers["access-control-allow-origin"]).toBe(allowed);
    if (allowed) {
      expect(headers["access-control-allow-credentials"]).toBe("true");
      expect(headers["access-control-allow-headers"]).toBe("authorization,content-type");
    }
  });
});
