import { describe, expect, it } from "vitest";
import { mapFocusSession, mapTask, type Task } from "../../api";
import { cityByCode, flightCities, type FlightCity } from "./cities";
import { destinationList, displayedRoute, focusStartBody, streakDays, withDeparture } from "./plan";

const city = (code: string): FlightCity => {
  const found = cityByCode(code);
  if (!found) throw new Error(`no city ${code}`);
  return found;
};
const names = (rows: { city: FlightCity }[]) => rows.map((row) => row.city.name);

describe("flightCities", () => {
  it("holds 21 cities with distinct codes, Colombo first and Singapore fifth", () => {
    expect(flightCities).toHaveLength(21);
    expect(new Set(flightCities.map((c) => c.code)).size).toBe(21);
    expect([flightCities[0].code, flightCities[4].code]).toEqual(["CMB", "SIN"]);
  });
});

describe("destinationList", () => {
  it("from Colombo begins with the open cities by distance, then the locked ones", () => {
    const rows = destinationList(city("CMB"), "", 0);
    expect(names(rows).slice(0, 8)).toEqual(["Bengaluru", "Mumbai", "Delhi", "Singapore", "Bangkok", "Hong Kong", "Seoul", "Tokyo"]);
    expect(rows).toHaveLength(20);
    expect(rows.map((r) => r.city.code)).not.toContain("CMB");
    expect(rows.filter((r) => !r.locked).map((r) => r.city.code)).toEqual(["BLR", "BOM", "DEL", "SIN"]);
  });

  it.each([
    [0, ["BKK", "HKG"], true],
    [2, ["BKK", "HKG"], true],
    [3, ["BKK", "HKG"], false],
    [179, ["HNL"], true],
    [180, ["HNL"], false],
  ])("with a streak of %i, %o locked: %s", (streak, codes, locked) => {
    const rows = destinationList(city("CMB"), "", streak).filter((r) => codes.includes(r.city.code));
    expect(rows.map((r) => r.locked)).toEqual(codes.map(() => locked));
  });

  it.each([
    ["india", ["Bengaluru", "Mumbai", "Delhi"]],
    ["INDIA", ["Bengaluru", "Mumbai", "Delhi"]],
    ["sin", ["Singapore"]],
    ["usa jfk", ["New York"]],
    ["São", ["São Paulo"]],
    ["india  ", []],
    [" india", ["Bengaluru", "Mumbai", "Delhi"]],
    ["atlantis", []],
  ])("the search %j from Colombo lists %o", (search, expected) => {
    expect(names(destinationList(city("CMB"), search, 0))).toEqual(expected);
  });

  it("a search of one space matches every city", () => {
    expect(destinationList(city("CMB"), " ", 0)).toHaveLength(20);
  });

  it("gives each row the planned length from the departure", () => {
    const rows = destinationList(city("CMB"), "", 0);
    const planned = Object.fromEntries(rows.map((r) => [r.city.code, r.planned]));
    expect(planned).toMatchObject({ BLR: 900, SIN: 2700, JFK: 9000 });
  });
});

describe("withDeparture", () => {
  it.each([
    // new departure, destination before, streak, departure after, destination after
    ["SIN", "SIN", 0, "SIN", "CMB"],
    ["CMB", "CMB", 0, "CMB", "BOM"],
    ["HNL", "SIN", 0, "HNL", "SIN"],
    ["BKK", "SIN", 0, "BKK", "SIN"],
    ["XXX", "SIN", 0, "CMB", "SIN"],
    ["XXX", "CMB", 0, "CMB", "BOM"],
  ])("choosing %s with %s as destination (streak %i) gives %s → %s", (code, dest, streak, depAfter, destAfter) => {
    const result = withDeparture(code, city(dest), streak);
    expect([result.departure.code, result.destination.code]).toEqual([depAfter, destAfter]);
  });

  it("falls back to the second city when the streak opens none", () => {
    // A negative streak (a malformed reply) opens nothing.
    expect(withDeparture("BOM", city("BOM"), -1).destination.code).toBe("BOM");
    expect(withDeparture("CMB", city("CMB"), -1).destination.code).toBe("BOM");
  });
});

