export { AppProvider, useApp, useAppActions, useAppSelector, useElapsed, needsName } from "./AppProvider";
export { TaskReloadError } from "./errors";
export { focusElapsedSeconds } from "./focusClock";
export type { FocusTick } from "./storage";
export type * from "./types";
export {
  clearLostSave,
  currentLostSave,
  draftKey,
  fingerprint,
  holdSignOut,
  listDrafts,
  readDraft,
  registerFlush,
  releaseSignOut,
  removeDraft,
  reportLostSave,
  signOutHeld,
  subscribeSignOutHeld,
  subscribeLostSave,
  trackPendingSave,
  writeDraft,
  type Draft,
  type LostSave,
} from "./drafts";
