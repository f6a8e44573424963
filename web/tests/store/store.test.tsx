import { act, render, waitFor } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, todayInZone, type Task } from "../../src/api";
import {
  TaskReloadError,
  clearLostSave,
  currentLostSave,
  needsName,
  registerFlush,
  reportLostSave,
  trackPendingSave,
  useApp,
} from "../../src/store";
import { registerKeptDraftSenders } from "../../src/app/keptDrafts";
import { noteBase } from "../../src/features/notes/noteDocument";

const noteBaseOf = (body: string) => noteBase({ title: "", body });
import { api, sent, server, useMswServer } from "../support/msw";
import { deferred, emptyAccountHandlers, renderStore, storeSignedInAnn, wireAnn } from "../support/store";
import { makeTask } from "../support/tasks";

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });

async function run<T>(action: () => Promise<T>): Promise<T> {
  let result!: T;
  await act(async () => {
    result = await action();
  });
  return result;
}

async function failure(action: () => Promise<unknown>): Promise<unknown> {
  let caught: unknown = undefined;
  await act(async () => {
    try {
      await action();
    } catch (error) {
      caught = error;
    }
  });
  if (caught === undefined) throw new Error("expected the action to fail");
  return caught;
}

async function started() {
  const store = renderStore();
  await waitFor(() => expect(store.app().ready).toBe(true));
  return store;
}

/** A set-up user restored at start, with every load settled. */
async function signedIn(overrides: Record<string, unknown> = {}) {
  storeSignedInAnn(overrides);
  server.use(...emptyAccountHandlers);
  const store = await started();
  await waitFor(() => expect(store.app().friendsLoaded && store.app().focusLoaded).toBe(true));
  await waitFor(() => expect(store.app().undatedTasks).not.toBeNull());
  sent.length = 0;
  return store;
}

const task = (fields: Partial<Task>): Task => makeTask({ id: "1", title: "Task", ...fields });

describe("start sequence", () => {
  it.each([
    {
      name: "renewal accepted: the cached user is restored, nothing else is asked",
      refresh: () => ok({ accessToken: "acc2", refreshToken: "ref2" }),
      refreshToken: true,
      user: "Ann",
      left: { access: "acc2", refresh: "ref2", user: true },
      requests: ["POST /auth/refresh"],
    },
    {
      name: "renewal refused: tokens and cached user removed",
      refresh: () => HttpResponse.json({ error: "expired" }, { status: 401 }),
      refreshToken: true,
      user: null,
      left: { access: null, refresh: null, user: false },
      requests: ["POST /auth/refresh"],
    },
    {
      name: "service unreachable: cached user removed, tokens kept",
      refresh: () => HttpResponse.error(),
      refreshToken: true,
      user: null,
      left: { access: "acc", refresh: "ref", user: false },
      requests: ["POST /auth/refresh"],
    },
    {
      name: "no refresh token: cached user removed without a request",
      refresh: () => ok({}),
      refreshToken: false,
      user: null,
      left: { access: "acc", refresh: null, user: false },
      requests: [],
    },
  ])("$name", async ({ refresh, refreshToken, user, left, requests }) => {
    localStorage.setItem("tolvar.access", "acc");
    if (refreshToken) localStorage.setItem("tolvar.refresh", "ref");
    // No consent yet, so nothing loads after sign-in.
    localStorage.setItem("tolvar.user", JSON.stringify({ ...wireAnn }));
    server.use(http.post(api("/auth/refresh"), () => refresh() as HttpResponse<never>));
    const { app } = await started();
    expect(app().user?.firstName ?? null).toBe(user);
    expect(localStorage.getItem("tolvar.access")).toBe(left.access);
    expect(localStorage.getItem("tolvar.refresh")).toBe(left.refresh);
    expect(localStorage.getItem("tolvar.user") !== null).toBe(left.user);
    expect(sent).toEqual(requests);
  });

  it("useApp outside AppProvider raises its error", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Lost() {
      useApp();
      return null;
    }
    expect(() => render(<Lost />)).toThrow("useApp must be used inside AppProvider");
  });
});

