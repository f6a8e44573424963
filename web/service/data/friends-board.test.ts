// @vitest-environment node
// The friends' list and the week's board read every friend at once: the
// statements they run do not grow with the friends a user has, and each
// friend still gets their own name, date and seconds of the week.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "../testing";
import { send } from "../testing/send";
import { statementsOf } from "../testing/statements";

// A Wednesday; its week runs from Monday 2025-05-05 to Sunday 2025-05-11.
const DAY = "2025-05-07";

let service: TestService;

const control = (path: string, body?: unknown) => send(`${service.controlUrl}${path}`, "POST", body);

/** Ann with `size` friends (friend i focused i × 100 s on Monday, 7 s on Sunday, and before and after the week); answers a GET as Ann. */
async function annWith(size: number) {
  await control("/reset");
  await control("/config", { now: `${DAY}T09:30:00Z` });
  const friends = Array.from({ length: size }, (_, i) => ({ email: `f${i}@example.com`, firstName: `Friend${i}`, lastName: "X" }));
  const { users } = await control("/seed", {
    users: [{ email: "ann@example.com", firstName: "Ann", lastName: "Lee" }, ...friends],
    // Every other friendship asked for from the friend's side.
    friends: friends.map((f, i) => (i % 2 === 0 ? ["ann@example.com", f.email] : [f.email, "ann@example.com"])),
    focus: [
      { user: "ann@example.com", days: { "2025-05-06": 250, "2025-05-07": 50.5 } },
      ...friends.map((f, i) => ({ user: f.email, days: { "2025-05-04": 9999, "2025-05-05": i * 100, "2025-05-11": 7, "2025-05-12": 9999 } })),
    ],
  });
  const token = (await control("/sign-in", { user: users[0].id })).accessToken;
  return (path: string) => send(`${service.url}${path}`, "GET", undefined, token);
}

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service.close());

describe("friends and the week's board", () => {
  it.each(["/friends", "/focus-sessions/leaderboard?period=week"])("%s runs as many statements for 8 friends as for 1", async (path) => {
    const counts: number[] = [];
    for (const size of [1, 8]) {
      const get = await annWith(size);
      // Once first: on PostgreSQL a read learns on its first run whether it needs a transaction.
      await get(path);
      counts.push(await statementsOf(() => get(path)));
    }
    expect(counts[1], `statements for 1 and 8 friends: ${counts}`).toBe(counts[0]);
  });

  it("lists each friend in the order the friendships were made, and ranks the week's seconds", async () => {
    const get = await annWith(4);
    const friends = (await get("/friends")) as any[];
    expect(friends.map((f) => [f.firstName, f.friendsSince])).toEqual([0, 1, 2, 3].map((i) => [`Friend${i}`, expect.any(String)]));
    expect(friends[0]).toEqual({ userId: expect.any(Number), firstName: "Friend0", lastName: "X", username: null, friendsSince: friends[0].friendsSince });

    const board = await get("/focus-sessions/leaderboard?period=week");
    expect(board.weekStart).toBe("2025-05-05");
    // Friend3 307 s, Ann 300.5 s, Friend2 207 s, Friend1 107 s, Friend0 7 s; days outside the week do not count.
    expect(board.entries.map((e: any) => [e.displayName, e.totalSeconds, e.rank, e.isCurrentUser])).toEqual([
      ["Friend3 X", 307, 1, false],
      ["Ann Lee", 300.5, 2, true],
      ["Friend2 X", 207, 3, false],
      ["Friend1 X", 107, 4, false],
      ["Friend0 X", 7, 5, false],
    ]);
  });

  it("shows a user with no friends and no focus alone on the board", async () => {
    await control("/reset");
    await control("/config", { now: `${DAY}T09:30:00Z` });
    const { users } = await control("/seed", { users: [{ email: "solo@example.com", firstName: "Solo", lastName: "One" }] });
    const token = (await control("/sign-in", { user: users[0].id })).accessToken;
    const get = (path: string) => send(`${service.url}${path}`, "GET", undefined, token);
    expect(await get("/friends")).toEqual([]);
    const board = await get("/focus-sessions/leaderboard?period=week");
    expect(board.entries).toEqual([{ userId: users[0].id, rank: 1, displayName: "Solo One", isCurrentUser: true, totalSeconds: 0 }]);
  });
});
