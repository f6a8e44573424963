// Accounts and sessions.
import { randomBytes } from "node:crypto";
import { checkCode, issueCode } from "../codes";
import { HttpError, RawReply, bodyObject, optionalText, requireText, type Route, type RouteContext } from "../http";
import type { IdentityClaims, Provider } from "../identity";
import { isTimeZone, passwordMatches, wireUser, type ServiceDb, type UserRecord } from "../state";
import { clearConversation } from "../understanding/assistant";

function signIn(db: ServiceDb, user: UserRecord) {
  const tokens = db.issueTokens(user.id);
  return { ...tokens, user: wireUser(user) };
}

/** A refusal that still keeps the request's writes (a spent code try). */
const refusalKept = (status: number, message: string) => new RawReply(status, { status: false, error: message });

const CODE_WRONG = "That code is not right.";
const CODE_EXPIRED = "That code has expired or was used up. Ask for a new one.";

function checkTimezone(value: unknown): string {
  if (typeof value !== "string" || value === "" || !isTimeZone(value)) throw new HttpError(400, "Unknown time zone.");
  return value;
}

function checkUsername(db: ServiceDb, value: unknown, self?: UserRecord): string {
  if (typeof value !== "string" || !/^[A-Za-z0-9_.]{3,30}$/.test(value)) {
    throw new HttpError(400, "Usernames are 3–30 letters, digits, dots or underscores.");
  }
  const holder = db.userByUsername(value);
  if (holder && holder.id !== self?.id) throw new HttpError(409, "That username is taken.");
  return value;
}

function providerLogin(provider: Provider): Route {
  return {
    method: "POST",
    path: `/auth/${provider}-login`,
    auth: false,
    prepare: ({ env, body }) => env.identity.verify(provider, bodyObject(body).idToken),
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
    prepare: ({ env, body }) => env.identity.verify(provider, bodyObject(body).idToken),
    handle({ db, body, prepared }) {
      const b = bodyObject(body);
      const token = prepared as IdentityClaims;
      if (db.userByProvider(provider, token.uid)) {
        throw new HttpError(409, "This account is already registered. Sign in instead.");
      }
      const timezone = checkTimezone(b.timezone);
      const firstName = optionalText(b, "first_name") ?? token.firstName;
      const lastName = optionalText(b, "last_name") ?? token.lastName;
      const existing = db.userByEmail(token.email);
      // An account made with a password joins a provider sign-in only on the
      // provider's word that the address is the user's.
      if (existing && !token.emailVerified) {
        throw new HttpError(409, "An account with this e-mail already exists. Sign in with your e-mail and password.");
      }
      const user = existing ?? db.addUser({ email: token.email, firstName, lastName, timezone, password: randomBytes(8).toString("hex") });
      user[provider] = token.uid;
      db.saveUser(user);
      return signIn(db, user);
    },
  };
}

function needPhoneToken(db: ServiceDb, phone: string, token: unknown): void {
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
    handle({ db, body }) {
      const b = bodyObject(body);
      const email = requireText(b, "email", "E-mail");
      if (!/^[^@\s]+@[^@\s]+$/.test(email.trim())) throw new HttpError(400, "Enter a valid e-mail address.");
      const password = requireText(b, "password", "Password");
      if (password.length < 8) throw new HttpError(400, "Passwords need at least 8 characters.");
      const username = checkUsername(db, b.username);
      const user = db.addUser({
        email,
        password,
        username,
        firstName: requireText(b, "first_name", "First name"),
        lastName: requireText(b, "last_name", "Last name"),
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
    handle({ db, body }) {
      const b = bodyObject(body);
      const user = typeof b.email === "string" ? db.userByEmail(b.email) : undefined;
      if (!user || !passwordMatches(b.password, user.passwordHash)) throw new HttpError(401, "Incorrect email or password.");
      return signIn(db, user);
    },
  },
  {
    method: "POST",
    path: "/auth/refresh",
    auth: false,
    handle({ db, body }) {
      const b = bodyObject(body);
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
      user.username = checkUsername(db, bodyObject(body).username, user);
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/name",
    handle({ db, body, user }) {
      const b = bodyObject(body);
      user.firstName = requireText(b, "first_name", "First name").trim();
      user.lastName = requireText(b, "last_name", "Last name").trim();
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/timezone",
    handle({ db, body, user }) {
      user.timezone = checkTimezone(bodyObject(body).timezone);
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "PUT",
    path: "/auth/persona",
    handle({ db, body, user }) {
      const id = bodyObject(body).persona_id;
      if (typeof id !== "number" || !Number.isInteger(id) || id < 1 || id > 5) {
        throw new HttpError(400, "persona_id must be 1 to 5.");
      }
      user.personaId = id;
      db.saveUser(user);
      return { user: wireUser(user) };
    },
  },
  {
    method: "POST",
    path: "/auth/phone/send-otp",
    auth: false,
    handle({ db, env, body }) {
      const phone = requireText(bodyObject(body), "phone_number", "Phone number").trim();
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
      const b = bodyObject(body);
      const phone = requireText(b, "phone_number", "Phone number").trim();
      const check = checkCode(db, "phone", phone, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      return { phone_verification_token: db.addPhoneToken(phone) };
    },
  },
  {
    method: "PUT",
    path: "/auth/phone",
    handle({ db, body, user }) {
      const b = bodyObject(body);
      const phone = requireText(b, "phone_number", "Phone number").trim();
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
      const email = requireText(bodyObject(body), "email", "E-mail");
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
    handle({ db, body }) {
      const b = bodyObject(body);
      const user = db.userByEmail(requireText(b, "email", "E-mail"));
      const password = requireText(b, "password", "Password");
      if (password.length < 8) throw new HttpError(400, "Passwords need at least 8 characters.");
      if (!user) throw new HttpError(400, CODE_WRONG);
      const check = checkCode(db, "reset", user.email, b.otp_code);
      if (check !== "ok") return refusalKept(400, check === "wrong" ? CODE_WRONG : CODE_EXPIRED);
      user.passwordHash = db.hashPassword(password);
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