describe("sign-in", () => {
  it("the persona chosen on this device wins over the service's", async () => {
    localStorage.setItem("tolvar.persona.7", "3");
    server.use(http.post(api("/auth/login"), () => ok({ accessToken: "a", refreshToken: "r", user: { ...wireAnn, persona_id: 5 } })));
    const { app } = await started();
    await run(() => app().login("ann@example.com", "pw"));
    expect(app().user).toMatchObject({ id: 7, personaId: 3 });
    expect(JSON.parse(localStorage.getItem("tolvar.user")!)).toMatchObject({ id: 7, personaId: 3, firstName: "Ann" });
    expect([localStorage.getItem("tolvar.access"), localStorage.getItem("tolvar.refresh")]).toEqual(["a", "r"]);
  });

  it("a failed sign-in leaves the notice alone and busy false", async () => {
    server.use(http.post(api("/auth/login"), () => HttpResponse.json({ error: "Incorrect email or password." }, { status: 401 })));
    const { app } = await started();
    act(() => app().notify("Earlier notice"));
    const error = await failure(() => app().login("ann@example.com", "bad"));
    expect(error).toMatchObject({ message: "Incorrect email or password.", status: 401 });
    expect(app().notice).toBe("Earlier notice");
    expect(app().busy).toBe(false);
    expect(app().user).toBeNull();
  });

  it("register whose sign-in fails raises the sign-in's failure and stays signed out", async () => {
    let registered: unknown;
    server.use(
      http.post(api("/auth/register"), async ({ request }) => ((registered = await request.json()), ok({}))),
      http.post(api("/auth/login"), () => HttpResponse.json({ error: "Try later" }, { status: 503 })),
    );
    const { app } = await started();
    const input = { firstName: "Ann", lastName: "Lee", email: "a@x.io", password: "pw", username: "ann", timezone: "UTC" };
    expect(await failure(() => app().register(input))).toMatchObject({ message: "Try later" });
    expect(registered).toEqual({ first_name: "Ann", last_name: "Lee", email: "a@x.io", password: "pw", username: "ann", timezone: "UTC" });
    expect(sent).toEqual(["POST /auth/register", "POST /auth/login"]);
    expect([app().user, app().busy]).toEqual([null, false]);
  });

  it("a Google sign-in without an account answers \"register\"; names go only when given", async () => {
    let body: unknown;
    server.use(
      http.post(api("/auth/google-login"), async ({ request }) => {
        body = await request.json();
        return HttpResponse.json({ status: false, error: "No account", data: { requires_registration: true } }, { status: 404 });
      }),
    );
    const { app } = await started();
    await expect(run(() => app().loginWithIdToken("google", "tok", { firstName: "Ann", lastName: "" }))).resolves.toBe("register");
    expect(body).toEqual({ idToken: "tok", timezone: expect.any(String), first_name: "Ann" });
    expect([app().user, app().busy]).toEqual([null, false]);
  });
});

describe("loads after sign-in", () => {
  it("start when a set-up user signs in, and again when the user changes", async () => {
    const { app } = await signedIn();
    const loads = [
      `GET /tasks/by-date?date=${todayInZone("UTC")}`,
      "GET /tasks/undated?status=open",
      "GET /tasks/shared",
      "GET /focus-sessions/active",
      "GET /focus-sessions/streak",
      "GET /focus-sessions/leaderboard?period=week",
      "GET /friends",
      "GET /friends/requests/incoming",
      "GET /friends/requests/outgoing",
    ];
    server.use(http.put(api("/auth/name"), () => ok({})));
    await run(() => app().updateName("Annie", "Lee"));
    await waitFor(() => expect(sent).toHaveLength(loads.length + 1));
    expect([...sent].sort()).toEqual(["PUT /auth/name", ...loads].sort());
    expect(app().user).toMatchObject({ firstName: "Annie" });
  });

  it("wait for consent, and the time-zone confirmation is no condition", async () => {
    storeSignedInAnn();
    localStorage.removeItem("tolvar.consent.7");
    server.use(...emptyAccountHandlers);
    const { app } = await started();
    expect([app().consent, app().tzConfirmed]).toEqual([false, false]);
    expect(sent).toEqual(["POST /auth/refresh"]);
    act(() => app().acceptConsent());
    expect(app().consent).toBe(true);
    expect(localStorage.getItem("tolvar.consent.7")).toBe("1");
    await waitFor(() => expect(app().friendsLoaded).toBe(true));
    expect(sent).toContain("GET /tasks/shared");
  });
});

describe("a page's first load", () => {
  it("waits for the same load while it runs and asks again only when that one failed", async () => {
    storeSignedInAnn();
    const today = todayInZone("UTC");
    const friends = deferred<Response>();
    const day = deferred<Response>();
    let streakCalls = 0;
    server.use(...emptyAccountHandlers);
    server.use(
      http.get(api("/friends"), () => friends.promise),
      http.get(api("/tasks/by-date"), () => day.promise),
      http.get(api("/focus-sessions/streak"), () =>
        HttpResponse.json({ status: false, error: `Streaks are down (${++streakCalls})` }, { status: 503 }),
      ),
    );
    const { app } = await started();
    await waitFor(() => expect(sent).toContain("GET /friends"));
    await waitFor(() => expect(sent).toContain(`GET /tasks/by-date?date=${today}`));

    // While the start loads run, the page's first loads share them.
    const ensured = Promise.all([app().ensureFriends(), app().ensureTasks(today)]);
    await act(async () => {
      friends.resolve(ok([]) as unknown as Response);
      day.resolve(ok([]) as unknown as Response);
      await ensured;
    });
    expect(sent.filter((s) => s === "GET /friends")).toHaveLength(1);
    expect(sent.filter((s) => s.startsWith("GET /tasks/by-date"))).toHaveLength(1);
    expect(app().friendsLoaded).toBe(true);

    // The focus load failed: the page's own load asks again and sees why.
    await waitFor(() => expect(streakCalls).toBe(1));
    expect(((await failure(() => app().ensureFocus())) as Error).message).toBe("Streaks are down (2)");

    // Once loaded, nothing is asked again.
    await run(() => app().ensureFriends());
    expect(sent.filter((s) => s === "GET /friends")).toHaveLength(1);
  });
});

