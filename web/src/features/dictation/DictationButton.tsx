import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { Mic, Square, X } from "lucide-react";
import { Button } from "../../ui";
import {
  CLOCK_REFRESH_MS,
  DEFAULT_RECORDING_TYPE,
  LONGEST_RECORDING_SECONDS,
  canRecordAudio,
  canRetryUpload,
  dictationErrorText,
  formatRecordingClock,
  messages,
  microphoneErrorText,
  pickRecordingType,
  transcribeRecording,
  type DictationContext,
} from "./recording";

export type DictationPhase = "idle" | "starting" | "recording" | "transcribing";

/** The text area a dictated text goes into (or anything with a value and a selection end). */
export type DictationTarget = Pick<HTMLTextAreaElement, "value"> & { selectionEnd?: number | null };

export interface DictationButtonProps {
  /** Sent with the upload; names the editor the text is for. */
  context: DictationContext;
  /** While true a recording cannot start; a running one goes on. */
  disabled?: boolean;
  /** The host's text area, read at stop and after transcription for the insertion point. */
  targetRef?: RefObject<DictationTarget | null>;
  /** Receives the service's text and the insertion point; the host inserts it. */
  onText: (text: string, caret: number) => void;
}

/** Where the caret and content stood when the recording stopped. */
interface StopPoint {
  caret: number;
  content: string | null;
}

function caretOf(target: DictationTarget | null | undefined): number {
  if (!target) return Number.MAX_SAFE_INTEGER;
  return typeof target.selectionEnd === "number" ? target.selectionEnd : target.value.length;
}

function stopTracks(stream: MediaStream | null): void {
  if (!stream) return;
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // A track that cannot stop has ended already.
    }
  }
}

/**
 * The dictation control of the long-text editors: records from the
 * microphone, uploads the recording for transcription and hands the text to
 * the host. Renders nothing where the page cannot record.
 */
