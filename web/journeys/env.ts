/** Where this worker's servers listen. */
export interface JourneyEnv {
  /** The built client, such as http://127.0.0.1:41234. */
  appUrl: string;
  /** The test service's API base URL, such as http://127.0.0.1:41235/api. */
  apiUrl: string;
  /** The test service's control API, such as http://127.0.0.1:41235/__control. */
  controlUrl: string;
  /** The built journey fixtures (pages that show UI kit pieces on their own). */
  fixturesUrl: string;
  /** This worker's own folder (browser profiles, scratch files); removed when its test file ends. */
  dataDir: string;
}

/** What the run builds and starts once for every worker (`globalSetup.ts`). */
export interface JourneyBuild {
  /** The built client, made with `apiPlaceholder` as its API base URL. */
  appDir: string;
  /** The text each worker's static server replaces with its own test service's API base URL. */
  apiPlaceholder: string;
  /** The built journey fixtures, made with `apiPlaceholder` too (the dictation page calls the service). */
  fixturesDir: string;
  /** A folder for what outlives a test file, such as a worker's shared browser's profile; removed when the run ends. */
  scratchDir: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    journeyBuild: JourneyBuild;
  }
}
