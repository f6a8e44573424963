// @vitest-environment node
// How the service's modules depend on each other: no module imports itself
// back through others, only the routing table imports routes, and the code
// that reads the user's words works through the data layer, not the routes.
// Type-only imports leave nothing behind at run time and are not counted.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "fixtures" ? [] : sources(path);
    return entry.name.endsWith(".ts") && !entry.name.endsWith(".test.ts") ? [path] : [];
  });
}

/** Each module (relative to service/) with the modules it imports for their values. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(root)) {
    const text = readFileSync(file, "utf8");
    const targets: string[] = [];
    for (const m of text.matchAll(/^\s*(import|export)\s+(type\s+)?[^;]*?\bfrom\s+"(\.[^"]+)"/gms)) {
      if (m[2]) continue;
      const base = resolve(dirname(file), m[3]);
      // Only the service's own modules (it also reads a JSON file beside it).
      const found = [`${base}.ts`, join(base, "index.ts")].find((candidate) => candidate.startsWith(`${root}/`) && existsSync(candidate));
      if (found) targets.push(relative(root, found));
    }
    graph.set(relative(root, file), targets);
  }
  return graph;
}

/** The import cycles, each as the modules around it. */
function cycles(graph: Map<string, string[]>): string[][] {
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (node: string) => {
    state.set(node, "open");
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") found.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, "done");
  };
  for (const node of [...graph.keys()].sort()) if (!state.has(node)) visit(node);
  return found;
}

describe("the service's modules", () => {
  const graph = importGraph();

  it("are read from the service's folder", () => {
    expect(graph.get("server.ts")).toContain("routes/index.ts");
  });

  it("import no module that imports them back", () => {
    expect(cycles(graph).map((cycle) => cycle.join(" → "))).toEqual([]);
  });

  it("leave the routes to the routing table alone", () => {
    // The server asks the routing table (routes/index.ts), which alone gathers the routes.
    const allowed = (module: string, target: string) => module === "routes/index.ts" || (module === "server.ts" && target === "routes/index.ts");
    const imports = [...graph].flatMap(([module, targets]) => targets.filter((t) => t.startsWith("routes/") && !allowed(module, t)).map((t) => `${module} → ${t}`));
    expect(imports).toEqual([]);
  });
});
