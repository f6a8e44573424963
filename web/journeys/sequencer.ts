// The order the run starts journey files in: the longest first, so that the
// last files to start, which set how long the run goes on after the other
// workers are done, are short ones. vitest's own order needs the durations of
// an earlier run in its results cache; a clean clone has none and gets the
// files by size, which says little about how long a file's journeys take. The
// usual lengths are kept in lengths.json (seconds of a whole run's journeys
// per file, from TOLVAR_JOURNEY_TIMES; only their order matters). A file not
// listed there runs first, as it may be long; ties keep vitest's order.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { BaseSequencer, type TestSpecification } from "vitest/node";

const lengths: Record<string, number> = JSON.parse(readFileSync(new URL("lengths.json", import.meta.url), "utf8"));

/** How long a file usually takes; Infinity for one not listed. */
export function usualLength(moduleId: string): number {
  return lengths[basename(moduleId)] ?? Number.POSITIVE_INFINITY;
}

export default class LongestFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const known = await super.sort(files);
    return known
      .map((spec, index) => ({ spec, index, length: usualLength(spec.moduleId) }))
      .sort((a, b) => (b.length === a.length ? a.index - b.index : b.length - a.length))
      .map(({ spec }) => spec);
  }
}
