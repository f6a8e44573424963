// @vitest-environment node
import { describe, expect, it } from "vitest";
import { productionLock } from "../../build-tools/serviceLock";

// A project lock in npm's format: the app's own packages, the service's
// native binding with what it needs (one of them nested under another
// version), and tools the service never imports.
const lock = {
  name: "app",
  version: "1.0.0",
  lockfileVersion: 3,
  requires: true,
  packages: {
    "": { name: "app", version: "1.0.0", dependencies: { react: "19.0.0", zod: "4.0.0" }, devDependencies: { binding: "2.0.0", vite: "8.0.0" } },
    "node_modules/react": { version: "19.0.0", license: "MIT" },
    "node_modules/zod": { version: "4.0.0", license: "MIT" },
    "node_modules/binding": {
      version: "2.0.0",
      dev: true,
      hasInstallScript: true,
      dependencies: { loader: "^1.0.0", helper: "^3.0.0" },
      optionalDependencies: { extra: "^1.0.0" },
    },
    "node_modules/loader": { version: "1.5.0", dev: true, dependencies: { helper: "^2.0.0" } },
    "node_modules/loader/node_modules/helper": { version: "2.1.0", dev: true },
    "node_modules/helper": { version: "3.2.0", devOptional: true },
    "node_modules/extra": { version: "1.0.0", dev: true, optional: true },
    "node_modules/vite": { version: "8.0.0", dev: true, dependencies: { helper: "^3.0.0" } },
  },
};

describe("the service's production lock", () => {
  it.each([
    {
      // Optional needs (prebuilt per platform) are left out, with the edges to them.
      name: "a native binding and its nested needs, without its optional ones, none marked as a tool",
      wanted: ["binding"],
      dependencies: { binding: "2.0.0" },
      entries: {
        "node_modules/binding": {
          version: "2.0.0",
          hasInstallScript: true,
          dependencies: { loader: "^1.0.0", helper: "^3.0.0" },
        },
        "node_modules/loader": { version: "1.5.0", dependencies: { helper: "^2.0.0" } },
        "node_modules/loader/node_modules/helper": { version: "2.1.0" },
        "node_modules/helper": { version: "3.2.0" },
      },
    },
    {
      name: "a plain package alone, at its locked version",
      wanted: ["zod"],
      dependencies: { zod: "4.0.0" },
      entries: { "node_modules/zod": { version: "4.0.0", license: "MIT" } },
    },
    { name: "nothing", wanted: [], dependencies: {}, entries: {} },
  ])("$name", ({ wanted, dependencies, entries }) => {
    const { packageJson, packageLock } = productionLock(lock, wanted, "svc");
    expect(packageJson).toEqual({ name: "svc", version: "1.0.0", private: true, type: "module", dependencies });
    expect(packageLock).toEqual({
      name: "svc",
      version: "1.0.0",
      lockfileVersion: 3,
      requires: true,
      packages: { "": { name: "svc", version: "1.0.0", dependencies }, ...entries },
    });
  });

  it("refuses a package the lock does not hold", () => {
    expect(() => productionLock(lock, ["left-pad"], "svc")).toThrow(/left-pad.*not in the lock file/);
  });

  it("refuses a need the lock cannot place", () => {
    const broken = structuredClone(lock);
    delete (broken.packages as Record<string, unknown>)["node_modules/helper"];
    expect(() => productionLock(broken, ["binding"], "svc")).toThrow(/helper.*needed by node_modules\/binding/);
  });
});
