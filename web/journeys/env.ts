/** Where the journey run's servers listen. */
export interface JourneyEnv {
  /** The built client, such as http://127.0.0.1:41234. */
  appUrl: string;
  /** The fake service's API base URL, such as http://127.0.0.1:41235/api. */
  apiUrl: string;
  /** The fake service's control API, such as http://127.0.0.1:41235/__control. */
  controlUrl: string;
  /** The built journey fixtures (pages that show UI kit pieces on their own). */
  fixturesUrl: string;
}

declare module "vitest" {
  export interface ProvidedContext {
    journey: JourneyEnv;
  }
}