describe("undated tasks", () => {
  it("remember the last status asked for", async () => {
    const { app } = await signedIn();
    await run(() => app().refreshUndated("all"));
    await run(() => app().refreshUndated());
    expect(sent).toEqual(["GET /tasks/undated?status=all", "GET /tasks/undated?status=all"]);
  });

  it.each([
    ["answers", () => ok([{ id: 2, title: "second" }]), ["second"]],
    ["fails", () => HttpResponse.json({ error: "down" }, { status: 500 }), ["before"]],
  ])("when the later of two calls %s, the earlier reply arriving last is dropped", async (_name, second, titles) => {
    const { app } = await signedIn();
    server.use(http.get(api("/tasks/undated"), () => ok([{ id: 0, title: "before" }]), { once: true }));
    await run(() => app().refreshUndated());
    const first = deferred();
    let calls = 0;
    server.use(
      http.get(api("/tasks/undated"), async () => {
        calls += 1;
        if (calls === 1) {
          await first.promise;
          return ok([{ id: 1, title: "first" }]);
        }
        return second();
      }),
    );
    let firstCall!: Promise<void>;
    act(() => {
      firstCall = app().refreshUndated();
    });
    await act(async () => {
      await app().refreshUndated().catch(() => undefined);
    });
    first.resolve();
    await run(() => firstCall);
    expect(app().undatedTasks?.map((t) => t.title)).toEqual(titles);
  });
});