describe("streakDays", () => {
  it.each([
    [null, 0],
    [{}, 0],
    [{ currentStreak: 4 }, 4],
    [{ currentStreak: "4" }, 0],
    [{ currentStreak: Number.NaN }, 0],
  ])("of %o is %i", (streak, days) => {
    expect(streakDays(streak as never)).toBe(days);
  });
});

describe("displayedRoute", () => {
  const session = (fields: Record<string, unknown>) => mapFocusSession({ id: 1, ...fields });

  it("is the flight's own route when it names both ends", () => {
    const route = displayedRoute(
      session({ originCode: "DEL", originName: "Delhi", originLat: 28.5, originLng: 77.1, destinationCode: "BOM", destinationName: "Mumbai", destinationLat: 19, destinationLng: 72.8 }),
      city("CMB"),
      city("SIN"),
    );
    expect(route).toEqual({
      origin: { code: "DEL", name: "Delhi", lat: 28.5, lng: 77.1 },
      destination: { code: "BOM", name: "Mumbai", lat: 19, lng: 72.8 },
    });
  });

  it.each([null, session({}), session({ originCode: "DEL" })])("is the form's choice otherwise (%#)", (flight) => {
    const route = displayedRoute(flight, city("CMB"), city("SIN"));
    expect([route.origin.code, route.destination.code]).toEqual(["CMB", "SIN"]);
  });
});

describe("focusStartBody", () => {
  const now = new Date("2025-05-01T07:30:00.250Z");
  const task = (fields: Record<string, unknown>): Task => mapTask({ id: "345", task_id: "12", title: "Write the report", ...fields });

  it("without a task names the route and carries no task fields, in order", () => {
    const body = focusStartBody(city("CMB"), city("SIN"), null, now);
    expect(Object.keys(body)).toEqual([
      "taskTitle",
      "isRecurring",
      "originCode",
      "originName",
      "originLat",
      "originLng",
      "destinationCode",
      "destinationName",
      "destinationLat",
      "destinationLng",
      "plannedDurationSeconds",
      "clientStartedAt",
    ]);
    expect(body).toEqual({
      taskTitle: "Colombo → Singapore",
      isRecurring: false,
      originCode: "CMB",
      originName: "Colombo",
      originLat: 7.1808,
      originLng: 79.8841,
      destinationCode: "SIN",
      destinationName: "Singapore",
      destinationLat: 1.3644,
      destinationLng: 103.9915,
      plannedDurationSeconds: 2700,
      clientStartedAt: "2025-05-01T07:30:00.250Z",
    });
  });

  it("with a task sends its title, series and occurrence ids as numbers", () => {
    const body = focusStartBody(city("CMB"), city("JFK"), task({ frequency: "daily" }), now);
    expect(body).toMatchObject({ taskTitle: "Write the report", isRecurring: true, plannedDurationSeconds: 9000, taskId: 12, occurrenceId: 345 });
    expect(Object.keys(body).slice(-3)).toEqual(["taskId", "occurrenceId", "clientStartedAt"]);
  });

  it.each([
    // task fields, taskId sent, occurrenceId sent
    [{ task_id: null }, 345, 345],
    [{ task_id: "abc" }, undefined, 345],
    [{ id: "x-1", task_id: null }, undefined, undefined],
    [{ id: "x-1", task_id: "12" }, 12, undefined],
  ])("ids of %o: taskId %s, occurrenceId %s", (fields, taskId, occurrenceId) => {
    const body = focusStartBody(city("CMB"), city("SIN"), task(fields), now);
    expect(body.taskId).toBe(taskId);
    expect(body.occurrenceId).toBe(occurrenceId);
    expect("taskId" in body).toBe(taskId !== undefined);
    expect("occurrenceId" in body).toBe(occurrenceId !== undefined);
    expect(body.isRecurring).toBe(false);
  });
});
