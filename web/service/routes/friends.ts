// Friends and friend requests.
import { z } from "zod";
import { HttpError, numericParam, type Route } from "../http";
import type { ServiceDb, UserRecord, FriendRequestRecord } from "../state";
import { deleteRequest, relationship, requestById, requests, sendRequest } from "../data/friends";
import { endSharing } from "../data/tasks";
import { LIMITS, readBody, text } from "../validation";

/** POST /friends/lookup and /friends/requests. */
const usernameBody = z.object({ username: text(LIMITS.username, { type: "Username is required." }) });

function person(user: UserRecord | undefined) {
  return {
    userId: user?.id ?? null,
    firstName: user?.firstName ?? "",
    lastName: user?.lastName ?? "",
    username: user?.username ?? null,
  };
}

function wireRequest(db: ServiceDb, request: FriendRequestRecord) {
  return {
    id: request.id,
    status: "pending",
    createdAt: request.createdAt,
    requester: person(db.user(request.requesterId)),
    addressee: person(db.user(request.addresseeId)),
  };
}

function findUser(db: ServiceDb, body: unknown): UserRecord {
  const username = readBody(usernameBody, body).username;
  if (username.trim() === "") throw new HttpError(400, "Username is required.");
  const other = db.userByUsername(username);
  if (!other) throw new HttpError(404, "No one has that username.");
  return other;
}

function requestFor(db: ServiceDb, id: number, check: (r: FriendRequestRecord) => boolean): FriendRequestRecord {
  const request = requestById(db, id);
  if (!request || !check(request)) throw new HttpError(404, "Friend request not found.");
  return request;
}

export const friendRoutes: Route[] = [
  {
    method: "GET",
    path: "/friends",
    handle({ db, user }) {
      return db
        .friendshipsOf(user.id)
        .flatMap((f) => {
          const other = db.user(f.a === user.id ? f.b : f.a);
          return other ? [{ ...person(other), friendsSince: f.since }] : [];
        });
    },
  },
  {
    method: "GET",
    path: "/friends/requests/incoming",
    handle({ db, user }) {
      return requests(db, "addressee_id", user.id).map((r) => wireRequest(db, r));
    },
  },
  {
    method: "GET",
    path: "/friends/requests/outgoing",
    handle({ db, user }) {
      return requests(db, "requester_id", user.id).map((r) => wireRequest(db, r));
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
      deleteRequest(ctx.db, request.id);
      ctx.db.addFriendship(request.requesterId, request.addresseeId);
      return { accepted: true };
    },
  },
  {
    method: "PATCH",
    path: "/friends/requests/:id/reject",
    handle(ctx) {
      const request = requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.addresseeId === ctx.user.id);
      deleteRequest(ctx.db, request.id);
      return { rejected: true };
    },
  },
  {
    method: "DELETE",
    path: "/friends/requests/:id",
    handle(ctx) {
      const request = requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.requesterId === ctx.user.id);
      deleteRequest(ctx.db, request.id);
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
      db.removeFriendship(user.id, otherId);
      // Former friends no longer share tasks, either way.
      endSharing(db, user.id, otherId);
      return { removed: true };
    },
  },
];
