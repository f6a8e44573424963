// The assistant: one reply per message (../understanding/assistant.ts), and
// the day's voice allowance.
import { z } from "zod";
import type { Route } from "../http";
import type { ServiceDb } from "../state";
import { answerChat, keepTurn, type ChatAnswer } from "../understanding/assistant";
import { LIMITS, lines, readBody } from "../validation";

export const DEFAULT_VOICE_LIMIT_SECONDS = 600;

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

/** POST /chat. */
const chatBody = z.object({ message: lines(LIMITS.chatMessage, { type: "Message is required." }) });

export const chatRoutes: Route[] = [
  {
    method: "POST",
    path: "/chat",
    // The answer is worked out first (a model may take a while); the turn is kept with the reply.
    prepare: (ctx) => {
      readBody(chatBody, ctx.body);
      return answerChat(ctx, ctx.env.assistant);
    },
    handle: ({ db, user, prepared }) => {
      const answer = prepared as ChatAnswer;
      keepTurn(db, user.id, answer);
      return { reply: answer.reply };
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
