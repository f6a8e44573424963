// `vite build` in this folder as a process of its own, for the test runs'
// global setups that build what every worker shares (the journeys' client,
// the service the program tests start).
import { spawn } from "node:child_process";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = fileURLToPath(new URL("../..", import.meta.url));
const viteBin = join(webDir, "node_modules", "vite", "bin", "vite.js");

/** Runs `vite build --logLevel warn ARGS` for production, with ENV added to this process's environment. */
export function viteBuild(args: string[], env: Record<string, string>): Promise<void> {
  return new Promise((done, fail) => {
    const child = spawn(process.execPath, [viteBin, "build", "--logLevel", "warn", ...args], {
      cwd: webDir,
      env: { ...process.env, NODE_ENV: "production", ...env },
      stdio: ["ignore", "inherit", "inherit"],
    });
    child.once("error", fail);
    child.once("exit", (code) => (code === 0 ? done() : fail(new Error(`vite build ${args.join(" ")} exited with ${code}`))));
  });
}
