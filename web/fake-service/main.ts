// Starts the fake service: npm run fake-service -- --port 8787 [--host 127.0.0.1]
import { startFakeService } from "./server";

function option(name: string): string | undefined {
  const args = process.argv.slice(2);
  const at = args.indexOf(`--${name}`);
  if (at >= 0) return args[at + 1];
  const inline = args.find((a) => a.startsWith(`--${name}=`));
  return inline?.slice(name.length + 3);
}

const portText = option("port") ?? "8787";
const port = Number(portText);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`fake-service: --port must be a port number, not "${portText}"`);
  process.exit(2);
}

startFakeService({ port, host: option("host") }).then(
  (service) => {
    console.log(`Tolvar fake service: API ${service.url}, control ${service.controlUrl}`);
    const stop = () => void service.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  },
  (error: unknown) => {
    console.error("fake-service: could not start:", error instanceof Error ? error.message : error);
    process.exit(1);
  },
);
