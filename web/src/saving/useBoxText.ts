// A document's text box that React does not write on every key. The box
// holds what the user types; the editor reads it from the box (`typed`) and
// the document machine holds it. The box is written only when the document's
// text changes from elsewhere: on opening, a kept draft, dictation, a new box.
// A controlled box would have React compare and write the whole text back
// (its value and its default value) on every key, which with a long text is
// most of a key's own work.
import { useLayoutEffect, useRef, type RefObject } from "react";

/**
 * Keeps `box` showing `text`; call the returned function with each text the
 * box reports. Every text the box reports is taken as the document's (the
 * box is read-only whenever the editor takes no words).
 */
export function useBoxText(box: RefObject<HTMLTextAreaElement | null>, text: string): (typed: string) => void {
  const shown = useRef<{ box: HTMLTextAreaElement | null; text: string }>({ box: null, text: "" });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || (shown.current.box === el && shown.current.text === text)) return;
    if (el.value !== text) el.value = text;
    shown.current = { box: el, text };
  });
  return (typed: string) => {
    shown.current = { box: box.current, text: typed };
  };
}
