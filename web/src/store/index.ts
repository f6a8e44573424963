export { AppProvider, useApp, useAppActions, useAppSelector, useElapsed, needsName } from "./AppProvider";
export { TaskReloadError } from "./errors";
export { focusElapsedSeconds } from "./focusClock";
export { findLoadedTask } from "./tasks";
export type { FocusTick } from "./storage";
export type * from "./types";
export {
  clearLostSave,
  currentLostSave,
  draftKey,
  fingerprint,
  listDrafts,
  readDraft,
  keptDrafts,
  registerDraftSender,
  registerFlush,
  removeDraft,
  reportLostSave,
  subscribeLostSave,
  trackPendingSave,
  writeDraft,
  type Draft,
  type DraftSender,
  type LostSave,
} from "./drafts";
