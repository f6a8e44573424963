// A small reader of multipart/form-data bodies, enough for the uploads the
// client sends (fields and files, in order).
import { HttpError, type FormPart } from "./http";

/** The boundary of a multipart/form-data content type, or null for any other type. */
export function multipartBoundary(contentType: string | undefined): string | null {
  if (!contentType || !/^multipart\/form-data\s*;/i.test(contentType)) return null;
  const match = /;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  return match ? (match[1] ?? match[2]) : null;
}

function headerParam(header: string, name: string): string | null {
  const match = new RegExp(`;\\s*${name}="((?:[^"\\\\]|\\\\.)*)"`, "i").exec(header) ?? new RegExp(`;\\s*${name}=([^;\\s]+)`, "i").exec(header);
  return match ? match[1].replace(/\\(.)/g, "$1") : null;
}

/** The parts of a multipart body in order; refuses a body that does not follow the format. */
export function parseMultipart(body: Buffer, boundary: string): FormPart[] {
  const delimiter = Buffer.from(`--${boundary}`);
  const bad = () => new HttpError(400, "The multipart form could not be read.");
  let at = body.indexOf(delimiter);
  if (at < 0) throw bad();
  const parts: FormPart[] = [];
  for (;;) {
    at += delimiter.length;
    if (body.subarray(at, at + 2).toString() === "--") return parts;
    if (body.subarray(at, at + 2).toString() !== "\r\n") throw bad();
    at += 2;
    const headEnd = body.indexOf("\r\n\r\n", at);
    if (headEnd < 0) throw bad();
    const headers = body.subarray(at, headEnd).toString("utf8").split("\r\n");
    const next = body.indexOf(Buffer.concat([Buffer.from("\r\n"), delimiter]), headEnd + 4);
    if (next < 0) throw bad();
    const disposition = headers.find((h) => /^content-disposition:/i.test(h)) ?? "";
    const typeHeader = headers.find((h) => /^content-type:/i.test(h));
    const name = headerParam(disposition, "name");
    if (name === null) throw bad();
    parts.push({
      name,
      fileName: headerParam(disposition, "filename"),
      type: typeHeader ? typeHeader.slice(typeHeader.indexOf(":") + 1).trim() : null,
      data: body.subarray(headEnd + 4, next),
    });
    at = next + 2;
  }
}

/** What the control API records of a form: each part without its bytes. */
export function describeParts(parts: FormPart[]) {
  return parts.map((part) => ({
    name: part.name,
    fileName: part.fileName,
    type: part.type,
    size: part.data.length,
    value: part.fileName === null ? part.data.toString("utf8") : null,
  }));
}
