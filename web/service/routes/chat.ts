// The assistant: one reply per message, and the day's voice allowance.
import { z } from "zod";
import { HttpError, type Route } from "../http";
import type { ServiceDb, UserRecord } from "../state";
import { LIMITS, readBody, text } from "../validation";

export const DEFAULT_VOICE_LIMIT_SECONDS = 600;

const personaNames: Record<number, string> = {
  1: "Hype Friend",
  2: "Nurturing Elder",
  3: "Coach",
  4: "Calm Companion",
  5: "Big Sibling",
};

/** The user's voice allowance: the default limit and nothing used until one is kept. */
export function voiceAllowance(db: ServiceDb, userId: number): { usedSeconds: number; limitSeconds: number } {
  const row = db.q("SELECT used_seconds, limit_seconds FROM voice_usage WHERE user_id = ?").get(userId) as
    | { used_seconds: number; limit_seconds: number }
    | undefined;
  return row ? { usedSeconds: row.used_seconds, limitSeconds: row.limit_seconds } : { usedSeconds: 0, limitSeconds: DEFAULT_VOICE_LIMIT_SECONDS };
}

export function saveVoiceAllowance(db: ServiceDb, userId: number, allowance: { usedSeconds: number; limitSeconds: number }): void {
  db.q(
    `INSERT INTO voice_usage (user_id, used_seconds, limit_seconds) VALUES (?, ?, ?)
     ON CONFLICT (user_id) DO UPDATE SET used_seconds = excluded.used_seconds, limit_seconds = excluded.limit_seconds`,
  ).run(userId, allowance.usedSeconds, allowance.limitSeconds);
}

/** The fake assistant's answer: it names the user's persona and echoes the message. */
export function assistantReply(user: UserRecord, message: string): string {
  const persona = personaNames[user.personaId] ?? "Tolvar";
  const name = user.firstName ? `, ${user.firstName}` : "";
  return `${persona} here${name}. You said: “${message}”`;
}

/** POST /chat. */
const chatBody = z.object({ message: text(LIMITS.chatMessage, { type: "Message is required." }) });

export const chatRoutes: Route[] = [
  {
    method: "POST",
    path: "/chat",
    handle: ({ user, body }) => {
      const { message } = readBody(chatBody, body);
      if (message.trim() === "") throw new HttpError(400, "Message is required.");
      return { reply: assistantReply(user, message.trim()) };
    },
  },
  {
    method: "GET",
    path: "/usage/voice",
    handle: ({ db, user }) => {
      const { usedSeconds, limitSeconds } = voiceAllowance(db, user.id);
      return { used_seconds: usedSeconds, limit_seconds: limitSeconds, remaining_seconds: limitSeconds - usedSeconds };
    },
  },
];
