// Accounts, their sessions and phone verification tokens, as the service
// keeps them. A session's tokens and a phone token are kept only as hashes.
import { randomBytes } from "node:crypto";
import { HttpError } from "../http";
import { hashPasswordNow } from "../passwords";
import { tokenHash } from "./layouts";
import type { IssuedTokens, ServiceDb, TokenSession, UserRecord } from "../state";
import type { Row } from "./database";
import { idsAfter } from "./settings";
import { FORGET_USER } from "./tables";

/** A token of 256 random bits. */
export const newToken = () => randomBytes(32).toString("base64url");

export function userFrom(row: Row): UserRecord {
  return {
    id: row.id,
    firstName: row.first_name,
    lastName: row.last_name,
    email: row.email,
    passwordHash: row.password_hash,
    username: row.username,
    timezone: row.timezone,
    phoneNumber: row.phone_number,
    phoneVerified: row.phone_verified === 1,
    personaId: row.persona_id,
    activeSubscription: row.active_subscription === 1,
    google: row.google,
    apple: row.apple,
    createdAt: row.created_at,
  };
}

function sessionFrom(row: Row): TokenSession {
  return { userId: row.user_id, accessHash: row.access_hash, refreshHash: row.refresh_hash, accessExpiresAt: row.access_expires_at };
}

/**
 * A new account. Its password comes hashed (`passwordHash`, made off the
 * event loop by `hashPassword`); a `password` given instead is hashed here
 * and now, which only seeding does.
 */
export async function addUser(db: ServiceDb, fields: Partial<UserRecord> & { email: string; password?: string }): Promise<UserRecord> {
  const email = fields.email.trim().toLowerCase();
  if (await db.userByEmail(email)) throw new HttpError(409, "An account with this email already exists.");
  if (fields.username && (await db.userByUsername(fields.username))) throw new HttpError(409, "That username is taken.");
  const id = fields.id ?? (await db.id());
  if (await db.user(id)) throw new HttpError(409, `User ${id} already exists.`);
  await idsAfter(db, id);
  const user: UserRecord = {
    id,
    firstName: fields.firstName ?? "",
    lastName: fields.lastName ?? "",
    email,
    passwordHash: fields.passwordHash ?? hashPasswordNow(fields.password ?? "password", db.passwordCost),
    username: fields.username ?? null,
    timezone: fields.timezone ?? "UTC",
    phoneNumber: fields.phoneNumber ?? null,
    phoneVerified: fields.phoneVerified ?? false,
    personaId: fields.personaId ?? 1,
    activeSubscription: fields.activeSubscription ?? false,
    google: fields.google ?? null,
    apple: fields.apple ?? null,
    createdAt: db.now().toISOString(),
  };
  await db.q(
    `INSERT INTO users (id, email, password_hash, first_name, last_name, username, timezone, phone_number, phone_verified,
       persona_id, active_subscription, google, apple, created_at)
     VALUES (@id, @email, @passwordHash, @firstName, @lastName, @username, @timezone, @phoneNumber, @phoneVerified,
       @personaId, @activeSubscription, @google, @apple, @createdAt)`,
  ).run(user);
  return user;
}

/** Writes back a user changed in place. */
export async function saveUser(db: ServiceDb, user: UserRecord): Promise<void> {
  await db.q(
    `UPDATE users SET email = @email, password_hash = @passwordHash, first_name = @firstName, last_name = @lastName,
       username = @username, timezone = @timezone, phone_number = @phoneNumber, phone_verified = @phoneVerified,
       persona_id = @personaId, active_subscription = @activeSubscription, google = @google, apple = @apple
     WHERE id = @id`,
  ).run(user);
}

export async function userById(db: ServiceDb, id: number): Promise<UserRecord | undefined> {
  const row = await db.q("SELECT * FROM users WHERE id = ?").get(id);
  return row && userFrom(row);
}

/** Every user, in id order. */
export async function allUsers(db: ServiceDb): Promise<UserRecord[]> {
  return (await db.q("SELECT * FROM users ORDER BY id").all()).map(userFrom);
}

export async function userByEmail(db: ServiceDb, email: string): Promise<UserRecord | undefined> {
  const row = await db.q("SELECT * FROM users WHERE email = ? ORDER BY id LIMIT 1").get(email.trim().toLowerCase());
  return row && userFrom(row);
}

