// Stand-ins for the desktop recogniser's tests: a microphone, a media recorder
// and a level meter that hear what the test says, with no sound device.
import { vi } from "vitest";
import type { RecordingPlatform } from "../../src/features/chat/desktopRecognition";

/** What the fake microphone hears and what became of it; reset before each test. */
export const room = {
  /** The level the meter reads: the RMS of a constant signal. */
  level: 0,
  /**
   * When set, the level of each read of the meter in turn (the last one from
   * then on), so a test plays a room poll by poll, whatever the machine's load.
   */
  levels: null as number[] | null,
  /** How often the meter has been read. */
  reads: 0,
  tracks: [] as { stop: ReturnType<typeof vi.fn> }[],
  contextsClosed: 0,
};

export class FakeAudioContext {
  static startsSuspended = false;
  state = FakeAudioContext.startsSuspended ? "suspended" : "running";
  resume() {
    return Promise.resolve();
  }
  createAnalyser() {
    return {
      fftSize: 0,
      getFloatTimeDomainData(samples: Float32Array) {
        const { levels } = room;
        samples.fill(levels ? levels[Math.min(room.reads, levels.length - 1)] : room.level);
        room.reads += 1;
      },
    };
  }
  createMediaStreamSource() {
    return { connect() {} };
  }
  close() {
    room.contextsClosed += 1;
    return Promise.resolve();
  }
}

/** Records nothing real: at stop it delivers the chunks the test set, then the stop event. */
export class FakeRecorder {
  static made: FakeRecorder[] = [];
  static supported = ["audio/webm;codecs=opus"];
  static chunks: Blob[] = [new Blob(["some voice"])];
  static isTypeSupported(type: string) {
    return FakeRecorder.supported.includes(type);
  }
  state: "inactive" | "recording" = "inactive";
  mimeType: string;
  /** How often the meter had been read when the recording was stopped. */
  stoppedAtRead: number | null = null;
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(_stream: unknown, options?: { mimeType?: string }) {
    this.mimeType = options?.mimeType ?? "";
    FakeRecorder.made.push(this);
  }
  start() {
    this.state = "recording";
  }
  stop() {
    if (this.state === "inactive") throw new DOMException("not recording", "InvalidStateError");
    this.state = "inactive";
    this.stoppedAtRead = room.reads;
    setTimeout(() => {
      for (const data of FakeRecorder.chunks) this.ondataavailable?.({ data });
      this.onstop?.();
    }, 0);
  }
}

export function microphone(): Promise<MediaStream> {
  const track = { stop: vi.fn() };
  room.tracks.push(track);
  return Promise.resolve({ getTracks: () => [track] } as unknown as MediaStream);
}

export function fakePlatform(overrides: Partial<RecordingPlatform> = {}): RecordingPlatform {
  return {
    getUserMedia: microphone,
    MediaRecorder: FakeRecorder as unknown as typeof MediaRecorder,
    AudioContext: FakeAudioContext as unknown as typeof AudioContext,
    language: "de-DE",
    ...overrides,
  };
}

/** A quiet room, a recorder that records "some voice", nothing made yet. */
export function resetFakeMicrophone(): void {
  room.level = 0;
  room.levels = null;
  room.reads = 0;
  room.tracks = [];
  room.contextsClosed = 0;
  FakeAudioContext.startsSuspended = false;
  FakeRecorder.made = [];
  FakeRecorder.supported = ["audio/webm;codecs=opus"];
  FakeRecorder.chunks = [new Blob(["some voice"])];
}
