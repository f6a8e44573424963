// Friends and friend requests.
import { HttpError, bodyObject, numericParam, requireText, type Route } from "../http";
import type { FakeDb, FakeUser, FriendRequestRecord } from "../state";

function person(user: FakeUser | undefined) {
  return {
    userId: user?.id ?? null,
    firstName: user?.firstName ?? "",
    lastName: user?.lastName ?? "",
    username: user?.username ?? null,
  };
}

function wireRequest(db: FakeDb, request: FriendRequestRecord) {
  return {
    id: request.id,
    status: "pending",
    createdAt: request.createdAt,
    requester: person(db.users.get(request.requesterId)),
    addressee: person(db.users.get(request.addresseeId)),
  };
}

function relationship(db: FakeDb, me: FakeUser, other: FakeUser): string {
  if (me.id === other.id) return "self";
  if (db.friendship(me.id, other.id)) return "friends";
  if (db.pendingRequest(me.id, other.id)) return "pending_outgoing";
  if (db.pendingRequest(other.id, me.id)) return "pending_incoming";
  return "none";
}

function findUser(db: FakeDb, body: unknown): FakeUser {
  const username = requireText(bodyObject(body), "username", "Username");
  const other = db.userByUsername(username);
  if (!other) throw new HttpError(404, "No one has that username.");
  return other;
}

/** Sends a request (also used by seeding). */
export function sendRequest(db: FakeDb, from: FakeUser, to: FakeUser): FriendRequestRecord {
  switch (relationship(db, from, to)) {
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
    id: db.id(),
    requesterId: from.id,
    addresseeId: to.id,
    createdAt: db.now().toISOString(),
  };
  db.friendRequests.set(request.id, request);
  return request;
}

function requestFor(db: FakeDb, id: number, check: (r: FriendRequestRecord) => boolean): FriendRequestRecord {
  const request = db.friendRequests.get(id);
  if (!request || !check(request)) throw new HttpError(404, "Friend request not found.");
  return request;
}

export const friendRoutes: Route[] = [
  {
    method: "GET",
    path: "/friends",
    handle({ db, user }) {
      return db.friendships
        .filter((f) => f.a === user.id || f.b === user.id)
        .flatMap((f) => {
          const other = db.users.get(f.a === user.id ? f.b : f.a);
          return other ? [{ ...person(other), friendsSince: f.since }] : [];
        });
    },
  },
  {
    method: "GET",
    path: "/friends/requests/incoming",
    handle({ db, user }) {
      return [...db.friendRequests.values()].filter((r) => r.addresseeId === user.id).map((r) => wireRequest(db, r));
    },
  },
  {
    method: "GET",
    path: "/friends/requests/outgoing",
    handle({ db, user }) {
      return [...db.friendRequests.values()].filter((r) => r.requesterId === user.id).map((r) => wireRequest(db, r));
    },
  },
  {
    method: "POST",
    path: "/friends/lookup",
    handle({ db, body, user }) {
      const other = findUser(db, body);
      return { ...person(other), relationship: relationship(db, user, other) };
    },
  },
  {
    method: "POST",
    path: "/friends/requests",
    handle({ db, body, user }) {
      return wireRequest(db, sendRequest(db, user, findUser(db, body)));
    },
  },
  {
    method: "PATCH",
    path: "/friends/requests/:id/accept",
    handle(ctx) {
      const request = requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.addresseeId === ctx.user.id);
      ctx.db.friendRequests.delete(request.id);
      ctx.db.addFriendship(request.requesterId, request.addresseeId);
      return { accepted: true };
    },
  },
  {
    method: "PATCH",
    path: "/friends/requests/:id/reject",
    handle(ctx) {
      const request = requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.addresseeId === ctx.user.id);
      ctx.db.friendRequests.delete(request.id);
      return { rejected: true };
    },
  },
  {
    method: "DELETE",
    path: "/friends/requests/:id",
    handle(ctx) {
      const request = requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.requesterId === ctx.user.id);
      ctx.db.friendRequests.delete(request.id);
      return { cancelled: true };
    },
  },
  {
    method: "DELETE",
    path: "/friends/:userId",
    handle(ctx) {
      const { db, user } = ctx;
      const otherId = numericParam(ctx, "userId");
      if (!db.friendship(user.id, otherId)) throw new HttpError(404, "You are not friends.");
      db.friendships = db.friendships.filter((f) => !((f.a === user.id && f.b === otherId) || (f.a === otherId && f.b === user.id)));
      return { removed: true };
    },
  },
];
