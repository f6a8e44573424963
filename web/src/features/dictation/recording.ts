// Recording and transcription helpers of the dictation control, and the texts
// it shows. Everything here is free of React so each piece is easy to test.
import { ApiError, apiRequest } from "../../api";

/** Which editor a dictated text is for; sent with the upload. */
export type DictationContext = "note" | "journal";

/** The longest recording, in seconds; it stops and is transcribed when reached. */
export const LONGEST_RECORDING_SECONDS = 180;
/** How often the recording clock is refreshed. */
export const CLOCK_REFRESH_MS = 250;
/** The longest text a host's text area holds after an insertion. */
export const LONGEST_TEXT = 50_000;
/** Recording types in order of preference. */
export const RECORDING_TYPES = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus"] as const;
/** The type of a recording whose recorder reports none. */
export const DEFAULT_RECORDING_TYPE = "audio/webm";

export const messages = {
  blocked: "Microphone access is blocked. Allow it in the site settings (the icon next to the address bar), then try again.",
  noMicrophone: "No microphone found. Plug one in and try again.",
  microphoneFailed: "Couldn’t start the microphone. Check that no other app is using it.",
  cannotRecord: "This browser can’t record audio here.",
  nothingRecorded: "Didn’t catch anything. Try again a little closer to the mic.",
  noWords: "Didn’t catch any words. Try again?",
  tooLong: "That recording is too long to transcribe. Try a shorter one.",
  dailyLimit: "Daily dictation limit reached.",
  transcribeFailed: "Couldn’t transcribe right now. Try again in a moment.",
} as const;

/** The page can record: a secure context with microphone capture and a media recorder. */
export function canRecordAudio(): boolean {
  try {
    return (
      typeof window !== "undefined" &&
      window.isSecureContext === true &&
      typeof navigator !== "undefined" &&
      typeof navigator.mediaDevices?.getUserMedia === "function" &&
      typeof window.MediaRecorder === "function"
    );
  } catch {
    return false;
  }
}

/** The first preferred type the recorder supports; empty when none does. */
export function pickRecordingType(): string {
  const recorder = typeof MediaRecorder === "function" ? MediaRecorder : undefined;
  if (!recorder || typeof recorder.isTypeSupported !== "function") return "";
  for (const type of RECORDING_TYPES) {
    try {
      if (recorder.isTypeSupported(type)) return type;
    } catch {
      // A test that throws counts as unsupported.
    }
  }
  return "";
}

/** The upload's file extension for a recording type. */
export function recordingFileExtension(type: string): "m4a" | "ogg" | "webm" {
  const t = (type ?? "").toLowerCase();
  if (t.includes("mp4") || t.includes("aac")) return "m4a";
  if (t.includes("ogg")) return "ogg";
  return "webm";
}

/** The recording clock: whole minutes, ":" and two-digit seconds (0:05, 3:00). */
export function formatRecordingClock(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** The two-letter language code of a browser language tag, or none. */
export function recordingLanguage(tag: string | null | undefined): string | null {
  const code = String(tag ?? "")
    .split(/[-_]/)[0]
    .toLowerCase();
  return /^[a-z]{2}$/.test(code) ? code : null;
}

/** The upload form: the recording, the language when there is one, the context. */
export function transcriptionForm(recording: Blob, context: DictationContext, language: string | null | undefined): FormData {
  const form = new FormData();
  const name = `dictation.${recordingFileExtension(recording.type)}`;
  form.append("audio", new File([recording], name, { type: recording.type }), name);
  const code = recordingLanguage(language);
  if (code !== null) form.append("language", code);
  form.append("context", context);
  return form;
}

/** Uploads a recording for transcription; the service's text, or an empty text. */
export async function transcribeRecording(recording: Blob, context: DictationContext): Promise<string> {
  const language = typeof navigator !== "undefined" ? navigator.language : "";
  const reply = await apiRequest("/transcribe", {
    method: "POST",
    form: transcriptionForm(recording, context, language),
  });
  const text = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>).text : undefined;
  return typeof text === "string" ? text : "";
}

/**
 * The message for a failed microphone request, by the error's name. The
 * request asks for any microphone, with no constraint to miss, so an engine
 * that answers it "OverconstrainedError" (WebKitGTK, where no capture device
 * exists) found none.
 */
export function microphoneErrorText(error: unknown): string {
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  if (name === "NotAllowedError" || name === "SecurityError") return messages.blocked;
  if (name === "NotFoundError" || name === "OverconstrainedError") return messages.noMicrophone;
  return messages.microphoneFailed;
}

/** The message for a failed transcription. */
export function dictationErrorText(error: unknown): string {
  if (!(error instanceof ApiError)) return messages.transcribeFailed;
  if (error.status === 413) return messages.tooLong;
  if (error.status === 429) return error.message || messages.dailyLimit;
  if (error.status === 502) return messages.transcribeFailed;
  return error.message || messages.transcribeFailed;
}

/**
 * A failed upload worth sending again unchanged: no reply at all, or the
 * service failing on its side. A recording that is too long or over the daily
 * limit would only fail again.
 */
export function canRetryUpload(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.status === 0 || error.status >= 500;
}

// ---- inserting text ----------------------------------------------------------

export interface Insertion {
  value: string;
  caret: number;
  inserted: boolean;
}

const isSpace = (ch: string) => /\s/.test(ch);
const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/**
 * Inserts dictated text into a value at the caret, with single spaces between
 * its words and a space on either side where the neighbouring text needs one,
 * cut so that the result holds at most `limit` UTF-16 code units.
 */
export function insertAtCaret(value: string, text: string, caret: number, limit: number = LONGEST_TEXT): Insertion {
  const clean = text.replace(/\s+/g, " ").trim();
  const at = Number.isNaN(caret) ? value.length : Math.min(Math.max(Math.floor(caret), 0), value.length);
  const before = value.slice(0, at);
  const after = value.slice(at);
  const lead = before !== "" && !isSpace(before[before.length - 1]) ? " " : "";
  const trail = after !== "" && !isSpace(after[0]) ? " " : "";
  const room = limit - value.length - lead.length - trail.length;
  if (room <= 0 || clean === "") return { value, caret: at, inserted: false };
  let piece = clean.length > room ? clean.slice(0, room) : clean;
  // Never leave half of a character made of two code units.
  if (piece.length < clean.length && isHighSurrogate(piece.charCodeAt(piece.length - 1))) piece = piece.slice(0, -1);
  if (piece === "") return { value, caret: at, inserted: false };
  const head = `${before}${lead}${piece}`;
  return { value: `${head}${trail}${after}`, caret: head.length, inserted: true };
}