export async function userByUsername(db: ServiceDb, username: string): Promise<UserRecord | undefined> {
  const wanted = username.trim().replace(/^@/, "");
  const match = db.pick({ sqlite: "username = ? COLLATE NOCASE", postgres: "lower(username) = lower(?)" });
  const row = await db.q(`SELECT * FROM users WHERE ${match} ORDER BY id LIMIT 1`).get(wanted);
  return row && userFrom(row);
}

/** The user an identity provider's user id is linked to. */
export async function userByProvider(db: ServiceDb, provider: "google" | "apple", uid: string): Promise<UserRecord | undefined> {
  const column = provider === "google" ? "google" : "apple";
  const row = await db.q(`SELECT * FROM users WHERE ${column} = ? ORDER BY id LIMIT 1`).get(uid);
  return row && userFrom(row);
}

/** A new session for the user; its tokens are kept only as hashes. */
export async function issueTokens(db: ServiceDb, userId: number): Promise<IssuedTokens> {
  // Each session takes a number from the shared counter, as sessions always
  // have, so the ids of later records come out as they always did.
  await db.id();
  const tokens = { accessToken: newToken(), refreshToken: newToken() };
  await db.q("INSERT INTO sessions (access_hash, refresh_hash, user_id, access_expires_at) VALUES (?, ?, ?, ?)").run(
    tokenHash(tokens.accessToken),
    tokenHash(tokens.refreshToken),
    userId,
    Date.now() + db.accessTtlSeconds * 1000,
  );
  return tokens;
}

export async function session(db: ServiceDb, accessToken: string): Promise<TokenSession | undefined> {
  const row = await db.q("SELECT * FROM sessions WHERE access_hash = ?").get(tokenHash(accessToken));
  return row && sessionFrom(row);
}

/**
 * The user an access token lets in, with when the token stops doing so, in
 * one statement (every signed-in request starts with it); undefined for a
 * token of no session, or of a session whose user is gone.
 */
export async function signedInUser(db: ServiceDb, accessToken: string): Promise<{ user: UserRecord; accessExpiresAt: number } | undefined> {
  const row = await db
    .q("SELECT users.*, sessions.access_expires_at AS session_expires_at FROM sessions JOIN users ON users.id = sessions.user_id WHERE sessions.access_hash = ?")
    .get(tokenHash(accessToken));
  return row && { user: userFrom(row), accessExpiresAt: row.session_expires_at };
}

export async function sessionByRefreshToken(db: ServiceDb, refreshToken: string): Promise<TokenSession | undefined> {
  const row = await db.q("SELECT * FROM sessions WHERE refresh_hash = ?").get(tokenHash(refreshToken));
  return row && sessionFrom(row);
}

export async function revokeSession(db: ServiceDb, session: TokenSession): Promise<void> {
  await db.q("DELETE FROM sessions WHERE access_hash = ?").run(session.accessHash);
}

/** Ends every session of the user. */
export async function revokeSessionsOf(db: ServiceDb, userId: number): Promise<void> {
  await db.q("DELETE FROM sessions WHERE user_id = ?").run(userId);
}

export async function expireAccessTokens(db: ServiceDb): Promise<void> {
  await db.q("UPDATE sessions SET access_expires_at = 0").run();
}

/** The phone number a verification token was issued for. */
export async function phoneToken(db: ServiceDb, token: string): Promise<string | undefined> {
  return (await db.q("SELECT phone_number FROM phone_tokens WHERE token_hash = ?").get(tokenHash(token)))?.phone_number;
}

/** A new phone verification token for the number (kept only as a hash). */
export async function addPhoneToken(db: ServiceDb, phone: string): Promise<string> {
  const token = newToken();
  await db.q(
    "INSERT INTO phone_tokens (token_hash, phone_number) VALUES (?, ?) ON CONFLICT (token_hash) DO UPDATE SET phone_number = excluded.phone_number",
  ).run(tokenHash(token), phone);
  return token;
}

export async function deletePhoneToken(db: ServiceDb, token: string): Promise<void> {
  await db.q("DELETE FROM phone_tokens WHERE token_hash = ?").run(tokenHash(token));
}

/** Forgets the user and everything that is theirs (every table's rows, as data/tables.ts names them). */
export async function deleteUser(db: ServiceDb, userId: number): Promise<void> {
  for (const text of FORGET_USER) await db.q(text).run({ user: userId });
}
