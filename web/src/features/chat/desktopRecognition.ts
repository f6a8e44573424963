// The desktop program's speech recognition: its web view has none, so one
// utterance is recorded from the microphone and transcribed by the service
// (POST /transcribe). It behaves like the platform interface as the chat uses
// it: start() records until the user stops it (stop()), until a few seconds of
// quiet, or for at most 60 s; "audioend" says the recording is over and its
// transcription under way; then one final result arrives, or an error, and
// last an "end" event. abort() drops the recording. Errors carry the standard
// codes, and for a refused upload the service's own reasons
// (`TranscriptionRefusal`).
import { ApiError, apiRequest } from "../../api";
import { speechRecognitionConstructor } from "./speech";
import type {
  RecognitionErrorEvent,
  RecognitionResultEvent,
  SpeechRecognitionConstructor,
  SpeechRecognitionLike,
} from "./speech";

/** What the recogniser needs of the platform; the page's own by default. */
export interface RecordingPlatform {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  MediaRecorder: typeof MediaRecorder;
  /** Used to hear when the user has stopped talking; without it only stop() and the limit end a recording. */
  AudioContext?: typeof AudioContext;
  /** The browser's language tag, used when `lang` is empty. */
  language?: string;
}

export interface RecordingTiming {
  /** The longest recording. */
  limitMs: number;
  /** Quiet this long after speech ends the recording. */
  silenceMs: number;
  /** Quiet this long from the start, without any speech, ends it too. */
  noSpeechMs: number;
  /** How often the level is read. */
  pollMs: number;
  /**
   * The microphone's level is the RMS of the signal (0–1) over this long, so a
   * short click or beep neither counts as speech nor breaks a silence.
   */
  levelMs: number;
  /** For this long from the start the level is taken as the room's own (its noise floor). */
  floorMs: number;
  /** Speech is at least this many times the noise floor… */
  speechOverFloor: number;
  /** …and never quieter than this level, however quiet the room. */
  speechLevel: number;
}

export const defaultTiming: RecordingTiming = {
  limitMs: 60_000,
  silenceMs: 2_000,
  noSpeechMs: 8_000,
  pollMs: 100,
  levelMs: 600,
  floorMs: 600,
  speechOverFloor: 2.5,
  speechLevel: 0.015,
};

/**
 * The error codes beyond the standard ones, for an upload the service refused:
 * over the day's voice time (429), a recording too long to transcribe (413), or
 * another refusal whose reason is the event's message. No reply, or a failure
 * on the service's side, is the standard "network".
 */
export type TranscriptionRefusal = "quota-exceeded" | "audio-too-long" | "transcription-refused";

function uploadFailure(failure: unknown): { code: string; message: string } {
  if (!(failure instanceof ApiError) || failure.status === 0 || failure.status >= 500) return { code: "network", message: "" };
  if (failure.status === 429) return { code: "quota-exceeded" satisfies TranscriptionRefusal, message: failure.message };
  if (failure.status === 413) return { code: "audio-too-long" satisfies TranscriptionRefusal, message: failure.message };
  return { code: "transcription-refused" satisfies TranscriptionRefusal, message: failure.message };
}

const recordingTypes = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus"];

function pickType(Recorder: typeof MediaRecorder): string {
  for (const type of recordingTypes) {
    try {
      if (Recorder.isTypeSupported?.(type)) return type;
    } catch {
      // A type test that throws counts as no.
    }
  }
  return "";
}

function fileExtension(type: string): string {
  if (type.includes("mp4") || type.includes("aac")) return "m4a";
  if (type.includes("ogg")) return "ogg";
  return "webm";
}

/** The two-letter language of a tag ("en-US" gives "en"), or null. */
export function languageOf(tag: string): string | null {
  const first = tag.split(/[-_]/)[0].toLowerCase();
  return /^[a-z]{2}$/.test(first) ? first : null;
}

function errorEvent(code: string, message = ""): RecognitionErrorEvent {
  return Object.assign(new Event("error"), { error: code, message });
}

function resultEvent(transcript: string): RecognitionResultEvent {
  const alternative = { transcript, confidence: 1 };
  const result = Object.assign([alternative], { isFinal: true, item: (i: number) => (i === 0 ? alternative : null) });
  const results = Object.assign([result], { item: (i: number) => (i === 0 ? result : null) });
  return Object.assign(new Event("result"), { resultIndex: 0, results });
}

/** Uploads one recording; answers the transcribed text (empty when there is none). */
export async function transcribe(recording: Blob, language: string | null): Promise<string> {
  const form = new FormData();
  const name = `dictation.${fileExtension(recording.type)}`;
  form.append("audio", new File([recording], name, { type: recording.type }), name);
  if (language !== null) form.append("language", language);
  form.append("context", "note");
  const reply = await apiRequest<unknown>("/transcribe", { method: "POST", form });
  const text = typeof reply === "object" && reply !== null ? (reply as { text?: unknown }).text : undefined;
  return typeof text === "string" ? text : "";
}

