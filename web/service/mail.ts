// One-time codes by e-mail, for a service that people reach from other
// machines: a password reset code goes to the account's e-mail through the
// mail relay the service is given (--smtp), and is never printed. Such a
// service sends no text messages, so phone numbers cannot be verified on it;
// and a shared service given no relay sends no codes at all, saying so.
import { createTransport } from "nodemailer";
import { CODE_LIFETIME_MS, randomSixDigits, type CodeDelivery } from "./codes";
import { redactedUrl } from "./data/engine";
import { HttpError } from "./http";

export interface MailSettings {
  /**
   * The relay: smtp://user:password@host:port (STARTTLS when the relay
   * offers it; port 587 when none is given) or smtps://… (TLS from the
   * start; port 465 by default).
   */
  smtpUrl: string;
  /** The sender of every mail: "Tolvar <no-reply@example.org>" or a bare address. */
  from: string;
  /** The certificates to trust for the relay instead of the system's (a relay with a private authority). */
  ca?: string;
  /** How long (ms) the relay may take to answer at each step of the exchange; 15 s when not given. */
  waitMs?: number;
}

export const MAIL_FAILED = "Tolvar could not send the e-mail right now. Try again in a moment.";
export const NO_RELAY = "This Tolvar service cannot send reset codes by e-mail. Ask the person who runs it.";
export const NO_TEXTS = "This Tolvar service cannot send text messages, so it cannot verify phone numbers.";
const BAD_ADDRESS = "Tolvar cannot send e-mail to this account's address.";

/** How long the relay may take to answer, at each step of the exchange, unless the settings say. */
const RELAY_WAIT_MS = 15_000;

