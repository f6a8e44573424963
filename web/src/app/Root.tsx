import { Splash } from "./Splash";

// The application's root below the router. The store and the route table
// mount here; until they do, the splash screen stands.
export function Root() {
  return <Splash />;
}
