// Transcription: the words in an uploaded recording. The user's service runs
// the project's own recogniser program (tolvar-transcribe, built beside the
// shell) once per upload, with a time limit; a test service answers a fixed
// text instead (./testing).
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export interface Transcriber {
  /** The words heard in one recording; throws TranscriptionFailed when it cannot tell. */
  transcribe(audio: Buffer): Promise<string>;
}

/** Why a recording was not transcribed, in words for the user. */
export class TranscriptionFailed extends Error {}

/** The program's name, beside the shell's own program. */
export const TRANSCRIBER_PROGRAM = "tolvar-transcribe";

/** Long enough for the longest recording the client makes (180 s) on a slow machine. */
export const TRANSCRIBE_TIME_LIMIT_MS = 120_000;

/** What the program may say on its streams before it is stopped. */
const LONGEST_OUTPUT = 64 * 1024;

/** Runs the recogniser program on each recording, the recording on its standard input. */
export function programTranscriber(program: string, timeLimitMs = TRANSCRIBE_TIME_LIMIT_MS): Transcriber {
  return {
    transcribe: (audio) =>
      new Promise((done, fail) => {
        const child = spawn(program, ["-"], { stdio: ["pipe", "pipe", "pipe"] });
        const out: Buffer[] = [];
        const err: Buffer[] = [];
        let size = 0;
        let settled = false;
        const settle = (error: TranscriptionFailed | null, text = "") => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          if (error) fail(error);
          else done(text);
        };
        // Stopped, it answers at once: a process it started may still hold its streams open.
        const stop = (reason: string) => {
          child.kill("SIGKILL");
          child.stdout.destroy();
          child.stderr.destroy();
          settle(new TranscriptionFailed(reason));
        };
        const keep = (into: Buffer[]) => (chunk: Buffer) => {
          size += chunk.length;
          if (size > LONGEST_OUTPUT) stop("The speech recogniser said more than a transcript.");
          else into.push(chunk);
        };
        child.stdout.on("data", keep(out));
        child.stderr.on("data", keep(err));
        const timer = setTimeout(
          () => stop(`Transcription took longer than ${timeLimitMs / 1000} seconds and was stopped.`),
          timeLimitMs,
        );
        child.on("error", (error: NodeJS.ErrnoException) => {
          settle(
            new TranscriptionFailed(
              error.code === "ENOENT"
                ? `Speech recognition is not installed here (${program} is missing).`
                : `The speech recogniser could not start: ${error.message}`,
            ),
          );
        });
        child.on("close", (code, signal) => {
          if (code === 0) return settle(null, Buffer.concat(out).toString("utf8").replace(/\s+/g, " ").trim());
          const said = Buffer.concat(err).toString("utf8").trim().split("\n").pop() ?? "";
          const reason = said.replace(/^tolvar-transcribe:\s*/, "");
          settle(
            new TranscriptionFailed(
              reason !== ""
                ? `The recording could not be transcribed: ${reason}.`
                : `The speech recogniser stopped (${signal ?? `exit ${code}`}).`,
            ),
          );
        });
        // A program that stops early (it could not start) closes its input: that is told by its exit.
        child.stdin.on("error", () => {});
        child.stdin.end(audio);
      }),
  };
}

/** Where no recogniser program was found: every upload is refused, saying why. */
export function missingTranscriber(looked: string[]): Transcriber {
  return {
    transcribe: async () => {
      throw new TranscriptionFailed(
        looked.length > 0
          ? `Speech recognition is not installed here: ${TRANSCRIBER_PROGRAM} was not found (looked in ${looked.join(", ")}).`
          : "Speech recognition is not installed here.",
      );
    },
  };
}

/**
 * The recogniser program for the user's service: the one named (option or
 * TOLVAR_TRANSCRIBER), else the one built beside the shell (build/src of
 * this checkout), else the one installed beside the service (../bin or the
 * folder above the service's own); when none is there, the places looked in.
 */
export function findTranscriber(named: string | undefined): { program: string } | { looked: string[] } {
  if (named) return { program: resolve(named) };
  const here = dirname(fileURLToPath(import.meta.url));
  const candidates = [
    join(here, "..", "..", "build", "src", TRANSCRIBER_PROGRAM),
    join(here, "..", "..", "bin", TRANSCRIBER_PROGRAM),
    join(here, "..", TRANSCRIBER_PROGRAM),
  ].map((path) => resolve(path));
  const found = candidates.find((path) => existsSync(path));
  return found ? { program: found } : { looked: candidates };
}

/** The one language the installed model knows. */
export const ENGLISH = "en";
export const ONLY_ENGLISH = "Only English speech can be transcribed on this computer.";
