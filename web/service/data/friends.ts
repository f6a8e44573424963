// Friends as the service keeps them: friend requests (friendships themselves
// are kept by state.ts), and the rules for sending one.
import { HttpError } from "../http";
import { friendRequestFrom, type FriendRequestRecord, type ServiceDb, type UserRecord } from "../state";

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

