// The chat's records, its two requests and the texts read from replies.
import { apiRequest } from "../../api";

/** One bubble of the conversation. It lives only in the page's memory. */
export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  text: string;
}

/** The day's voice allowance. */
export interface VoiceUsage {
  usedSeconds: number;
  limitSeconds: number;
  remainingSeconds: number;
}

export const NO_REPLY_TEXT = "Tolvar did not send a reply.";

const replyFields = ["reply", "message", "response", "text", "content", "answer"] as const;

/**
 * The text of the assistant's answer: a text as it is; a value that is not an
 * object gives NO_REPLY_TEXT; otherwise the first reply field holding a
 * non-empty text, else the whole value as JSON text.
 */
export function assistantReplyText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value !== "object" || value === null) return NO_REPLY_TEXT;
  const record = value as Record<string, unknown>;
  if (!Array.isArray(value)) {
    for (const field of replyFields) {
      const text = record[field];
      if (typeof text === "string" && text !== "") return text;
    }
  }
  return JSON.stringify(value);
}

function seconds(value: unknown): number {
  if (value === undefined || value === null || value === "") return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function mapVoiceUsage(value: unknown): VoiceUsage {
  const w = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  return {
    usedSeconds: seconds(w.used_seconds),
    limitSeconds: seconds(w.limit_seconds),
    remainingSeconds: seconds(w.remaining_seconds),
  };
}

/** The minutes left, rounded up to the next whole minute, never below 0. */
export function minutesLeft(usage: VoiceUsage): number {
  const minutes = Math.ceil(usage.remainingSeconds / 60);
  return minutes > 0 ? minutes : 0;
}

export function quotaLine(usage: VoiceUsage): string {
  return `${minutesLeft(usage)} min voice left today`;
}

export async function fetchVoiceUsage(): Promise<VoiceUsage> {
  return mapVoiceUsage(await apiRequest("/usage/voice"));
}

/** Sends one message; answers the reply's text. The assistant may take a while: it waits the assistant's limit. */
export async function sendChatMessage(message: string): Promise<string> {
  return assistantReplyText(await apiRequest("/chat", { method: "POST", body: { message }, assistant: true }));
}

/** A fresh bubble id; falls back to random digits where the page cannot make UUIDs. */
export function newMessageId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `m-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}
