// The lock file of the installed local service: from the project's lock
// (npm's format, version 2 or 3), the packages the service imports and
// everything they need at run time, at the versions the project was tested
// with, none of them marked as a development tool. Optional dependencies are
// left out (with the edges to them): they are speed-ups shipped prebuilt for
// each platform (such as piscina's thread priorities), and the installed
// service takes no prebuilt binaries; what it needs compiles from source.

interface LockEntry {
  version?: string;
  dev?: boolean;
  devOptional?: boolean;
  optional?: boolean;
  dependencies?: Record<string, string>;
  optionalDependencies?: Record<string, string>;
  peerDependencies?: Record<string, string>;
  peerDependenciesMeta?: Record<string, { optional?: boolean }>;
  [key: string]: unknown;
}

interface Lock {
  lockfileVersion?: number;
  packages?: Record<string, LockEntry>;
}

/**
 * Where Node finds `name` for the package installed at `from`: in its own
 * node_modules, else in each enclosing one up to the top.
 */
function place(packages: Record<string, LockEntry>, from: string, name: string): string | undefined {
  let at = from;
  for (;;) {
    const candidate = `${at ? `${at}/` : ""}node_modules/${name}`;
    if (packages[candidate]) return candidate;
    if (!at) return undefined;
    const cut = at.lastIndexOf("/node_modules/");
    at = cut < 0 ? "" : at.slice(0, cut);
  }
}

export function productionLock(
  lock: Lock,
  wanted: string[],
  name: string,
): { packageJson: Record<string, unknown>; packageLock: Record<string, unknown> } {
  const packages = lock.packages;
  if (!packages || (lock.lockfileVersion ?? 0) < 2) throw new Error("the lock file has no package list (npm 7 or newer writes one)");
  const entries: Record<string, LockEntry> = {};
  const dependencies: Record<string, string> = {};
  const visit = (path: string) => {
    if (entries[path]) return;
    const { dev: _dev, devOptional: _devOptional, optionalDependencies: _optional, ...entry } = packages[path];
    entries[path] = entry;
    const needs: [string, boolean][] = [
      ...Object.keys(entry.dependencies ?? {}).map((n): [string, boolean] => [n, true]),
      ...Object.keys(entry.peerDependencies ?? {}).map((n): [string, boolean] => [n, !entry.peerDependenciesMeta?.[n]?.optional]),
    ];
    for (const [need, required] of needs) {
      const found = place(packages, path, need);
      if (found) visit(found);
      else if (required) throw new Error(`${need} is needed by ${path} but the lock file does not place it`);
    }
  };
  for (const pkg of wanted) {
    const path = `node_modules/${pkg}`;
    const version = packages[path]?.version;
    if (!version) throw new Error(`${pkg} is imported by the service but is not in the lock file`);
    dependencies[pkg] = version;
    visit(path);
  }
  const sorted = Object.fromEntries(Object.keys(entries).sort().map((k) => [k, entries[k]]));
  return {
    packageJson: { name, version: "1.0.0", private: true, type: "module", dependencies },
    packageLock: {
      name,
      version: "1.0.0",
      lockfileVersion: 3,
      requires: true,
      packages: { "": { name, version: "1.0.0", dependencies }, ...sorted },
    },
  };
}
