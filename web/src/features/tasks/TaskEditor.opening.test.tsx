// The task editor opened by its address in the whole client (real store, real
// routes): the store's first loads bring the task, and the editor waits for
// them instead of asking the service for every task a second time.
import { act, screen, waitFor } from "@testing-library/react";
import { http } from "msw";
import { beforeEach, describe, expect, it } from "vitest";
import { api, sent, useMswServer } from "../../../tests/support/msw";
import { deferred, emptyAccountHandlers, storeSignedInAnn } from "../../../tests/support/store";
import { ok, renderApp, server } from "../../../tests/support/wholeClient";
import { todayInZone } from "../../api";
import { ONBOARDED_KEY } from "../../store/storage";

useMswServer();

const wireTask = { id: 42, task_id: 40, title: "Water the plants", description: "", notes: "" };
const titleBox = () => screen.findByPlaceholderText("e.g. Draft the project brief") as Promise<HTMLInputElement>;

beforeEach(() => {
  storeSignedInAnn();
  localStorage.setItem(ONBOARDED_KEY, "1");
  server.use(
    ...emptyAccountHandlers,
    http.get(api("/entities"), () => ok([])),
    http.get(api("/tasks/:id/entities"), () => ok([])),
  );
});

/** The three task loads of the start, each held until the test answers it. */
function holdTaskLoads() {
  const loads = { "/tasks/by-date": deferred<Response>(), "/tasks/undated": deferred<Response>(), "/tasks/shared": deferred<Response>() };
  server.use(...Object.entries(loads).map(([path, reply]) => http.get(api(path), () => reply.promise)));
  return loads;
}

describe("opening a task by its address", () => {
  it.each([
    ["today’s tasks", "/tasks/by-date", { due_at: `${todayInZone("UTC")}T09:00:00` }],
    ["the undated tasks", "/tasks/undated", {}],
    ["the tasks friends share", "/tasks/shared", { is_owner: false }],
  ] as const)("a task in %s comes from the store’s load; no GET /tasks", async (_name, holder, fields) => {
    server.use(http.get(api("/tasks"), () => ok([{ ...wireTask, ...fields }])));
    const loads = holdTaskLoads();
    await renderApp("/tasks/42");
    await waitFor(() => expect(sent.filter((s) => /^GET \/tasks\/(by-date|undated|shared)/.test(s))).toHaveLength(3));
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    await act(async () => {
      for (const [path, reply] of Object.entries(loads)) reply.resolve(ok(path === holder ? [{ ...wireTask, ...fields }] : []) as unknown as Response);
    });
    expect((await titleBox()).value).toBe("Water the plants");
    expect(sent).not.toContain("GET /tasks");
  });

  it("a task none of the store’s loads holds: one GET /tasks once they have all answered", async () => {
    server.use(http.get(api("/tasks"), () => ok([wireTask])));
    const loads = holdTaskLoads();
    await renderApp("/tasks/42");
    await waitFor(() => expect(sent.filter((s) => /^GET \/tasks\/(by-date|undated|shared)/.test(s))).toHaveLength(3));
    const entries = Object.values(loads);
    for (const [index, reply] of entries.entries()) {
      // A failed load is as good as an empty one: the editor asks for itself.
      await act(async () => reply.resolve((index === 0 ? Response.json({ status: false, error: "down" }, { status: 503 }) : ok([])) as unknown as Response));
      if (index < entries.length - 1) expect(sent).not.toContain("GET /tasks");
    }
    expect((await titleBox()).value).toBe("Water the plants");
    expect(sent.filter((s) => s === "GET /tasks")).toHaveLength(1);
  });
});
