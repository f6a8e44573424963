// One-time codes for a password reset or a phone number. The service sends no
// mail or SMS: each code is shown only where this machine's user can see it.
import { createHash, randomInt, timingSafeEqual } from "node:crypto";
import { appendFileSync, chmodSync, closeSync, openSync } from "node:fs";
import type { ServiceDb } from "./state";
import { codeOf, deleteCode, putCode, spendTry } from "./data/codes";

export type CodeKind = "reset" | "phone";

/** How long a code stays good, and how many wrong tries it takes. */
export const CODE_LIFETIME_MS = 10 * 60 * 1000;
export const CODE_TRIES = 5;

export interface CodeDelivery {
  /** A fresh code (six digits). */
  newCode(): string;
  /** Shows the code to whoever may read it. */
  deliver(kind: CodeKind, subject: string, code: string): void;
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
      let line = `Tolvar: the ${WHAT[kind]} ${subject} is ${code} (good for ${minutes} minutes, once).`;
      if (codesFile) {
        try {
          closeSync(openSync(codesFile, "a", 0o600));
          chmodSync(codesFile, 0o600);
          appendFileSync(codesFile, `${new Date().toISOString()} ${WHAT[kind]} ${subject}: ${code}\n`);
          line += ` It is also in ${codesFile}.`;
        } catch {
          // The terminal still has it.
        }
      }
      print(line);
    },
  };
}

/** Issues a new code for (kind, subject), replacing an older one. */
export function issueCode(db: ServiceDb, delivery: CodeDelivery, kind: CodeKind, subject: string): void {
  const code = delivery.newCode();
  putCode(db, kind, subject, { codeHash: hashOf(code), expiresAt: Date.now() + CODE_LIFETIME_MS, triesLeft: CODE_TRIES });
  delivery.deliver(kind, subject, code);
}

export type CodeCheck = "ok" | "wrong" | "expired";

/**
 * Spends one try of the code for (kind, subject). "ok" uses the code up;
 * "expired" covers a code never issued, out of tries or past its time.
 * A wrong try is kept even when the request that made it is refused, so
 * call it through `db.sql` outside the refusing transaction's undo (see keepTry).
 */
export function checkCode(db: ServiceDb, kind: CodeKind, subject: string, given: unknown): CodeCheck {
  const stored = codeOf(db, kind, subject);
  if (!stored || stored.expiresAt <= Date.now() || stored.triesLeft <= 0) return "expired";
  if (typeof given === "string" && /^\d{6}$/.test(given) && timingSafeEqual(hashOf(given), stored.codeHash)) {
    deleteCode(db, kind, subject);
    return "ok";
  }
  spendTry(db, kind, subject);
  return "wrong";
}
