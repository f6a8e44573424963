// A document session for the life of one editor, and its state as React reads it.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { DocState, DocumentSession } from "./saveMachine";

export function useDocumentSession<D, R>(make: () => DocumentSession<D, R>): [DocumentSession<D, R>, DocState<D, R>] {
  const [session] = useState(make);
  const state = useSyncExternalStore(session.subscribe, session.getState, session.getState);
  // A draft waiting for its pause is written before the page is hidden, reloaded or closed.
  useEffect(() => {
    const hidden = () => {
      if (document.visibilityState === "hidden") session.keepDraftNow();
    };
    window.addEventListener("pagehide", session.keepDraftNow);
    window.addEventListener("beforeunload", session.keepDraftNow);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.removeEventListener("pagehide", session.keepDraftNow);
      window.removeEventListener("beforeunload", session.keepDraftNow);
      document.removeEventListener("visibilitychange", hidden);
    };
  }, [session]);
  return [session, state];
}
