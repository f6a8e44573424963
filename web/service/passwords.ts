// Passwords, kept as salted scrypt hashes ("scrypt$<cost>$<salt>$<hash>"),
// never as given. scrypt is made to be slow, so it runs on libuv's thread
// pool (crypto.scrypt with a callback), never on the event loop: while one
// caller's password is hashed, every other request is answered.
import { randomBytes, scrypt, scryptSync, timingSafeEqual, type ScryptOptions } from "node:crypto";

/** scrypt's cost: the usual interactive work factor, and a light one for throwaway test state. */
export const PASSWORD_COST = 16384;
export const LIGHT_PASSWORD_COST = 1024;

const options = (cost: number): ScryptOptions => ({ N: cost, maxmem: 256 * cost * 8 });

function scryptAsync(password: string, salt: Buffer, length: number, cost: number): Promise<Buffer> {
  return new Promise((resolve, reject) =>
    scrypt(password.normalize("NFC"), salt, length, options(cost), (error, key) => (error ? reject(error) : resolve(key))),
  );
}

const format = (cost: number, salt: Buffer, hash: Buffer) => `scrypt$${cost}$${salt.toString("base64")}$${hash.toString("base64")}`;

/** The stored form of a password, with a fresh random salt. */
export async function hashPassword(password: string, cost = PASSWORD_COST): Promise<string> {
  const salt = randomBytes(16);
  return format(cost, salt, await scryptAsync(password, salt, 32, cost));
}

/**
 * The same, on the calling thread: only for state that is seeded in one go
 * (tests, with the light cost), never on a request's way.
 */
export function hashPasswordNow(password: string, cost = PASSWORD_COST): string {
  const salt = randomBytes(16);
  return format(cost, salt, scryptSync(password.normalize("NFC"), salt, 32, options(cost)));
}

interface Stored {
  cost: number;
  salt: Buffer;
  hash: Buffer;
}

function parse(stored: string): Stored | null {
  const [scheme, costText, saltText, hashText] = stored.split("$");
  const cost = Number(costText);
  // A cost scrypt takes: a power of two, at most the usual one times 64.
  if (scheme !== "scrypt" || !Number.isInteger(cost) || cost < 2 || cost > PASSWORD_COST * 64 || (cost & (cost - 1)) !== 0) return null;
  if (saltText === undefined || hashText === undefined) return null;
  const hash = Buffer.from(hashText, "base64");
  return hash.length === 0 ? null : { cost, salt: Buffer.from(saltText, "base64"), hash };
}

/**
 * Whether `password` is the one `stored` was made from. Anything but text,
 * and a stored value that is no hash (an account without a password), never
 * matches.
 */
export async function verifyPassword(password: unknown, stored: string | null | undefined): Promise<boolean> {
  if (typeof password !== "string" || typeof stored !== "string") return false;
  const parsed = parse(stored);
  if (!parsed) return false;
  const have = await scryptAsync(password, parsed.salt, parsed.hash.length, parsed.cost);
  return timingSafeEqual(have, parsed.hash);
}

/** A hash no password matches, compared against when an account is unknown so the time taken tells nothing. */
export const NO_ACCOUNT_HASH = `scrypt$${PASSWORD_COST}$${Buffer.alloc(16).toString("base64")}$${Buffer.alloc(32).toString("base64")}`;