export function DictationButton({ context, disabled = false, targetRef, onText }: DictationButtonProps) {
  const [available] = useState(canRecordAudio);
  const [phase, setPhase] = useState<DictationPhase>("idle");
  const [elapsed, setElapsed] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const [canRetry, setCanRetry] = useState(false);

  const phaseRef = useRef<DictationPhase>("idle");
  const alive = useRef(true);
  const recorderRef = useRef<MediaRecorder | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const chunks = useRef<Blob[]>([]);
  const cancelled = useRef(false);
  const stopPoint = useRef<StopPoint>({ caret: Number.MAX_SAFE_INTEGER, content: null });
  const clock = useRef<ReturnType<typeof setInterval> | null>(null);
  const limit = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The last recording whose upload failed for a reason a second try may mend.
  const kept = useRef<{ recording: Blob; at: StopPoint } | null>(null);
  const onTextRef = useRef(onText);
  onTextRef.current = onText;
  const contextRef = useRef(context);
  contextRef.current = context;

  const go = useCallback((next: DictationPhase) => {
    phaseRef.current = next;
    if (alive.current) setPhase(next);
  }, []);

  const clearTimers = useCallback(() => {
    if (clock.current !== null) clearInterval(clock.current);
    if (limit.current !== null) clearTimeout(limit.current);
    clock.current = null;
    limit.current = null;
  }, []);

  const release = useCallback(() => {
    stopTracks(streamRef.current);
    streamRef.current = null;
  }, []);

  const transcribe = useCallback(
    async (recording: Blob, at: StopPoint) => {
      if (recording.size === 0) {
        setMessage(messages.nothingRecorded);
        go("idle");
        return;
      }
      go("transcribing");
      try {
        const text = await transcribeRecording(recording, contextRef.current);
        if (!alive.current) return;
        if (text.trim() === "") {
          setMessage(messages.noWords);
        } else {
          const target = targetRef?.current ?? null;
          const content = target ? target.value : null;
          // Typing while the text was on its way moves the insertion point to the new caret.
          const caret = content !== at.content ? caretOf(target) : at.caret;
          onTextRef.current(text, caret);
        }
      } catch (error) {
        if (!alive.current) return;
        setMessage(dictationErrorText(error));
        if (canRetryUpload(error)) {
          kept.current = { recording, at };
          setCanRetry(true);
        }
      }
      go("idle");
    },
    [go, targetRef],
  );

  const finishRecording = useCallback(
    (recorder: MediaRecorder) => {
      if (recorderRef.current !== recorder) return;
      clearTimers();
      release();
      recorderRef.current = null;
      if (cancelled.current || !alive.current) {
        go("idle");
        return;
      }
      const type = recorder.mimeType || DEFAULT_RECORDING_TYPE;
      const recording = new Blob(chunks.current, { type });
      chunks.current = [];
      void transcribe(recording, stopPoint.current);
    },
    [clearTimers, go, release, transcribe],
  );

  const stop = useCallback(() => {
    const recorder = recorderRef.current;
    if (!recorder || recorder.state === "inactive") return;
    const target = targetRef?.current ?? null;
    stopPoint.current = { caret: caretOf(target), content: target ? target.value : null };
    cancelled.current = false;
    clearTimers();
    try {
      recorder.stop();
    } catch {
      // A recorder that cannot stop will send no stop event: end here, without an upload.
      recorderRef.current = null;
      release();
      setMessage(messages.cannotRecord);
      go("idle");
    }
  }, [clearTimers, go, release, targetRef]);

  const cancel = useCallback(() => {
    cancelled.current = true;
    clearTimers();
    const recorder = recorderRef.current;
    if (recorder && recorder.state !== "inactive") {
      try {
        recorder.stop();
        return;
      } catch {
        // Fall through: release and stand idle.
      }
    }
    recorderRef.current = null;
    release();
    go("idle");
  }, [clearTimers, go, release]);

  const cannotRecord = useCallback(() => {
    recorderRef.current = null;
    release();
    setMessage(messages.cannotRecord);
    go("idle");
  }, [go, release]);

  const start = useCallback(async () => {
    if (phaseRef.current !== "idle" || disabled) return;
    setMessage(null);
    kept.current = null;
    setCanRetry(false);
    go("starting");
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (error) {
      if (!alive.current) return;
      setMessage(microphoneErrorText(error));
      go("idle");
      return;
    }
    if (!alive.current) {
      stopTracks(stream);
      return;
    }
    streamRef.current = stream;
    let recorder: MediaRecorder;
    try {
      const type = pickRecordingType();
      recorder = type === "" ? new MediaRecorder(stream) : new MediaRecorder(stream, { mimeType: type });
    } catch {
      cannotRecord();
      return;
    }
    chunks.current = [];
    cancelled.current = false;
    recorder.ondataavailable = (event: BlobEvent) => {
      if (event.data && event.data.size > 0) chunks.current.push(event.data);
    };
    recorder.onstop = () => finishRecording(recorder);
    recorderRef.current = recorder;
    try {
      recorder.start();
    } catch {
      // A recorder that refuses to start is one that cannot be made.
      recorder.ondataavailable = null;
      recorder.onstop = null;
      cannotRecord();
      return;
    }
    const startedAt = Date.now();
    setElapsed(0);
    go("recording");
    clock.current = setInterval(() => {
      if (alive.current) setElapsed(Math.floor((Date.now() - startedAt) / 1000));
    }, CLOCK_REFRESH_MS);
    limit.current = setTimeout(stop, LONGEST_RECORDING_SECONDS * 1000);
  }, [cannotRecord, disabled, finishRecording, go, stop]);

  const retry = useCallback(() => {
    const last = kept.current;
    if (!last || phaseRef.current !== "idle") return;
    kept.current = null;
    setCanRetry(false);
    setMessage(null);
    void transcribe(last.recording, last.at);
  }, [transcribe]);

  const dismiss = useCallback(() => {
    kept.current = null;
    setCanRetry(false);
    setMessage(null);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      cancelled.current = true;
      kept.current = null;
      clearTimers();
      const recorder = recorderRef.current;
      if (recorder && recorder.state !== "inactive") {
        try {
          recorder.stop();
        } catch {
          // Leaving anyway.
        }
      }
      release();
    };
  }, [clearTimers, release]);

  const messageRef = useRef<HTMLDivElement>(null);
  useKeptInView(messageRef, message, phase);

  if (!available) return null;

  const time = formatRecordingClock(elapsed);
  return (
    <span className="dictate">
      {phase === "idle" || phase === "starting" ? (
        <Button
          variant="ghost"
          size="sm"
          icon={Mic}
          aria-label="Dictate"
          title="Dictate"
          loading={phase === "starting"}
          disabled={disabled}
          onClick={() => void start()}
        />
      ) : null}
      {phase === "recording" ? (
        <span className="dictate-live" role="status" aria-label={`Recording, ${time}`}>
          <span className="dictate-dot" aria-hidden="true" />
          <span className="dictate-time">{time}</span>
          <Button variant="primary" size="sm" icon={Square} title="Stop and transcribe" onClick={stop}>
            Stop
          </Button>
          <Button variant="ghost" size="sm" icon={X} aria-label="Cancel recording" title="Cancel" onClick={cancel} />
        </span>
      ) : null}
      {phase === "transcribing" ? (
        <span className="dump-status dictate-busy" role="status">
          <span className="spinner" aria-hidden="true" />
          Transcribing…
        </span>
      ) : null}
      {message !== null ? (
        <div className="dictate-msg" role="alert" ref={messageRef}>
          <span className="dictate-msg-text">{message}</span>
          {canRetry && phase === "idle" ? (
            <button type="button" className="dictate-msg-retry" onClick={retry}>
              Try again
            </button>
          ) : null}
          <button type="button" className="dictate-msg-close" aria-label="Dismiss" onClick={dismiss}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ) : null}
    </span>
  );
}

/** The least room kept between the message and the window's edges. */
const EDGE_PX = 16;

/**
 * The message hangs below the control, aligned to its right edge; where that
 * would put it past an edge of the window (a control near the left edge of a
 * narrow window), it moves sideways just enough to stay inside. Placed again
 * when the text or the control (its phase) changes, and on every resize.
 */
function useKeptInView(ref: RefObject<HTMLDivElement | null>, message: string | null, phase: string) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () => {
      el.style.right = "";
      const box = el.getBoundingClientRect();
      const room = document.documentElement.clientWidth;
      const shift = box.left < EDGE_PX ? EDGE_PX - box.left : box.right > room - EDGE_PX ? room - EDGE_PX - box.right : 0;
      if (shift !== 0) el.style.right = `${-shift}px`;
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [ref, message, phase]);
}
