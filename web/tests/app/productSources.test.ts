// @vitest-environment node
// The client's own files (everything under src/ but the tests) reach nothing
// that only tests load: test support lives in tests/support/, and the build,
// which follows the imports from src/main.tsx, never takes it in.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = fileURLToPath(new URL("../../src", import.meta.url));

function productFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return productFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** What a file imports: its static and dynamic import specifiers. */
function importsOf(text: string): string[] {
  return [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(?\s*)["']([^"']+)["']/g)].map((match) => match[1]);
}

const testOnly = (specifier: string) =>
  /(^|\/)tests\//.test(specifier) || /^(vitest|msw|@testing-library\/)/.test(specifier) || /(^|\/)testing$/.test(specifier);

describe("the client's own files", () => {
  it("import no test support", () => {
    const found = productFiles(src).flatMap((file) =>
      importsOf(readFileSync(file, "utf8"))
        .filter(testOnly)
        .map((specifier) => `${relative(src, file)} imports ${specifier}`),
    );
    expect(found).toEqual([]);
  });

  it("are found (the walk sees the sources)", () => {
    expect(productFiles(src).map((file) => relative(src, file))).toEqual(expect.arrayContaining(["main.tsx", "store/core.ts"]));
  });
});
