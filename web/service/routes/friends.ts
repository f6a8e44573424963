// Friends and friend requests.
import { z } from "zod";
import { HttpError, numericParam, type Route } from "../http";
import type { ServiceDb, UserRecord, FriendRequestRecord } from "../state";
import { deleteRequest, friendsOf, relationship, requestById, requests, sendRequest } from "../data/friends";
import { endSharing } from "../data/tasks";
import { LIMITS, readBody, text } from "../validation";
import { mapInOrder } from "../data/database";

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

async function wireRequest(db: ServiceDb, request: FriendRequestRecord) {
  return {
    id: request.id,
    status: "pending",
    createdAt: request.createdAt,
    requester: person(await db.user(request.requesterId)),
    addressee: person(await db.user(request.addresseeId)),
  };
}

async function findUser(db: ServiceDb, body: unknown): Promise<UserRecord> {
  const username = readBody(usernameBody, body).username;
  if (username.trim() === "") throw new HttpError(400, "Username is required.");
  const other = await db.userByUsername(username);
  if (!other) throw new HttpError(404, "No one has that username.");
  return other;
}

async function requestFor(db: ServiceDb, id: number, check: (r: FriendRequestRecord) => boolean): Promise<FriendRequestRecord> {
  const request = await requestById(db, id);
  if (!request || !check(request)) throw new HttpError(404, "Friend request not found.");
  return request;
}

export const friendRoutes: Route[] = [
  {
    method: "GET",
    path: "/friends",
    async handle({ db, user }) {
      return (await friendsOf(db, user.id)).map((friend) => ({ ...person(friend.user), friendsSince: friend.since }));
    },
  },
  {
    method: "GET",
    path: "/friends/requests/incoming",
    async handle({ db, user }) {
      return await mapInOrder(await requests(db, "addressee_id", user.id), (r) => wireRequest(db, r));
    },
  },
  {
    method: "GET",
    path: "/friends/requests/outgoing",
    async handle({ db, user }) {
      return await mapInOrder(await requests(db, "requester_id", user.id), (r) => wireRequest(db, r));
    },
  },
  {
    method: "POST",
    path: "/friends/lookup",
    async handle({ db, body, user }) {
      const other = await findUser(db, body);
      return { ...person(other), relationship: await relationship(db, user, other) };
    },
  },
  {
    method: "POST",
    path: "/friends/requests",
    async handle({ db, body, user }) {
      return await wireRequest(db, await sendRequest(db, user, await findUser(db, body)));
    },
  },
  {
    method: "PATCH",
    path: "/friends/requests/:id/accept",
    async handle(ctx) {
      const request = await requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.addresseeId === ctx.user.id);
      await deleteRequest(ctx.db, request.id);
      await ctx.db.addFriendship(request.requesterId, request.addresseeId);
      return { accepted: true };
    },
  },
  {
    method: "PATCH",
    path: "/friends/requests/:id/reject",
    async handle(ctx) {
      const request = await requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.addresseeId === ctx.user.id);
      await deleteRequest(ctx.db, request.id);
      return { rejected: true };
    },
  },
  {
    method: "DELETE",
    path: "/friends/requests/:id",
    async handle(ctx) {
      const request = await requestFor(ctx.db, numericParam(ctx, "id"), (r) => r.requesterId === ctx.user.id);
      await deleteRequest(ctx.db, request.id);
      return { cancelled: true };
    },
  },
  {
    method: "DELETE",
    path: "/friends/:userId",
    async handle(ctx) {
      const { db, user } = ctx;
      const otherId = numericParam(ctx, "userId");
      if (!await db.friendship(user.id, otherId)) throw new HttpError(404, "You are not friends.");
      await db.removeFriendship(user.id, otherId);
      // Former friends no longer share tasks, either way.
      await endSharing(db, user.id, otherId);
      return { removed: true };
    },
  },
];
