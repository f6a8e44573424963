import { describe, expect, it, afterEach } from "vitest";
import type { RouteContext } from "../http";
import { closeTestStates, testState } from "../testing/postgres";
import { entityRoutes } from "../routes/entities";
import { seedEntities, seedEntitySettings } from "../testing/entities";
import { taskRoutes } from "../routes/tasks";
import { noteRoutes } from "../routes/notes";

afterEach(closeTestStates);

async function setUp(autoCreate: boolean, limit = 30) {
  const db = await testState();
  await db.configure({ fixedNow: Date.parse("2025-05-07T03:30:00Z") });
  const user = await db.addUser({ email: "ann@example.com", timezone: "Asia/Colombo" });
  await seedEntitySettings(db, [{ user: user.id, autoCreate, limit }]);
  const call = async (routes: typeof taskRoutes, method: string, path: string, params: Record<string, string> = {}, body?: unknown) => {
    const route = routes.find((r) => r.method === method && r.path === path)!;
    const ctx = { db, user, body, params, query: new URLSearchParams(), accessToken: null } as RouteContext;
    const reply = await route.handle(ctx);
    // As the service does once the route's change is kept.
    for (const work of ctx.afterCommit ?? []) await work();
    return reply as any;
  };
  const addTask = async (title: string) => (await call(taskRoutes, "POST", "/tasks", {}, { title })).task_id as number;
  const entities = async () =>
    ((await call(entityRoutes, "GET", "/entities")) as any[]).map((e) => [e.display_name, e.entity_type_code, e.created_by]);
  const linked = async (taskId: number) => {
    const names: string[] = [];
    for (const l of (await call(entityRoutes, "GET", "/tasks/:taskId/entities", { taskId: String(taskId) })) as any[]) {
      names.push((await call(entityRoutes, "GET", "/entities/:id", { id: String(l.entity_id) })).display_name);
    }
    return names;
  };
  return { db, user, call, addTask, entities, linked };
}

describe("entities Tolvar adds from the user's tasks", () => {
  it("says in the settings how many entities it adds a day at most", async () => {
    const { call } = await setUp(true, 12);
    expect(await call(entityRoutes, "GET", "/entities/settings")).toEqual({ auto_create: true, limit: 12, daily_limit: 3 });
  });

  it("adds the people, places and organisations a new task names, marked as the model's, linked to the task", async () => {
    const { addTask, entities, linked } = await setUp(true);
    const task = await addTask("Lunch with Sarah Jones at Google in Colombo");
    expect(await entities()).toEqual([
      ["Sarah Jones", "person", "model"],
      ["Colombo", "place", "model"],
      ["Google", "organization", "model"],
    ]);
    expect(await linked(task)).toEqual(["Sarah Jones", "Colombo", "Google"]);
  });

  it("links an entity it adds to the user's entries that already name it", async () => {
    const { db, user, call, addTask } = await setUp(true);
    const { journalRoutes } = await import("../routes/journal");
    await call(journalRoutes, "PUT", "/journal/:date", { date: "2025-05-01" }, { body: "Met Sarah Jones in colombo.", mood: 4 });
    await call(journalRoutes, "PUT", "/journal/:date", { date: "2025-05-02" }, { body: "Sarah called.", mood: null });
    await addTask("Lunch with Sarah Jones in Colombo");
    const names = async (date: string) => (await call(journalRoutes, "GET", "/journal/:date", { date })).entities.map((e: any) => e.display_name);
    expect([await names("2025-05-01"), await names("2025-05-02")]).toEqual([["Sarah Jones", "Colombo"], []]);
    expect(await db.q("SELECT count(*) AS n FROM journal_entities WHERE user_id <> ?").get(user.id)).toEqual({ n: 0 });
  });

  it("links an entity the task names by name or alias, in any case, instead of adding it again", async () => {
    const { db, user, addTask, entities, linked } = await setUp(true);
    await seedEntities(db, [{ user: user.id, name: "Amma", aliases: ["Mom"] }]);
    const first = await addTask("Call MOM about Sarah's visit");
    const second = await addTask("Pick up sarah from the station");
    expect(await entities()).toEqual([
      ["Amma", "person", "user"],
      ["Sarah", "person", "model"],
    ]);
    expect(await linked(first)).toEqual(["Amma", "Sarah"]);
    expect(await linked(second)).toEqual(["Sarah"]);
  });

  it("does not add again a name the user deleted, nor past three a day or the user's limit", async () => {
    const { db, call, addTask, entities } = await setUp(true, 4);
    await addTask("Ask Microsoft about the licence");
    const [microsoft] = await call(entityRoutes, "GET", "/entities");
    expect(await call(entityRoutes, "DELETE", "/entities/:id", { id: String(microsoft.id) })).toEqual({ deleted: true, rejected: true });
    await addTask("Microsoft call again");
    // Microsoft counts towards today's three.
    await addTask("Trip to London and Paris with Tom");
    expect((await entities()).map((e) => e[0])).toEqual(["Tom", "London"]);
    // The next day brings three more, but only two fit under the limit of four.
    await db.configure({ fixedNow: db.now().getTime() + 86_400_000 });
    await addTask("Dinner in Rome with John Smith and Mary Jones");
    expect((await entities()).map((e) => e[0])).toEqual(["Tom", "London", "John Smith", "Mary Jones"]);
  });

  it("reads edited titles, and tasks added from a note, too", async () => {
    const { call, addTask, entities, linked } = await setUp(true);
    const task = await addTask("Buy a gift");
    expect(await entities()).toEqual([]);
    await call(taskRoutes, "PUT", "/tasks/:id", { id: String(task) }, { title: "Buy a gift for Priya Patel" });
    expect(await linked(task)).toEqual(["Priya Patel"]);
    const note = await call(noteRoutes, "POST", "/notes", {}, { title: null, body: "x" });
    await call(noteRoutes, "POST", "/notes/:id/tasks", { id: String(note.id) }, { text: "Email John Smith" });
    expect((await entities()).map((e) => e[0])).toEqual(["Priya Patel", "John Smith"]);
  });

  it("adds and links nothing while the user has not turned it on", async () => {
    const { db, user, addTask, entities, linked } = await setUp(false);
    await seedEntities(db, [{ user: user.id, name: "Amma" }]);
    const task = await addTask("Lunch with Amma and Sarah Jones at Google");
    expect(await entities()).toEqual([["Amma", "person", "user"]]);
    expect(await linked(task)).toEqual([]);
  });
});
