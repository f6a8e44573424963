// A text box with a maximum length cuts a paste that does not fit without a
// word; the editors use this to say so beside the box.

/** True when pasting `pasted` into the box would go past `limit` characters (UTF-16 units, as the box counts). */
export function pasteIsCut(box: HTMLTextAreaElement | HTMLInputElement, pasted: string, limit: number): boolean {
  const start = box.selectionStart ?? box.value.length;
  const end = box.selectionEnd ?? start;
  const room = limit - (box.value.length - (end - start));
  return pasted.length > room;
}

/** What the editors say beside a box after a cut paste. */
export function cutPasteText(limit: number): string {
  return `That paste was too long, so it was cut at ${limit.toLocaleString("en-US")} characters.`;
}
