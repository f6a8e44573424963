// Builds the local service ahead of time, as it is installed: plain
// JavaScript in one module (service/main.ts and what it imports), the npm
// packages it imports left to its own node_modules. Beside the module go a
// package.json naming exactly those packages and a package-lock.json with the
// versions this project's lock file holds for them and what they need, so
// that `npm ci --omit=dev` in that folder installs what the service runs
// with and nothing else. The file the threads of its worker pool run
// (service/understanding/scan-worker.ts) is built beside it, as
// scan-worker.mjs, on its own: it imports no package the service does not.
//   TOLVAR_SERVICE_OUT=<folder> npx vite build -c vite.service.config.ts
import { readFileSync } from "node:fs";
import { builtinModules } from "node:module";
import { fileURLToPath } from "node:url";
import { build, defineConfig, type Plugin } from "vite";
import { productionLock } from "./build-tools/serviceLock";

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

/** The packages the service's module imports, once it is built. */
const servicePackages = new Set<string>();

/** The packages a bundle imports from outside itself. */
function importedPackages(bundle: Record<string, { type: string; imports?: string[]; dynamicImports?: string[] }>): Set<string> {
  const packages = new Set<string>();
  for (const chunk of Object.values(bundle)) {
    if (chunk.type !== "chunk") continue;
    for (const id of [...(chunk.imports ?? []), ...(chunk.dynamicImports ?? [])]) {
      const name = id in bundle ? null : packageOf(id);
      if (name) packages.add(name);
    }
  }
  return packages;
}

/** Builds the worker pool's file beside the service, once the service is built. */
function workerFile(): Plugin {
  return {
    name: "tolvar-service-worker",
    async closeBundle() {
      await build({
        configFile: false,
        root: here,
        publicDir: false,
        logLevel: "warn",
        ssr: { target: "node" },
        plugins: [
          {
            name: "tolvar-service-worker-packages",
            generateBundle(_options, bundle) {
              for (const name of importedPackages(bundle as never)) {
                if (!servicePackages.has(name)) this.error(`the worker imports ${name}, which the service does not install`);
              }
            },
          },
        ],
        build: {
          ssr: "service/understanding/scan-worker.ts",
          outDir,
          emptyOutDir: false,
          target: "node20",
          minify: false,
          sourcemap: false,
          copyPublicDir: false,
          rollupOptions: { output: { format: "es", entryFileNames: "scan-worker.mjs", codeSplitting: false } },
        },
      });
    },
  };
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
      for (const name of packages) servicePackages.add(name);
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
  plugins: [servicePackage(), workerFile()],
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
