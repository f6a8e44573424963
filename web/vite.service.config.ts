// Builds the local service ahead of time, as it is installed: plain
// JavaScript in one module (service/main.ts and what it imports), the npm
// packages it imports left to its own node_modules. Beside the module go a
// package.json naming exactly those packages and a package-lock.json with the
// versions this project's lock file holds for them and what they need, so
// that `npm ci --omit=dev` in that folder installs what the service runs
// with and nothing else.
//   TOLVAR_SERVICE_OUT=<folder> npx vite build -c vite.service.config.ts
import { readFileSync } from "node:fs";
import { builtinModules } from "node:module";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import { productionLock } from "./build/serviceLock";

const here = fileURLToPath(new URL(".", import.meta.url));
const outDir = process.env.TOLVAR_SERVICE_OUT;
if (!outDir) throw new Error("TOLVAR_SERVICE_OUT must name the folder the local service is built into");

const builtin = new Set(builtinModules);
/** The npm package a bare import names ("a/b" → "a", "@s/a/b" → "@s/a"); null for node's own modules. */
function packageOf(id: string): string | null {
  if (id.startsWith("node:") || builtin.has(id)) return null;
  const parts = id.split("/");
  return id.startsWith("@") ? parts.slice(0, 2).join("/") : parts[0];
}

function servicePackage(): Plugin {
  return {
    name: "tolvar-service-package",
    generateBundle(_options, bundle) {
      const packages = new Set<string>();
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk") continue;
        for (const id of chunk.moduleIds) {
          // What only tests need never reaches the user's service.
          if (id.replace(/\\/g, "/").includes("/service/testing/")) this.error(`test-only module in the service: ${id}`);
        }
        // What the chunk imports from outside the bundle: node's modules and npm packages.
        for (const id of [...chunk.imports, ...chunk.dynamicImports]) {
          const name = id in bundle ? null : packageOf(id);
          if (name) packages.add(name);
        }
      }
      const lock = JSON.parse(readFileSync(`${here}package-lock.json`, "utf8"));
      const { packageJson, packageLock } = productionLock(lock, [...packages].sort(), "tolvar-service");
      this.emitFile({ type: "asset", fileName: "package.json", source: `${JSON.stringify(packageJson, null, 2)}\n` });
      this.emitFile({ type: "asset", fileName: "package-lock.json", source: `${JSON.stringify(packageLock, null, 2)}\n` });
    },
  };
}

export default defineConfig({
  root: here,
  publicDir: false,
  logLevel: "warn",
  plugins: [servicePackage()],
  ssr: { target: "node" },
  build: {
    ssr: "service/main.ts",
    outDir,
    emptyOutDir: true,
    target: "node20",
    minify: false,
    sourcemap: false,
    copyPublicDir: false,
    rollupOptions: {
      output: { format: "es", entryFileNames: "main.mjs", codeSplitting: false },
    },
  },
});
