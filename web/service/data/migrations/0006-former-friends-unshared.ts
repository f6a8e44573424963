// Unfriending ends the sharing between two people; before it did, a task
// kept listing an unfriended person, who went on reading it and the owner's
// later edits. Such listings are removed: a task is shared only with the
// owner's friends (its owner may be listed on it too, and stays).
import { sql, type Kysely } from "kysely";

export async function up(db: Kysely<any>): Promise<void> {
  await sql`
    DELETE FROM task_participants
    WHERE user_id <> (SELECT owner_id FROM tasks WHERE tasks.id = task_participants.task_id)
      AND NOT EXISTS (
        SELECT 1 FROM tasks JOIN friendships
          ON (friendships.a = tasks.owner_id AND friendships.b = task_participants.user_id)
          OR (friendships.b = tasks.owner_id AND friendships.a = task_participants.user_id)
        WHERE tasks.id = task_participants.task_id
      )`.execute(db);
}

export async function down(): Promise<void> {
  // What was removed was no longer anyone's to read: nothing to put back.
}
