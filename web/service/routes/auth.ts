// Accounts and sessions.
import { checkCode, keepCode, sendCode } from "../codes";
import { z } from "zod";
import { HttpError, RawReply, type Route, type RouteContext } from "../http";
import type { IdentityClaims, Provider } from "../identity";
import { NO_ACCOUNT_HASH, verifyPassword } from "../passwords";
import { isTimeZone, wireUser, type ServiceDb, type UserRecord } from "../state";
import { clearConversation } from "../data/assistant";
import { LIMITS, readBody, text, wholeNumber } from "../validation";

// ---- what each route reads ---------------------------------------------------

const USERNAME_RULE = "Usernames are 3–30 letters, digits, dots or underscores.";
const UNKNOWN_ZONE = "Unknown time zone.";

/** A text the route needs; the label names it when it is missing or blank. */
const required = (max: number, label: string) => text(max, { type: `${label} is required.` });

const email = required(LIMITS.email, "E-mail");
const password = required(LIMITS.password, "Password");
const phoneNumber = required(LIMITS.phone, "Phone number");
const timezone = text(LIMITS.timezone, { type: UNKNOWN_ZONE, bounds: UNKNOWN_ZONE });
const username = text(LIMITS.username, { type: USERNAME_RULE, bounds: USERNAME_RULE });
const names = {
  first_name: required(LIMITS.personName, "First name"),
  last_name: required(LIMITS.personName, "Last name"),
};

const registerBody = z.object({ email, password, username, ...names, timezone });
const loginBody = z.object({ email: text(LIMITS.email).nullish(), password: text(LIMITS.password).nullish() });
const refreshBody = z.object({ refreshToken: text(LIMITS.token).nullish() });
const providerBody = z.object({ idToken: text(LIMITS.token).nullish() });
const providerRegisterBody = z.object({
  idToken: text(LIMITS.token).nullish(),
  timezone,
  first_name: text(LIMITS.personName).nullish(),
  last_name: text(LIMITS.personName).nullish(),
});
const usernameBody = z.object({ username });
const nameBody = z.object(names);
const timezoneBody = z.object({ timezone });
const personaBody = z.object({ persona_id: wholeNumber(1, 5, "persona_id must be 1 to 5.") });
const phoneBody = z.object({ phone_number: phoneNumber });
const verifyCodeBody = z.object({ phone_number: phoneNumber, otp_code: text(LIMITS.code).nullish() });
const phoneChangeBody = z.object({ phone_number: phoneNumber, phone_verification_token: text(LIMITS.token).nullish() });
const forgotBody = z.object({ email });
const resetBody = z.object({ email, password, otp_code: text(LIMITS.code).nullish() });

/** What an account made through a provider keeps as its password: no hash, so no password matches. */
const NO_PASSWORD = "none";

/** A new account's e-mail after its checks. */
function newEmail(value: string): string {
  const email = filled(value, "E-mail");
  if (!/^[^@\s]+@[^@\s]+$/.test(email.trim())) throw new HttpError(400, "Enter a valid e-mail address.");
  return email;
}

/** A new password after its checks. */
function newPassword(value: string): string {
  const password = filled(value, "Password");
  if (password.length < 8) throw new HttpError(400, "Passwords need at least 8 characters.");
  return password;
}

/** A required text after its checks: refused when blank. */
function filled(value: string, label: string): string {
  if (value.trim() === "") throw new HttpError(400, `${label} is required.`);
  return value;
}

async function signIn(db: ServiceDb, user: UserRecord) {
  const tokens = await db.issueTokens(user.id);
  return { ...tokens, user: wireUser(user) };
}

/** A refusal that still keeps the request's writes (a spent code try). */
const refusalKept = (status: number, message: string) => new RawReply(status, { status: false, error: message });

const CODE_WRONG = "That code is not right.";
const CODE_EXPIRED = "That code has expired or was used up. Ask for a new one.";

function checkTimezone(value: string): string {
  if (value === "" || !isTimeZone(value)) throw new HttpError(400, UNKNOWN_ZONE);
  return value;
}

async function checkUsername(db: ServiceDb, value: string, self?: UserRecord): Promise<string> {
  if (!/^[A-Za-z0-9_.]{3,30}$/.test(value)) throw new HttpError(400, USERNAME_RULE);
  const holder = await db.userByUsername(value);
  if (holder && holder.id !== self?.id) throw new HttpError(409, "That username is taken.");
  return value;
}

