// Friends as the service keeps them: friend requests (friendships themselves
// are kept by state.ts), and the rules for sending one.
import { HttpError } from "../http";
import type { FriendRequestRecord, Friendship, ServiceDb, UserRecord } from "../state";
import type { Row } from "./database";
import { userFrom } from "./users";

/** How one user stands to another. */
export async function relationship(db: ServiceDb, me: UserRecord, other: UserRecord): Promise<string> {
  if (me.id === other.id) return "self";
  if (await db.friendship(me.id, other.id)) return "friends";
  if (await db.pendingRequest(me.id, other.id)) return "pending_outgoing";
  if (await db.pendingRequest(other.id, me.id)) return "pending_incoming";
  return "none";
}

/** Sends a request (also used by seeding). */
export async function sendRequest(db: ServiceDb, from: UserRecord, to: UserRecord): Promise<FriendRequestRecord> {
  switch (await relationship(db, from, to)) {
    case "self":
      throw new HttpError(400, "You can’t add yourself.");
    case "friends":
      throw new HttpError(409, "You are already friends.");
    case "pending_outgoing":
      throw new HttpError(409, "You already sent a request.");
    case "pending_incoming":
      throw new HttpError(409, "They already sent you a request.");
  }
  const request: FriendRequestRecord = {
    id: await db.id(),
    requesterId: from.id,
    addresseeId: to.id,
    createdAt: db.now().toISOString(),
  };
  await db.q("INSERT INTO friend_requests (id, requester_id, addressee_id, created_at) VALUES (@id, @requesterId, @addresseeId, @createdAt)").run(request);
  return request;
}

export async function requestById(db: ServiceDb, id: number): Promise<FriendRequestRecord | undefined> {
  const row = await db.q("SELECT * FROM friend_requests WHERE id = ?").get(id) as Record<string, unknown> | undefined;
  return row && friendRequestFrom(row);
}

/** The requests the user sent or received, oldest first. */
export async function requests(db: ServiceDb, side: "requester_id" | "addressee_id", userId: number): Promise<FriendRequestRecord[]> {
  return (await db.q(`SELECT * FROM friend_requests WHERE ${side} = ? ORDER BY id`).all(userId) as Record<string, unknown>[]).map(friendRequestFrom);
}

export async function deleteRequest(db: ServiceDb, id: number): Promise<void> {
  await db.q("DELETE FROM friend_requests WHERE id = ?").run(id);
}

export function friendRequestFrom(row: Row): FriendRequestRecord {
  return { id: row.id, requesterId: row.requester_id, addresseeId: row.addressee_id, createdAt: row.created_at };
}

export async function friendship(db: ServiceDb, a: number, b: number): Promise<Friendship | undefined> {
  return (await db.q("SELECT a, b, since FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").get({ a, b })) as
    | Friendship
    | undefined;
}

/** The user's friendships, in the order they were made. */
export async function friendshipsOf(db: ServiceDb, userId: number): Promise<Friendship[]> {
  return (await db.q(`SELECT a, b, since FROM friendships WHERE a = @user OR b = @user ORDER BY ${db.insertionOrder}`).all({
    user: userId,
  })) as Friendship[];
}

/** The user's friends, each with when the friendship began, in the order the friendships were made: one statement. */
export async function friendsOf(db: ServiceDb, userId: number): Promise<{ user: UserRecord; since: string }[]> {
  const rows = await db
    .q(
      `SELECT users.*, friendships.since AS friends_since
       FROM friendships JOIN users ON users.id = CASE WHEN friendships.a = @user THEN friendships.b ELSE friendships.a END
       WHERE friendships.a = @user OR friendships.b = @user
       ORDER BY friendships.${db.insertionOrder}`,
    )
    .all({ user: userId });
  return rows.map((row) => ({ user: userFrom(row), since: row.friends_since }));
}

export async function addFriendship(db: ServiceDb, a: number, b: number, since?: string): Promise<void> {
  if (a === b || (await db.friendship(a, b))) return;
  await db.q("INSERT INTO friendships (a, b, since) VALUES (?, ?, ?)").run(a, b, since ?? db.now().toISOString());
}

export async function removeFriendship(db: ServiceDb, a: number, b: number): Promise<void> {
  await db.q("DELETE FROM friendships WHERE (a = @a AND b = @b) OR (a = @b AND b = @a)").run({ a, b });
}

export async function pendingRequest(db: ServiceDb, from: number, to: number): Promise<FriendRequestRecord | undefined> {
  const row = await db.q("SELECT * FROM friend_requests WHERE requester_id = ? AND addressee_id = ? ORDER BY id LIMIT 1").get(from, to);
  return row && friendRequestFrom(row);
}
