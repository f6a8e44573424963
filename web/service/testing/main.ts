// Starts a test service (with the control API) for tests that drive the real
// program: npm run test-service -- [--port 0] [--host 127.0.0.1] [--data <file>]
// (in memory unless given a data file).
import { startTestService } from "./index";

const args = process.argv.slice(2);
const option = (name: string) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : undefined;
};
const port = Number(option("port") ?? "0");
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`test service: --port must be a port number`);
  process.exit(2);
}

const data = option("data");
if (args.includes("--data") && (data === undefined || data === "" || data.startsWith("--"))) {
  console.error("test service: --data needs a file name");
  process.exit(2);
}

await startTestService({ port, host: option("host"), data }).then(
  (service) => {
    console.log(`Tolvar test service: API ${service.url}, control ${service.controlUrl}`);
    const stop = () => void service.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  },
  (error: unknown) => {
    console.error(`test service: could not start: ${error instanceof Error ? error.message : String(error)}`);
    process.exit(1);
  },
);
