// One-time codes for a password reset or a phone number. The service sends no
// SMS: each code is shown only where this machine's user can see it, or, on a
// service given a mail relay, a reset code is mailed (mail.ts).
import { createHash, randomInt, timingSafeEqual } from "node:crypto";
import { appendFileSync, chmodSync, closeSync, openSync } from "node:fs";
import { HttpError } from "./http";
import type { ServiceDb } from "./state";
import type { SqlStore } from "./data/database";
import { codeOf, deleteCode, putCode, spendTry } from "./data/codes";
import { Quota, waitText, type QuotaRule } from "./throttle";

export type CodeKind = "reset" | "phone";

/**
 * How a code of a kind reaches its person: shown on this machine, mailed to
 * the account's e-mail, or not at all (the refusal says why).
 */
export type CodeReach = "shown" | "mailed" | { refused: string };

/** How long a code stays good, and how many wrong tries it takes. */
export const CODE_LIFETIME_MS = 10 * 60 * 1000;
export const CODE_TRIES = 5;

export interface CodeDelivery {
  /** A fresh code (six digits). */
  newCode(): string;
  /**
   * Shows or sends the code to whoever may read it; a sending that waits
   * (a mail relay) is awaited, and one that fails throws HttpError.
   */
  deliver(kind: CodeKind, subject: string, code: string): void | Promise<void>;
  /** How codes of this kind reach their person; shown on this machine when not given. */
  reach?(kind: CodeKind): CodeReach;
  /** How long (ms) before a code for (kind, subject) may be sent; 0 (or none) when now. */
  waitFor?(kind: CodeKind, subject: string): number | Promise<number>;
}

/** Codes sent for one phone number or e-mail in any ten minutes (each replaces the one before). */
export const CODES_PER_SUBJECT: QuotaRule = { max: 3, windowMs: CODE_LIFETIME_MS };
/** Codes sent in all in any ten minutes: one person's machine needs a few, never a flood on its terminal. */
export const CODES_IN_ALL: QuotaRule = { max: 20, windowMs: CODE_LIFETIME_MS };

/**
 * A delivery that sends at most so many codes per number or e-mail, and in
 * all, counted in the database (so every process of the service counts each
 * code). Its check and its count run in the request's transaction.
 */
export function boundedDelivery(delivery: CodeDelivery, db: SqlStore, now?: () => number): CodeDelivery {
  const perSubject = new Quota(db, "codes-per-subject", CODES_PER_SUBJECT, now);
  const inAll = new Quota(db, "codes-in-all", CODES_IN_ALL, now);
  return {
    newCode: () => delivery.newCode(),
    waitFor: async (kind, subject) =>
      Math.max(await perSubject.waitFor(`${kind}:${subject}`), await inAll.waitFor("all"), (await delivery.waitFor?.(kind, subject)) ?? 0),
    reach: (kind) => delivery.reach?.(kind) ?? "shown",
    async deliver(kind, subject, code) {
      // The check and the count in one transaction, so that requests at
      // once (on several processes) never send more than the rule allows.
      // A sending that fails still counts: the relay is not asked again and again.
      await db.write(async () => {
        const wait = Math.max(await perSubject.waitFor(`${kind}:${subject}`), await inAll.waitFor("all"));
        if (wait > 0) throw new HttpError(429, waitText(wait));
        await perSubject.use(`${kind}:${subject}`);
        await inAll.use("all");
      });
      await delivery.deliver(kind, subject, code);
    },
  };
}

/**
 * A text as it may be shown on a terminal or written as one line of a file:
 * control characters (an escape sequence, a new line) are written out as
 * \u escapes, never sent as they are.
 */
export function printable(text: string): string {
  return text.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

export const randomSixDigits = () => String(randomInt(0, 1_000_000)).padStart(6, "0");

const hashOf = (code: string) => createHash("sha256").update(code).digest();

const WHAT: Record<CodeKind, string> = { reset: "password reset code for", phone: "verification code for the phone number" };

/**
 * Codes printed on the service's terminal and, when there is a data folder,
 * appended to a file only the user can read.
 */
export function terminalDelivery(codesFile: string | null, print: (line: string) => void = console.log): CodeDelivery {
  return {
    newCode: randomSixDigits,
    deliver(kind, subject, code) {
      const minutes = CODE_LIFETIME_MS / 60_000;
      const shown = printable(subject);
      let line = `Tolvar: the ${WHAT[kind]} ${shown} is ${code} (good for ${minutes} minutes, once).`;
      if (codesFile) {
        try {
          closeSync(openSync(codesFile, "a", 0o600));
          chmodSync(codesFile, 0o600);
          appendFileSync(codesFile, `${new Date().toISOString()} ${WHAT[kind]} ${shown}: ${code}\n`);
          line += ` It is also in ${codesFile}.`;
        } catch {
          // The terminal still has it.
        }
      }
      print(line);
    },
  };
}

/**
 * Sends a new code for (kind, subject) and answers it, for `keepCode` to keep.
 * Run before the request's transaction (a route's `prepare`): a mail relay
 * may take seconds, and no transaction waits for it. A code that could not
 * be sent is never kept, so the one sent before stays in force.
 */
export async function sendCode(delivery: CodeDelivery, kind: CodeKind, subject: string): Promise<string> {
  const reach = delivery.reach?.(kind) ?? "shown";
  if (typeof reach === "object") throw new HttpError(501, reach.refused);
  const wait = (await delivery.waitFor?.(kind, subject)) ?? 0;
  if (wait > 0) throw new HttpError(429, waitText(wait));
  const code = delivery.newCode();
  await delivery.deliver(kind, subject, code);
  return code;
}

/** Keeps a code `sendCode` sent for (kind, subject), replacing an older one. */
export async function keepCode(db: ServiceDb, kind: CodeKind, subject: string, code: string): Promise<void> {
  await putCode(db, kind, subject, { codeHash: hashOf(code), expiresAt: Date.now() + CODE_LIFETIME_MS, triesLeft: CODE_TRIES });
}

export type CodeCheck = "ok" | "wrong" | "expired";

/**
 * Spends one try of the code for (kind, subject). "ok" uses the code up;
 * "expired" covers a code never issued, out of tries or past its time.
 * A wrong try is kept even when the request that made it is refused, so
 * call it through `db.sql` outside the refusing transaction's undo (see keepTry).
 */
export async function checkCode(db: ServiceDb, kind: CodeKind, subject: string, given: unknown): Promise<CodeCheck> {
  const stored = await codeOf(db, kind, subject);
  if (!stored || stored.expiresAt <= Date.now() || stored.triesLeft <= 0) return "expired";
  if (typeof given === "string" && /^\d{6}$/.test(given) && timingSafeEqual(hashOf(given), stored.codeHash)) {
    await deleteCode(db, kind, subject);
    return "ok";
  }
  await spendTry(db, kind, subject);
  return "wrong";
}
