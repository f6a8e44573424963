// @vitest-environment node
// Data kept from before unfriending ended sharing: a task that still lists
// an unfriended person stops listing them once the service opens its
// database, on either engine; friends and the owner stay listed.
import { afterEach, expect, it } from "vitest";
import { handleControl, type ControlState } from "../testing/control";
import { closeTestStates, testState } from "../testing/postgres";
import { removeFriendship } from "./friends";
import { up } from "./migrations/0006-former-friends-unshared";

afterEach(closeTestStates);

it("a task stops listing the people its owner is no longer friends with, and keeps its friends and its owner", async () => {
  const db = await testState();
  const control: ControlState = { db, rules: [], requests: [], nextRuleId: 1 };
  const seed = (body: unknown) => handleControl(control, "POST", "/__control/seed", body, async () => {}) as Promise<{ users: { id: number }[]; tasks: number[] }>;
  const { users } = await seed({
    users: ["ann", "bo", "cy", "di"].map((name) => ({ email: `${name}@example.com` })),
    friends: [["ann@example.com", "bo@example.com"], ["ann@example.com", "cy@example.com"], ["di@example.com", "cy@example.com"]],
  });
  const [ann, bo, cy] = users.map((u) => u.id);
  const { tasks } = await seed({
    tasks: [
      { owner: "ann@example.com", title: "Trip", dueDate: "2025-05-07", participants: ["bo@example.com", "cy@example.com"] },
      { owner: "di@example.com", title: "Lunch", dueDate: "2025-05-07", participants: ["cy@example.com"] },
    ],
  });
  // Listed as the code before kept it: unfriended, still a participant.
  await removeFriendship(db, ann, cy);
  await db.q("INSERT INTO task_participants (task_id, user_id, position) VALUES (?, ?, ?)").run(tasks[0], ann, 9);

  await up(db.kysely);

  const listed = await db.q("SELECT task_id, user_id FROM task_participants ORDER BY task_id, user_id").all();
  expect(listed).toEqual([
    { task_id: tasks[0], user_id: Math.min(ann, bo) },
    { task_id: tasks[0], user_id: Math.max(ann, bo) },
    { task_id: tasks[1], user_id: cy },
  ]);
  // Run again, it changes nothing.
  await up(db.kysely);
  expect(await db.q("SELECT task_id, user_id FROM task_participants ORDER BY task_id, user_id").all()).toEqual(listed);
});