describe("task actions", () => {
  it("saveTask moving an occurrence to another date reloads both dates and the undated list", async () => {
    const { app } = await signedIn();
    let moved = false;
    const onDate = (date: string | null) => (date === (moved ? "2024-05-03" : "2024-05-01") ? [{ id: 41, title: "Run", due_at: `${date}T07:00:00` }] : []);
    server.use(
      http.get(api("/tasks/by-date"), ({ request }) => ok(onDate(new URL(request.url).searchParams.get("date")))),
      http.put(api("/tasks/41"), () => ((moved = true), ok({ id: 41, title: "Run", due_at: "2024-05-03T07:00:00" }))),
    );
    await run(() => app().refreshTasks("2024-05-01"));
    sent.length = 0;
    const saved = await run(() => app().saveTask({ ...app().tasksByDate["2024-05-01"][0], dueDate: "2024-05-03" }, "41"));
    expect(saved).toMatchObject({ id: "41", dueDate: "2024-05-03" });
    expect([...sent].sort()).toEqual(
      ["PUT /tasks/41", "GET /tasks/by-date?date=2024-05-03", "GET /tasks/by-date?date=2024-05-01", "GET /tasks/undated?status=open"].sort(),
    );
    expect(app().tasksByDate["2024-05-01"]).toEqual([]);
    expect(app().tasksByDate["2024-05-03"].map((t) => t.id)).toEqual(["41"]);
  });

  it("saving an undated task reloads today in the user's zone; a failed date reload fails the save", async () => {
    const { app } = await signedIn({ timezone: "Pacific/Kiritimati" });
    const today = todayInZone("Pacific/Kiritimati");
    server.use(
      http.post(api("/tasks"), () => ok("not an object")),
      http.get(api("/tasks/by-date"), () => HttpResponse.json({ error: "down" }, { status: 500 })),
    );
    const error = await failure(() => app().saveTask({ title: "Someday" }));
    expect(error).toBeInstanceOf(TaskReloadError);
    expect(error).toMatchObject({ message: "down", saved: null, reason: { status: 500 } });
    expect([...sent].sort()).toEqual(["POST /tasks", `GET /tasks/by-date?date=${today}`, "GET /tasks/undated?status=open"].sort());
  });

  it.each([
    ["an empty body", () => new HttpResponse(null, { status: 200 })],
    ["data null", () => ok(null)],
    ["a string", () => ok("saved")],
    ["a record without an id", () => ok({ title: "Run" })],
  ])("a save answered with %s fails as unreadable, after the lists are reloaded", async (_name, reply) => {
    const { app } = await signedIn();
    server.use(http.post(api("/tasks"), reply), http.put(api("/tasks/41"), reply), http.get(api("/tasks/by-date"), () => ok([])));
    for (const [what, id] of [["create", null], ["edit", "41"]] as const) {
      sent.length = 0;
      const error = await failure(() => app().saveTask({ title: "Run", dueDate: "2024-05-01" }, id));
      expect(error, what).toBeInstanceOf(ApiError);
      expect(error, what).not.toBeInstanceOf(TaskReloadError);
      expect((error as ApiError).message, what).toBe("Tolvar sent an answer that could not be read. Try again in a moment.");
      expect(sent, what).toContain("GET /tasks/by-date?date=2024-05-01");
    }
  });

  it("tells a refused write from a write whose reload failed", async () => {
    const { app } = await signedIn();
    const down = () => HttpResponse.json({ error: "down" }, { status: 500 });
    const refused = () => HttpResponse.json({ error: "Title is required." }, { status: 400 });
    const cases = [
      { name: "save, reload fails", write: http.post(api("/tasks"), () => ok({ id: 3, task_id: 30, title: "Run" })), reload: http.get(api("/tasks/by-date"), down), act: () => app().saveTask({ title: "Run", dueDate: "2024-05-01" }), reloadFailed: true, saved: { id: "3", taskId: "30" } },
      { name: "save refused", write: http.post(api("/tasks"), refused), reload: http.get(api("/tasks/by-date"), () => ok([])), act: () => app().saveTask({ title: "" }), reloadFailed: false, saved: undefined },
      { name: "delete, shared reload fails", write: http.delete(api("/tasks/9"), () => ok({ deleted: true })), reload: http.get(api("/tasks/shared"), down), act: () => app().deleteTask(task({ id: "9", dueDate: "2024-05-01" }), "all"), reloadFailed: true, saved: null },
      { name: "delete refused", write: http.delete(api("/tasks/9"), () => HttpResponse.json({ error: "Task not found." }, { status: 404 })), reload: http.get(api("/tasks/shared"), () => ok([])), act: () => app().deleteTask(task({ id: "9" }), "all"), reloadFailed: false, saved: undefined },
    ];
    for (const c of cases) {
      server.use(c.write, c.reload);
      const error = await failure(c.act);
      expect(error instanceof TaskReloadError, c.name).toBe(c.reloadFailed);
      if (c.reloadFailed) {
        expect((error as TaskReloadError).message, c.name).toBe("down");
        if (c.saved === null) expect((error as TaskReloadError).saved, c.name).toBeNull();
        else expect((error as TaskReloadError).saved, c.name).toMatchObject(c.saved!);
      } else {
        expect(error, c.name).toBeInstanceOf(ApiError);
      }
      server.resetHandlers();
      server.use(...emptyAccountHandlers);
    }
  });

  it("setTaskStatus on an undated task succeeds although the undated reload fails", async () => {
    const { app } = await signedIn();
    let body: unknown;
    server.use(
      http.put(api("/tasks/5"), async ({ request }) => ((body = await request.json()), ok({}))),
      http.get(api("/tasks/undated"), () => HttpResponse.json({ error: "down" }, { status: 500 })),
    );
    await run(() => app().setTaskStatus(task({ id: "5", title: "Call" }), "Completed"));
    expect(body).toMatchObject({ title: "Call", status: "Completed", due_date: null, frequency: "" });
    expect(body).not.toHaveProperty("participant_ids");
    expect(sent).toEqual(["PUT /tasks/5", "GET /tasks/undated?status=open"]);
  });

  it("deleteTask sends the mode and the date, then reloads the date and the shared tasks", async () => {
    const { app } = await signedIn();
    server.use(http.delete(api("/tasks/9"), () => new HttpResponse(null, { status: 204 })));
    await run(() => app().deleteTask(task({ id: "9", dueDate: "2024-05-01" }), "future"));
    expect(sent).toEqual(["DELETE /tasks/9?mode=future&due_date=2024-05-01", "GET /tasks/by-date?date=2024-05-01", "GET /tasks/shared"]);
  });
});