function providerLogin(provider: Provider): Route {
  return {
    method: "POST",
    path: `/auth/${provider}-login`,
    auth: false,
    prepare: ({ env, body }) => env.identity.verify(provider, readBody(providerBody, body).idToken),
    async handle({ db, prepared }) {
      const token = prepared as IdentityClaims;
      const user = await db.userByProvider(provider, token.uid);
      if (!user) {
        throw new HttpError(404, "No Tolvar account is linked to this sign-in yet.", {
          data: { requires_registration: true },
        });
      }
      return await signIn(db, user);
    },
  };
}

function providerRegister(provider: Provider): Route {
  return {
    method: "POST",
    path: `/auth/${provider}-register`,
    auth: false,
    prepare: ({ env, body }) => env.identity.verify(provider, readBody(providerRegisterBody, body).idToken),
    async handle({ db, body, prepared }) {
      const b = readBody(providerRegisterBody, body);
      const token = prepared as IdentityClaims;
      if (await db.userByProvider(provider, token.uid)) {
        throw new HttpError(409, "This account is already registered. Sign in instead.");
      }
      const timezone = checkTimezone(b.timezone);
      const firstName = b.first_name || token.firstName;
      const lastName = b.last_name || token.lastName;
      const existing = await db.userByEmail(token.email);
      // An account made with a password joins a provider sign-in only on the
      // provider's word that the address is the user's.
      if (existing && !token.emailVerified) {
        throw new HttpError(409, "An account with this e-mail already exists. Sign in with your e-mail and password.");
      }
      // An account made through a provider has no password until one is set by a reset.
      const user = existing ?? await db.addUser({ email: token.email, firstName, lastName, timezone, passwordHash: NO_PASSWORD });
      user[provider] = token.uid;
      await db.saveUser(user);
      return await signIn(db, user);
    },
  };
}

async function needPhoneToken(db: ServiceDb, phone: string, token: string | null | undefined): Promise<void> {
  if (typeof token !== "string" || await db.phoneToken(token) !== phone) {
    throw new HttpError(400, "The phone verification has expired. Verify the number again.");
  }
  await db.deletePhoneToken(token);
}

async function currentSession(ctx: RouteContext) {
  return ctx.accessToken ? await ctx.db.session(ctx.accessToken) : undefined;
}

