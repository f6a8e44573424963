// Starts the user's local service: npm run service -- [--port <port>] [--host 127.0.0.1]
//   --port                    else the default port, web/service-port.json
//   [--host <address>]        a loopback address (the default 127.0.0.1)
//   [--data <file>]           keep the state in this SQLite file (else in memory only)
//   [--database <url>]        keep it in this PostgreSQL database instead
//                             (postgres://user:password@host:port/name; else TOLVAR_DATABASE_URL)
//   [--allow-origin <origin>] one more page origin that may call it, such as the
//                             dev server's (http://localhost:5173); may be repeated
//   [--transcriber <program>] the speech recogniser (else TOLVAR_TRANSCRIBER,
//                             else tolvar-transcribe built beside the shell or installed beside the service)
//   [--tiles <folder>]        the map's offline world tiles (else TOLVAR_TILES, else build/tiles)
//   [--smtp <url> --mail-from <sender>]
//                             mail reset codes through this relay (smtp:// or smtps://; else
//                             TOLVAR_SMTP_URL and TOLVAR_MAIL_FROM) instead of printing them
// Google and Apple sign-in are verified for the identity project named by
// TOLVAR_FIREBASE_PROJECT_ID; without it they are refused, saying why.
// The assistant asks the model server that TOLVAR_ASSISTANT_URL names (an
// OpenAI-compatible chat-completions address), with TOLVAR_ASSISTANT_MODEL
// and, when set, the key TOLVAR_ASSISTANT_KEY (never printed).
//
// The same service shared by many people's desktops (see README.md, "The
// shared service"), each option also read from its variable (an option wins):
//   --public-url https://host[:port]  the address people's apps use (TOLVAR_PUBLIC_URL)
//   [--listen ADDRESS:PORT]   where it listens, such as 0.0.0.0:8443 or [::]:8443
//                             (TOLVAR_LISTEN; instead of --host and --port); off
//                             loopback only with a public URL, and then with TLS
//                             or a trusted proxy
//   [--tls-cert FILE --tls-key FILE]  serve HTTPS itself (TOLVAR_TLS_CERT, TOLVAR_TLS_KEY)
//   [--trust-proxy ADDRESS]   the reverse proxy in front, whose X-Forwarded-For
//                             names the caller (TOLVAR_TRUST_PROXY, addresses
//                             separated by commas); may be repeated
// A shared service writes one line per request to stdout (time, method, path
// without its query, status, milliseconds, caller's address).
import { redactedUrl } from "./data/engine";
import { firebaseIdentity } from "./identity";
import { reachFrom } from "./reach";
import { startService } from "./server";
import { findTranscriber, missingTranscriber, programTranscriber } from "./speech";
import { findTiles } from "./tiles";
import { mailDelivery, mailSettings } from "./mail";
import { modelServer, type ChatModel } from "./understanding/assistant";
import defaultPort from "../service-port.json";

const args = process.argv.slice(2);

function option(name: string): string | undefined {
  const at = args.indexOf(`--${name}`);
  if (at >= 0) return args[at + 1];
  const inline = args.find((a) => a.startsWith(`--${name}=`));
  return inline?.slice(name.length + 3);
}

function fail(message: string, code: number): never {
  console.error(`local service: ${message}`);
  process.exit(code);
}