describe("account actions", () => {
  it("updateTimezone answered with 404 keeps the zone on this device and confirms it", async () => {
    const { app } = await signedIn();
    server.use(http.put(api("/auth/timezone"), () => HttpResponse.json({ error: "Not Found" }, { status: 404 })));
    await run(() => app().updateTimezone("Asia/Calcutta"));
    expect(app().notice).toBe("Timezone saved on this device. The server does not store it yet.");
    expect(app().user?.timezone).toBe("Asia/Kolkata");
    expect(app().tzConfirmed).toBe(true);
    expect(JSON.parse(localStorage.getItem("tolvar.user")!).timezone).toBe("Asia/Kolkata");
  });

  it("updatePersona failing otherwise changes nothing", async () => {
    const { app } = await signedIn();
    server.use(http.put(api("/auth/persona"), () => HttpResponse.json({ error: "No" }, { status: 400 })));
    await failure(() => app().updatePersona(4));
    expect([app().user?.personaId, localStorage.getItem("tolvar.persona.7"), app().notice]).toEqual([1, null, null]);
  });

  it.each([
    [{ sent: true }, "the phone on this account"],
    [{ sent: true, phone_hint: "•••• 1234" }, "•••• 1234"],
  ])("forgotPassword %j gives %s", async (reply, hint) => {
    server.use(http.post(api("/auth/forgot-password"), () => ok(reply)));
    const { app } = await started();
    await expect(run(() => app().forgotPassword("a@x.io"))).resolves.toBe(hint);
  });

  it.each([
    ["forgotPassword without sent", "/auth/forgot-password", { sent: false }, "We could not send a reset code for this email.", 400],
    ["verifyOtp without a token", "/auth/phone/verify-otp", { phone_verification_token: "" }, "Verification token missing", 500],
  ])("%s raises its own error", async (_name, path, reply, message, status) => {
    server.use(http.post(api(path), () => ok(reply)));
    const { app } = await started();
    const error = await failure(() =>
      path.includes("forgot") ? app().forgotPassword("a@x.io") : app().verifyOtp("+1", "123456"),
    );
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status });
  });

  it("claimUsername without a user in the reply keeps the user and sets the name sent", async () => {
    storeSignedInAnn({ username: null });
    server.use(http.put(api("/auth/username"), () => ok({})), ...emptyAccountHandlers);
    const { app } = await started();
    expect(sent).toEqual(["POST /auth/refresh"]);
    await run(() => app().claimUsername("annie"));
    expect(app().user).toMatchObject({ id: 7, firstName: "Ann", username: "annie" });
    await waitFor(() => expect(app().friendsLoaded).toBe(true));
  });

  it("needsName holds for a placeholder name", () => {
    expect(needsName(null)).toBe(false);
    expect(needsName({ firstName: "Apple", lastName: " User" } as never)).toBe(true);
    expect(needsName({ firstName: "Ann", lastName: "" } as never)).toBe(false);
  });
});

describe("signing out", () => {
  const annsData = [
    http.get(api("/friends"), () => ok([{ userId: 2, firstName: "Bo" }])),
    http.get(api("/friends/requests/incoming"), () => ok([{ id: 30, requester: { firstName: "Cy" } }])),
    http.get(api("/focus-sessions/streak"), () => ok({ currentStreak: 9 })),
    http.get(api("/focus-sessions/leaderboard"), () => ok({ entries: [{ userId: 7, rank: 1, totalSeconds: 60 }] })),
    http.get(api("/tasks/shared"), () => ok([{ id: 3, title: "Shared" }])),
    http.get(api("/tasks/by-date"), () => ok([{ id: 4, title: "Today" }])),
  ];

  async function annWithData() {
    storeSignedInAnn();
    localStorage.setItem("tolvar.tz.7", "1");
    localStorage.setItem("tolvar.focus.tick", JSON.stringify({ id: 1, elapsed: 5, at: 1 }));
    server.use(...annsData, ...emptyAccountHandlers);
    const store = await started();
    await waitFor(() => expect(store.app().friends).toHaveLength(1));
    await waitFor(() => expect(store.app().sharedTasks).toHaveLength(1));
    await waitFor(() => expect(store.app().streak).toEqual({ currentStreak: 9 }));
    return store;
  }

  function expectNothingOfAnn(app: ReturnType<Awaited<ReturnType<typeof annWithData>>["app"]>) {
    expect(app.user).toBeNull();
    expect({
      friends: app.friends,
      incoming: app.incoming,
      outgoing: app.outgoing,
      streak: app.streak,
      leaderboard: app.leaderboard,
      sharedTasks: app.sharedTasks,
      tasksByDate: app.tasksByDate,
      undatedTasks: app.undatedTasks,
      session: app.session,
      friendsLoaded: app.friendsLoaded,
      focusLoaded: app.focusLoaded,
    }).toEqual({
      friends: [],
      incoming: [],
      outgoing: [],
      streak: null,
      leaderboard: [],
      sharedTasks: [],
      tasksByDate: {},
      undatedTasks: null,
      session: null,
      friendsLoaded: false,
      focusLoaded: false,
    });
  }

  it("logout while the service is unreachable still signs out and forgets the user's lists, not the device's flags", async () => {
    const { app } = await annWithData();
    server.use(http.post(api("/auth/logout"), () => HttpResponse.error()));
    await run(() => app().logout());
    expectNothingOfAnn(app());
    expect([localStorage.getItem("tolvar.access"), localStorage.getItem("tolvar.refresh"), localStorage.getItem("tolvar.user")]).toEqual([null, null, null]);
    expect(localStorage.getItem("tolvar.focus.tick")).not.toBeNull();
    expect([localStorage.getItem("tolvar.consent.7"), localStorage.getItem("tolvar.tz.7")]).toEqual(["1", "1"]);
  });

  it("deleteAccount forgets the user's lists too", async () => {
    const { app } = await annWithData();
    server.use(http.delete(api("/auth/account"), () => ok({})));
    await run(() => app().deleteAccount());
    expectNothingOfAnn(app());
  });

  it("the next user on the page never sees the previous user's friends, even from a reply still on its way", async () => {
    const { app } = await annWithData();
    const lateFriends = deferred();
    server.use(
      http.get(api("/friends"), async () => {
        await lateFriends.promise;
        return ok([{ userId: 2, firstName: "Bo" }]);
      }, { once: true }),
    );
    let annsRefresh!: Promise<void>;
    act(() => {
      annsRefresh = app().refreshFriends();
    });
    server.use(
      http.post(api("/auth/logout"), () => ok({})),
      http.post(api("/auth/login"), () => ok({ accessToken: "b", refreshToken: "rb", user: { id: 8, first_name: "Dee", username: "dee" } })),
    );
    await run(() => app().logout());
    await run(() => app().login("dee@example.com", "pw"));
    lateFriends.resolve();
    await run(() => annsRefresh);
    expect(app().user?.id).toBe(8);
    expect(app().friends).toEqual([]);
    expect(app().incoming).toEqual([]);
  });
});

