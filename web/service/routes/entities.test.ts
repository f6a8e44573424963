// The entity request functions against the local service over HTTP, so the
// contract is checked from both sides: the limit, the stored aliases, the
// rejected flag, and the task links on the series id.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, saveTokens } from "../../src/api";
import {
  createEntity,
  deleteEntity,
  getEntity,
  getEntitySettings,
  getTaskEntities,
  listEntities,
  listEntityTypes,
  setEntityAutoCreate,
  setTaskEntities,
  updateEntity,
} from "../../src/features/entities";
import { startTestService, type TestService } from "../testing";

let service: TestService;

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await service.close();
});

async function control<T = unknown>(path: string, body?: unknown, method = "POST"): Promise<T> {
  const response = await fetch(`${service.controlUrl}/${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`control ${path}: ${JSON.stringify(reply)}`);
  return reply as T;
}

const ann = { id: 7, email: "ann@example.com", firstName: "Ann", lastName: "Lee", username: "ann" };
const bo = { id: 8, email: "bo@example.com", firstName: "Bo", lastName: "Kim", username: "bo" };

beforeEach(async () => {
  vi.stubEnv("TOLVAR_API_BASE_URL", service.url);
  await control("reset");
  await control("seed", { users: [ann, bo] });
  const { accessToken, refreshToken } = await control<{ accessToken: string; refreshToken: string }>("sign-in", { user: 7 });
  saveTokens(accessToken, refreshToken);
});

const input = (displayName: string, aliases: string[] = [], entityTypeId = 1) => ({
  displayName,
  entityTypeId,
  description: "",
  aliases,
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  }
  throw new Error("expected a refusal");
}

describe("entities on the local service", () => {
  it("seven types; saves keep the display name among the aliases; updates replace", async () => {
    expect((await listEntityTypes()).map((t) => t.code)).toEqual([
      "person", "organization", "project", "goal", "place", "activity", "event",
    ]);
    const amma = await createEntity(input(" Amma ", ["Mom", "amma"]));
    expect(amma).toMatchObject({ displayName: "Amma", aliases: ["Amma", "Mom"], createdBy: "user", entityTypeCode: "person", entityType: "Person" });
    const renamed = await updateEntity(amma.id, { ...input("Amma", ["Mother"], 5), description: " home " });
    expect(renamed).toMatchObject({ aliases: ["Amma", "Mother"], entityTypeCode: "place", description: "home" });
    expect((await listEntities()).map((e) => e.id)).toEqual([amma.id]);
    expect((await failure(createEntity(input("   ")))).message).toBe("A name is required.");
  });

  it("the limit is enforced, settable and reported; seeds pass it", async () => {
    await control("seed", { entitySettings: [{ user: 7, limit: 2 }], entities: [{ user: 7, name: "A" }, { user: 7, name: "B" }, { user: 7, name: "C" }] });
    expect(await getEntitySettings()).toEqual({ autoCreate: false, limit: 2 });
    const refused = await failure(createEntity(input("D")));
    expect(refused.status).toBe(409);
    expect(refused.message).toBe("You can track up to 2 entities. Delete one to add another.");
    expect(await setEntityAutoCreate(true)).toEqual({ autoCreate: true, limit: 2 });
  });

  it("deleting a model-added entity answers rejected; a user's does not", async () => {
    const { entities } = await control<{ entities: number[] }>("seed", {
      entities: [{ user: 7, name: "Gym", type: "activity", createdBy: "model" }, { user: 7, name: "Thesis", type: "project" }],
    });
    expect(await deleteEntity(entities[0])).toEqual({ rejected: true });
    expect(await deleteEntity(entities[1])).toEqual({ rejected: false });
    expect(await listEntities()).toEqual([]);
    expect((await failure(getEntity(entities[0]))).status).toBe(404);
  });

  it("details carry linked tasks, summaries and raw mentions; others' entities stay hidden", async () => {
    const { entities } = await control<{ entities: number[] }>("seed", {
      entities: [
        {
          user: 7,
          name: "Amma",
          tasks: [{ title: "Call Amma", source: "voice" }, { title: "Buy flowers" }],
          summaries: [{ text: "You spoke twice this week." }],
          mentions: [{ date: "2025-03-01", mood: 4, excerpt: "Lunch" }, { date: "2025-02-30" }],
        },
        { user: 8, name: "Bo's thing" },
      ],
    });
    const detail = await getEntity(entities[0]);
    expect(detail.tasks.map((t) => [t.title, t.source])).toEqual([["Call Amma", "voice"], ["Buy flowers", null]]);
    expect(detail.summaries.map((s) => s.text)).toEqual(["You spoke twice this week."]);
    expect(detail.journalMentions).toEqual([{ date: "2025-03-01", mood: 4, excerpt: "Lunch" }]);
    expect((await failure(getEntity(entities[1]))).status).toBe(404);
  });

  it("task links live on the series id", async () => {
    const seeded = await control<{ tasks: number[]; entities: number[] }>("seed", {
      tasks: [{ owner: 7, title: "Run", dueDate: "2025-05-01", frequency: "daily" }],
      entities: [{ user: 7, name: "A" }, { user: 7, name: "B" }, { user: 7, name: "C" }],
    });
    const [seriesId] = seeded.tasks;
    const [a, b, c] = seeded.entities;
    expect(await setTaskEntities(seriesId, [], [a, b])).toBe(0);
    expect(await getTaskEntities(seriesId)).toEqual([a, b]);
    // Unlinking one that is not linked fails alone; the link to c still lands.
    expect(await setTaskEntities(seriesId, [a, c + 100], [a, c])).toBe(1);
    expect(await getTaskEntities(seriesId)).toEqual([a, b, c]);
    expect(await setTaskEntities(seriesId, [a, b, c], [c])).toBe(0);
    expect(await getTaskEntities(seriesId)).toEqual([c]);
  });
});
