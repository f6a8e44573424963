import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { FormEvent, KeyboardEvent } from "react";
import { CircleAlert, Mic, RotateCcw, Send } from "lucide-react";
import { SHOWN_TEXT_LIMIT, clip, looksLikeInternalError } from "../../api";
import { useApp } from "../../store";
import { Button, Card, errorText } from "../../ui";
import {
  fetchVoiceUsage,
  newMessageId,
  quotaLine,
  sendChatMessage,
  type ChatMessage,
  type VoiceUsage,
} from "./chat";
import { firstTranscript, speechRecognitionConstructor, type SpeechRecognitionLike } from "./speech";
import { installDesktopRecognition, isDesktopRecognition, type TranscriptionRefusal } from "./desktopRecognition";

export const NO_RECOGNITION_TEXT = "This browser has no speech recognition. Type instead, or use Chrome.";
export const VOICE_TIME_USED_TEXT = "You’ve used today’s voice time. It resets tomorrow.";
export const SERVER_PROBLEM_TEXT =
  "Tolvar couldn’t finish that request because of a server problem. Please try again in a moment.";
const CHAT_FALLBACK = "Chat is unavailable right now.";

export const TOO_LONG_TEXT = "That recording is too long to transcribe. Try a shorter one.";
const TRANSCRIBE_FALLBACK = "Couldn’t transcribe right now. Try again in a moment.";

/**
 * What the user reads when recognition fails for a reason they can act on.
 * Hearing nothing, or a recognition that was cancelled, just returns to "Tap to speak".
 * The desktop's recogniser adds the service's refusals of its upload (`TranscriptionRefusal`).
 */
export function recognitionErrorText(code: string, message = ""): string | null {
  switch (code as TranscriptionRefusal | string) {
    case "quota-exceeded":
      return VOICE_TIME_USED_TEXT;
    case "audio-too-long":
      return TOO_LONG_TEXT;
    case "transcription-refused":
      return message.trim() || TRANSCRIBE_FALLBACK;
    case "not-allowed":
      return "Microphone access is blocked. Allow it and try again, or type instead.";
    case "service-not-allowed":
      return "Speech recognition isn’t allowed here. Type instead.";
    case "audio-capture":
      return "No microphone found. Plug one in and try again, or type instead.";
    case "network":
      return "Speech recognition couldn’t reach its service. Check your connection, or type instead.";
    default:
      return null;
  }
}