describe("focus actions", () => {
  const running = { id: 9, status: "active", elapsedSeconds: 0, startTime: new Date().toISOString(), taskTitle: "Run" };

  it("pauseFocus whose reply holds no session leaves no session and the counted seconds", async () => {
    const { app } = await signedIn();
    localStorage.setItem("tolvar.focus.tick", JSON.stringify({ id: 9, elapsed: 120, at: Date.now() }));
    server.use(http.get(api("/focus-sessions/active"), () => ok(running)));
    await run(() => app().refreshFocus());
    let body: unknown;
    server.use(http.patch(api("/focus-sessions/9/pause"), async ({ request }) => ((body = await request.json()), ok(null))));
    await run(() => app().pauseFocus());
    expect(body).toEqual({ activeElapsedSeconds: expect.any(Number) });
    expect((body as { activeElapsedSeconds: number }).activeElapsedSeconds).toBeGreaterThanOrEqual(120);
    expect(app().session).toBeNull();
    expect(app().elapsed).toBe((body as { activeElapsedSeconds: number }).activeElapsedSeconds);
    expect(localStorage.getItem("tolvar.focus.tick")).toBeNull();
  });

  it("stopFocus on a paused flight sends the paused seconds and cancelled false, then reloads the focus state", async () => {
    const { app } = await signedIn();
    server.use(http.get(api("/focus-sessions/active"), () => ok({ ...running, status: "paused", elapsedSeconds: 300 }), { once: true }));
    await run(() => app().refreshFocus());
    expect(app().elapsed).toBe(300);
    let body: unknown;
    server.use(http.patch(api("/focus-sessions/9/stop"), async ({ request }) => ((body = await request.json()), ok({}))));
    sent.length = 0;
    await run(() => app().stopFocus());
    expect(body).toEqual({ activeElapsedSeconds: 300, cancelled: false });
    expect(sent[0]).toBe("PATCH /focus-sessions/9/stop");
    expect(sent.slice(1).sort()).toEqual(["GET /focus-sessions/active", "GET /focus-sessions/leaderboard?period=week", "GET /focus-sessions/streak"]);
    expect([app().session, app().elapsed]).toEqual([null, 0]);
  });

  // Each of the three focus loads stands on its own: the others apply, the
  // failing one records its text, and the action still fails.
  it.each([
    ["/focus-sessions/streak", "streak"],
    ["/focus-sessions/leaderboard", "leaderboard"],
  ] as const)("refreshFocus: when %s fails the flight in progress still shows", async (path, part) => {
    const { app } = await signedIn();
    const board = { entries: [null, { userId: 7, rank: 1, displayName: "Ann", isCurrentUser: true, totalSeconds: 60 }] };
    server.use(
      http.get(api(path), () => HttpResponse.json({ error: "down" }, { status: 500 })),
      http.get(api("/focus-sessions/active"), () => ok(running)),
      http.get(api("/focus-sessions/streak"), () => ok({ currentStreak: 4 })),
      http.get(api("/focus-sessions/leaderboard"), () => ok(board)),
    );
    expect(await failure(() => app().refreshFocus())).toBeInstanceOf(ApiError);
    expect(app().session?.id).toBe(9);
    expect(app().focusParts.active).toEqual({ loaded: true, error: null });
    expect(app().focusParts[part].error).toBe("down");
    if (part === "streak") expect(app().leaderboard).toHaveLength(1);
    else expect(app().streak).toEqual({ currentStreak: 4 });

    server.use(http.get(api(path), () => ok(part === "streak" ? { currentStreak: 4 } : board)));
    await run(() => app().refreshFocus());
    expect(app().focusParts[part]).toEqual({ loaded: true, error: null });
    expect(app().focusLoaded).toBe(true);
  });

  it("refreshFocus: a failed check for the flight keeps the flight already shown", async () => {
    const { app } = await signedIn();
    server.use(http.get(api("/focus-sessions/active"), () => ok(running), { once: true }));
    await run(() => app().refreshFocus());
    server.use(http.get(api("/focus-sessions/active"), () => HttpResponse.json({ error: "down" }, { status: 500 })));
    await failure(() => app().refreshFocus());
    expect(app().session?.id).toBe(9);
    expect(app().focusParts.active).toEqual({ loaded: true, error: "down" });
  });
});

