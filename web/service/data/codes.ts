// One-time codes (password reset, phone) as the service keeps them: only
// their hash, when they run out, and the tries left; one per kind and subject.
import type { ServiceDb } from "../state";

export interface StoredCode {
  codeHash: Buffer;
  expiresAt: number;
  triesLeft: number;
}

/** Keeps a new code for (kind, subject), replacing an older one. */
export async function putCode(db: ServiceDb, kind: string, subject: string, code: StoredCode): Promise<void> {
  await db.q(
    `INSERT INTO verification_codes (kind, subject, code_hash, expires_at, tries_left) VALUES (?, ?, ?, ?, ?)
     ON CONFLICT (kind, subject) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, tries_left = excluded.tries_left`,
  ).run(kind, subject, code.codeHash, code.expiresAt, code.triesLeft);
}

export async function codeOf(db: ServiceDb, kind: string, subject: string): Promise<StoredCode | undefined> {
  const row = await db.q("SELECT code_hash, expires_at, tries_left FROM verification_codes WHERE kind = ? AND subject = ?").get(kind, subject) as
    | { code_hash: Buffer; expires_at: number; tries_left: number }
    | undefined;
  return row && { codeHash: row.code_hash, expiresAt: row.expires_at, triesLeft: row.tries_left };
}

export async function deleteCode(db: ServiceDb, kind: string, subject: string): Promise<void> {
  await db.q("DELETE FROM verification_codes WHERE kind = ? AND subject = ?").run(kind, subject);
}

/** Takes one try off the code. */
export async function spendTry(db: ServiceDb, kind: string, subject: string): Promise<void> {
  await db.q("UPDATE verification_codes SET tries_left = tries_left - 1 WHERE kind = ? AND subject = ?").run(kind, subject);
}
