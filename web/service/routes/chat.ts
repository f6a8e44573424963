// The assistant: one reply per message (../understanding/assistant.ts), and
// the day's voice allowance.
import { z } from "zod";
import type { Route } from "../http";
import { voiceAllowance } from "../data/assistant";
import { answerChat, keepTurn, type ChatAnswer } from "../understanding/assistant";
import { LIMITS, lines, readBody } from "../validation";

/** POST /chat. */
const chatBody = z.object({ message: lines(LIMITS.chatMessage, { type: "Message is required." }) });

export const chatRoutes: Route[] = [
  {
    method: "POST",
    path: "/chat",
    // The answer is worked out first (a model may take a while); the turn is kept with the reply.
    prepare: async (ctx) => {
      readBody(chatBody, ctx.body);
      return await answerChat(ctx, ctx.env.assistant);
    },
    handle: async ({ db, user, prepared }) => {
      const answer = prepared as ChatAnswer;
      await keepTurn(db, user.id, answer);
      return { reply: answer.reply };
    },
  },
  {
    method: "GET",
    path: "/usage/voice",
    handle: async ({ db, user }) => {
      const { usedSeconds, limitSeconds } = await voiceAllowance(db, user.id);
      return { used_seconds: usedSeconds, limit_seconds: limitSeconds, remaining_seconds: limitSeconds - usedSeconds };
    },
  },
];