describe("drafts kept on the device", () => {
  const keys = () => Object.keys(localStorage).filter((k) => /draft/i.test(k)).sort();
  const draft = (at: number) => JSON.stringify({ text: "words", base: "none", at });
  const seedDrafts = () => {
    localStorage.setItem("tolvar.journal-draft.7.2025-03-14", draft(Date.now()));
    localStorage.setItem("tolvar.note-draft.7.12", draft(Date.now()));
    localStorage.setItem("tolvar.homeDraft.7", "half a thought");
    localStorage.setItem("tolvar.note-draft.8.3", draft(Date.now()));
    localStorage.setItem("tolvar.homeDraft.8", "another user's");
  };

  it.each([
    ["signing out anyway", async (app: ReturnType<typeof useApp>) => void (await app.logout({ discard: true }))],
    ["deleting the account", (app: ReturnType<typeof useApp>) => app.deleteAccount()],
  ])("%s removes that user's drafts, the home capture's included, and no other user's", async (_, leave) => {
    const { app } = await signedIn();
    seedDrafts();
    server.use(http.post(api("/auth/logout"), () => ok({})), http.delete(api("/auth/account"), () => ok({})));
    await run(() => leave(app()));
    expect(keys()).toEqual(["tolvar.homeDraft.8", "tolvar.note-draft.8.3"]);
  });

  it.each([
    ["an editor's save before signing out fails", () => registerFlush(async () => false)],
    ["a save under way fails", () => (trackPendingSave(new Promise((resolve) => setTimeout(() => resolve(false), 5))), () => {})],
    ["a lost save is still waiting for the user", () => (reportLostSave(7, { message: "m", to: "/journal", action: "a" }), clearLostSave)],
    ["words are kept on this device only", () => () => {}],
  ])("when %s, sign-out stops and keeps the words until the user signs out anyway", async (_, arrange) => {
    const { app } = await signedIn();
    seedDrafts();
    server.use(http.post(api("/auth/logout"), () => ok({})));
    const undo = arrange();
    expect(await run(() => app().logout())).toBe(false);
    expect(app().user?.id).toBe(7);
    expect(app().signOutHold).toBeGreaterThan(0);
    expect(sent).not.toContain("POST /auth/logout");
    expect(keys()).toContain("tolvar.note-draft.7.12");

    expect(await run(() => app().logout({ discard: true }))).toBe(true);
    expect(app().user).toBeNull();
    expect(app().signOutHold).toBe(0);
    expect(keys()).toEqual(["tolvar.homeDraft.8", "tolvar.note-draft.8.3"]);
    undo();
  });

  it("asks again at every sign-out over the same words, and after the user closed the question", async () => {
    const { app } = await signedIn();
    seedDrafts();
    const first = await run(() => app().logout()).then(() => app().signOutHold);
    act(() => app().releaseSignOut());
    expect(app().signOutHold).toBe(0);
    await run(() => app().logout());
    const second = app().signOutHold;
    await run(() => app().logout());
    expect([first > 0, second > first, app().signOutHold > second]).toEqual([true, true, true]);
  });

  describe("Try again sends the words whose editor has gone, then signs out", () => {
    const kept = (fields: Record<string, unknown>) => JSON.stringify({ text: "words", base: "none", at: Date.now(), ...fields });
    const noteReply = (id: number, body: string, extra: Record<string, unknown> = {}) =>
      ok({ id, title: null, body, body_hash: "h", created_at: new Date().toISOString(), ...extra });
    let undo: () => void = () => {};

    beforeEach(() => {
      undo = registerKeptDraftSenders();
    });
    afterEach(() => undo());

    it.each([
      [
        "a stored note's failed save (the lost-save notice goes too)",
        () => {
          localStorage.setItem("tolvar.note-draft.7.12", kept({ text: "Packing: tent, lamps", base: noteBaseOf("Packing") }));
          reportLostSave(7, { message: "m", to: "/notes/12", action: "a" });
        },
        [
          http.get(api("/notes/12"), () => ok({ note: { id: 12, title: null, body: "Packing" } })),
          http.put(api("/notes/12"), () => noteReply(12, "Packing: tent, lamps")),
        ],
        ["GET /notes/12", "PUT /notes/12"],
      ],
      [
        "a new note from before a reload (\u201cNot saved yet\u201d)",
        () => localStorage.setItem("tolvar.note-draft.7.new-abc", kept({ text: "A new idea" })),
        [http.post(api("/notes"), () => noteReply(44, "A new idea"))],
        // The create was refused outright (503): nothing to look for.
        ["POST /notes"],
      ],
      [
        "a new note whose create may have landed: looked for first, never made twice",
        () => {
          localStorage.setItem(
            "tolvar.note-draft.7.new-abc",
            kept({ text: "A new idea", unanswered: { text: "A new idea", at: Date.now() - 1000 } }),
          );
          server.use(http.get(api("/notes"), () => HttpResponse.json({ status: false }, { status: 503 })));
        },
        [
          http.get(api("/notes"), () => ok({ notes: [{ id: 44, body: "A new idea", created_at: new Date().toISOString() }] })),
          http.get(api("/notes/44"), () => ok({ note: { id: 44, title: null, body: "A new idea" } })),
        ],
        ["GET /notes?q=A+new+idea", "GET /notes/44"],
      ],
      [
        "a journal day",
        () => localStorage.setItem("tolvar.journal-draft.7.2025-03-14", kept({ text: "A calm day", mood: 4, base: "none" })),
        [
          http.get(api("/journal/2025-03-14"), () => HttpResponse.json({ status: false, error: "Not found" }, { status: 404 })),
          http.put(api("/journal/2025-03-14"), () => ok({ entry_date: "2025-03-14", body: "A calm day", mood: 4 })),
        ],
        ["GET /journal/2025-03-14", "PUT /journal/2025-03-14"],
      ],
    ])("%s", async (_, seed, handlers, requests) => {
      const { app } = await signedIn();
      server.use(http.post(api("/auth/logout"), () => ok({})));
      seed();
      server.use(http.get(api("/notes/12"), () => HttpResponse.json({ status: false }, { status: 503 })));
      server.use(http.post(api("/notes"), () => HttpResponse.json({ status: false }, { status: 503 })));
      server.use(http.put(api("/journal/2025-03-14"), () => HttpResponse.json({ status: false }, { status: 503 })));
      expect(await run(() => app().logout())).toBe(false);
      expect(app().signOutHold).toBeGreaterThan(0);

      // The service is back.
      server.use(...handlers);
      sent.length = 0;
      expect(await run(() => app().logout())).toBe(true);
      expect(sent.filter((r) => r !== "POST /auth/logout")).toEqual(requests);
      expect([app().user, keys(), currentLostSave()]).toEqual([null, [], null]);
    });

    it("a stored note changed elsewhere since is not written over: sign-out keeps asking", async () => {
      const { app } = await signedIn();
      localStorage.setItem("tolvar.note-draft.7.12", kept({ text: "My words", base: noteBaseOf("What I saw") }));
      server.use(http.get(api("/notes/12"), () => ok({ note: { id: 12, title: null, body: "Words from the phone" } })));
      expect(await run(() => app().logout())).toBe(false);
      expect(sent.filter((r) => r.startsWith("PUT"))).toEqual([]);
      expect(keys()).toContain("tolvar.note-draft.7.12");
    });
  });

  it("drafts not written for a month are dropped at start; newer ones stay", async () => {
    const day = 24 * 60 * 60 * 1000;
    localStorage.setItem("tolvar.journal-draft.7.2025-01-01", draft(Date.now() - 31 * day));
    localStorage.setItem("tolvar.note-draft.7.4", draft(Date.now() - 29 * day));
    localStorage.setItem("tolvar.note-draft.7.5", "not json");
    await signedIn();
    expect(keys()).toEqual(["tolvar.note-draft.7.4"]);
  });
});

