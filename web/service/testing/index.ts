// A service for tests and journeys: the user's service with the control API
// (/__control/…), a record of every API request, rules that hold back or
// replace answers, made-up identity tokens, the fixed code 123456, an
// assistant that echoes what it is told, and a transcriber that answers the
// configured text (a test may give a real one).
// Nothing here is loaded by the service users run.
import { HttpError } from "../http";
import { startService, type RunningService, type ServiceHooks, type ServiceOptions } from "../server";
import type { Transcriber } from "../speech";
import { LIGHT_PASSWORD_COST, type ServiceDb } from "../state";
import { handleControl, takeRule, type ControlState } from "./control";
import { TEST_CODE, madeUpIdentities } from "./identity";
import { echoAssistant } from "./assistant";
import { freshDatabase, testDatabaseUrl } from "./postgres";

export type TestServiceOptions = Omit<ServiceOptions, "hooks" | "codes">;

export interface TestService extends RunningService {
  /** The control API's base, such as http://127.0.0.1:8787/__control. */
  controlUrl: string;
}

const failure = (message: string) => ({ status: false, error: message });

export async function startTestService(options: TestServiceOptions = {}): Promise<TestService> {
  const control: ControlState = { db: undefined as unknown as ServiceDb, rules: [], requests: [], nextRuleId: 1 };
  const reset = async () => {
    // Every table, sign-in failures and codes sent among them.
    await control.db.clear();
    control.rules = [];
    control.requests = [];
  };
  // Requests a rule holds back: when the service closes, each is let go as
  // dropped at once, so none runs on later against the closed database.
  const held = new Set<() => void>();
  const holdBack = (ms: number) =>
    new Promise<"waited" | "let go">((resolve) => {
      const letGo = () => {
        clearTimeout(timer);
        held.delete(letGo);
        resolve("let go");
      };
      const timer = setTimeout(() => {
        held.delete(letGo);
        resolve("waited");
      }, ms);
      held.add(letGo);
    });
  const hooks: ServiceHooks = {
    attach(db) {
      control.db = db;
      // Another test service on the same database may change the settings.
      db.followSettings();
    },
    async answerOther(method, pathname, body, badJson) {
      if (pathname !== "/__control" && !pathname.startsWith("/__control/")) return undefined;
      if (badJson) throw new HttpError(400, "The request body is not valid JSON.");
      return { status: 200, body: await handleControl(control, method, pathname, body, reset) };
    },
    record(request) {
      control.requests.push(request);
    },
    async intercept(method, path) {
      const rule = takeRule(control, method, path);
      if (!rule) return undefined;
      if (rule.delayMs > 0 && (await holdBack(rule.delayMs)) === "let go") return "dropped";
      if (rule.fail) return "dropped";
      if (rule.status !== null) {
        return { status: rule.status, body: rule.body !== undefined ? rule.body : failure(`Injected ${rule.status} answer.`) };
      }
      return undefined;
    },
  };
  // Journeys get the configured sentence for every recording, whatever it holds.
  const standInTranscriber: Transcriber = { transcribe: async () => control.db.transcriptText };
  // Under the tests' PostgreSQL cluster, a service without a place of its own
  // keeps its state in a database of its own there.
  const cluster = options.data === undefined && options.database === undefined ? testDatabaseUrl() : undefined;
  const database = cluster ? await freshDatabase(cluster) : null;
  const service = await startService({
    ...(database ? { database: database.url, passwordCost: LIGHT_PASSWORD_COST } : {}),
    identity: madeUpIdentities,
    // Unit tests run in a test browser environment on some loopback page.
    allowedOrigins: ["loopback"],
    transcriber: standInTranscriber,
    ...options,
    // The echo unless the test names a model, or none (null).
    assistant: options.assistant === undefined ? echoAssistant : options.assistant,
    codes: { newCode: () => TEST_CODE, deliver: () => {} },
    hooks,
  });
  const close = async () => {
    for (const letGo of [...held]) letGo();
    await service.close();
    await database?.drop();
  };
  return { ...service, close, controlUrl: `${service.origin}/__control` };
}
