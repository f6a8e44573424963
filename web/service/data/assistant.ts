// The assistant's memory: each user's conversation, and the voice allowance.
import type { ServiceDb } from "../state";

export interface ChatTurn {
  role: "user" | "assistant";
  content: string;
}

/** The user's last `limit` turns, oldest first. */
export async function conversation(db: ServiceDb, userId: number, limit: number): Promise<ChatTurn[]> {
  const rows = await db.q("SELECT role, content FROM assistant_messages WHERE user_id = ? ORDER BY id DESC LIMIT ?").all(userId, limit) as ChatTurn[];
  return rows.reverse();
}

/** Keeps turns of the user's conversation, in order. */
export async function keepTurns(db: ServiceDb, userId: number, turns: ChatTurn[], at: string): Promise<void> {
  const insert = db.q("INSERT INTO assistant_messages (user_id, role, content, created_at) VALUES (?, ?, ?, ?)");
  for (const turn of turns) await insert.run(userId, turn.role, turn.content, at);
}

/** Forgets the user's conversation. */
export async function clearConversation(db: ServiceDb, userId: number): Promise<void> {
  await db.q("DELETE FROM assistant_messages WHERE user_id = ?").run(userId);
}

export const DEFAULT_VOICE_LIMIT_SECONDS = 600;

export interface VoiceAllowance {
  usedSeconds: number;
  limitSeconds: number;
}

/** The user's voice allowance: the default limit and nothing used until one is kept. */
export async function voiceAllowance(db: ServiceDb, userId: number): Promise<VoiceAllowance> {
  const row = await db.q("SELECT used_seconds, limit_seconds FROM voice_usage WHERE user_id = ?").get(userId) as
    | { used_seconds: number; limit_seconds: number }
    | undefined;
  return row ? { usedSeconds: row.used_seconds, limitSeconds: row.limit_seconds } : { usedSeconds: 0, limitSeconds: DEFAULT_VOICE_LIMIT_SECONDS };
}

export async function saveVoiceAllowance(db: ServiceDb, userId: number, allowance: VoiceAllowance): Promise<void> {
  await db.q(
    `INSERT INTO voice_usage (user_id, used_seconds, limit_seconds) VALUES (?, ?, ?)
     ON CONFLICT (user_id) DO UPDATE SET used_seconds = excluded.used_seconds, limit_seconds = excluded.limit_seconds`,
  ).run(userId, allowance.usedSeconds, allowance.limitSeconds);
}