/**
 * An audio context for the level meter, made while the user's press still
 * counts (a context made later may stay suspended). Null without one.
 */
function openMeter(platform: RecordingPlatform): AudioContext | null {
  if (!platform.AudioContext) return null;
  try {
    const context = new platform.AudioContext();
    context.resume?.().catch(() => {});
    return context;
  } catch {
    return null;
  }
}

/**
 * Listens to a stream's level; calls back once the user has stopped talking
 * (or never started). Speech is measured against the room: the level of the
 * first moments is its noise floor (lowered whenever the room is quieter), so
 * a fan, a hum or a microphone's own hiss is quiet, not speech. While the meter
 * is not running it hears nothing, and the quiet is not counted, so a silent
 * meter never cuts the user off.
 */
function watchForQuiet(context: AudioContext, stream: MediaStream, timing: RecordingTiming, onQuiet: () => void): () => void {
  let timer: ReturnType<typeof setInterval>;
  try {
    const analyser = context.createAnalyser();
    // The analyser's longest buffer: the level is measured over the whole of
    // its last levelMs, not over a few samples that may fall between two clicks.
    analyser.fftSize = 32_768;
    context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    const rate = context.sampleRate || 48_000;
    const measured = Math.min(samples.length, Math.max(1, Math.round((timing.levelMs / 1000) * rate)));
    const floorPolls = Math.max(1, Math.round(timing.floorMs / timing.pollMs));
    let polls = 0;
    let floor: number | null = null;
    let heard = false;
    let quietSince = Date.now();
    timer = setInterval(() => {
      const now = Date.now();
      if (context.state !== "running") {
        quietSince = now;
        return;
      }
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (let i = samples.length - measured; i < samples.length; i++) sum += samples[i] * samples[i];
      const level = Math.sqrt(sum / measured);
      polls += 1;
      if (polls >= floorPolls) floor = floor === null ? level : Math.min(floor, level);
      const speaking = floor !== null && level >= Math.max(timing.speechLevel, floor * timing.speechOverFloor);
      if (speaking) {
        heard = true;
        quietSince = now;
      } else if (now - quietSince >= (heard ? timing.silenceMs : timing.noSpeechMs)) {
        onQuiet();
      }
    }, timing.pollMs);
  } catch {
    // Without a level meter the recording still ends by stop() or the limit.
    return () => {};
  }
  return () => clearInterval(timer);
}

type Phase = "idle" | "starting" | "recording" | "transcribing";

const desktopRecognisers = new WeakSet<object>();

/**
 * True for a recogniser made here: its "audioend" starts an upload
 * that the page waits on. The platform's own recognisers go on listening.
 */
export function isDesktopRecognition(recogniser: object): boolean {
  return desktopRecognisers.has(recogniser.constructor);
}