// Where it listens, and whether it is a shared service and how it is reached.
const reach = reachFrom(args, process.env, defaultPort);
if ("refusal" in reach) fail(reach.refusal, 2);
const { host, port, publicUrl, tls, trustProxy } = reach;
const data = option("data");
if (args.includes("--data") && (data === undefined || data === "" || data.startsWith("--"))) fail("--data needs a file name", 2);
// A database named on the command line or in TOLVAR_DATABASE_URL keeps the
// state instead of the data file (which the launcher always names).
const database = option("database") ?? (process.env.TOLVAR_DATABASE_URL?.trim() || undefined);
if (args.includes("--database") && (database === undefined || database === "" || database.startsWith("--"))) fail("--database needs a postgres:// address", 2);
if (database !== undefined) {
  const named = args.some((arg) => arg === "--database" || arg.startsWith("--database=")) ? "--database" : "TOLVAR_DATABASE_URL";
  if (!/^postgres(ql)?:\/\//.test(database)) fail(`${named} must be a postgres:// address, not "${redactedUrl(database)}"`, 2);
  if (data !== undefined && named === "--database") fail("--data and --database name two places for the data; give one", 2);
}
const allowedOrigins: string[] = [];
args.forEach((arg, i) => {
  if (arg === "--allow-origin") allowedOrigins.push(args[i + 1] ?? "");
  else if (arg.startsWith("--allow-origin=")) allowedOrigins.push(arg.slice("--allow-origin=".length));
});
for (const origin of allowedOrigins) {
  if (!/^https?:\/\/[^/\s]+$/.test(origin)) fail(`--allow-origin must be a page origin such as http://localhost:5173, not "${origin}"`, 2);
}

const assistantUrl = process.env.TOLVAR_ASSISTANT_URL?.trim() ?? "";
let assistant: ChatModel | null = null;
if (assistantUrl !== "") {
  try {
    assistant = modelServer({
      url: assistantUrl,
      model: process.env.TOLVAR_ASSISTANT_MODEL?.trim() || undefined,
      key: process.env.TOLVAR_ASSISTANT_KEY?.trim() || undefined,
    });
  } catch (error) {
    fail(`TOLVAR_ASSISTANT_URL is not a usable address: ${error instanceof Error ? error.message : String(error)}`, 2);
  }
}

const projectId = process.env.TOLVAR_FIREBASE_PROJECT_ID?.trim();
const identity = projectId ? firebaseIdentity(projectId) : undefined;

const recogniser = findTranscriber(option("transcriber") ?? process.env.TOLVAR_TRANSCRIBER);
if ("looked" in recogniser) console.warn("local service: speech recognition is off: tolvar-transcribe was not found (build it with scripts/build.sh)");
const transcriber = "program" in recogniser ? programTranscriber(recogniser.program) : missingTranscriber(recogniser.looked);

const tiles = findTiles(option("tiles") ?? process.env.TOLVAR_TILES);
if (tiles === null) console.warn("local service: the map's offline tiles were not found (build them with scripts/build.sh)");

// Codes go by mail when a relay is named; a shared service never prints them.
const mail = mailSettings(args, process.env);
if (typeof mail === "string") fail(mail, 2);
// Without a relay, the service shows codes on this machine, or (a shared service) sends none.
const codes = mail ? mailDelivery(mail) : undefined;
if (mail) console.log(`local service: reset codes go by e-mail through ${redactedUrl(mail.smtpUrl)}; phone numbers cannot be verified (no text messages)`);
else if (publicUrl) console.warn("local service: this shared service sends no codes: password resets are refused until --smtp names a mail relay");

startService({ port, host, publicUrl, tls, trustProxy, data: database ? undefined : data, database, allowedOrigins, identity, assistant, transcriber, tiles, codes }).then(
  (service) => {
    const kept = database ? `data in ${redactedUrl(database)}` : data ? `data in ${data}` : "data in memory only";
    const asks = assistant ? `the assistant asks ${new URL(assistantUrl).origin}` : "no assistant model server (TOLVAR_ASSISTANT_URL)";
    if (publicUrl) {
      const proxies = trustProxy?.length ? `, behind the proxy ${trustProxy.join(", ")}` : "";
      console.log(`Tolvar shared service: API ${publicUrl}/api, listening on ${service.origin}${proxies}, ${kept}, ${asks}`);
    } else console.log(`Tolvar local service: API ${service.url}, ${kept}, ${asks}`);
    const stop = () => void service.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  },
  (error: unknown) => {
    if ((error as { code?: string }).code === "EADDRINUSE") fail(`port ${port} on ${host} is already in use`, 1);
    fail(`could not start: ${error instanceof Error ? error.message : String(error)}`, 1);
  },
);
