// Builds the local service ahead of time, as it is installed: plain
// JavaScript in one module (service/main.ts and what it imports), with every
// npm package it imports bundled in, except the few in INSTALLED: those are
// left to its own node_modules. Beside the module go a package.json naming
// exactly those packages and a package-lock.json with the versions this
// project's lock file holds for them and what they need, so that
// `npm ci --omit=dev` in that folder installs what the service runs with and
// nothing else, and bundled-packages.json: the name, version, licence and
// folder of each package bundled in (for the Debian package's copyright
// file). The file the threads of its worker pool run
// (service/understanding/scan-worker.ts) is built beside it, as
// scan-worker.mjs, on its own, bundled alike: it imports no package the
// service does not install.
// Both run on Node.js 18 (the one Debian 12 ships) and newer.
//   TOLVAR_SERVICE_OUT=<folder> npx vite build -c vite.service.config.ts
import { readFileSync } from "node:fs";
import { relative } from "node:path";
import { builtinModules } from "node:module";
import { fileURLToPath } from "node:url";
import { build, defineConfig, type Plugin, type SSROptions } from "vite";
import { productionLock } from "./build-tools/serviceLock";

const here = fileURLToPath(new URL(".", import.meta.url));
const outDir = process.env.TOLVAR_SERVICE_OUT;
if (!outDir) throw new Error("TOLVAR_SERVICE_OUT must name the folder the local service is built into");

/**
 * The packages installed beside the service rather than bundled in: the
 * SQLite binding is native code (better-sqlite3 finds its compiled binding
 * by path), and the worker pool starts its threads on its own worker file,
 * also by path. Every other package the service imports is bundled.
 */
const INSTALLED = ["better-sqlite3", "piscina"];

/**
 * Run at the top of each built file, before any bundled code (only node's
 * modules and the installed packages load before it): Node.js 18 has the Web Crypto
 * API only as node:crypto's webcrypto, not as the global that packages such
 * as jose (sign-in tokens) use; from Node.js 19 on the global is there. Nor
 * has it the arrays' copying sort and reverse (Node.js 20), which the SQL
 * builder (kysely) uses.
 */
const prologue = `import { webcrypto as __tolvarWebcrypto } from "node:crypto";
if (globalThis.crypto === undefined) Object.defineProperty(globalThis, "crypto", { value: __tolvarWebcrypto, configurable: true, writable: true });
for (const [name, copy] of [["toSorted", function (compare) { return [...this].sort(compare); }], ["toReversed", function () { return [...this].reverse(); }]]) {
  if (!Array.prototype[name]) Object.defineProperty(Array.prototype, name, { value: copy, configurable: true, writable: true });
}`;

/** The bundling of both files: everything in but INSTALLED, for Node.js 18 and newer. */
const ssr: SSROptions = { target: "node", noExternal: true, external: INSTALLED };
const target = "node18";
/**
 * An installed package whose bindings a file does not use is not loaded for
 * its side effects: the worker file names the SQLite binding only through
 * code it shares with the service, and each thread would load it for nothing.
 */
const treeshake = { moduleSideEffects: (_id: string, external: boolean) => !external };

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

interface BundledPackage {
  name: string;
  version: string;
  license: string;
  /** Its folder in this project (web/node_modules/...). */
  folder: string;
}

/** The npm packages bundled into the service and its worker file, by folder. */
const bundled = new Map<string, BundledPackage>();

function bundledList(): string {
  const list = [...bundled.values()].sort((a, b) => a.folder.localeCompare(b.folder));
  return `${JSON.stringify(list, null, 2)}\n`;
}

/** The package a module file belongs to: the nearest node_modules/<name> (or @scope/<name>) folder above it. */
function packageFolder(id: string): string | null {
  const path = id.replace(/\\/g, "/").replace(/^\0/, "").replace(/\?.*$/, "");
  const match = /^(.*\/node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(path);
  return match ? match[1] : null;
}

/** The npm packages whose code a bundle holds, with their licences as their package.json states them. */
function bundledPackages(bundle: Record<string, { type: string; moduleIds?: string[] }>): BundledPackage[] {
  const found = new Map<string, BundledPackage>();
  for (const chunk of Object.values(bundle)) {
    if (chunk.type !== "chunk") continue;
    for (const id of chunk.moduleIds ?? []) {
      const folder = packageFolder(id);
      if (!folder || found.has(folder)) continue;
      const json = JSON.parse(readFileSync(`${folder}/package.json`, "utf8"));
      const license = typeof json.license === "string" ? json.license : (json.license?.type ?? "");
      found.set(folder, { name: json.name, version: json.version, license, folder: relative(here, folder) });
    }
  }
  return [...found.values()];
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
        ssr,
        plugins: [
          {
            name: "tolvar-service-worker-packages",
            generateBundle(_options, bundle) {
              for (const name of importedPackages(bundle as never)) {
                if (!servicePackages.has(name)) this.error(`the worker imports ${name}, which the service does not install`);
              }
              for (const found of bundledPackages(bundle as never)) bundled.set(found.folder, found);
              this.emitFile({ type: "asset", fileName: "bundled-packages.json", source: bundledList() });
            },
          },
        ],
        build: {
          ssr: "service/understanding/scan-worker.ts",
          outDir,
          emptyOutDir: false,
          target,
          minify: false,
          sourcemap: false,
          copyPublicDir: false,
          rollupOptions: {
            treeshake,
            output: { format: "es", entryFileNames: "scan-worker.mjs", codeSplitting: false, banner: prologue },
          },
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
      for (const name of packages) {
        if (!INSTALLED.includes(name)) this.error(`the service imports ${name} from outside its bundle, but only ${INSTALLED.join(", ")} are installed`);
        servicePackages.add(name);
      }
      for (const found of bundledPackages(bundle as never)) bundled.set(found.folder, found);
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
  ssr,
  build: {
    ssr: "service/main.ts",
    outDir,
    emptyOutDir: true,
    target,
    minify: false,
    sourcemap: false,
    copyPublicDir: false,
    rollupOptions: {
      treeshake,
      output: { format: "es", entryFileNames: "main.mjs", codeSplitting: false, banner: prologue },
    },
  },
});