/** One mailbox address, nothing around it: no name, no list, no white space or control character. */
const PLAIN_ADDRESS = /^[^\s@<>()[\]\\,;:"\u0000-\u001f\u007f-\u009f]+@[^\s@<>()[\]\\,;:"\u0000-\u001f\u007f-\u009f]+$/;
/** A sender: a plain address, or a name (without quotes or angle brackets) and one in angle brackets. */
const SENDER = /^(?:[^<>"\u0000-\u001f\u007f-\u009f]*<([^<>]+)>|([^<>]+))$/;

/** The value of --name (or --name=value) in args; "" when the option is given with nothing after it. */
function optionOf(args: readonly string[], name: string): string | undefined {
  const at = args.indexOf(`--${name}`);
  if (at >= 0) {
    const next = args[at + 1];
    return next === undefined || next.startsWith("--") ? "" : next;
  }
  return args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
}

/** Why a relay address cannot be used; null when it can. Never quotes its password. */
function relayProblem(url: string, named: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    parsed = new URL("invalid:");
  }
  if ((parsed.protocol !== "smtp:" && parsed.protocol !== "smtps:") || parsed.hostname === "" || (parsed.pathname !== "" && parsed.pathname !== "/") || parsed.search !== "") {
    return `${named} must be a mail relay's address, smtp:// or smtps:// (smtp://user:password@host:port), not "${redactedUrl(url)}"`;
  }
  return null;
}

/**
 * The mail relay and sender named by --smtp and --mail-from (or
 * TOLVAR_SMTP_URL and TOLVAR_MAIL_FROM; an option wins over its variable):
 * the settings, null when no relay is named, or why they cannot be used.
 */
export function mailSettings(args: readonly string[], env: Record<string, string | undefined>): MailSettings | null | string {
  const smtpOption = optionOf(args, "smtp");
  const fromOption = optionOf(args, "mail-from");
  if (smtpOption === "") return "--smtp needs a mail relay's address (smtp://user:password@host:port)";
  if (fromOption === "") return "--mail-from needs the address codes are sent from";
  const smtpUrl = smtpOption ?? (env.TOLVAR_SMTP_URL?.trim() || undefined);
  const from = fromOption ?? (env.TOLVAR_MAIL_FROM?.trim() || undefined);
  if (smtpUrl === undefined) {
    return from === undefined ? null : "--mail-from (TOLVAR_MAIL_FROM) is the sender of the codes a relay sends: name the relay with --smtp too";
  }
  const problem = relayProblem(smtpUrl, smtpOption !== undefined ? "--smtp" : "TOLVAR_SMTP_URL");
  if (problem) return problem;
  if (from === undefined) return "--smtp needs --mail-from (or TOLVAR_MAIL_FROM): the address the codes are sent from, such as \"Tolvar <no-reply@example.org>\"";
  const sender = SENDER.exec(from);
  const address = sender?.[1] ?? sender?.[2]?.trim();
  if (!address || !PLAIN_ADDRESS.test(address)) {
    return `--mail-from must be an e-mail address, such as "Tolvar <no-reply@example.org>", not ${JSON.stringify(from)}`;
  }
  return { smtpUrl, from };
}

/** The mail that carries a reset code: plain, short, in English. */
export function resetMail(code: string): { subject: string; text: string } {
  const minutes = CODE_LIFETIME_MS / 60_000;
  return {
    subject: "Your Tolvar password reset code",
    text: [
      `Your Tolvar password reset code is ${code}.`,
      `It is good for ${minutes} minutes, once.`,
      "",
      "If you did not ask to reset your Tolvar password, ignore this",
      "e-mail: your password stays as it is.",
      "",
    ].join("\n"),
  };
}

/** Whether a relay's host is this machine's loopback. */
function onThisMachine(host: string): boolean {
  return host === "localhost" || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

/**
 * Reset codes mailed to the account's e-mail through the relay the settings
 * name; the code is never printed. A relay that cannot be reached or does
 * not take the mail makes the request answer 503, and the operator is told
 * why (with the relay's address, never its password). Phone codes are
 * refused: the service sends no text messages.
 */
export function mailDelivery(settings: MailSettings, log: (line: string) => void = console.error): CodeDelivery {
  const url = new URL(settings.smtpUrl);
  const secure = url.protocol === "smtps:";
  const user = decodeURIComponent(url.username);
  const password = decodeURIComponent(url.password);
  const shown = redactedUrl(settings.smtpUrl);
  const wait = settings.waitMs ?? RELAY_WAIT_MS;
  const host = url.hostname.replace(/^\[(.*)\]$/, "$1");
  const transport = createTransport({
    host,
    port: url.port === "" ? (secure ? 465 : 587) : Number(url.port),
    secure,
    auth: user !== "" ? { user, pass: password } : undefined,
    // A password never crosses the network in the clear: a relay elsewhere
    // that offers no STARTTLS is refused. One on this machine may take it plain.
    requireTLS: !secure && user !== "" && !onThisMachine(host),
    connectionTimeout: wait,
    greetingTimeout: wait,
    socketTimeout: wait,
    dnsTimeout: wait,
    tls: settings.ca ? { ca: settings.ca } : undefined,
    logger: false,
    debug: false,
  });
  /** A relay's reason as the operator may read it: its answer, never the password. */
  const reasonOf = (error: unknown) => {
    const text = error instanceof Error ? error.message : String(error);
    return password === "" ? text : text.split(password).join("***").split(url.password).join("***");
  };
  return {
    newCode: randomSixDigits,
    reach: (kind) => (kind === "reset" ? "mailed" : { refused: NO_TEXTS }),
    async deliver(kind, subject, code) {
      if (kind !== "reset") throw new HttpError(501, NO_TEXTS);
      if (!PLAIN_ADDRESS.test(subject)) throw new HttpError(400, BAD_ADDRESS);
      const mail = resetMail(code);
      try {
        await transport.sendMail({ from: settings.from, to: subject, subject: mail.subject, text: mail.text });
      } catch (error) {
        log(`local service: a reset code could not be sent by e-mail through ${shown}: ${reasonOf(error)}`);
        throw new HttpError(503, MAIL_FAILED);
      }
    },
  };
}

/** Codes from a shared service that has no relay: none are sent, and every request for one is refused, saying why. */
export function noDelivery(): CodeDelivery {
  const refusal = (kind: "reset" | "phone") => (kind === "reset" ? NO_RELAY : NO_TEXTS);
  return {
    newCode: randomSixDigits,
    reach: (kind) => ({ refused: refusal(kind) }),
    deliver(kind) {
      throw new HttpError(501, refusal(kind));
    },
  };
}
