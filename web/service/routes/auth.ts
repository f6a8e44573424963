// Accounts and sessions.
import { checkCode, issueCode } from "../codes";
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

function signIn(db: ServiceDb, user: UserRecord) {
  const tokens = db.issueTokens(user.id);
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

function checkUsername(db: ServiceDb, value: string, self?: UserRecord): string {
  if (!/^[A-Za-z0-9_.]{3,30}$/.test(value)) throw new HttpError(400, USERNAME_RULE);
  const holder = db.userByUsername(value);
  if (holder && holder.id !== self?.id) throw new HttpError(409, "That username is taken.");
  return value;
}

function providerLogin(provider: Provider): Route {
  return {
    method: "POST",
    path: `/auth/${provider}-login`,
    auth: false,
    prepare: ({ env, body }) => env.identity.verify(provider, readBody(providerBody, body).idToken),
    handle({ db, prepared }) {
      const token = prepared as IdentityClaims;
      const user = db.userByProvider(provider, token.uid);
      if (!user) {
        throw new HttpError(404, "No Tolvar account is linked to this sign-in yet.", {
          data: { requires_registration: true },
        });
      }
      return signIn(db, user);
    },
  };
}

function providerRegister(provider: Provider): Route {
  return {
    method: "POST",
    path: `/auth/${provider}-register`,
    auth: false,
    prepare: ({ env, body }) => env.identity.verify(provider, readBody(providerRegisterBody, body).idToken),
    handle({ db, body, prepared }) {
      const b = readBody(providerRegisterBody, body);
      const token = prepared as IdentityClaims;
      if (db.userByProvider(provider, token.uid)) {
        throw new HttpError(409, "This account is already registered. Sign in instead.");
      }
      const timezone = checkTimezone(b.timezone);
      const firstName = b.first_name || token.firstName;
      const lastName = b.last_name || token.lastName;
      const existing = db.userByEmail(token.email);
      // An account made with a password joins a provider sign-in only on the
      // provider's word that the address is the user's.
      if (existing && !token.emailVerified) {
        throw new HttpError(409, "An account with this e-mail already exists. Sign in with your e-mail and password.");
      }
      // An account made through a provider has no password until one is set by a reset.
      const user = existing ?? db.addUser({ email: token.email, firstName, lastName, timezone, passwordHash: NO_PASSWORD });
      user[provider] = token.uid;
      db.saveUser(user);
      return signIn(db, user);
    },
  };
}

function needPhoneToken(db: ServiceDb, phone: string, token: string | null | undefined): void {
  if (typeof token !== "string" || db.phoneToken(token) !== phone) {
    throw new HttpError(400, "The phone verification has expired. Verify the number again.");
  }
  db.deletePhoneToken(token);
}

function currentSession(ctx: RouteContext) {
  return ctx.accessToken ? ctx.db.session(ctx.accessToken) : undefined;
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
    handle({ db, body, prepared }) {
      const b = readBody(registerBody, body);
      const email = newEmail(b.email);
      const username = checkUsername(db, b.username);
      const user = db.addUser({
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
      const user = typeof b.email === "string" ? db.userByEmail(b.email) : undefined;
      const matches = await verifyPassword(b.password, user?.passwordHash ?? NO_ACCOUNT_HASH);
      return matches && user ? { id: user.id, passwordHash: user.passwordHash } : null;
    },
    handle({ db, prepared }) {
      const checked = prepared as { id: number; passwordHash: string } | null;
      const user = checked ? db.user(checked.id) : undefined;
      if (!user || user.passwordHash !== checked!.passwordHash) throw new HttpError(401, "Incorrect email or password.");
      return signIn(db, user);
    },
  },
  {
    method: "POST",
    path: "/auth/refresh",
    auth: false,
    handle({ db, body }) {
      const b = readBody(refreshBody, body);
      const old = typeof b.refreshToken === "string" ? db.sessionByRefreshToken(b.refreshToken) : undefined;
      if (!old || !db.user(old.userId)) throw new HttpError(401, "Your session has ended. Please sign in again.");
      db.revokeSession(old);
      return db.issueTokens(old.userId);
    },
  },
  providerLogin("google"),
  providerLogin("apple"),
  providerRegister("google"),
  providerRegister("apple"),
  {
    method: "POST",
    path: "/auth/logout",
    handle(ctx) {
      const session = currentSession(ctx);
      if (session) ctx.db.revokeSession(session);
      return { logged_out: true };
    },
  },
  {
    method: "PUT",
    path: "/auth/username",
    handle({ db, body, user }) {
      user.username = checkUsername(db, readBody(usernameBody, body).username, user);
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/name",
    handle({ db, body, user }) {
      const b = readBody(nameBody, body);
      user.firstName = filled(b.first_name, "First name").trim();
      user.lastName = filled(b.last_name, "Last name").trim();
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/timezone",
    handle({ db, body, user }) {
      user.timezone = checkTimezone(readBody(timezoneBody, body).timezone);
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/persona",
    handle({ db, body, user }) {
      user.personaId = readBody(personaBody, body).persona_id;
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/phone/send-otp",
    auth: false,
    handle({ db, env, body }) {
      const phone = filled(readBody(phoneBody, body).phone_number, "Phone number").trim();
      issueCode(db, env.codes, "phone", phone);
      return { sent: true };
    },
  },
  {
    method: "POST",
    path: "/auth/phone/verify-otp",
    auth: false,
    guard: (b) => (typeof b.phone_number === "string" ? `phone:${b.phone_number.trim()}` : null),
    handle({ db, body }) {
      const b = readBody(verifyCodeBody, body);
      const phone = filled(b.phone_number, "Phone number").trim();
      const check = checkCode(db, "phone", phone, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      return { phone_verification_token: db.addPhoneToken(phone) };
    },
  },
  {
    method: "PUT",
    path: "/auth/phone",
    handle({ db, body, user }) {
      const b = readBody(phoneChangeBody, body);
      const phone = filled(b.phone_number, "Phone number").trim();
      needPhoneToken(db, phone, b.phone_verification_token);
      user.phoneNumber = phone;
      user.phoneVerified = true;
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/forgot-password",
    auth: false,
    handle({ db, env, body }) {
      const email = filled(readBody(forgotBody, body).email, "E-mail");
      const user = db.userByEmail(email);
      if (!user || !user.phoneNumber) return { sent: false };
      issueCode(db, env.codes, "reset", user.email);
      return { sent: true, phone_hint: `•••• ${user.phoneNumber.slice(-4)}` };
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
    handle({ db, body, prepared }) {
      const b = readBody(resetBody, body);
      const user = db.userByEmail(filled(b.email, "E-mail"));
      if (!user) throw new HttpError(400, CODE_WRONG);
      const check = checkCode(db, "reset", user.email, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      user.passwordHash = prepared as string;
      db.saveUser(user);
      // Whoever knew the old password is signed out everywhere.
      db.revokeSessionsOf(user.id);
      return { reset: true };
    },
  },
  {
    method: "DELETE",
    path: "/auth/account",
    handle({ db, user }) {
      db.deleteUser(user.id);
      return { deleted: true };
    },
  },
  {
    method: "DELETE",
    path: "/privacy/memory",
    handle({ db, user }) {
      clearConversation(db, user.id);
      return { cleared: true };
    },
  },
];