export const authRoutes: Route[] = [
  {
    method: "POST",
    path: "/auth/register",
    auth: false,
    // The password is hashed off the event loop before the transaction.
    prepare: ({ db, body }) => {
      const b = readBody(registerBody, body);
      newEmail(b.email);
      return db.hashPassword(newPassword(b.password));
    },
    async handle({ db, body, prepared }) {
      const b = readBody(registerBody, body);
      const email = newEmail(b.email);
      const username = await checkUsername(db, b.username);
      const user = await db.addUser({
        email,
        passwordHash: prepared as string,
        username,
        firstName: filled(b.first_name, "First name"),
        lastName: filled(b.last_name, "Last name"),
        timezone: checkTimezone(b.timezone),
      });
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/login",
    auth: false,
    guard: (b) => (typeof b.email === "string" ? `account:${b.email.trim().toLowerCase()}` : null),
    // The password is compared off the event loop before the transaction (an
    // unknown account takes as long); the sign-in holds if the account still
    // has that password when it runs.
    async prepare({ db, body }) {
      const b = readBody(loginBody, body);
      const user = typeof b.email === "string" ? await db.userByEmail(b.email) : undefined;
      const matches = await verifyPassword(b.password, user?.passwordHash ?? NO_ACCOUNT_HASH);
      return matches && user ? { id: user.id, passwordHash: user.passwordHash } : null;
    },
    async handle({ db, prepared }) {
      const checked = prepared as { id: number; passwordHash: string } | null;
      const user = checked ? await db.user(checked.id) : undefined;
      if (!user || user.passwordHash !== checked!.passwordHash) throw new HttpError(401, "Incorrect email or password.");
      return await signIn(db, user);
    },
  },
  {
    method: "POST",
    path: "/auth/refresh",
    auth: false,
    async handle({ db, body }) {
      const b = readBody(refreshBody, body);
      const old = typeof b.refreshToken === "string" ? await db.sessionByRefreshToken(b.refreshToken) : undefined;
      if (!old || !await db.user(old.userId)) throw new HttpError(401, "Your session has ended. Please sign in again.");
      await db.revokeSession(old);
      return await db.issueTokens(old.userId);
    },
  },
  providerLogin("google"),
  providerLogin("apple"),
  providerRegister("google"),
  providerRegister("apple"),
  {
    method: "POST",
    path: "/auth/logout",
    async handle(ctx) {
      const session = await currentSession(ctx);
      if (session) await ctx.db.revokeSession(session);
      return { logged_out: true };
    },
  },
  {
    method: "PUT",
    path: "/auth/username",
    async handle({ db, body, user }) {
      user.username = await checkUsername(db, readBody(usernameBody, body).username, user);
      await db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/name",
    async handle({ db, body, user }) {
      const b = readBody(nameBody, body);
      user.firstName = filled(b.first_name, "First name").trim();
      user.lastName = filled(b.last_name, "Last name").trim();
      await db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/timezone",
    async handle({ db, body, user }) {
      user.timezone = checkTimezone(readBody(timezoneBody, body).timezone);
      await db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/persona",
    async handle({ db, body, user }) {
      user.personaId = readBody(personaBody, body).persona_id;
      await db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/phone/send-otp",
    auth: false,
    // The code is sent before the transaction (a relay may take seconds), and kept once sent.
    async prepare({ env, body }) {
      const phone = filled(readBody(phoneBody, body).phone_number, "Phone number").trim();
      return { phone, code: await sendCode(env.codes, "phone", phone) };
    },
    async handle({ db, prepared }) {
      const sent = prepared as { phone: string; code: string };
      await keepCode(db, "phone", sent.phone, sent.code);
      return { sent: true };
    },
  },
  {
    method: "POST",
    path: "/auth/phone/verify-otp",
    auth: false,
    guard: (b) => (typeof b.phone_number === "string" ? `phone:${b.phone_number.trim()}` : null),
    async handle({ db, body }) {
      const b = readBody(verifyCodeBody, body);
      const phone = filled(b.phone_number, "Phone number").trim();
      const check = await checkCode(db, "phone", phone, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      return { phone_verification_token: await db.addPhoneToken(phone) };
    },
  },
  {
    method: "PUT",
    path: "/auth/phone",
    async handle({ db, body, user }) {
      const b = readBody(phoneChangeBody, body);
      const phone = filled(b.phone_number, "Phone number").trim();
      await needPhoneToken(db, phone, b.phone_verification_token);
      user.phoneNumber = phone;
      user.phoneVerified = true;
      await db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/forgot-password",
    auth: false,
    // The code is sent before the transaction (a relay may take seconds), and kept once sent.
    async prepare({ db, env, body }) {
      const email = filled(readBody(forgotBody, body).email, "E-mail");
      // A service that sends no reset codes says so, whether or not the account exists.
      const reach = env.codes.reach?.("reset") ?? "shown";
      if (typeof reach === "object") throw new HttpError(501, reach.refused);
      const user = await db.userByEmail(email);
      // A code shown on this machine stands for a text to the account's phone;
      // a mailed one goes to the account's e-mail, which every account has.
      if (!user || (reach === "shown" && !user.phoneNumber)) return null;
      const code = await sendCode(env.codes, "reset", user.email);
      return { email: user.email, code, hint: reach === "mailed" ? user.email : `•••• ${user.phoneNumber!.slice(-4)}` };
    },
    async handle({ db, prepared }) {
      const sent = prepared as { email: string; code: string; hint: string } | null;
      if (!sent) return { sent: false };
      await keepCode(db, "reset", sent.email, sent.code);
      return { sent: true, phone_hint: sent.hint };
    },
  },
  {
    method: "POST",
    path: "/auth/reset-password",
    auth: false,
    guard: (b) => (typeof b.email === "string" ? `account:${b.email.trim().toLowerCase()}` : null),
    prepare: ({ db, body }) => {
      const b = readBody(resetBody, body);
      filled(b.email, "E-mail");
      return db.hashPassword(newPassword(b.password));
    },
    async handle({ db, body, prepared }) {
      const b = readBody(resetBody, body);
      const user = await db.userByEmail(filled(b.email, "E-mail"));
      if (!user) throw new HttpError(400, CODE_WRONG);
      const check = await checkCode(db, "reset", user.email, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      user.passwordHash = prepared as string;
      await db.saveUser(user);
      // Whoever knew the old password is signed out everywhere.
      await db.revokeSessionsOf(user.id);
      return { reset: true };
    },
  },
  {
    method: "DELETE",
    path: "/auth/account",
    async handle({ db, user }) {
      await db.deleteUser(user.id);
      return { deleted: true };
    },
  },
  {
    method: "DELETE",
    path: "/privacy/memory",
    async handle({ db, user }) {
      await clearConversation(db, user.id);
      return { cleared: true };
    },
  },
];
