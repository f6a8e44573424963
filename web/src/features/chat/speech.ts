// The page's speech recognition: the platform's interface under its standard
// name, else the vendor-prefixed one. Only what the chat uses is typed here.

export interface RecognitionAlternative {
  readonly transcript: string;
  readonly confidence?: number;
}

export interface RecognitionResult {
  readonly length: number;
  readonly isFinal?: boolean;
  readonly [index: number]: RecognitionAlternative | undefined;
}

export interface RecognitionResultEvent extends Event {
  readonly resultIndex?: number;
  readonly results: { readonly length: number; readonly [index: number]: RecognitionResult | undefined };
}

export interface RecognitionErrorEvent extends Event {
  readonly error: string;
  readonly message?: string;
}

export interface SpeechRecognitionLike {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  maxAlternatives: number;
  onresult: ((event: RecognitionResultEvent) => void) | null;
  onerror: ((event: RecognitionErrorEvent) => void) | null;
  onend: ((event: Event) => void) | null;
  /** The microphone has stopped capturing; what it heard is still being recognised. */
  onaudioend?: ((event: Event) => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

export type SpeechRecognitionConstructor = new () => SpeechRecognitionLike;

type RecognitionWindow = {
  SpeechRecognition?: SpeechRecognitionConstructor;
  webkitSpeechRecognition?: SpeechRecognitionConstructor;
};

/** The platform's speech recognition, or null when it has none. */
export function speechRecognitionConstructor(
  win: object | undefined = typeof window === "undefined" ? undefined : window,
): SpeechRecognitionConstructor | null {
  if (!win) return null;
  const w = win as RecognitionWindow;
  const found = w.SpeechRecognition ?? w.webkitSpeechRecognition;
  return typeof found === "function" ? found : null;
}

/** The transcript of the first alternative of the first result; empty when missing. */
export function firstTranscript(event: RecognitionResultEvent): string {
  const transcript = event.results?.[0]?.[0]?.transcript;
  return typeof transcript === "string" ? transcript : "";
}