describe("a session the service will not renew", () => {
  it.each([[401], [500]])("a renewal answered %i ends the session, keeps the user's drafts, and the next sign-in clears the mark", async (status) => {
    const { app } = await signedIn();
    localStorage.setItem("tolvar.note-draft.7.12", JSON.stringify({ text: "unsent", base: "none", at: Date.now() }));
    server.use(
      http.get(api("/tasks/undated"), () => HttpResponse.json({ status: false, error: "Not authenticated." }, { status: 401 }), {
        once: true,
      }),
      http.post(api("/auth/refresh"), () => HttpResponse.json({ status: false, error: "Revoked" }, { status }), { once: true }),
    );
    await failure(() => app().refreshUndated());
    await waitFor(() => expect(app().user).toBeNull());
    expect(app().sessionEnded).toBe(true);
    expect([localStorage.getItem("tolvar.user"), localStorage.getItem("tolvar.refresh")]).toEqual([null, null]);
    expect(localStorage.getItem("tolvar.note-draft.7.12")).not.toBeNull();

    server.use(http.post(api("/auth/login"), () => ok({ accessToken: "a2", refreshToken: "r2", user: wireAnn })));
    await run(() => app().login("ann@example.com", "pw"));
    expect([app().user?.id, app().sessionEnded]).toEqual([7, false]);
  });
});