const COMPOSER_MIN = 40;
const COMPOSER_MAX = 160;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** A spoken (or typed) conversation with the assistant. It lives only while the page is open. */
export function ChatPage() {
  const { user } = useApp();
  const firstName = user?.firstName ?? "";

  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [usage, setUsage] = useState<VoiceUsage | null>(null);
  const [listening, setListening] = useState(false);
  // The desktop's recogniser has stopped recording and waits for its upload's text.
  const [transcribing, setTranscribing] = useState(false);
  const [thinking, setThinking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [retryText, setRetryText] = useState<string | null>(null);
  const [draft, setDraft] = useState("");

  const alive = useRef(false);
  // Read synchronously, so two sends in one tick can never both start.
  const thinkingNow = useRef(false);
  const recognizer = useRef<SpeechRecognitionLike | null>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  const logEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    alive.current = true;
    installDesktopRecognition();
    return () => {
      alive.current = false;
      const running = recognizer.current;
      recognizer.current = null;
      running?.abort();
    };
  }, []);

  useEffect(() => {
    let current = true;
    fetchVoiceUsage().then(
      (loaded) => {
        if (current) setUsage(loaded);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    if (messages.length === 0 && !thinking) return;
    logEnd.current?.scrollIntoView?.({ block: "end", behavior: prefersReducedMotion() ? "auto" : "smooth" });
  }, [messages, thinking]);

  useLayoutEffect(() => {
    const box = composer.current;
    if (!box) return;
    box.style.height = "auto";
    box.style.height = `${Math.min(COMPOSER_MAX, Math.max(COMPOSER_MIN, box.scrollHeight))}px`;
  }, [draft]);

  /** Sends one text; answers whether the send started (false for a blank text or while a reply is awaited). */
  const send = useCallback((raw: string, isRetry: boolean): boolean => {
    const text = raw.trim();
    if (text === "" || thinkingNow.current) return false;
    if (!isRetry) setMessages((list) => [...list, { id: newMessageId(), role: "user", text }]);
    setError(null);
    setRetryText(null);
    thinkingNow.current = true;
    setThinking(true);
    void (async () => {
      try {
        const reply = await sendChatMessage(text);
        if (looksLikeInternalError(reply)) {
          console.error("Tolvar chat error:", reply);
          throw new Error(SERVER_PROBLEM_TEXT);
        }
        // Shown cut to a length a page lays out at once: a megabyte-long
        // answer would hold the page for many seconds.
        if (alive.current) setMessages((list) => [...list, { id: newMessageId(), role: "assistant", text: clip(reply, SHOWN_TEXT_LIMIT) }]);
      } catch (failure) {
        if (alive.current) {
          setError(errorText(failure, CHAT_FALLBACK));
          setRetryText(text);
        }
      } finally {
        thinkingNow.current = false;
        if (alive.current) setThinking(false);
      }
    })();
    return true;
  }, []);

  const showVoiceError = (text: string) => {
    setError(text);
    setRetryText(null);
  };

  const speak = () => {
    if (recognizer.current) {
      // A second press ends the utterance; what was heard is still sent.
      recognizer.current.stop();
      return;
    }
    if (thinkingNow.current) return;
    const Recognition = speechRecognitionConstructor();
    if (!Recognition) {
      showVoiceError(NO_RECOGNITION_TEXT);
      composer.current?.focus();
      return;
    }
    if (usage && usage.remainingSeconds <= 0) {
      showVoiceError(VOICE_TIME_USED_TEXT);
      return;
    }
    let heard: SpeechRecognitionLike;
    try {
      heard = new Recognition();
      heard.lang = "en-US";
    } catch {
      showVoiceError(NO_RECOGNITION_TEXT);
      composer.current?.focus();
      return;
    }
    const finished = () => {
      if (recognizer.current !== heard) return false;
      recognizer.current = null;
      setListening(false);
      setTranscribing(false);
      return true;
    };
    // The platform's own recogniser listens until its result, error or end;
    // the desktop's recogniser uploads what it recorded once the microphone stops.
    if (isDesktopRecognition(heard)) {
      heard.onaudioend = () => {
        if (recognizer.current !== heard) return;
        setListening(false);
        setTranscribing(true);
      };
    }
    heard.onresult = (event) => {
      if (finished()) send(firstTranscript(event), false);
    };
    heard.onerror = (event) => {
      if (!finished()) return;
      const text = recognitionErrorText(event.error, event.message);
      if (text) showVoiceError(text);
    };
    heard.onend = () => {
      finished();
    };
    // A new try clears the message of the last one; a failed send keeps its error and Retry.
    if (retryText === null) setError(null);
    recognizer.current = heard;
    setListening(true);
    try {
      heard.start();
    } catch {
      if (finished()) showVoiceError(recognitionErrorText("audio-capture")!);
    }
  };

  const canSend = draft.trim() !== "" && !listening && !transcribing && !thinking;

  const submit = () => {
    if (!canSend) return;
    if (send(draft, false)) setDraft("");
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    submit();
  };

  const newConversation = () => {
    setMessages([]);
    setError(null);
    setRetryText(null);
  };

  const label = listening
    ? "Listening… speak now"
    : transcribing
      ? "Transcribing…"
      : thinking
        ? "Tolvar is thinking…"
        : "Tap to speak";

  return (
    <Card className="chat">
      {messages.length > 0 ? (
        <div className="chat-tools">
          <Button variant="ghost" size="sm" icon={RotateCcw} disabled={thinking} onClick={newConversation}>
            New conversation
          </Button>
        </div>
      ) : null}

      <div className="chat-log" aria-live="polite">
        <div className="chat-column">
          {messages.length === 0 ? (
            <div className="chat-welcome">
              <div className="tolvar-orb" aria-hidden="true">
                <span className="tolvar-orb-glow" />
                <img src="/mark.png" alt="" />
              </div>
              <h2>
                {firstName ? (
                  <>
                    What’s on your mind, <br />
                    {firstName}?
                  </>
                ) : (
                  "What’s on your mind?"
                )}
              </h2>
              <p>Tap the mic and talk it through. Tolvar will take it from there.</p>
            </div>
          ) : null}

          {messages.map((message) => (
            <div key={message.id} className={`bubble ${message.role}`}>
              {message.text}
            </div>
          ))}

          {thinking ? (
            <div className="bubble assistant typing" role="status" aria-label="Tolvar is typing">
              <span />
              <span />
              <span />
            </div>
          ) : null}

          {error ? (
            <div className="chat-error">
              <div className="alert alert-error" role="alert">
                <CircleAlert size={16} aria-hidden="true" />
                <span className="grow">{error}</span>
                {retryText !== null ? (
                  <Button variant="secondary" size="sm" disabled={listening || transcribing} onClick={() => send(retryText, true)}>
                    Retry
                  </Button>
                ) : null}
              </div>
            </div>
          ) : null}

          <div ref={logEnd} className="chat-end" />
        </div>
      </div>

      <div className="voice-dock">
        <button
          type="button"
          className={listening ? "voice-btn is-listening" : "voice-btn"}
          aria-label={listening ? "Listening" : "Tap to speak to Tolvar"}
          disabled={thinking || transcribing}
          onClick={speak}
        >
          <span className="voice-ring" aria-hidden="true" />
          <span className="voice-ring" aria-hidden="true" />
          <Mic size={30} aria-hidden="true" />
        </button>
        <p className="voice-label" aria-live="polite">
          {label}
        </p>
        {usage ? <p className="voice-left">{quotaLine(usage)}</p> : null}
      </div>

      <form className="composer" onSubmit={onSubmit}>
        <div className="composer-box">
          <textarea
            ref={composer}
            rows={1}
            aria-label="Message Tolvar"
            placeholder="Type a message…"
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button type="submit" className="composer-send" aria-label="Send" disabled={!canSend}>
            <Send size={18} aria-hidden="true" />
          </button>
        </div>
        <p className="composer-hint">Enter to send · Shift+Enter for a new line</p>
      </form>
    </Card>
  );
}