/** Builds the recogniser class for this platform. */
export function createDesktopRecognition(
  platform: RecordingPlatform,
  timing: RecordingTiming = defaultTiming,
): SpeechRecognitionConstructor {
  const Recognition = class DesktopRecognition implements SpeechRecognitionLike {
    lang = "";
    continuous = false;
    interimResults = false;
    maxAlternatives = 1;
    onresult: ((event: RecognitionResultEvent) => void) | null = null;
    onerror: ((event: RecognitionErrorEvent) => void) | null = null;
    onend: ((event: Event) => void) | null = null;
    onstart: ((event: Event) => void) | null = null;
    onaudioend: ((event: Event) => void) | null = null;

    /** Listeners added with addEventListener; the on… handlers are called beside them. */
    private readonly listeners = new EventTarget();
    private phase: Phase = "idle";
    /** Changes with every start and every end, so late callbacks of an ended utterance do nothing. */
    private run = 0;
    private stream: MediaStream | null = null;
    private meter: AudioContext | null = null;
    private recorder: MediaRecorder | null = null;
    private cleanups: (() => void)[] = [];

    start(): void {
      if (this.phase !== "idle") throw new DOMException("Recognition has already started.", "InvalidStateError");
      const run = ++this.run;
      this.phase = "starting";
      this.meter = openMeter(platform);
      platform.getUserMedia({ audio: true }).then(
        (stream) => this.record(run, stream),
        (error: unknown) => {
          if (run !== this.run) return;
          const name = error instanceof DOMException || error instanceof Error ? error.name : "";
          this.fail(name === "NotAllowedError" || name === "SecurityError" ? "not-allowed" : "audio-capture");
        },
      );
    }

    stop(): void {
      if (this.phase === "starting") this.finish();
      else if (this.phase === "recording") this.stopRecorder();
    }

    abort(): void {
      if (this.phase !== "idle") this.finish();
    }

    addEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void {
      this.listeners.addEventListener(type, listener);
    }

    removeEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void {
      this.listeners.removeEventListener(type, listener);
    }

    private emit(type: "start" | "audioend" | "result" | "error" | "end", event: Event): void {
      const handler = (this as unknown as Record<string, unknown>)[`on${type}`];
      if (typeof handler === "function") handler.call(this, event);
      this.listeners.dispatchEvent(event);
    }

    private record(run: number, stream: MediaStream): void {
      if (run !== this.run) {
        stream.getTracks().forEach((track) => track.stop());
        return;
      }
      this.stream = stream;
      const chunks: Blob[] = [];
      let recorder: MediaRecorder;
      try {
        const type = pickType(platform.MediaRecorder);
        recorder = type ? new platform.MediaRecorder(stream, { mimeType: type }) : new platform.MediaRecorder(stream);
        recorder.ondataavailable = (event: BlobEvent) => {
          if (event.data && event.data.size > 0) chunks.push(event.data);
        };
        recorder.onstop = () => {
          if (run !== this.run) return;
          // Also when the recorder stopped by itself (a microphone unplugged): what it has is transcribed.
          if (this.phase === "recording") this.endAudio();
          const recording = new Blob(chunks, { type: recorder.mimeType || "audio/webm" });
          this.release();
          this.upload(run, recording);
        };
        recorder.start();
      } catch {
        this.fail("audio-capture");
        return;
      }
      this.recorder = recorder;
      this.phase = "recording";
      const limit = setTimeout(() => this.stopRecorder(), timing.limitMs);
      this.cleanups.push(() => clearTimeout(limit));
      if (this.meter) this.cleanups.push(watchForQuiet(this.meter, stream, timing, () => this.stopRecorder()));
      this.emit("start", new Event("start"));
    }

    private stopRecorder(): void {
      if (this.phase !== "recording") return;
      this.endAudio();
      this.runCleanups();
      const recorder = this.recorder;
      try {
        if (recorder && recorder.state !== "inactive") recorder.stop();
        else this.fail("audio-capture");
      } catch {
        this.fail("audio-capture");
      }
    }

    /** The recording is over: from here the utterance waits for its transcription. */
    private endAudio(): void {
      this.phase = "transcribing";
      this.emit("audioend", new Event("audioend"));
    }

    private async upload(run: number, recording: Blob): Promise<void> {
      if (recording.size === 0) {
        this.fail("no-speech");
        return;
      }
      let text: string;
      try {
        text = await transcribe(recording, languageOf(this.lang || platform.language || ""));
      } catch (failure) {
        if (run !== this.run) return;
        const { code, message } = uploadFailure(failure);
        this.fail(code, message);
        return;
      }
      if (run !== this.run) return;
      if (text.trim() === "") {
        this.fail("no-speech");
        return;
      }
      this.emit("result", resultEvent(text));
      this.finish();
    }

    private fail(code: string, message = ""): void {
      if (this.phase === "idle") return;
      this.emit("error", errorEvent(code, message));
      this.finish();
    }

    /** Lets go of everything and says "end", once per start. */
    private finish(): void {
      if (this.phase === "idle") return;
      this.phase = "idle";
      this.run += 1;
      this.release();
      this.emit("end", new Event("end"));
    }

    private runCleanups(): void {
      for (const cleanup of this.cleanups.splice(0)) cleanup();
    }

    private release(): void {
      this.runCleanups();
      const recorder = this.recorder;
      this.recorder = null;
      if (recorder && recorder.state !== "inactive") {
        try {
          recorder.stop();
        } catch {
          // Already stopping; its late stop event belongs to an ended run.
        }
      }
      this.stream?.getTracks().forEach((track) => track.stop());
      this.stream = null;
      this.meter?.close().catch(() => {});
      this.meter = null;
    }
  };
  desktopRecognisers.add(Recognition);
  return Recognition;
}

/** True in the desktop program: its framework's global object is on the page. */
export function isDesktopShell(win: object | undefined = typeof window === "undefined" ? undefined : window): boolean {
  return !!win && "__FW__" in win;
}

/**
 * In the desktop program, whose web view has no speech recognition, puts this
 * recogniser under the standard name, when the page can record. Elsewhere,
 * and where the platform has recognition of its own, changes nothing.
 */
export function installDesktopRecognition(win: Window = window): void {
  if (speechRecognitionConstructor(win) || !isDesktopShell(win)) return;
  const media = win.navigator?.mediaDevices;
  const globals = win as unknown as {
    MediaRecorder?: typeof MediaRecorder;
    AudioContext?: typeof AudioContext;
    webkitAudioContext?: typeof AudioContext;
  };
  const Recorder = globals.MediaRecorder;
  if (!win.isSecureContext || typeof media?.getUserMedia !== "function" || typeof Recorder !== "function") return;
  const platform: RecordingPlatform = {
    getUserMedia: (constraints) => media.getUserMedia(constraints),
    MediaRecorder: Recorder,
    AudioContext: globals.AudioContext ?? globals.webkitAudioContext,
    language: win.navigator.language,
  };
  Object.defineProperty(win, "SpeechRecognition", {
    value: createDesktopRecognition(platform),
    writable: true,
    configurable: true,
  });
}
