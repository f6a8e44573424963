// Dictation: the control the long-text editors place in their tool row, the
// upload for transcription and the insertion of the text at the caret.
export { DictationButton } from "./DictationButton";
export type { DictationButtonProps, DictationPhase, DictationTarget } from "./DictationButton";
export {
  DEFAULT_RECORDING_TYPE,
  LONGEST_RECORDING_SECONDS,
  LONGEST_TEXT,
  RECORDING_TYPES,
  canRecordAudio,
  dictationErrorText,
  formatRecordingClock,
  insertAtCaret,
  pickRecordingType,
  recordingFileExtension,
  recordingLanguage,
  transcribeRecording,
} from "./recording";
export type { DictationContext, Insertion } from "./recording";
